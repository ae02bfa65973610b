#pragma once

#include <QImage>

#include <cstddef>

// The EXIF orientation of a photo (1-8, 1 upright): how the stored pixels
// are turned and mirrored to show it upright.
namespace Orientation {

// The orientation tag of the first directory of a TIFF block (an EXIF
// block without its "Exif\0\0" mark), 1 when there is none.
int fromExif(const uchar* tiff, size_t size);
// Orientations 5 to 8 swap width and height.
inline bool turned(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
// `image` as it is shown.
QImage apply(const QImage& image, int orientation);

} // namespace Orientation
