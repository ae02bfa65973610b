// SPDX-License-Identifier: MIT
#pragma once

#include "DecodedPicture.h"

#include <QSize>
#include <QString>

namespace PictureDecoder {

// Reads the file at `path` as the format its extension names and returns the
// picture at the size `target` draws it. Only regular files are read. A
// picture of more than `PictureLimits::pixelLimit` pixels, or whose decode would need more
// than `workingLimit` bytes of working memory, gives an empty slide without
// that memory being taken.
DecodedPicture decode(const QString& path, const DrawTarget& target, qint64 workingLimit,
                      const CancelCheck& cancelled = {});

// The size the header of the file opened as `fd` (left open, at its start)
// declares for the format `name` names; empty when there is none.
QSize declaredSize(int fd, const QString& name);

// decode() for a file already opened as `fd` (left open), known by `name`.
DecodedPicture decodeOpened(int fd, const QString& name, const DrawTarget& target,
                            qint64 workingLimit, const CancelCheck& cancelled = {});

} // namespace PictureDecoder
