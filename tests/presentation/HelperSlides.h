// SPDX-License-Identifier: MIT
#pragma once

#include "HelperDecoder.h"
#include "SlideShowView.h"

#include <memory>

// Has `view` decode its slides in the program's own confined decode helper,
// as the program does, through `decoder` (kept by the caller).
inline void decodeInHelper(SlideShowView& view, const std::shared_ptr<HelperDecoder>& decoder) {
    view.setPictureDecoder([decoder](const QString& path, const DrawTarget& target, qint64 limit,
                                     const CancelCheck& cancelled) {
        return decoder->decode(path, target, limit, cancelled);
    });
}
