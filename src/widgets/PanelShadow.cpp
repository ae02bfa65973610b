// SPDX-License-Identifier: MIT
#include "PanelShadow.h"

#include <algorithm>
#include <cmath>

namespace PanelShadow {

// Turns the distance from a rounded outline into shadow opacity: image() asks alphaAt() about each
// pixel centre and stores the colour multiplied by that alpha, as the premultiplied format
// requires.
int alphaAt(const QSizeF& panel, const QPointF& point) {
    // Distance inward from the outline of the rounded rectangle; negative outside.
    const qreal r = std::min({radius, panel.width() / 2, panel.height() / 2});
    const qreal qx = std::abs(point.x() - panel.width() / 2) - (panel.width() / 2 - r);
    const qreal qy = std::abs(point.y() - panel.height() / 2) - (panel.height() / 2 - r);
    const qreal outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const qreal inside = std::min(std::max(qx, qy), 0.0);
    // In a 100x60 panel the point (5, 30) gives qx 5 and qy -20, so the depth is 10 - 5 = 5, half
    // the band, and the alpha 90.
    const qreal depth = r - (outside + inside);
    const qreal strength = std::clamp(depth / band, 0.0, 1.0);
    return int(std::lround(strength * fullAlpha));
}

QImage image(const QSize& panel) {
    QImage shadow(panel, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    for (int y = 0; y < panel.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < panel.width(); ++x) {
            const int alpha = alphaAt(QSizeF(panel), QPointF(x + 0.5, y + 0.5));
            QColor c = colour;
            c.setAlpha(alpha);
            line[x] = qPremultiply(c.rgba());
        }
    }
    return shadow;
}

} // namespace PanelShadow
