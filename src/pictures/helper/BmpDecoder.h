// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

// Windows and OS/2 bitmaps of every header size, as common viewers show
// them: 1, 2, 4 and 8 bits through the palette (an index beyond it is
// black), 16 and 32 bits through their bit fields, alpha where a mask or
// the fourth byte of a 32-bit pixel gives it (unless every pixel's alpha is
// zero: then the picture is opaque), 24 bits, RLE4, RLE8 and OS/2's RLE24
// with skipped pixels transparent, rows stored either way up, and an
// embedded colour profile. Uncompressed rows are read in the order they are
// shown straight into the shrink to the drawn size; RLE pictures, which
// cannot be read backwards, are expanded whole first, within the working
// limit. Qt's reader, by comparison, draws bit-field and alpha pictures with
// wrong colours and refuses 52- and 56-byte headers.
class BmpDecoder final : public PictureBackend {
public:
    const char* name() const override { return "BmpDecoder"; }
    BackendResult decode(const DecodeJob& job) const override;
};
