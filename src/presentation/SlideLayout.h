// SPDX-License-Identifier: MIT
#pragma once

#include "PictureFit.h"
#include "SlideShowTypes.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

// Fitting of a picture into the view: the picture area, the drawn size, the
// picture rectangle and its placeholder. All values are fractional.
struct SlideLayout {
    SlideMargins Margin;
    int PlaceHolderSpacing = 40;
    bool AspectRatio = true;
    SlideItemMode ItemMode = SlideItemMode::imNormal;
    int StretchPercentage = 100;

    // The area pictures are fitted into, inside the margins and the spacing.
    QRectF pictureArea(const QSizeF& view) const;
    // The fitting rule of the item mode, the aspect ratio and the stretch.
    PictureFit fit() const;
    // The size at which a picture of `picture` pixels is drawn in `area`.
    QSizeF drawnSize(const QSize& picture, const QSizeF& area) const;
    // Where pictures are drawn in a view of size `view` at `devicePixelRatio`.
    DrawTarget drawTarget(const QSizeF& view, double devicePixelRatio) const;
    // The picture rectangle in a view of size `view`, centred in the area.
    QRectF pictureRect(const QSize& picture, const QSizeF& view) const;
    // The picture rectangle grown by the spacing on every side.
    QRectF placeholderRect(const QRectF& pictureRect) const;

    friend bool operator==(const SlideLayout&, const SlideLayout&) = default;
};
