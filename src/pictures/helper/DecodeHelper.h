// SPDX-License-Identifier: MIT
#pragma once

#include "HelperProtocol.h"
#include "PictureDecoder.h"

#include <functional>

// The decode helper process: it confines itself, then decodes the requests
// that arrive on its socket one after the other until the program closes it.
namespace DecodeHelper {

// Decodes the file opened as `fd` for `request`.
using Decode = std::function<DecodedPicture(int fd, const HelperProtocol::Request& request,
                                            const CancelCheck& cancelled)>;
// The size the file's header declares, told to the program before the decode
// so that a decode that ends the helper still leaves a slide of that size.
using DeclaredSize = std::function<QSize(int fd, const QString& name)>;

struct Options {
    Decode decode = [](int fd, const HelperProtocol::Request& request,
                       const CancelCheck& cancelled) {
        return PictureDecoder::decodeOpened(fd, request.name, request.target, request.workingLimit,
                                            cancelled);
    };
    DeclaredSize declaredSize = PictureDecoder::declaredSize;
    // Without the sandbox only in a build configured so.
    bool confine = true;
};

// Arguments: --limit BYTES (the largest working limit of a request).
int run(int argc, char** argv, const Options& options);

} // namespace DecodeHelper
