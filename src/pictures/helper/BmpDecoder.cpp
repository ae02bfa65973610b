// SPDX-License-Identifier: MIT
#include "BmpDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

enum Compression : quint32 {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    Rle24 = 4,
    AlphaBitFields = 6
};

// A colour space tag of the version 5 header: the profile is in the file.
constexpr quint32 embeddedProfile = 0x4d424544; // "MBED"
// Far above any real profile; a larger one is ignored.
constexpr quint32 largestProfile = 16 << 20;

// Reads `size` bytes at `offset`; false if the file ends before.
bool readAt(int fd, qint64 offset, void* data, qint64 size) {
    return DecodeJob::readAt(fd, offset, data, size) == size;
}

// One colour of a packed pixel: its bits, scaled to 0..255.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 top = 0;

    // False for a mask whose bits are not side by side.
    bool set(quint32 bits) {
        mask = bits;
        shift = bits ? std::countr_zero(bits) : 0;
        top = bits >> shift;
        return (quint64(top) & (quint64(top) + 1)) == 0;
    }
    uchar of(quint32 pixel) const {
        return top == 0 ? 0 : uchar((quint64((pixel & mask) >> shift) * 255 + top / 2) / top);
    }
};

struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    quint32 compression = Rgb;
    // Red, green, blue and alpha of 16- and 32-bit pixels.
    std::array<Channel, 4> channels;
    // Whether the alpha channel is used: not when every pixel's alpha is 0.
    bool alpha = false;
    // RGB of every index; those beyond the stored palette are black.
    std::array<std::array<uchar, 3>, 256> palette{};
    qint64 pixels = 0;
    qint64 stride = 0;
    QByteArray profile;

    bool rle() const { return compression == Rle8 || compression == Rle4 || compression == Rle24; }
    // The display row that the `stored`-th row of the file holds.
    int shownRow(int stored) const { return topDown ? stored : height - 1 - stored; }
};

