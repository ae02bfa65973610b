// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Creation of the slide folder by the settings save. Failures carry the
// system error codes the error messages are keyed by (the Windows numbers:
// 2 not found, 3 invalid path, 4 too many open files, 5 access denied,
// 183 already exists).
namespace SlideFolder {

// Creates `folder` (one level; its parent must exist) unless it names an
// existing folder. Throws AppError with the code and its message on failure.
void ensureExists(const QString& folder);

// The error code for this platform's errno value of a failed folder creation.
int errorCode(int errnoValue);

// The message for an error code; `folder` stands in the one for code 3.
QString message(int code, const QString& folder);

} // namespace SlideFolder
