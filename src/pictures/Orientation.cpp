/*
 * Undoes a stored orientation with Qt copies: mirroring alone for 2 to 4, a clockwise turn and
 * perhaps a flip for 5 to 8.
 */
#include "Orientation.h"

#include <QTransform>

namespace Orientation {

QImage apply(const QImage& stored, int orientation) {
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        // The turn sends (x, y) to (height-1-y, x); flipped, that is (y, x).
        return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

} // namespace Orientation
