// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <optional>

// Embedded ICC profiles applied through Little CMS, so that a photo saved in
// Adobe RGB or Display P3 shows its colours on an sRGB screen.
namespace ColourProfile {

// Converts a 32-bit picture, straight or premultiplied, from `profile` to
// sRGB in place; nothing happens without a usable RGB profile.
void toSrgb(QImage& image, const QByteArray& profile);
// The sRGB colour of each of the 256 levels of a grey `profile`; none
// without a usable grey profile.
std::optional<std::array<QRgb, 256>> greyLevels(const QByteArray& profile);
// The same for a grey picture, held with equal red, green and blue, and a
// grey profile.
void greyToSrgb(QImage& image, const QByteArray& profile);
// An RGB32 picture from CMYK samples stored four bytes a pixel, through a
// CMYK `profile` if there is one. `inverted` samples (Adobe's) store 255
// for no ink.
QImage fromCmyk(const QImage& cmyk, const QByteArray& profile, bool inverted);

} // namespace ColourProfile
