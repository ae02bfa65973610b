// SPDX-License-Identifier: MIT
#include "FrameTimer.h"

#include "Figures.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <vector>

namespace FrameTimer {

// Paints all frames into one image that is filled black once at the start, so a frame starts on
// what the last one left and has to cover it itself.
double medianMs(const QSize& size, int frames,
                const std::function<void(QPainter&, double)>& frame) {
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    std::vector<double> times;
    const int warmUp = 5;
    // With 30 frames, i runs from 0 to 34 and the first five are painted untimed. The opacity goes
    // from 1/41 at i = 0 to 40/41 at i = 39, then starts over, so it never reaches 0 or 1.
    for (int i = 0; i < frames + warmUp; ++i) {
        // The fade runs in 41 steps; walk through them.
        const double incoming = double(1 + i % 40) / 41;
        QElapsedTimer clock;
        clock.start();
        {
            // The painter ends with this block, before the clock is read, so finishing the
            // painting is part of the time.
            QPainter painter(&target);
            frame(painter, incoming);
        }
        if (i >= warmUp)
            times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return Figures::median(times);
}

} // namespace FrameTimer
