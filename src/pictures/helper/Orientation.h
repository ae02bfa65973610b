// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <cstddef>

// Turning a stored picture upright by the orientation that EXIF and TIFF
// number 1 to 8: 1 as stored, 2 to 4 mirrored, 5 to 8 turned by a quarter.
namespace Orientation {

// The orientation tag of the first directory of a TIFF block (an EXIF
// block without its "Exif\0\0" mark); 0 when there is none or it is not
// one of 1 to 8.
int fromExif(const uchar* tiff, size_t size);
// Orientations that swap width and height.
inline bool turns(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
// `stored` turned upright; as it is for 1 and any value outside 1 to 8.
QImage apply(const QImage& stored, int orientation);

} // namespace Orientation
