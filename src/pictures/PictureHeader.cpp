/*
 * Finds the size a picture file declares without decoding its pixels. The readers for JPEG, PNG,
 * BMP and GIF check the signature at the device's current position, so it must stand at the file's
 * start, while TIFF is left to Qt. Wrong or short content gives an invalid QSize; a zero side in
 * those four is passed on as it is.
 */
#include "PictureHeader.h"

#include <QIODevice>
#include <QImageReader>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool readBytes(QIODevice& device, char* data, qint64 size) {
    return device.read(data, size) == size;
}

int readByte(QIODevice& device) {
    char c = 0;
    return device.getChar(&c) ? static_cast<unsigned char>(c) : -1;
}

} // namespace

namespace PictureHeader {

// Walks the JPEG markers up to the first frame header. Bytes between segments
// are skipped as decoders do.
QSize jpeg(QIODevice& device) {
    uchar soi[2];
    if (!readBytes(device, reinterpret_cast<char*>(soi), 2) || soi[0] != 0xff || soi[1] != 0xd8)
        return {};
    for (;;) {
        int c = readByte(device);
        while (c >= 0 && c != 0xff)
            c = readByte(device);
        // A marker may be preceded by any number of 0xff fill bytes; the first other byte is its
        // code.
        while (c == 0xff)
            c = readByte(device);
        if (c < 0 || c == 0xd9 || c == 0xda)
            return {};
        // These codes carry no length field, so reading one would swallow the bytes that follow.
        if (c == 0x00 || c == 0x01 || (c >= 0xd0 && c <= 0xd7))
            continue;
        uchar length[2];
        if (!readBytes(device, reinterpret_cast<char*>(length), 2))
            return {};
        const int segment = qFromBigEndian<quint16>(length);
        if (segment < 2)
            return {};
        const bool frame = c >= 0xc0 && c <= 0xcf && c != 0xc4 && c != 0xc8 && c != 0xcc;
        if (frame) {
            // Only baseline, extended sequential and progressive frames (0xc0 to 0xc2) yield a
            // size.
            if (c > 0xc2)
                return {};
            uchar sof[5];
            // Two length bytes and these five: precision, height, then width, hence the reversed
            // offsets.
            if (segment < 7 || !readBytes(device, reinterpret_cast<char*>(sof), 5))
                return {};
            return QSize(qFromBigEndian<quint16>(sof + 3), qFromBigEndian<quint16>(sof + 1));
        }
        // The length counts its own two bytes, already read: a segment of 16 skips 14.
        if (!device.seek(device.pos() + segment - 2))
            return {};
    }
}

QSize png(QIODevice& device) {
    uchar head[24];
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!readBytes(device, reinterpret_cast<char*>(head), 24) || memcmp(head, signature, 8) != 0 ||
        memcmp(head + 12, "IHDR", 4) != 0)
        return {};
    const quint32 w = qFromBigEndian<quint32>(head + 16);
    const quint32 h = qFromBigEndian<quint32>(head + 20);
    // QSize holds int, so a larger value would turn negative.
    constexpr quint32 max = std::numeric_limits<int>::max();
    if (w > max || h > max)
        return {};
    return QSize(int(w), int(h));
}

QSize bmp(QIODevice& device) {
    uchar head[26];
    if (!readBytes(device, reinterpret_cast<char*>(head), 26) || head[0] != 'B' || head[1] != 'M')
        return {};
    const quint32 infoSize = qFromLittleEndian<quint32>(head + 14);
    // The 12-byte header has unsigned 16-bit sides; the longer ones are read with signed 32-bit
    // sides.
    if (infoSize == 12)
        return QSize(qFromLittleEndian<quint16>(head + 18), qFromLittleEndian<quint16>(head + 20));
    if (infoSize < 16)
        return {};
    const qint32 w = qFromLittleEndian<qint32>(head + 18);
    const qint32 h = qFromLittleEndian<qint32>(head + 22);
    // A negative height means rows stored top-down.
    if (w < 0 || h == std::numeric_limits<qint32>::min())
        return {};
    return QSize(w, std::abs(h));
}

QSize gif(QIODevice& device) {
    uchar head[10];
    if (!readBytes(device, reinterpret_cast<char*>(head), 10) ||
        (memcmp(head, "GIF87a", 6) != 0 && memcmp(head, "GIF89a", 6) != 0))
        return {};
    return QSize(qFromLittleEndian<quint16>(head + 6), qFromLittleEndian<quint16>(head + 8));
}

QSize tiff(QIODevice& device) {
    QImageReader reader(&device, "tiff");
    // The format stays TIFF whatever the content looks like.
    reader.setDecideFormatFromContent(false);
    return reader.size();
}

} // namespace PictureHeader
