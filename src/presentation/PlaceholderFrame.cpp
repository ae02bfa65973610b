// SPDX-License-Identifier: MIT
#include "PlaceholderFrame.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PlaceholderFrame {

// Paints a filled, outlined rectangle on whole device pixels: paint() rounds the logical rectangle
// with deviceRect(), takes the line from outlineWidth() and cancels the device scale so that one
// unit is one pixel.
QRect deviceRect(const QRectF& logical, qreal ratio) {
    // Edges are rounded, not the size, so rectangles that share an edge still meet: 0.5 to 1.5 at
    // ratio 1.5 becomes 1 to 2.
    const int left = int(std::lround(logical.left() * ratio));
    const int top = int(std::lround(logical.top() * ratio));
    const int right = int(std::lround(logical.right() * ratio));
    const int bottom = int(std::lround(logical.bottom() * ratio));
    return {left, top, right - left, bottom - top};
}

int outlineWidth(qreal ratio) {
    return std::max(1, int(std::lround(ratio)));
}

void paint(QPainter& painter, const QRectF& logical, const SlideFill& fill) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRect outer = deviceRect(logical, ratio);
    if (outer.isEmpty())
        return;
    // A rectangle without room for an inside is painted wholly in the outline colour, such as one
    // 3 pixels wide with a line of 2.
    const int line = std::min({outlineWidth(ratio), outer.width(), outer.height()});
    const QRect inner = outer.adjusted(line, line, -line, -line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.scale(1 / ratio, 1 / ratio);
    painter.setOpacity(fill.Opacity / 255.0);
    if (inner.isEmpty()) {
        painter.fillRect(outer, fill.BorderColor);
    } else {
        // Four strips and the inside: nothing is painted twice, so a
        // translucent fill does not darken the outline.
        painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), line), fill.BorderColor);
        // QRect::bottom() is the last row inside, not the one after it, hence the + 1.
        painter.fillRect(QRect(outer.left(), inner.bottom() + 1, outer.width(), line),
                         fill.BorderColor);
        painter.fillRect(QRect(outer.left(), inner.top(), line, inner.height()), fill.BorderColor);
        painter.fillRect(QRect(inner.right() + 1, inner.top(), line, inner.height()),
                         fill.BorderColor);
        painter.fillRect(inner, fill.Color);
    }
    painter.restore();
}

} // namespace PlaceholderFrame
