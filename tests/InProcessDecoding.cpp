// SPDX-License-Identifier: MIT
// Linked into the tests whose views decode their slides: without a helper of
// its own, a view decodes in the test's process.
#include "PictureDecoder.h"
#include "PictureLoader.h"

namespace {

const bool installed = [] {
    PictureLoader::setProgramDecode([](const QString& path, const DrawTarget& target, qint64 limit,
                                       const CancelCheck& cancelled) {
        return PictureDecoder::decode(path, target, limit, cancelled);
    });
    return true;
}();

} // namespace
