// SPDX-License-Identifier: MIT
#include "PictureHeader.h"

#include <QIODevice>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <limits>

#include <tiffio.h>

namespace {

// A short read counts as a failure, so a file cut off inside its header declares no size.
bool readBytes(QIODevice& device, char* data, qint64 size) {
    return device.read(data, size) == size;
}

// Returns an int so that the end of the data, -1, stays apart from the byte 0xff, which comes back
// as 255 whether or not char is signed.
int readByte(QIODevice& device) {
    char c = 0;
    return device.getChar(&c) ? static_cast<unsigned char>(c) : -1;
}

// libtiff's access to the device, read only.
tmsize_t readDevice(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<QIODevice*>(handle)->read(static_cast<char*>(data), size);
}
tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return -1;
}
// An offset back from the end or the current position arrives as a huge unsigned number; the cast
// to qint64 makes it negative again. A target before the start fails with -1, libtiff's sign for a
// failed seek.
toff_t seekDevice(thandle_t handle, toff_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(handle);
    const qint64 base = whence == SEEK_CUR   ? device->pos()
                        : whence == SEEK_END ? device->size()
                                             : 0;
    const qint64 to = base + qint64(offset);
    return to >= 0 && device->seek(to) ? toff_t(to) : toff_t(-1);
}
// TIFFClose() calls this, but the device belongs to the caller and has to stay open.
int closeNothing(thandle_t) {
    return 0;
}
toff_t deviceSize(thandle_t handle) {
    return toff_t(static_cast<QIODevice*>(handle)->size());
}
// A result other than 0 tells libtiff the message is dealt with, which keeps its global handlers
// from printing it.
int quietTiff(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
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
        // At the end of the image or the start of a scan, no frame header can be expected any
        // more.
        if (c < 0 || c == 0xd9 || c == 0xda)
            return {};
        // A stuffed zero, TEM and the restart markers carry no length, so reading one would take
        // picture bytes for it.
        if (c == 0x00 || c == 0x01 || (c >= 0xd0 && c <= 0xd7))
            continue;
        uchar length[2];
        if (!readBytes(device, reinterpret_cast<char*>(length), 2))
            return {};
        const int segment = qFromBigEndian<quint16>(length);
        if (segment < 2)
            return {};
        // 0xc4, 0xc8 and 0xcc lie among the frame codes but mean Huffman tables, a reserved marker
        // and arithmetic coding settings.
        const bool frame = c >= 0xc0 && c <= 0xcf && c != 0xc4 && c != 0xc8 && c != 0xcc;
        if (frame) {
            // Only baseline, extended and progressive Huffman frames give a size; lossless,
            // hierarchical and arithmetic ones do not.
            if (c > 0xc2)
                return {};
            uchar sof[5];
            // The 7 bytes are the length's own 2, then 1 for the precision and 2 each for height
            // and width, in that order.
            if (segment < 7 || !readBytes(device, reinterpret_cast<char*>(sof), 5))
                return {};
            return QSize(qFromBigEndian<quint16>(sof + 3), qFromBigEndian<quint16>(sof + 1));
        }
        // The length counts its own two bytes, which are already read: a segment of length 16 has
        // 14 left to skip.
        if (!device.seek(device.pos() + segment - 2))
            return {};
    }
}

// The 24 bytes are the signature, the length and type of the first chunk, which has to be IHDR,
// and its width and height.
QSize png(QIODevice& device) {
    uchar head[24];
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!readBytes(device, reinterpret_cast<char*>(head), 24) || memcmp(head, signature, 8) != 0 ||
        memcmp(head + 12, "IHDR", 4) != 0)
        return {};
    const quint32 w = qFromBigEndian<quint32>(head + 16);
    const quint32 h = qFromBigEndian<quint32>(head + 20);
    constexpr quint32 max = std::numeric_limits<int>::max();
    // QSize holds ints, so a larger value would turn negative in the cast.
    if (w > max || h > max)
        return {};
    return QSize(int(w), int(h));
}

QSize bmp(QIODevice& device) {
    uchar head[26];
    if (!readBytes(device, reinterpret_cast<char*>(head), 26) || head[0] != 'B' || head[1] != 'M')
        return {};
    const quint32 infoSize = qFromLittleEndian<quint32>(head + 14);
    // The 12-byte header stores its sides as 16-bit numbers, the later ones as 32-bit, so the
    // height moves from byte 20 to 22.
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

// The logical screen; grown to a first frame at its corner that is larger,
// as browsers show such a frame whole.
QSize gif(QIODevice& device) {
    uchar head[13];
    if (!readBytes(device, reinterpret_cast<char*>(head), 13) ||
        (memcmp(head, "GIF87a", 6) != 0 && memcmp(head, "GIF89a", 6) != 0))
        return {};
    const QSize screen(qFromLittleEndian<quint16>(head + 6), qFromLittleEndian<quint16>(head + 8));
    // A global palette has 2^(n+1) colours of 3 bytes, n being the low three bits: n = 7 gives 3
    // << 8, or 768 bytes.
    qint64 skip = (head[10] & 0x80) ? 3 << ((head[10] & 7) + 1) : 0;
    // Extensions before the first image descriptor are skipped block by block.
    for (;;) {
        if (!device.seek(device.pos() + skip))
            return screen;
        // The palette is passed only once; later rounds start right after an extension.
        skip = 0;
        const int introducer = readByte(device);
        if (introducer == 0x21) {
            if (readByte(device) < 0)
                return screen;
            // A block length of 0 ends the extension. The end of the data, -1, ends this loop too,
            // and the next introducer then fails and returns the screen.
            for (int block = readByte(device); block > 0; block = readByte(device))
                if (!device.seek(device.pos() + block))
                    return screen;
            continue;
        }
        uchar frame[8];
        if (introducer != 0x2c || !readBytes(device, reinterpret_cast<char*>(frame), 8))
            return screen;
        const int left = qFromLittleEndian<quint16>(frame),
                  top = qFromLittleEndian<quint16>(frame + 2);
        const QSize size(qFromLittleEndian<quint16>(frame + 4),
                         qFromLittleEndian<quint16>(frame + 6));
        if (left != 0 || top != 0)
            return screen;
        // Takes the larger of each side on its own: a 100x50 screen with an 80x60 frame gives
        // 100x60.
        return screen.expandedTo(size);
    }
}

// The first directory's size through libtiff itself: Qt's reader refuses a
// file without a photometric tag, which fax software often leaves out.
QSize tiff(QIODevice& device) {
    // The quiet handlers go in as open options, so they hold for this one file and leave the
    // process-wide ones alone. Mode "m" turns off memory mapping, for which no callbacks are
    // given.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiff, nullptr);
    TIFF* tiff = TIFFClientOpenExt("header", "rm", &device, readDevice, writeNothing, seekDevice,
                                   closeNothing, deviceSize, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    const bool sized = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) &&
                       TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Closed before the checks, so that each way out below has released it.
    TIFFClose(tiff);
    constexpr uint32_t most = std::numeric_limits<int>::max();
    if (!sized || width > most || height > most)
        return {};
    return QSize(int(width), int(height));
}

} // namespace PictureHeader
