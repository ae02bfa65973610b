// SPDX-License-Identifier: MIT
#include "FitGeometry.h"

#include <SlideLayout.h>

namespace FitGeometry {

// The program's own layout, with the presentation's margins and spacing.
QRectF pictureRect(const QSize& view, const QSize& picture) {
    return SlideLayout{}.pictureRect(picture, QSizeF(view));
}

QRectF placeholderRect(const QRectF& picture) {
    return SlideLayout{}.placeholderRect(picture);
}

int jpegScaleDenominator(const QSize& picture, const QSizeF& fitted) {
    int n = 1;
    while (n < 8 && picture.width() / (2 * n) >= fitted.width() &&
           picture.height() / (2 * n) >= fitted.height())
        n *= 2;
    return n;
}

} // namespace FitGeometry
