// SPDX-License-Identifier: MIT
#include "SlideBackground.h"

#include "PictureMemory.h"

#include <QPainter>
#include <QRadialGradient>
#include <QThreadPool>

#include <memory>

namespace {

// Fills the ellipse with bounding box `box` with a gradient from `inner` at
// `centre` to `outer` at the ellipse's edge, along straight rays from the
// centre. The gradient is built on the unit circle and mapped onto the ellipse.
void fillEllipse(QPainter& painter, const QRectF& box, const QPointF& centre, const QColor& inner,
                 const QColor& outer) {
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    if (rx <= 0 || ry <= 0)
        return;
    const QPointF mid = box.center();
    const QPointF focal((centre.x() - mid.x()) / rx, (centre.y() - mid.y()) / ry);
    QRadialGradient gradient(QPointF(0, 0), 1, focal);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    painter.save();
    painter.setTransform(QTransform(rx, 0, 0, ry, mid.x(), mid.y()), true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), 1, 1);
    painter.restore();
}

// Whether every pixel of a premultiplied `image` is opaque.
bool opaque(const QImage& image) {
    quint32 all = 0xffffffff;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            all &= line[x];
    }
    return qAlpha(all) == 0xff;
}

} // namespace

bool SlideBackground::stored(const QSize& size, const SlideFill& fill) const {
    return m_image.size() == size && m_fill == fill;
}

const QImage& SlideBackground::image(const QSize& size, const SlideFill& fill) {
    if (stored(size, fill))
        return m_image;
    if (prepared(size, fill)) {
        m_image = m_prepared->image.get();
        m_prepared.reset();
    } else {
        m_image = render(size, fill);
    }
    m_fill = fill;
    return m_image;
}

bool SlideBackground::prepared(const QSize& size, const SlideFill& fill) const {
    return stored(size, fill) ||
           (m_prepared && m_prepared->size == size && m_prepared->fill == fill);
}

void SlideBackground::prepare(const QSize& size, const SlideFill& fill) {
    if (prepared(size, fill))
        return;
    // A render left behind finishes on its own and is dropped.
    auto task =
        std::make_shared<std::packaged_task<QImage()>>([size, fill] { return render(size, fill); });
    m_prepared = Prepared{size, fill, task->get_future().share()};
    QThreadPool::globalInstance()->start([task] { (*task)(); });
}

QImage SlideBackground::render(const QSize& size, const SlideFill& fill) {
    QImage image = PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(fill.Color);
    const double w = size.width() - 1;
    const double h = size.height() - 1;
    const QRectF rect(0, 0, w, h);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillRect(rect, fill.Color);
    fillEllipse(painter, QRectF(0, -h / 2, w, 1.5 * h), QPointF(w / 2, 0), fill.ColorTo,
                fill.Color);

    painter.setPen(QPen(fill.BorderColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);

    QColor glow = fill.GlowRadialColor;
    glow.setAlpha(150);
    QColor glowEdge = glow;
    glowEdge.setAlpha(0);
    const double hg = size.height() - 3;
    const QRectF glowBox(11, 1 - hg / 2, size.width() - 23, 3 * hg);
    painter.setClipRect(rect);
    fillEllipse(painter, glowBox, glowBox.center(), glow, glowEdge);
    painter.end();
    // An opaque background is copied onto the window rather than blended.
    if (!image.hasAlphaChannel() || opaque(image))
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}
