// SPDX-License-Identifier: MIT
#include "SlideLayout.h"

// The spacing is taken off inside the margins, so a placeholder grown by that same spacing still
// ends at the margins. With the defaults each side loses 10 + 40 = 50: a view of 1920 x 1080
// leaves an area of 1820 x 980 at (50, 50).
QRectF SlideLayout::pictureArea(const QSizeF& view) const {
    const double s = PlaceHolderSpacing;
    return QRectF(Margin.Left + s, Margin.Top + s,
                  view.width() - Margin.Left - Margin.Right - 2 * s,
                  view.height() - Margin.Top - Margin.Bottom - 2 * s);
}

PictureFit SlideLayout::fit() const {
    return PictureFit{ItemMode == SlideItemMode::imStretch, AspectRatio, StretchPercentage};
}

QSizeF SlideLayout::drawnSize(const QSize& picture, const QSizeF& area) const {
    return fit().drawnSize(picture, area);
}

DrawTarget SlideLayout::drawTarget(const QSizeF& view, double devicePixelRatio) const {
    return DrawTarget{fit(), pictureArea(view).size(), devicePixelRatio};
}

// A picture drawn at 800 x 600 in that area starts at x = 50 + (1820 - 800) / 2 = 560 and y = 50 +
// (980 - 600) / 2 = 240.
QRectF SlideLayout::pictureRect(const QSize& picture, const QSizeF& view) const {
    const QRectF area = pictureArea(view);
    const QSizeF size = drawnSize(picture, area.size());
    return QRectF(area.left() + (area.width() - size.width()) / 2,
                  area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

QRectF SlideLayout::placeholderRect(const QRectF& pictureRect) const {
    const double s = PlaceHolderSpacing;
    return pictureRect.adjusted(-s, -s, s, s);
}
