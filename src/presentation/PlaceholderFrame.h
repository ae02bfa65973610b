// SPDX-License-Identifier: MIT
#pragma once

#include "SlideShowTypes.h"

#include <QRect>
#include <QRectF>

class QPainter;

// The placeholder behind a picture: its fill with a 1-px outline, both on
// whole device pixels, so that the outline never smears across two pixels.
namespace PlaceholderFrame {

// `logical` in device pixels, each edge rounded to the nearest pixel.
QRect deviceRect(const QRectF& logical, qreal ratio);

// One logical pixel in device pixels, at least one.
int outlineWidth(qreal ratio);

// Paints the fill and the outline of `logical` at the painter's device ratio.
void paint(QPainter& painter, const QRectF& logical, const SlideFill& fill);

} // namespace PlaceholderFrame
