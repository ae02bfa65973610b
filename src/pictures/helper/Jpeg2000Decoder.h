// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

class QIODevice;

// JPEG 2000, as a JP2 file or a bare codestream, through openjp2. Its
// wavelet levels are decoded only down to the one that still covers the
// drawn size, so a large picture drawn small decodes a fraction of its
// pixels. openjp2 reads the file tile by tile, and a cancel stops the
// reading.
class Jpeg2000Decoder final : public PictureBackend {
public:
    const char* name() const override { return "openjp2"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The size the main header declares.
    static QSize declaredSize(QIODevice& device);
};
