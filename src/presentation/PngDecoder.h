#pragma once

#include "DecodeJob.h"

#include <optional>

// PNG through libpng itself, row by row into a whole-factor shrink, so a
// picture of any size needs a row and a row of sums. libvips, measured on a
// 12000 × 8000 PNG, took 40 % longer than libpng alone and 95 MB. Interlaced
// pictures, whose rows come in seven passes, and pictures with an EXIF
// block, which may turn them, are left to libvips: nothing for them.
namespace PngDecoder {

std::optional<DecodedPicture> decode(const DecodeJob& job);

} // namespace PngDecoder
