#pragma once

#include "DecodeJob.h"

// The TIFFs and PNGs that libtiff and libpng are not used for, through libvips: it streams the
// strips or tiles of a TIFF through its shrink, so even a very large picture
// is reduced to the drawn size in bounded memory, it handles every sample
// layout, orientation and colour profile, and it stops between tiles when
// told to. Only its PNG and TIFF loaders are let run.
namespace VipsDecoder {

enum class Format { Png, Tiff };

DecodedPicture decode(const DecodeJob& job, Format format);

} // namespace VipsDecoder
