// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

// The common TIFF (8-bit RGB, RGB with alpha or grey, samples interleaved,
// and 1-bit faxes in strips, in any compression libtiff reads, stored top
// row first) through libtiff itself, strip by strip or one row
// of tiles at a time into the shrink to the drawn size. libvips, measured on
// a 12000 × 8000 tiled TIFF, took three times as long as libtiff alone.
// Every other layout is left to the next backend.
class TiffDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libtiff"; }
    BackendResult decode(const DecodeJob& job) const override;
};
