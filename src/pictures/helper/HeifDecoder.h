// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

#include <QSize>

class QIODevice;

// HEIF (HEVC, as phones write it, tile grids and overlays too) and AVIF
// through libheif, which applies the container's crop, rotation and
// mirroring. libheif decodes the whole picture at its own size and cannot be
// stopped while it does; the rows are then shrunk to the drawn size.
class HeifDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libheif"; }
    BackendResult decode(const DecodeJob& job) const override;

    // What libheif reads of the picture shown from the file's boxes, without
    // its coded data: its size as shown (cropped and turned) and whether it
    // has alpha; an empty size where libheif finds no picture.
    struct Layout {
        QSize size;
        bool alpha = false;
    };
    static Layout declaredLayout(QIODevice& device);
    static QSize declaredSize(QIODevice& device);
};
