// SPDX-License-Identifier: MIT
// The download routine: one plain HTTP GET of a URL into a file.
#pragma once

#include "FetchBounds.h"

#include <QString>

// One plain HTTP GET of `url`; the body of a successful response is written
// into `fileName`, which is created or emptied before anything is sent.
// Throws AppError when the file cannot be created, the transfer fails or the
// response's status is not a success; the file is closed by then.
void DownloadToFile(const QString& url, const QString& fileName);
void DownloadToFile(const QString& url, const QString& fileName, const FetchBounds& bounds);
