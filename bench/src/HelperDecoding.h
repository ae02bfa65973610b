// SPDX-License-Identifier: MIT
#pragma once

#include <PictureLoader.h>

class HelperDecoder;

// Decoding in the decode helper, as the program does it: one helper and its
// spare for the whole bench process.
namespace HelperDecoding {

HelperDecoder& decoder();
// The decoder of a view that decodes through it.
PictureLoader::Decode decode();
// The warm-up of the same helpers, as the program's.
PictureLoader::Warm warm();
// A small picture's (800 x 600 JPEG) decode through the helper against the
// same decode in this process, the median of 20 each: "helper_overhead_ms".
void overhead(const QSize& view);
// From asking for a decode helper (with its spare, as the program does) to
// its answer to a 1 x 1 picture, less that picture's decode by a helper that
// runs already, the median of 10: "helper_start_ms"; and the same without
// namespaces.
void start();

} // namespace HelperDecoding
