#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QIODevice;

// The picture kinds the view shows, chosen by the file name's extension, and
// the pixel size that a file's header declares.
namespace PictureHeader {

enum class Kind { None, Jpeg, Png, Bmp, Tiff, Gif };

// ".JPG", ".JPEG", ".PNG", ".BMP", ".TIF", ".TIFF", ".GIF" in any letter case.
Kind kindForName(const QString& fileName);
// The name of Qt's reader for the kind.
QByteArray readerFormat(Kind kind);
// The size declared by the header of `kind` at the device's start, or an
// empty size when there is none. A JPEG counts only with a baseline,
// extended or progressive frame. The device is left at its start.
QSize declaredSize(QIODevice& device, Kind kind);

} // namespace PictureHeader
