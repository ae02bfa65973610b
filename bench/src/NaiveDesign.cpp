// SPDX-License-Identifier: MIT
#include "NaiveDesign.h"

#include "Figures.h"
#include "FitGeometry.h"
#include "FrameTimer.h"
#include "ProcessStats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <vector>

namespace {

// A file that cannot be opened gives an empty array, not an error.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage decodeFull(const QString& path) {
    QImageReader reader(path);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

NaiveDesign::NaiveDesign(const QStringList& photos, const QSize& view)
    : m_photos(photos), m_view(view) {}

// Times three decodes, going round when there are fewer photos, so the list must not be empty. The
// index only scales the estimate: at a median of 150 ms, index 9 means ten pictures one after the
// other, 1500 ms.
void NaiveDesign::decode(int index) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QImage picture = decodeFull(m_photos[i % m_photos.size()]);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double ms = Figures::median(times);
    Figures::print("naive_decode_ms", ms, "ms");
    Figures::print("naive_first_picture_ms_est", ms * (index + 1), "ms");
}

void NaiveDesign::memory(int count) {
    const double before = ProcessStats::rssMb();
    struct Slide {
        QByteArray bytes;
        QImage picture;
    };
    // Holds the bytes and the pictures until the resident size has been read again; freed earlier,
    // they would be missing from the figure.
    std::vector<Slide> kept;
    const int sample = std::min<int>(3, m_photos.size());
    for (int i = 0; i < sample; ++i)
        kept.push_back({readAll(m_photos[i]), decodeFull(m_photos[i])});
    // An example: 50 MB before and 200 MB after three photos make 50 MB a photo, so a count of 200
    // gives 50 + 200 * 50 = 10050 MB.
    const double perPhoto = (ProcessStats::rssMb() - before) / sample;
    Figures::print("naive_rss_200_mb_est", before + perPhoto * count, "MB");
}

void NaiveDesign::frame() {
    const QImage outgoing = decodeFull(m_photos[0]);
    // With a single photo the change runs from that picture to itself.
    const QImage incoming = decodeFull(m_photos[m_photos.size() > 1 ? 1 : 0]);
    const QRectF outRect = FitGeometry::pictureRect(m_view, outgoing.size());
    const QRectF inRect = FitGeometry::pictureRect(m_view, incoming.size());
    QImage background(m_view, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(0, 32, 64));
    // The picture rises into place as it gets opaque: at opacity 0.25 and a height of 800 it is
    // drawn 600 lower, at opacity 1 exactly in its rectangle.
    const auto draw = [](QPainter& p, const QImage& picture, const QRectF& rect, double opacity) {
        p.setOpacity(opacity);
        p.drawImage(rect.translated(0, (1 - opacity) * rect.height()), picture);
    };
    const double ms = FrameTimer::medianMs(m_view, 30, [&](QPainter& p, double in) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The painter is new for each frame, so its opacity is still 1 here. The background and
        // the white rectangle must come before draw(), which changes it.
        p.drawImage(0, 0, background);
        p.fillRect(FitGeometry::placeholderRect(inRect), Qt::white);
        draw(p, incoming, inRect, in);
        draw(p, outgoing, outRect, 1 - in);
    });
    Figures::print("naive_frame_1080p_ms", ms, "ms");
}

void NaiveDesign::idle(int seconds) {
    QTimer animation;
    animation.setInterval(1);
    // The empty handler leaves just the cost of waking up. The timer fires only while an event
    // loop runs, which cpuPercentOfEventLoop() provides.
    QObject::connect(&animation, &QTimer::timeout, [] {});
    animation.start();
    Figures::print("naive_idle_cpu_pct", ProcessStats::cpuPercentOfEventLoop(seconds), "%");
}
