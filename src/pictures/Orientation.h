#pragma once

#include <QImage>

// Turning a stored picture upright by the orientation that EXIF and TIFF
// number 1 to 8: 1 as stored, 2 to 4 mirrored, 5 to 8 turned by a quarter.
namespace Orientation {

// Orientations that swap width and height.
inline bool turns(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
// `stored` turned upright; as it is for 1 and any value outside 1 to 8.
QImage apply(const QImage& stored, int orientation);

} // namespace Orientation
