// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <array>
#include <cmath>
#include <vector>

// Minimal DNG files as cameras and converters write them, for the tests and
// the benchmarks: IFD0 holds the JPEG preview, the DNG tags and the
// orientation; its SubIFD holds the sensor's data, uncompressed 16-bit linear
// light, with the colour matrix of sRGB, so that developing gives back the
// picture's sRGB levels.
namespace DngFile {

// Assembles a DNG in memory, as a little-endian TIFF, from a picture, an orientation and a JPEG
// preview. make() first encodes the samples, then lists the entries of both directories, and works
// out the offsets before the directories are written. The file runs: header, IFD0, SubIFD, long
// values, preview, samples. The offsets rest on that order and on the number of entries, so an
// entry must be added before the directory sizes are taken.
enum class Sensor {
    // Three samples a pixel ("LinearRaw").
    LinearRgb,
    // One sample a pixel behind an RGGB colour filter.
    Bayer,
};

// The pixels are stored as given, `orientation` going only into its tag; a preview that cannot be
// decoded is recorded with a size of 0 by 0.
inline QByteArray make(const QImage& stored, int orientation, const QByteArray& preview,
                       Sensor sensor = Sensor::LinearRgb) {
    // `count` is in values, not bytes: the matrix counts 9 and takes 72 bytes.
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray value;
    };
    const auto u16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    // Maps sRGB levels to 16-bit linear light, rounded: level 10 gives 199 and level 255 gives
    // 65535.
    std::array<quint16, 256> linear{};
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        linear[size_t(c)] =
            quint16((v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 65535 + 0.5);
    }
    const bool bayer = sensor == Sensor::Bayer;
    const int w = stored.width(), h = stored.height();
    const int samples = bayer ? 1 : 3;
    QByteArray pixels(qsizetype(w) * h * samples * 2, Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(pixels.data());
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int levels[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            if (bayer) {
                // R G / G B
                const int channel = (y % 2) + (x % 2);
                // The sum is 0 for red, 1 for either green and 2 for blue, matching the 0, 1, 1, 2
                // filter pattern written in the SubIFD.
                qToLittleEndian(linear[size_t(levels[channel])], out);
                out += 2;
            } else {
                for (const int level : levels) {
                    qToLittleEndian(linear[size_t(level)], out);
                    out += 2;
                }
            }
        }
    }
    // XYZ (D65) to linear sRGB, in ten-thousandths.
    QByteArray matrix;
    // Signed fractions: a negative numerator keeps its two's complement bits, so -15372 over 10000
    // reads as -1.5372.
    for (const int v : {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570})
        matrix += u32(quint32(v)) + u32(10000);
    const QByteArray neutral = u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + u32(1);
    QImage previewImage;
    previewImage.loadFromData(preview, "jpeg");
    const QSize previewSize = previewImage.size();
    // Values longer than four bytes and the pictures follow the two IFDs.
    std::vector<Entry> first{
        {254, 4, 1, u32(1)},
        {256, 4, 1, u32(quint32(previewSize.width()))},
        {257, 4, 1, u32(quint32(previewSize.height()))},
        {258, 3, 3, u16(8) + u16(8) + u16(8)},
        {259, 3, 1, u16(7) + u16(0)},
        {262, 3, 1, u16(6) + u16(0)},
        {271, 2, 4, QByteArray("Kal\0", 4)},
        {272, 2, 4, QByteArray("Raw\0", 4)},
        {273, 4, 1, {}},
        {274, 3, 1, u16(quint16(orientation)) + u16(0)},
        {277, 3, 1, u16(3) + u16(0)},
        {278, 4, 1, u32(quint32(previewSize.height()))},
        {279, 4, 1, u32(quint32(preview.size()))},
        {330, 4, 1, {}},
        {50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)},
        {50708, 2, 8, QByteArray("Kal Raw\0", 8)},
        {50721, 10, 9, matrix},
        {50728, 5, 3, neutral},
        {50778, 3, 1, u16(21) + u16(0)},
    };
    std::vector<Entry> second{
        {254, 4, 1, u32(0)},
        {256, 4, 1, u32(quint32(w))},
        {257, 4, 1, u32(quint32(h))},
        {258, 3, quint32(samples), bayer ? u16(16) + u16(0) : u16(16) + u16(16) + u16(16)},
        {259, 3, 1, u16(1) + u16(0)},
        {262, 3, 1, u16(bayer ? 32803 : 34892) + u16(0)},
        {273, 4, 1, {}},
        {277, 3, 1, u16(quint16(samples)) + u16(0)},
        {278, 4, 1, u32(quint32(h))},
        {279, 4, 1, u32(quint32(pixels.size()))},
        {284, 3, 1, u16(1) + u16(0)},
    };
    // TIFF wants the tags of a directory in ascending order, so these two go last.
    if (bayer) {
        second.push_back({33421, 3, 2, u16(2) + u16(2)});
        second.push_back({33422, 1, 4, QByteArray("\x00\x01\x01\x02", 4)});
    }
    // An entry count, 12 bytes an entry and the offset of the next directory. The 19 entries of
    // IFD0 take 234 bytes, which puts the SubIFD at 242.
    const auto ifdSize = [](const std::vector<Entry>& e) { return 2 + quint32(e.size()) * 12 + 4; };
    const quint32 secondAt = 8 + ifdSize(first);
    QByteArray extra;
    const quint32 extraAt = secondAt + ifdSize(second);
    // Appends bytes behind both directories and returns their offset in the file; the padding
    // keeps the next offset even.
    const auto place = [&](const QByteArray& bytes) {
        const quint32 at = extraAt + quint32(extra.size());
        extra += bytes;
        if (extra.size() % 2)
            extra += '\0';
        return at;
    };
    for (std::vector<Entry>* ifd : {&first, &second})
        for (Entry& e : *ifd)
            if (e.value.size() > 4)
                e.value = u32(place(e.value));
    // Goes in after the long values, and nothing may be placed after pixelsAt is taken, or it
    // would no longer point at the samples.
    const quint32 previewAt = place(preview);
    const quint32 pixelsAt = extraAt + quint32(extra.size());
    // Fills in the offsets left empty in the lists and pads short values to the four bytes that
    // ifdSize() counts on.
    const auto write = [&](std::vector<Entry>& entries, quint32 strips) {
        QByteArray ifd = u16(quint16(entries.size()));
        for (Entry& e : entries) {
            if (e.tag == 273)
                e.value = u32(strips);
            if (e.tag == 330)
                e.value = u32(secondAt);
            ifd += u16(e.tag) + u16(e.type) + u32(e.count) + e.value.leftJustified(4, '\0');
        }
        // A zero here ends the chain of directories; the SubIFD is reached only through tag 330.
        return ifd + u32(0);
    };
    const QByteArray ifd0 = write(first, previewAt);
    return QByteArray("II*\0", 4) + u32(8) + ifd0 + write(second, pixelsAt) + extra + pixels;
}

} // namespace DngFile
