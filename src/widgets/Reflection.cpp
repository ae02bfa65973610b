// SPDX-License-Identifier: MIT
#include "Reflection.h"

#include <algorithm>

namespace Reflection {

// Builds a fading mirror image by copying rows from the bottom of the picture upwards, each scaled
// by rowOpacity(), whose range check also keeps a row count of zero from reaching the division.
int rowOpacity(int row, int rowCount, int firstOpacity) {
    if (row < 0 || row >= rowCount)
        return 0;
    return (firstOpacity * (rowCount - row) + rowCount / 2) / rowCount;
}

QImage of(const QImage& picture, int rowCount, int firstOpacity) {
    if (picture.isNull() || rowCount <= 0)
        return {};
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int rows = std::min(rowCount, source.height());
    QImage mirrored(source.width(), rows, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < rows; ++row) {
        // The fade runs over rowCount, not rows, so a short picture is cut off mid-fade: 20 rows
        // of 60 starting at 150 end at 103.
        const int opacity = rowOpacity(row, rowCount, firstOpacity);
        const auto* from =
            reinterpret_cast<const QRgb*>(source.constScanLine(source.height() - 1 - row));
        auto* to = reinterpret_cast<QRgb*>(mirrored.scanLine(row));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = from[x];
            // Colour and alpha shrink by the same factor, which keeps the pixel premultiplied.
            to[x] = qRgba(qRed(p) * opacity / 255, qGreen(p) * opacity / 255,
                          qBlue(p) * opacity / 255, qAlpha(p) * opacity / 255);
        }
    }
    return mirrored;
}

} // namespace Reflection
