#include "SlideLayout.h"

QRectF SlideLayout::pictureArea(const QSizeF& view) const {
    const double s = PlaceHolderSpacing;
    return QRectF(Margin.Left + s, Margin.Top + s,
                  view.width() - Margin.Left - Margin.Right - 2 * s,
                  view.height() - Margin.Top - Margin.Bottom - 2 * s);
}

QSizeF SlideLayout::drawnSize(const QSize& picture, const QSizeF& area) const {
    const double pw = picture.width();
    const double ph = picture.height();
    const double w = area.width();
    const double h = area.height();
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0)
        return QSizeF(0, 0);
    if (ItemMode == SlideItemMode::imNormal && pw < w && ph < h)
        return QSizeF(pw, ph);
    if (!AspectRatio)
        return QSizeF(w, h);
    const double k = StretchPercentage / 100.0;
    if (w / h > pw / ph)
        return QSizeF(k * h * pw / ph, k * h);
    return QSizeF(k * w, k * w * ph / pw);
}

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
