// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

class QIODevice;

// AVIF through libavif with dav1d, several times faster than libheif's
// decode of the same file here: the still picture, or the first frame of a
// sequence without one. dav1d cannot be stopped while it decodes; the
// picture is decoded at its own size, converted to RGB through libyuv and
// shrunk to the drawn size, then cropped, turned and mirrored as the
// container says. What libavif refuses or would show otherwise than libheif
// (crops in part pixels, a grid's alpha coded apart) is left to libheif.
class AvifDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libavif"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The size libheif declares for the picture shown; for a sequence
    // without a still picture, which libheif does not read, the size of its
    // frames.
    static QSize declaredSize(QIODevice& device);
};