// The file and info headers, the bit fields and the palette, checked against
// the file's size before anything is read through them; `why` tells what is
// refused.
std::optional<Layout> parse(const DecodeJob& job, QString& why) {
    // The file header, the largest info header and the bit fields after the
    // smallest that has them.
    uchar head[14 + 124 + 16] = {};
    const qint64 headBytes = std::min<qint64>(sizeof head, job.fileSize);
    if (headBytes < 18 || !readAt(job.fd, 0, head, headBytes) || head[0] != 'B' || head[1] != 'M')
        return std::nullopt;
    const uchar* info = head + 14;
    const quint32 infoSize = qFromLittleEndian<quint32>(info);
    // OS/2 2.x headers are 16 to 64 bytes; Windows' are 40, 52, 56 or more.
    const bool os2 = infoSize == 12 || (infoSize >= 16 && infoSize <= 64 && infoSize != 40 &&
                                        infoSize != 52 && infoSize != 56);
    if ((infoSize < 16 && infoSize != 12) || infoSize > job.fileSize - 14 ||
        14 + std::min<qint64>(infoSize, 124) > headBytes) {
        why = QStringLiteral("info header of %1 bytes").arg(infoSize);
        return std::nullopt;
    }
    Layout l;
    qint64 height = 0;
    quint32 colours = 0;
    if (infoSize == 12) {
        l.width = qFromLittleEndian<quint16>(info + 4);
        height = qFromLittleEndian<quint16>(info + 6);
        l.bits = qFromLittleEndian<quint16>(info + 10);
    } else {
        l.width = qFromLittleEndian<qint32>(info + 4);
        height = qFromLittleEndian<qint32>(info + 8);
        l.bits = qFromLittleEndian<quint16>(info + 14);
        l.compression = infoSize >= 20 ? qFromLittleEndian<quint32>(info + 16) : Rgb;
        colours = infoSize >= 36 ? qFromLittleEndian<quint32>(info + 32) : 0;
    }
    l.topDown = height < 0;
    if (l.topDown)
        height = -height;
    if (QSize(l.width, int(std::min<qint64>(height, std::numeric_limits<int>::max()))) !=
        job.stored)
        return std::nullopt;
    l.height = int(height);

    // Compression 3 and 4 mean Huffman and RLE24 in OS/2's headers, bit
    // fields and JPEG in Windows'.
    const quint32 c = l.compression;
    const bool known =
        os2 ? c == Rgb || c == Rle8 || c == Rle4 || c == Rle24
            : c == Rgb || c == Rle8 || c == Rle4 || c == BitFields || c == AlphaBitFields;
    const int b = l.bits;
    const bool bitsFit = c == Rgb
                             ? b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32
                         : c == Rle8  ? b == 8
                         : c == Rle4  ? b == 4
                         : c == Rle24 ? b == 24
                                      : b == 16 || b == 32;
    if (!known || !bitsFit) {
        why = QStringLiteral("compression %1 at %2 bits").arg(c).arg(b);
        return std::nullopt;
    }

    // Bit fields: in the header from 52 bytes on, else right after it.
    qint64 fieldBytes = 0;
    std::array<quint32, 4> masks{};
    if (c == BitFields || c == AlphaBitFields) {
        const bool inHeader = infoSize >= 52;
        fieldBytes = inHeader ? 0 : c == BitFields ? 12 : 16;
        const uchar* fields = info + (inHeader ? 40 : infoSize);
        if (14 + 40 + 16 > headBytes) {
            why = QStringLiteral("no bit fields");
            return std::nullopt;
        }
        for (int i = 0; i < 3; ++i)
            masks[size_t(i)] = qFromLittleEndian<quint32>(fields + 4 * i);
        if ((inHeader && infoSize >= 56) || (!inHeader && c == AlphaBitFields))
            masks[3] = qFromLittleEndian<quint32>(fields + 12);
    } else if (b == 16) {
        masks = {0x7c00, 0x3e0, 0x1f, 0};
    } else if (b == 32) {
        // The fourth byte is alpha where any pixel sets it.
        masks = {0xff0000, 0xff00, 0xff, 0xff000000};
    }
    for (size_t i = 0; i < 4; ++i)
        if (!l.channels[i].set(masks[i])) {
            why = QStringLiteral("bit field %1 not contiguous").arg(masks[i], 0, 16);
            return std::nullopt;
        }
    l.alpha = masks[3] != 0;

    l.pixels = qFromLittleEndian<quint32>(head + 10);
    if (b <= 8) {
        const qint64 entryBytes = infoSize == 12 ? 3 : 4;
        const qint64 at = 14 + qint64(infoSize) + fieldBytes;
        qint64 entries = colours && infoSize != 12 ? std::min<qint64>(colours, 1 << b) : 1 << b;
        // A palette cut short by the pixels keeps what is before them.
        entries = std::min(entries, std::max<qint64>(l.pixels - at, 0) / entryBytes);
        std::vector<uchar> stored(size_t(entries * entryBytes));
        if (!readAt(job.fd, at, stored.data(), qint64(stored.size()))) {
            why = QStringLiteral("palette cut");
            return std::nullopt;
        }
        for (qint64 i = 0; i < entries; ++i) {
            const uchar* bgr = stored.data() + i * entryBytes;
            l.palette[size_t(i)] = {bgr[2], bgr[1], bgr[0]};
        }
    }
    l.stride = (qint64(l.width) * b + 31) / 32 * 4;
    if (l.pixels < 14 + 12 || l.pixels >= job.fileSize) {
        why = QStringLiteral("no pixels");
        return std::nullopt;
    }

    if (!os2 && infoSize >= 124 && qFromLittleEndian<quint32>(info + 56) == embeddedProfile) {
        const qint64 at = 14 + qint64(qFromLittleEndian<quint32>(info + 112));
        const quint32 size = qFromLittleEndian<quint32>(info + 116);
        if (size > 0 && size <= largestProfile && at + size <= job.fileSize) {
            l.profile.resize(qsizetype(size));
            if (!readAt(job.fd, at, l.profile.data(), size))
                l.profile.clear();
        }
    }
    return l;
}

