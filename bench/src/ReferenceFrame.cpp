// SPDX-License-Identifier: MIT
#include "ReferenceFrame.h"

#include "FitGeometry.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

// The rectangle already has the picture's proportions, so the aspect ratio can be ignored; keeping
// it could miss the rounded size by a pixel.
QImage prescaled(const QImage& picture, const QRectF& rect) {
    return picture.scaled(rect.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture starts lower and rises as it gets opaque: at opacity 0.5 and a height of 600 it is
// drawn 300 lower.
void drawFading(QPainter& painter, const QImage& picture, const QRectF& rect, double opacity) {
    if (opacity <= 0)
        return;
    painter.setOpacity(opacity);
    // Whole pixels, so that the picture is copied, not resampled.
    const QPointF at = rect.topLeft() + QPointF(0, (1 - opacity) * rect.height());
    painter.drawImage(at.toPoint(), picture);
}

} // namespace

// The pictures are scaled in the body because they need the rectangles, and the members are
// initialised in the order of their declaration, where the images come before the rectangles.
ReferenceFrame::ReferenceFrame(const QSize& view, const QImage& outgoing, const QImage& incoming)
    : m_background(view, QImage::Format_ARGB32_Premultiplied),
      m_outgoingRect(FitGeometry::pictureRect(view, outgoing.size())),
      m_incomingRect(FitGeometry::pictureRect(view, incoming.size())) {
    m_outgoing = prescaled(outgoing, m_outgoingRect);
    m_incoming = prescaled(incoming, m_incomingRect);
    m_background.fill(Qt::black);
    QPainter p(&m_background);
    // Centred on the middle of the top edge with half the width as radius; beyond that the last
    // colour, black, goes on.
    QRadialGradient glow(view.width() / 2.0, 0, view.width() / 2.0);
    glow.setColorAt(0, QColor(0, 64, 128));
    glow.setColorAt(1, Qt::black);
    p.fillRect(m_background.rect(), glow);
}

void ReferenceFrame::paint(QPainter& painter, double incoming) const {
    // drawFading() leaves its opacity on the painter, so it is set back before the background is
    // drawn.
    painter.setOpacity(1);
    painter.drawImage(0, 0, m_background);
    painter.fillRect(FitGeometry::placeholderRect(m_incomingRect), Qt::white);
    drawFading(painter, m_incoming, m_incomingRect, incoming);
    drawFading(painter, m_outgoing, m_outgoingRect, 1 - incoming);
}
