#pragma once

#include "DecodeJob.h"

// JPEG through libjpeg-turbo itself: its scaled IDCT decodes straight to about
// the drawn size, its progress monitor lets a long progressive decode stop
// within a few rows, and its memory limit bounds the coefficient buffer a
// progressive picture needs at any output scale.
namespace JpegDecoder {

DecodedPicture decode(const DecodeJob& job);

} // namespace JpegDecoder
