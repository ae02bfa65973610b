// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>
#include <QSize>

// Where the show draws a picture in a view of a given size, by the program's own
// layout: margins of 10 and a placeholder spacing of 40 around the picture
// area, proportions kept, a picture smaller than the area at its own size.
namespace FitGeometry {

QRectF pictureRect(const QSize& view, const QSize& picture);
QRectF placeholderRect(const QRectF& picture);
// The largest power-of-two reduction that keeps a picture at least the
// fitted size (djpeg -scale 1/N).
int jpegScaleDenominator(const QSize& picture, const QSizeF& fitted);

} // namespace FitGeometry
