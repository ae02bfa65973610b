// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

// Writes a single-frame GIF: Qt reads GIF but cannot write it.
// Colours are reduced to a fixed 3-3-2 palette with ordered dithering.
bool writeGif(const QImage& image, const QString& fileName);
