// SPDX-License-Identifier: MIT
#include "BareWindow.h"

#include "Figures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// Of the view's kind: top-level, opaque, painting every pixel itself.
class Window : public QWidget {
public:
    explicit Window(std::function<void()> painted) : m_painted(std::move(painted)) {
        // Tells Qt not to clear the background before a paint, which holds only as long as
        // paintEvent() fills the whole rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::black);
        // The exchange empties the member before calling it, so later repaints do not report
        // again.
        if (m_painted)
            std::exchange(m_painted, {})();
    }

private:
    std::function<void()> m_painted;
};

} // namespace

namespace BareWindow {

void firstPaint(const QSize& size) {
    QElapsedTimer clock;
    QEventLoop loop;
    // Stays negative if no paint comes, and then no figure is printed.
    double ms = -1;
    Window window([&] {
        ms = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });
    window.resize(size);
    // The pauses of ViewBench::firstPicture() before its show.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    // Ends the wait after a minute if the window is never painted.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    window.show();
    loop.exec();
    if (ms >= 0)
        Figures::print("bare_window_first_paint_ms", ms, "ms");
}

} // namespace BareWindow
