// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

// The order of file names as people read them, as file managers sort them:
// letters compared without their case and accents, runs of digits by their
// value (IMG_2 before IMG_10, 007 with 7). Names equal so far are ordered by
// their exact text, so the order is total and the same on every run. Paths
// are compared folder by folder, at '/'.
namespace NaturalOrder {

// Negative, zero or positive as `a` sorts before, with or after `b`; zero
// only for equal texts.
int compare(QStringView a, QStringView b);

inline bool less(QStringView a, QStringView b) {
    return compare(a, b) < 0;
}

} // namespace NaturalOrder
