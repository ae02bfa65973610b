#include "FitGeometry.h"

namespace {
constexpr double margin = 10;
constexpr double spacing = 40;
} // namespace

namespace FitGeometry {

QRectF pictureRect(const QSize& view, const QSize& picture) {
    const double left = margin + spacing, top = margin + spacing;
    const double W = view.width() - 2 * margin - 2 * spacing;
    const double H = view.height() - 2 * margin - 2 * spacing;
    const double pw = picture.width(), ph = picture.height();
    double w = 0, h = 0;
    if (pw > 0 && ph > 0 && W > 0 && H > 0) {
        if (pw < W && ph < H) {
            w = pw;
            h = ph;
        } else if (W / H > pw / ph) {
            w = H * pw / ph;
            h = H;
        } else {
            w = W;
            h = W * ph / pw;
        }
    }
    return {left + (W - w) / 2, top + (H - h) / 2, w, h};
}

QRectF placeholderRect(const QRectF& picture) {
    return picture.adjusted(-spacing, -spacing, spacing, spacing);
}

int jpegScaleDenominator(const QSize& picture, const QSizeF& fitted) {
    int n = 1;
    while (n < 8 && picture.width() / (2 * n) >= fitted.width() &&
           picture.height() / (2 * n) >= fitted.height())
        n *= 2;
    return n;
}

} // namespace FitGeometry
