#pragma once

#include "DecodeJob.h"

#include <optional>

// The common TIFF (8-bit RGB, RGB with alpha or grey, samples interleaved,
// stored top row first) through libtiff itself, strip by strip or one row
// of tiles at a time into a whole-factor shrink. libvips, measured on a
// 12000 × 8000 tiled TIFF, took three times as long as libtiff alone. Every
// other layout is left to libvips: nothing for it.
namespace TiffDecoder {

std::optional<DecodedPicture> decode(const DecodeJob& job);

} // namespace TiffDecoder
