// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The date a photo was taken, as its Exif DateTimeOriginal gives it, read
// from JPEG APP1, TIFF and TIFF-based camera RAW, the PNG eXIf chunk, the
// WebP EXIF chunk, the Exif item of HEIF and AVIF and the Exif box of
// JPEG XL. Only a bounded part of the file is read, a few pieces at most,
// whatever the file claims. Dates are seconds of the local wall clock, so
// that a photo's date and a file time compare on one scale.
namespace TakenDate {

// The most bytes one file is read for.
constexpr qint64 MaxBytes = 256 * 1024;

// Reads `length` bytes at `offset`; fewer at the end of the file.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

// The taken date of the picture that `read` gives; nothing when it has none.
std::optional<qint64> fromPicture(const ReadAt& read);
std::optional<qint64> fromBytes(const QByteArray& bytes);

// "YYYY:MM:DD HH:MM:SS" as seconds of the wall clock; nothing for another text.
std::optional<qint64> parseExifDate(const QByteArray& text);

// The taken date of the file at `path`, else its modification time on the
// local wall clock; 0 when the file cannot be read at all.
qint64 ofFile(const QString& path);

} // namespace TakenDate
