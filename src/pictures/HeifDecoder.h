#pragma once

#include "PictureBackend.h"

#include <QSize>

class QIODevice;

// HEIF (HEVC, as phones write it, tile grids too) and AVIF through libheif,
// which applies the container's rotation, mirroring and crop. libheif
// decodes the whole picture at its own size and cannot be stopped while it
// does; the rows are then shrunk to the drawn size.
class HeifDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libheif"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The primary picture's size as shown (turned), read by libheif from the
    // file's boxes without its coded data.
    static QSize declaredSize(QIODevice& device);
};
