// SPDX-License-Identifier: MIT
#include "KalvoraArtwork.h"

#include "AppFonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace KalvoraArtwork {

namespace {
// Paints two small pictures into memory images with QPainter, so no image file is read. Each
// public function makes a transparent image of fixed size, turns antialiasing on and hands its
// painter and a box to the shared emblem routine, whose shapes mostly scale with that box. The
// routine leaves the painter with no pen and its last brush, so a caller that draws more must set
// its own.
void drawEmblem(QPainter& painter, const QRectF& box) {
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, QColor(120, 255, 120));
    fill.setColorAt(1.0, QColor(0, 140, 40));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A fifth of the width: 7.2 pixels for the logo's 36-pixel box, 6.2 for the icon's 31.
    const qreal radius = box.width() / 5;
    painter.drawRoundedRect(box, radius, radius);

    // A small picture frame with a hill and a sun: a slide.
    const QRectF frame = box.adjusted(box.width() * 0.2, box.height() * 0.25, -box.width() * 0.2,
                                      -box.height() * 0.25);
    painter.setBrush(Qt::white);
    painter.drawRect(frame);
    // The white border stays 2 pixels wide at either size: the logo's 21.6 x 18 frame leaves 17.6
    // x 14 inside.
    const QRectF inner = frame.adjusted(2, 2, -2, -2);
    painter.setBrush(QColor(0, 79, 117));
    painter.drawRect(inner);
    QPainterPath hill;
    hill.moveTo(inner.bottomLeft());
    hill.lineTo(inner.left() + inner.width() * 0.45, inner.top() + inner.height() * 0.4);
    hill.lineTo(inner.bottomRight());
    hill.closeSubpath();
    painter.setBrush(QColor(0, 255, 0));
    painter.drawPath(hill);
    painter.setBrush(QColor(255, 230, 90));
    const qreal sun = inner.height() * 0.3;
    painter.drawEllipse(QRectF(inner.right() - sun - 1, inner.top() + 1, sun, sun));
}
} // namespace

QImage makerLogo() {
    QImage logo(150, 44, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawEmblem(painter, QRectF(2, 4, 36, 36));

    painter.setFont(AppFonts::tahoma(26, true));
    QLinearGradient letters(QPointF(0, 8), QPointF(0, 36));
    letters.setColorAt(0.0, QColor(255, 255, 255));
    letters.setColorAt(1.0, QColor(159, 224, 255));
    // Text is drawn with the pen, which the emblem left at NoPen; carrying the gradient in the
    // pen's brush shades the letters from y 8 to 36.
    painter.setPen(QPen(QBrush(letters), 1.0));
    painter.drawText(QRectF(44, 0, 106, 44), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Kalvora"));
    return logo;
}

QImage programIcon() {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    drawEmblem(painter, QRectF(0.5, 0.5, 31, 31));
    return icon;
}

} // namespace KalvoraArtwork
