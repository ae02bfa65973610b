// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A kind of picture file the slides show.
struct PictureFormat {
    // The name in the log: "JPEG".
    QString name;
    // The file name extensions, lower case, without the dot.
    QStringList extensions;
    // The backends of the decode helper that read it, by their names in its
    // table, tried in order until one takes the file's layout; the first one
    // reads the size its header declares.
    QStringList backends;
    // A decode's time for a megapixel on a slow, busy machine.
    int msPerMegapixel = 200;
    // Whether every backend looks at the cancel check while it decodes; a
    // decode in a format whose backends do not is ended with its helper.
    bool stopsWhenCancelled = true;
};

// The one table of the formats shown. Every other file is an empty slide.
namespace PictureFormats {

const std::vector<PictureFormat>& all();
// The format the extension of `fileName` names, in any letter case; null for
// every other name.
const PictureFormat* forName(const QString& fileName);
// Opens the file at `path` for a decode, read-only and without blocking on
// a FIFO or a device; -1, with the log line, when it is no picture name or
// cannot be opened.
int open(const QString& path);

} // namespace PictureFormats