// Writes `count` stored pixels of a row as 8-bit RGB, or RGBA when
// `channels` is 4.
void convertRow(const Layout& l, const uchar* in, uchar* out, int channels) {
    const auto put = [&](int x, uchar r, uchar g, uchar b, uchar a) {
        uchar* p = out + size_t(x) * channels;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        if (channels == 4)
            p[3] = a;
    };
    const int w = l.width;
    switch (l.bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const int bits = l.bits, perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int x = 0; x < w; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            const auto& rgb = l.palette[size_t((in[x / perByte] >> shift) & mask)];
            put(x, rgb[0], rgb[1], rgb[2], 255);
        }
        break;
    }
    case 24:
        for (int x = 0; x < w; ++x)
            put(x, in[3 * x + 2], in[3 * x + 1], in[3 * x], 255);
        break;
    default: {
        const auto& ch = l.channels;
        for (int x = 0; x < w; ++x) {
            const quint32 pixel = l.bits == 16 ? qFromLittleEndian<quint16>(in + 2 * x)
                                               : qFromLittleEndian<quint32>(in + 4 * x);
            put(x, ch[0].of(pixel), ch[1].of(pixel), ch[2].of(pixel),
                l.alpha ? ch[3].of(pixel) : 255);
        }
    }
    }
}

// Whether any of the first `rows` stored rows has a pixel with alpha.
bool anyAlpha(const DecodeJob& job, const Layout& l, qint64 rows) {
    std::vector<uchar> row(size_t(l.stride));
    const quint32 mask = l.channels[3].mask;
    for (qint64 y = 0; y < rows; ++y) {
        if (!readAt(job.fd, l.pixels + y * l.stride, row.data(), l.stride))
            return false;
        for (int x = 0; x < l.width; ++x) {
            const quint32 pixel = l.bits == 16 ? qFromLittleEndian<quint16>(row.data() + 2 * x)
                                               : qFromLittleEndian<quint32>(row.data() + 4 * x);
            if (pixel & mask)
                return true;
        }
    }
    return false;
}

// Uncompressed rows, read in the order they are shown. Rows beyond the
// file's end are transparent.
DecodeOutcome readRows(const DecodeJob& job, Layout& l, const QSize& drawn,
                       std::optional<RowShrinker>& shrinker) {
    const qint64 complete = std::min<qint64>((job.fileSize - l.pixels) / l.stride, l.height);
    if (complete == 0)
        return DecodeOutcome::Undecodable;
    if (l.alpha)
        l.alpha = anyAlpha(job, l, complete);
    const bool cut = complete < l.height;
    const int channels = l.alpha || cut ? 4 : 3;
    shrinker.emplace(job.stored, drawn,
                     channels == 4 ? RowShrinker::Samples::Rgba : RowShrinker::Samples::Rgb);
    if (!shrinker->valid())
        return DecodeOutcome::TooLarge;
    std::vector<uchar> stored(size_t(l.stride));
    std::vector<uchar> row(size_t(l.width) * channels);
    for (int y = 0; y < l.height; ++y) {
        if (job.stopped())
            return DecodeOutcome::Cancelled;
        const int fileRow = l.shownRow(y);
        if (fileRow < complete &&
            readAt(job.fd, l.pixels + fileRow * l.stride, stored.data(), l.stride))
            convertRow(l, stored.data(), row.data(), channels);
        else
            std::fill(row.begin(), row.end(), 0);
        shrinker->addRow(row.data());
    }
    return cut ? DecodeOutcome::PartlyDecoded : DecodeOutcome::Decoded;
}

// The compressed bytes, read in pieces; -1 at their end.
class Bytes {
public:
    Bytes(int fd, qint64 from, qint64 end) : m_fd(fd), m_at(from), m_end(end) {}
    int next() {
        if (m_next == m_have) {
            const qint64 want = std::min<qint64>(sizeof m_buffer, m_end - m_at);
            if (want <= 0 || !readAt(m_fd, m_at, m_buffer, want))
                return -1;
            m_at += want;
            m_have = int(want);
            m_next = 0;
        }
        return m_buffer[m_next++];
    }

private:
    int m_fd;
    qint64 m_at;
    qint64 m_end;
    uchar m_buffer[1 << 16];
    int m_have = 0;
    int m_next = 0;
};

