// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

// The pictures stored with the program, drawn at run time.
namespace KalvoraArtwork {

// The maker's logo of the start window, 150 x 44.
QImage makerLogo();

// The program icon, 32 x 32.
QImage programIcon();

} // namespace KalvoraArtwork
