// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QSizeF>

// How a picture is fitted into the area it is drawn in: the size it is drawn
// at follows from its own size alone.
struct PictureFit {
    // Pictures smaller than the area are stretched too, not drawn 1:1.
    bool stretch = false;
    bool keepAspect = true;
    // Of the area's width or height, whichever limits the fitted picture.
    int percentage = 100;

    // The size at which a picture of `picture` pixels is drawn in `area`.
    QSizeF drawnSize(const QSize& picture, const QSizeF& area) const;

    friend bool operator==(const PictureFit&, const PictureFit&) = default;
};

// Where and how large pictures will be drawn: a decoder sizes each for that.
struct DrawTarget {
    PictureFit fit;
    // The area pictures are fitted into, in logical pixels.
    QSizeF area;
    double devicePixelRatio = 1;

    // The device-pixel size at which a picture of `own` pixels is drawn, never
    // above `own`; empty when it is not drawn.
    QSize pictureSize(const QSize& own) const;

    friend bool operator==(const DrawTarget&, const DrawTarget&) = default;
};
