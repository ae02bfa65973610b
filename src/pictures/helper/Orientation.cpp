// SPDX-License-Identifier: MIT
#include "Orientation.h"

#include <QTransform>
#include <QtEndian>

namespace Orientation {

// Takes the byte order from the first two bytes, follows the offset at byte 4 to the first
// directory and scans its 12-byte entries. Offsets count from `tiff`, and a read outside the block
// gives 0.
int fromExif(const uchar* tiff, size_t size) {
    if (size < 8)
        return 0;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    const auto u16 = [&](size_t at) -> quint32 {
        // `size` is at least 8 by now, so this subtraction cannot wrap, while adding to a large
        // `at` could.
        if (at > size - 2)
            return 0;
        return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at);
    };
    const auto u32 = [&](size_t at) -> quint32 {
        if (at > size - 4)
            return 0;
        return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at);
    };
    const size_t directory = u32(4);
    if (directory == 0 || directory > size - 2)
        return 0;
    const quint32 entries = u16(directory);
    for (quint32 i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + size_t(i) * 12;
        if (entry > size - 12)
            break;
        // A value of type 3 is a 16-bit number held in the entry itself, at offset 8 in either
        // byte order.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const int value = int(u16(entry + 8));
            return value >= 1 && value <= 8 ? value : 0;
        }
    }
    return 0;
}

QImage apply(const QImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        // The clockwise turn takes pixel (x, y) to (h-1-y, x), h being the stored height;
        // mirroring left to right then gives (y, x), a plain swap of the axes.
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace Orientation
