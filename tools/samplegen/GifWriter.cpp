// SPDX-License-Identifier: MIT
#include "GifWriter.h"

#include <QByteArray>
#include <QFile>

namespace {

// Packs variable-width codes least significant bit first, as GIF's LZW stream wants.
class CodeWriter {
public:
    // Places the code above the bits still waiting, then moves out whole bytes. Fewer than 8 bits
    // stay behind, so 7 + 9 bits fit the accumulator easily. Code 256 gives byte 0x00 and leaves
    // one set bit; code 5 after it gives 5 * 2 + 1 = 0x0B. A code wider than its width would spoil
    // the next one.
    void put(int code, int width) {
        m_accumulator |= quint32(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.append(char(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_bits -= 8;
        }
    }
    QByteArray finish() {
        if (m_bits > 0)
            m_bytes.append(char(m_accumulator & 0xFF));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_accumulator = 0;
    int m_bits = 0;
};

int paletteIndex(QRgb pixel, int x, int y) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Shifts by less than half a level either way. A red of 128 is 3.51 on the scale of 0 to 7, so
    // it becomes 3 or 4 depending on the pixel's place in the 4 x 4 tile.
    const double threshold = (bayer[y % 4][x % 4] + 0.5) / 16.0 - 0.5;
    auto level = [threshold](int value, int levels) {
        const double scaled = value / 255.0 * (levels - 1) + threshold;
        return qBound(0, int(scaled + 0.5), levels - 1);
    };
    return (level(qRed(pixel), 8) << 5) | (level(qGreen(pixel), 8) << 2) | level(qBlue(pixel), 4);
}

} // namespace

bool writeGif(const QImage& source, const QString& fileName) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();

    QByteArray out("GIF89a");
    auto put16 = [&out](int value) {
        out.append(char(value & 0xFF));
        out.append(char((value >> 8) & 0xFF));
    };
    put16(width);
    put16(height);
    out.append(char(0xF7)); // global colour table of 256 entries
    out.append(char(0));
    out.append(char(0));
    // Must unpack the index just as paletteIndex packs it: three bits red, three green, two blue.
    for (int i = 0; i < 256; ++i) {
        out.append(char(((i >> 5) & 7) * 255 / 7));
        out.append(char(((i >> 2) & 7) * 255 / 7));
        out.append(char((i & 3) * 255 / 3));
    }
    out.append(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.append(char(0));
    out.append(char(8)); // LZW minimum code size

    // Literal codes only, with a clear code often enough that the code width
    // stays at 9 bits: valid LZW that any decoder reads.
    const int clearCode = 256, endCode = 257;
    CodeWriter codes;
    // Starts at the limit so that the stream opens with a clear code. After 254 literals a decoder
    // has added 253 entries, 258 to 510, one short of filling the 9-bit range.
    int sinceClear = 254;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 254) {
                codes.put(clearCode, 9);
                sinceClear = 0;
            }
            codes.put(paletteIndex(line[x], x, y), 9);
            ++sinceClear;
        }
    }
    codes.put(endCode, 9);
    const QByteArray data = codes.finish();
    // A block's length is a single byte, so 600 bytes go out as 255, 255 and 90; the zero after
    // the loop ends the chain.
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const QByteArray block = data.mid(pos, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');

    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
