// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

// PNG through libpng itself, row by row into the shrink to the drawn size, so
// a picture of any size needs a row and a row of sums. libvips, measured on a
// 12000 × 8000 PNG, took 40 % longer than libpng alone and 95 MB. Interlaced
// pictures, whose rows come in seven passes, and pictures with an EXIF
// block, which may turn them, are left to the next backend.
class PngDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libpng"; }
    BackendResult decode(const DecodeJob& job) const override;
};
