#pragma once

#include "PictureBackend.h"

// AVIF through libavif with dav1d, several times faster than libheif's
// decode of the same file here. dav1d cannot be stopped while it decodes;
// the picture is decoded at its own size, converted to RGB through libyuv
// and shrunk to the drawn size. Files that are not AV1 or that crop (clap)
// are left to libheif.
class AvifDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libavif"; }
    BackendResult decode(const DecodeJob& job) const override;
};
