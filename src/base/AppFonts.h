// SPDX-License-Identifier: MIT
#pragma once

// Makes the Tahoma face the windows are designed with available to Qt when the
// system has a copy outside the font paths fontconfig scans (Debian's
// fonts-wine). Without one, Qt falls back to a similar sans-serif face.
#include <QFont>

namespace AppFonts {
void registerTahoma();

// The windows' face at a size in pixels.
QFont tahoma(int pixelSize, bool bold = false);
} // namespace AppFonts
