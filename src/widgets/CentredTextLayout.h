// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>

class QTextLayout;

// Lays out `layout` word-wrapped to the width of `box`, each line centred and
// the whole block centred vertically in the box. Returns the block's rectangle,
// which may extend past the box when the text does not fit.
QRectF layoutCentred(QTextLayout& layout, const QRectF& box);