// Expands RLE4, RLE8 or RLE24 into `rgba`, shown rows top first. Skipped
// pixels stay transparent. Ends at the end-of-picture code, at the last
// row or where the data ends.
DecodeOutcome expandRle(const DecodeJob& job, const Layout& l, uchar* rgba) {
    Bytes in(job.fd, l.pixels, job.fileSize);
    qint64 x = 0, y = 0;
    const auto put = [&](int index) {
        if (x < l.width && y < l.height) {
            const auto& rgb = l.palette[size_t(index)];
            uchar* p = rgba + (qint64(l.shownRow(int(y))) * l.width + x) * 4;
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 255;
        }
        ++x;
    };
    const auto putRgb = [&](int b, int g, int r) {
        if (x < l.width && y < l.height) {
            uchar* p = rgba + (qint64(l.shownRow(int(y))) * l.width + x) * 4;
            p[0] = uchar(r);
            p[1] = uchar(g);
            p[2] = uchar(b);
            p[3] = 255;
        }
        ++x;
    };
    while (y < l.height) {
        const int count = in.next();
        const int code = in.next();
        if (code < 0)
            return DecodeOutcome::PartlyDecoded;
        if (count > 0) {
            if (l.compression == Rle24) {
                const int g = in.next(), r = in.next();
                if (r < 0)
                    return DecodeOutcome::PartlyDecoded;
                for (int i = 0; i < count; ++i)
                    putRgb(code, g, r);
            } else {
                for (int i = 0; i < count; ++i)
                    put(l.compression == Rle8 ? code : i % 2 ? code & 15 : code >> 4);
            }
            continue;
        }
        if (code == 0) {
            x = 0;
            ++y;
            if (job.stopped())
                return DecodeOutcome::Cancelled;
        } else if (code == 1) {
            return DecodeOutcome::Decoded;
        } else if (code == 2) {
            const int dx = in.next(), dy = in.next();
            if (dy < 0)
                return DecodeOutcome::PartlyDecoded;
            x += dx;
            y += dy;
        } else {
            // Literal pixels, padded to an even number of bytes.
            const int bytes = l.compression == Rle8   ? code
                              : l.compression == Rle4 ? (code + 1) / 2
                                                      : code * 3;
            int value = 0;
            for (int i = 0; i < code; ++i) {
                if (l.compression == Rle24) {
                    const int b = in.next(), g = in.next(), r = in.next();
                    if (r < 0)
                        return DecodeOutcome::PartlyDecoded;
                    putRgb(b, g, r);
                    continue;
                }
                if (l.compression == Rle8 || i % 2 == 0)
                    value = in.next();
                if (value < 0)
                    return DecodeOutcome::PartlyDecoded;
                put(l.compression == Rle8 ? value : i % 2 ? value & 15 : value >> 4);
            }
            if (bytes % 2 && in.next() < 0)
                return DecodeOutcome::PartlyDecoded;
        }
    }
    return DecodeOutcome::Decoded;
}

DecodeOutcome readRle(const DecodeJob& job, const Layout& l, const QSize& drawn,
                      std::optional<RowShrinker>& shrinker) {
    std::vector<uchar> rgba(size_t(l.width) * size_t(l.height) * 4, 0);
    const DecodeOutcome outcome = expandRle(job, l, rgba.data());
    if (outcome == DecodeOutcome::Cancelled)
        return outcome;
    shrinker.emplace(job.stored, drawn, RowShrinker::Samples::Rgba);
    if (!shrinker->valid())
        return DecodeOutcome::TooLarge;
    for (int y = 0; y < l.height; ++y)
        shrinker->addRow(rgba.data() + size_t(y) * l.width * 4);
    return outcome;
}

} // namespace

BackendResult BmpDecoder::decode(const DecodeJob& job) const {
    QString why;
    std::optional<Layout> layout = parse(job, why);
    if (!layout)
        return BackendResult::of(DecodeOutcome::Undecodable, why);
    const QSize drawn = job.target.pictureSize(job.stored);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    // An RLE picture is expanded whole; rows pass through a few row buffers
    // and the shrink's sums at the stored width.
    const qint64 needed = layout->rle()
                              ? job.storedBytes(4)
                              : DecodeJob::pixelBytes(layout->width, 1, 16) + layout->stride;
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    std::optional<RowShrinker> shrinker;
    const DecodeOutcome outcome = layout->rle() ? readRle(job, *layout, drawn, shrinker)
                                                : readRows(job, *layout, drawn, shrinker);
    if (outcome != DecodeOutcome::Decoded && outcome != DecodeOutcome::PartlyDecoded)
        return outcome == DecodeOutcome::TooLarge ? BackendResult::tooLarge(needed)
                                                  : BackendResult::of(outcome);
    BackendResult result;
    result.outcome = outcome;
    result.picture = shrinker->take();
    ColourProfile::toSrgb(result.picture, layout->profile);
    return result;
}
