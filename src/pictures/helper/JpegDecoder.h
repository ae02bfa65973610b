// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

#include <cstdio>

// JPEG through libjpeg-turbo itself: its scaled IDCT decodes straight to about
// the drawn size, its progress monitor lets a long progressive decode stop
// within a few rows, and its memory limit bounds the coefficient buffer a
// progressive picture needs at any output scale.
class JpegDecoder final : public PictureBackend {
public:
    const char* name() const override { return "libjpeg-turbo"; }
    BackendResult decode(const DecodeJob& job) const override;
    // A JPEG read from `file` (left open) in place of the job's file, such as
    // a preview embedded in another format; `job.stored` is its size. The
    // picture is turned by `orientation` unless its own EXIF block says how.
    static BackendResult decodeStream(const DecodeJob& job, std::FILE* file, int orientation = 1);
};
