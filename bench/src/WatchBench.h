// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>

// Figures of the folder watch, on copies of the pictures of `photos`.
namespace WatchBench {

// From a new picture's file being complete (moved into the shown folder) to
// its slide in the list: the median of 20.
void join(const QString& photos, const QSize& size);
// The longest stall of the interface thread during changes at a 1 s
// interval while 2,000 files are copied into the shown folder.
void burst(const QString& photos, const QSize& size);
// The resident memory that watching `folder` adds.
void memory(const QString& folder);

} // namespace WatchBench
