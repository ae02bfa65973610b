// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

// The mirrored copy drawn under a picture: the picture upside down, its first
// row at a given opacity falling linearly to nothing at the reflection's row
// count.
namespace Reflection {

// Opacity (0..255) of reflection row `row` (0 is the picture's bottom row).
int rowOpacity(int row, int rowCount, int firstOpacity);

// The reflection of `picture`: at most `rowCount` rows, each pixel's own
// opacity multiplied by its row's opacity. Premultiplied ARGB.
QImage of(const QImage& picture, int rowCount, int firstOpacity);

} // namespace Reflection
