// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

class QIODevice;

// Camera RAW files through LibRaw. The JPEG preview the camera embeds is
// decoded through the scaled JPEG path when it covers the drawn size; other
// files are developed by LibRaw as its dcraw_emu -w does, at half size (one
// pixel from each 2 x 2 block of the sensor) where that covers the drawn
// size, and shrunk from there. LibRaw's progress callback and the reads of
// the file stop a cancelled decode.
class CameraRawDecoder final : public PictureBackend {
public:
    const char* name() const override { return "LibRaw"; }
    BackendResult decode(const DecodeJob& job) const override;
    // The developed size before the camera's orientation, from the metadata
    // alone.
    static QSize declaredSize(QIODevice& device);
};
