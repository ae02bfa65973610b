// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class PictureBackend;
class QIODevice;

// A kind of picture file the slides show.
struct PictureFormat {
    // The name in the log: "JPEG".
    QString name;
    // The file name extensions, lower case, without the dot.
    QStringList extensions;
    // The size the header at the device's start declares, or an empty size.
    QSize (*declaredSize)(QIODevice& device) = nullptr;
    // Tried in order until one takes the file's layout.
    std::vector<const PictureBackend*> backends;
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
// The size the file's header declares for `format`; the device is left at
// its start. Empty when there is none.
QSize declaredSize(const PictureFormat& format, QIODevice& device);

} // namespace PictureFormats
