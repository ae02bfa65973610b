// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>

// The show by the dates the photos were taken, on a folder of many.
namespace DateOrderBench {

// Fills the empty or missing folder `to` with `count` small JPEG-headed
// files, each with an Exif DateTimeOriginal, in subfolders of 1,000, the
// dates running against the names.
bool make(const QString& to, int count);

// From the start of the slide loading (by date, with subfolders) to the
// order settled: `name`_ms.
void settle(const QString& folder, const QSize& size, const QByteArray& name);

} // namespace DateOrderBench
