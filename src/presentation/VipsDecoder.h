#pragma once

#include "DecodeJob.h"

// PNG and TIFF through libvips: it streams the rows of a PNG and the strips
// or tiles of a TIFF through its shrink, so even a very large picture is
// reduced to the drawn size within a few megabytes, and it stops between
// tiles when told to. Only its PNG and TIFF loaders are let run.
namespace VipsDecoder {

enum class Format { Png, Tiff };

DecodedPicture decode(const DecodeJob& job, Format format);

} // namespace VipsDecoder
