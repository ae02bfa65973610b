// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

class QIODevice;

// JPEG XL through libjxl. libjxl 0.7 decodes only at full size; its pixels
// are taken row piece by row piece and shrunk as rows complete, so the
// full-size picture is never built, but for CMYK, whose black plane libjxl
// gives only whole. The file goes in in chunks, and a cancel takes effect
// between them. libjxl turns the picture upright itself, and of an animation
// gives the first frame as shown, with the frames before it that last no
// time and with its layers blended.
class JpegXlDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libjxl"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The size the basic info declares, before orientation.
    static QSize declaredSize(QIODevice& device);
};
