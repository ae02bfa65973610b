// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

#include <QSize>

class QIODevice;

// WebP through libwebp: its scaler decodes straight to the drawn size, the
// input is fed in pieces so that a cancel takes effect between them, and
// libwebpdemux gives the first frame of an animation, the ICC profile and
// the EXIF orientation of the extended format.
class WebpDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libwebp"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The canvas size the header declares, as libwebp reads it.
    static QSize declaredSize(QIODevice& device);
};
