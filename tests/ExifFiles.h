// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtEndian>

// Small picture files that carry an Exif DateTimeOriginal, written byte by
// byte as each format stores it.
namespace ExifFiles {

inline QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A TIFF structure: IFD0 with a pointer to the Exif IFD, which holds
// DateTimeOriginal ("YYYY:MM:DD HH:MM:SS"); `tag` replaces its tag.
inline QByteArray tiff(const QByteArray& date, bool little = true, quint16 tag = 0x9003) {
    const auto u16 = [little](quint16 v) {
        QByteArray b(2, '\0');
        little ? qToLittleEndian(v, b.data()) : qToBigEndian(v, b.data());
        return b;
    };
    const auto u32 = [little](quint32 v) {
        QByteArray b(4, '\0');
        little ? qToLittleEndian(v, b.data()) : qToBigEndian(v, b.data());
        return b;
    };
    QByteArray text = date;
    text.append('\0');
    QByteArray out = little ? QByteArray("II") : QByteArray("MM");
    out += u16(42) + u32(8);
    // IFD0 at 8: one entry, the Exif IFD at 26.
    out += u16(1) + u16(0x8769) + u16(4) + u32(1) + u32(26) + u32(0);
    // The Exif IFD at 26: the date, stored at 44.
    out += u16(1) + u16(tag) + u16(2) + u32(quint32(text.size())) + u32(44) + u32(0);
    return out + text;
}

inline QByteArray exifBlock(const QByteArray& date) {
    return QByteArray("Exif\0\0", 6) + tiff(date);
}

// A JPEG with an APP1 Exif block right after its start; `picture` is a
// whole JPEG file, whose own markers follow.
inline QByteArray jpeg(const QByteArray& date,
                       const QByteArray& picture = QByteArray("\xFF\xD8\xFF\xD9", 4)) {
    const QByteArray block = exifBlock(date);
    // A JFIF header before it, as cameras and editors write.
    const QByteArray jfif =
        QByteArray("\xFF\xE0", 2) + be16(16) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    return picture.left(2) + jfif + QByteArray("\xFF\xE1", 2) + be16(quint16(block.size() + 2)) +
           block + picture.mid(2);
}

inline QByteArray pngChunk(const char* type, const QByteArray& body) {
    return be32(quint32(body.size())) + QByteArray(type, 4) + body + be32(0);
}

inline QByteArray png(const QByteArray& date) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", QByteArray(13, '\0')) +
           pngChunk("eXIf", tiff(date)) + pngChunk("IDAT", QByteArray(4, '\0')) +
           pngChunk("IEND", {});
}

inline QByteArray riffChunk(const char* type, const QByteArray& body) {
    QByteArray size(4, '\0');
    qToLittleEndian(quint32(body.size()), size.data());
    return QByteArray(type, 4) + size + body +
           (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// The EXIF chunk after the picture data, as most writers place it.
inline QByteArray webp(const QByteArray& date) {
    const QByteArray chunks = riffChunk("VP8X", QByteArray(10, '\0')) +
                              riffChunk("VP8 ", QByteArray(7, '\1')) +
                              riffChunk("EXIF", tiff(date));
    QByteArray size(4, '\0');
    qToLittleEndian(quint32(chunks.size() + 4), size.data());
    return "RIFF" + size + "WEBP" + chunks;
}

inline QByteArray box(const char* type, const QByteArray& body) {
    return be32(quint32(body.size() + 8)) + QByteArray(type, 4) + body;
}

inline QByteArray jpegXl(const QByteArray& date) {
    return box("JXL ", QByteArray("\r\n\x87\n", 4)) + box("ftyp", "jxl " + be32(0) + "jxl ") +
           box("jxlc", QByteArray("\xFF\x0A\0\0", 4)) + box("Exif", be32(0) + tiff(date));
}

// HEIF: the Exif item named in the item information and placed by the
// item locations into the media data that follows the meta box.
inline QByteArray heif(const QByteArray& date, const char* brand = "heic") {
    const QByteArray ftyp = box("ftyp", QByteArray(brand, 4) + be32(0) + "mif1" + brand);
    const QByteArray infe =
        box("infe", QByteArray("\2\0\0\0", 4) + be16(1) + be16(0) + "hvc1" + QByteArray(1, '\0')) +
        box("infe", QByteArray("\2\0\0\0", 4) + be16(2) + be16(0) + "Exif" + QByteArray(1, '\0'));
    const QByteArray iinf = box("iinf", QByteArray(4, '\0') + be16(2) + infe);
    const QByteArray item = be32(6) + exifBlock(date);
    const auto iloc = [&](quint32 offset) {
        // Version 1, four-byte offsets and lengths, no base offset or index.
        return box("iloc", QByteArray("\1\0\0\0", 4) + QByteArray("\x44\0", 2) + be16(2) + be16(1) +
                               be16(0) + be16(0) + be16(1) + be32(0) + be32(0) + be16(2) + be16(0) +
                               be16(0) + be16(1) + be32(offset) + be32(quint32(item.size())));
    };
    const QByteArray hdlr = box("hdlr", QByteArray(8, '\0') + "pict" + QByteArray(13, '\0'));
    const auto meta = [&](quint32 offset) {
        return box("meta", QByteArray(4, '\0') + hdlr + iinf + iloc(offset));
    };
    const quint32 itemAt = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(itemAt) + box("mdat", item);
}

} // namespace ExifFiles
