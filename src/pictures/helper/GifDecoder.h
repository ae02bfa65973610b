// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

// The first frame of a GIF through giflib, on the logical screen as browsers
// and libvips show it: the screen outside the frame transparent (Qt's
// reader paints it in the background colour), a first frame at the
// screen's corner that is larger than the screen shown whole, and indices
// beyond the palette black. Only the frame's indices are kept, one byte a
// pixel, within the working limit; rows then pass into the shrink to the
// drawn size.
class GifDecoder final : public PictureBackend {
public:
    const char* name() const override { return "giflib"; }
    BackendResult decode(const DecodeJob& job) const override;
};
