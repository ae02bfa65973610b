// SPDX-License-Identifier: MIT
#include "PictureFit.h"

#include <QtMath>

QSizeF PictureFit::drawnSize(const QSize& picture, const QSizeF& area) const {
    const double pw = picture.width();
    const double ph = picture.height();
    const double w = area.width();
    const double h = area.height();
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0)
        return QSizeF(0, 0);
    // A picture that reaches the area in even one direction is fitted, not drawn 1:1.
    if (!stretch && pw < w && ph < h)
        return QSizeF(pw, ph);
    if (!keepAspect)
        return QSizeF(w, h);
    const double k = percentage / 100.0;
    // The relatively wider area is limited by its height: 100x100 in 200x100 at 50 percent gives
    // 50x50.
    if (w / h > pw / ph)
        return QSizeF(k * h * pw / ph, k * h);
    return QSizeF(k * w, k * w * ph / pw);
}

QSize DrawTarget::pictureSize(const QSize& own) const {
    const QSizeF drawn = fit.drawnSize(own, area);
    const QSize device(qRound(drawn.width() * devicePixelRatio),
                       qRound(drawn.height() * devicePixelRatio));
    if (device.width() <= 0 || device.height() <= 0)
        return {};
    // One side too large is enough to keep the picture's own size: 100x100 stretched to 200x50
    // stays 100x100 here.
    if (device.width() > own.width() || device.height() > own.height())
        return own;
    return device;
}
