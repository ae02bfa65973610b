// SPDX-License-Identifier: MIT
#include "TakenDate.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of a file is read at once before it is looked at.
constexpr qint64 HeadBytes = 64 * 1024;

// Every read goes through here, so that a file can never make us read more.
class Reader {
public:
    explicit Reader(const TakenDate::ReadAt& read) : m_read(read) {}

    QByteArray at(qint64 offset, qint64 length) {
        // The 64th read is the last one served; after it, as at the end of the data, the result is
        // empty. The walks below stop on a short header, so this also bounds their loops.
        if (offset < 0 || length <= 0 || ++m_reads > MaxReads)
            return {};
        // A request is trimmed to the bytes left of the budget, so a result can be shorter than
        // asked for and callers check its size. Only bytes delivered are charged, not bytes
        // requested.
        length = std::min(length, TakenDate::MaxBytes - m_spent);
        if (length <= 0)
            return {};
        QByteArray bytes = m_read(offset, length);
        m_spent += bytes.size();
        return bytes;
    }

private:
    static constexpr int MaxReads = 64;
    TakenDate::ReadAt m_read;
    int m_reads = 0;
    qint64 m_spent = 0;
};

// Does no bounds check: the caller must know that four bytes lie at `at`. Going through uchar
// keeps bytes above 0x7F from turning negative; 00 00 00 0C gives 12.
quint32 big32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint16 big16(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] << 8 | p[1]);
}

quint64 big64(const QByteArray& b, qsizetype at) {
    return quint64(big32(b, at)) << 32 | big32(b, at + 4);
}

// A TIFF structure (the body of every Exif block) held in memory.
class Tiff {
public:
    explicit Tiff(QByteArray data) : m_data(std::move(data)) {}

    // Follows a chain of offsets, all counted from the start of m_data: header, first directory,
    // the entry pointing to the Exif directory, the date entry there, and at last its text. A
    // broken link means no date.
    std::optional<qint64> dateTimeOriginal() const {
        if (m_data.size() < 8)
            return std::nullopt;
        const char order = m_data[0];
        if (order != m_data[1] || (order != 'I' && order != 'M'))
            return std::nullopt;
        // Must be set before the first u16 or u32, as both pick their byte order by it. It is
        // mutable because this method is const.
        m_little = order == 'I';
        // 42 for TIFF, and the marks of the TIFF-based raw formats (ORF, RW2).
        const quint32 magic = u16(2);
        if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55)
            return std::nullopt;
        // 0x8769 is the pointer to the Exif directory and 0x9003 is DateTimeOriginal. The first
        // lookup gives the place of an entry; its value is where the second directory starts.
        const std::optional<quint32> exif = entry(u32(4), 0x8769);
        if (!exif)
            return std::nullopt;
        const std::optional<quint32> date = entry(valueOf(*exif), 0x9003);
        if (!date)
            return std::nullopt;
        // ASCII, 20 bytes with the closing zero; stored elsewhere, as it is
        // longer than four bytes.
        const quint32 place = valueOf(*date);
        // Type 2 is ASCII. A count of 19 is accepted as well, so a text without its closing zero
        // still counts; "2024:05:01 12:30:00" is exactly 19 characters.
        if (u16(*date + 2) != 2 || u32(*date + 4) < 19 || !inside(place, 19))
            return std::nullopt;
        return TakenDate::parseExifDate(m_data.mid(place, 19));
    }

private:
    // Works in 64 bits, so that a 32-bit offset near its maximum plus a length does not wrap round
    // and appear to lie inside.
    bool inside(quint64 at, quint64 length) const { return at + length <= quint64(m_data.size()); }
    quint32 u16(quint64 at) const {
        if (!inside(at, 2))
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + at;
        return m_little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]);
    }
    quint32 u32(quint64 at) const {
        if (!inside(at, 4))
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + at;
        return m_little
                   ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
                   : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    }
    // The value field of the entry at `at` (an offset for long values).
    quint32 valueOf(quint32 at) const { return u32(quint64(at) + 8); }
    // Where the entry with `tag` of the directory at `ifd` lies.
    std::optional<quint32> entry(quint32 ifd, quint16 tag) const {
        // A directory is a two-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // count at 4, value at 8. With the directory at 8, the entry with i = 2 lies at 8 + 2 + 24
        // = 34.
        if (!inside(ifd, 2))
            return std::nullopt;
        const quint32 count = u16(ifd);
        for (quint32 i = 0; i < count; ++i) {
            const quint64 at = quint64(ifd) + 2 + quint64(i) * 12;
            // The block may have been cut short by the read budget; entries before the cut are
            // still found, and the search ends at the first incomplete one.
            if (!inside(at, 12))
                return std::nullopt;
            if (u16(at) == tag)
                return quint32(at);
        }
        return std::nullopt;
    }

    QByteArray m_data;
    mutable bool m_little = false;
};

// An Exif block that may start with "Exif\0\0" before its TIFF header.
std::optional<qint64> fromExif(QByteArray block) {
    // The literal macro keeps the two zero bytes, which a plain C string would end at. The prefix
    // has to go because TIFF offsets count from the byte-order mark.
    if (block.startsWith(QByteArrayLiteral("Exif\0\0")))
        block.remove(0, 6);
    return Tiff(std::move(block)).dateTimeOriginal();
}

// Walks the segments from just after the two-byte start marker. A segment's length counts its own
// two bytes but not the two of the marker: a segment at 2 with length 16 has 14 bytes of body at
// 6, and the next starts at 20.
std::optional<qint64> fromJpeg(Reader& read) {
    qint64 at = 2;
    for (;;) {
        const QByteArray head = read.at(at, 4);
        if (head.size() < 4 || uchar(head[0]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(head[1]);
        // Start of scan or end of picture: no metadata follows.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const quint16 length = big16(head, 2);
        if (length < 2)
            return std::nullopt;
        if (marker == 0xE1) {
            const QByteArray body = read.at(at + 4, length - 2);
            // XMP data travels under the same marker, so a segment without the Exif prefix is
            // passed over and the walk goes on. The first one with the prefix decides the result,
            // date or not.
            if (body.startsWith(QByteArrayLiteral("Exif\0\0")))
                return fromExif(body);
        }
        at += 2 + length;
    }
}

// Starts behind the eight-byte signature. Each chunk has 12 bytes besides its data: length, type
// and a closing checksum. A header chunk of 13 bytes at 8 is thus followed by the next at 33.
std::optional<qint64> fromPng(Reader& read) {
    qint64 at = 8;
    for (;;) {
        const QByteArray head = read.at(at, 8);
        if (head.size() < 8)
            return std::nullopt;
        const quint32 length = big32(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (type == "eXIf")
            return fromExif(read.at(at + 8, length));
        // The walk ends at the first pixel data, so only an eXIf chunk ahead of it is used.
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        at += 12 + qint64(length);
    }
}

std::optional<qint64> fromWebp(Reader& read) {
    qint64 at = 12;
    for (;;) {
        const QByteArray head = read.at(at, 8);
        if (head.size() < 8)
            return std::nullopt;
        // RIFF sizes are little-endian, unlike those of PNG and the box formats, so big32 does not
        // fit here. Building the value in qint64 keeps large sizes positive.
        const auto* p = reinterpret_cast<const uchar*>(head.constData()) + 4;
        const qint64 length =
            qint64(p[0]) | qint64(p[1]) << 8 | qint64(p[2]) << 16 | qint64(p[3]) << 24;
        if (head.startsWith("EXIF"))
            return fromExif(read.at(at + 8, length));
        // Chunks are padded to an even length.
        at += 8 + length + (length & 1);
    }
}

// ISOBMFF boxes: the size, the type and where the body starts.
struct Box {
    QByteArray type;
    qint64 body = 0;
    // Both offsets count from the start of the data the box was read from; `end` is one past the
    // last byte, where the next box begins.
    qint64 end = 0;
};

std::optional<Box> boxAt(Reader& read, qint64 at, qint64 limit) {
    // Sixteen bytes cover the long form of the header. Eight are enough for the short form, so a
    // small box at the very end is still accepted.
    const QByteArray head = read.at(at, 16);
    if (head.size() < 8)
        return std::nullopt;
    qint64 size = big32(head, 0);
    qint64 body = at + 8;
    if (size == 1) {
        // Size 1 announces a 64-bit size after the type. It is compared with the limit while
        // unsigned, so that the cast below cannot give a negative number.
        if (head.size() < 16 || big64(head, 8) > quint64(limit))
            return std::nullopt;
        size = qint64(big64(head, 8));
        body = at + 16;
    } else if (size == 0) {
        size = limit - at;
    }
    // A box must at least cover its own header. This makes `end` lie beyond `at`, so a caller
    // moving on to `end` always advances; a size of 4, for example, is refused.
    if (size < body - at || at + size > limit)
        return std::nullopt;
    return Box{head.mid(4, 4), body, at + size};
}

// The JPEG XL container: an "Exif" box of a four-byte offset and the TIFF.
std::optional<qint64> fromJpegXl(Reader& read) {
    // The reader does not know the file's length, so this is only an upper limit for box sizes.
    // The walk ends when a read past the end gives too few bytes for a header.
    constexpr qint64 End = qint64(1) << 40;
    for (qint64 at = 0;;) {
        const std::optional<Box> box = boxAt(read, at, End);
        if (!box)
            return std::nullopt;
        if (box->type == "Exif") {
            const QByteArray body = read.at(box->body, box->end - box->body);
            if (body.size() < 4)
                return std::nullopt;
            // The offset counts from behind its own four bytes: 0 puts the TIFF at 4, and 6 puts
            // it at 10, past an "Exif" prefix. It is capped at 1 MiB; a start beyond the data
            // leaves an empty block, which yields no date.
            return fromExif(body.mid(4 + qsizetype(std::min<quint32>(big32(body, 0), 1 << 20))));
        }
        at = box->end;
    }
}

// HEIF and AVIF: the item of type "Exif" in the meta box, found through
// its item information and its location.
std::optional<qint64> fromHeif(Reader& read) {
    constexpr qint64 End = qint64(1) << 40;
    std::optional<Box> meta;
    for (qint64 at = 0; !meta;) {
        const std::optional<Box> box = boxAt(read, at, End);
        if (!box)
            return std::nullopt;
        if (box->type == "meta")
            meta = box;
        at = box->end;
    }
    // Takes at most 64 KiB of the meta box, and less if the budget runs low. A child box reaching
    // past the cut fails in boxAt and ends the loop below.
    const QByteArray body =
        read.at(meta->body, std::min<qint64>(meta->end - meta->body, 64 * 1024));
    // Reads from memory under limits of its own, so walking the child boxes costs nothing of the
    // file's budget. Offsets from here on count from the start of `body`, which must outlive this
    // reader.
    Reader inner([&body](qint64 offset, qint64 length) { return body.mid(offset, length); });
    // The meta box is a full box: four bytes of version and flags.
    std::optional<quint32> exifItem;
    QByteArray locations;
    for (qint64 at = 4; at < body.size();) {
        const std::optional<Box> box = boxAt(inner, at, body.size());
        if (!box)
            break;
        const QByteArray content = body.mid(box->body, box->end - box->body);
        if (box->type == "iinf" && content.size() >= 6) {
            const int version = uchar(content[0]);
            // Four bytes of version and flags come first, then the entry count, two bytes wide in
            // version 0 and four otherwise. The count itself is not used: the entries are walked
            // by their sizes.
            qint64 entry = version == 0 ? 6 : 8;
            Reader entries(
                [&content](qint64 offset, qint64 length) { return content.mid(offset, length); });
            while (!exifItem && entry < content.size()) {
                const std::optional<Box> infe = boxAt(entries, entry, content.size());
                if (!infe)
                    break;
                const QByteArray e = content.mid(infe->body, infe->end - infe->body);
                // Versions 2 and 3 name the item type.
                const int v = e.isEmpty() ? 0 : uchar(e[0]);
                // The id follows the version and flags; a two-byte protection index stands between
                // it and the type. With a two-byte id the type is at 4 + 2 + 2 = 8, with a
                // four-byte id at 10.
                const qsizetype id = 4, type = v == 2 ? 8 : 10;
                if ((v == 2 || v == 3) && e.size() >= type + 4 && e.mid(type, 4) == "Exif")
                    exifItem = v == 2 ? big16(e, id) : big32(e, id);
                entry = infe->end;
            }
        } else if (box->type == "iloc") {
            // Only kept for now, since the locations may come before the item information that
            // tells which id to look for.
            locations = content;
        }
        at = box->end;
    }
    if (!exifItem || locations.size() < 8)
        return std::nullopt;
    // Reads one big-endian number and moves `at` past it. A width of 0 means the field is absent:
    // it counts as 0 and nothing is skipped. Other widths than 2, 4 and 8, or too few bytes, give
    // nullopt.
    const auto field = [&locations](qsizetype& at, int size) -> std::optional<quint64> {
        if (size == 0)
            return 0;
        if (at + size > locations.size() || (size != 4 && size != 8 && size != 2))
            return std::nullopt;
        const quint64 value = size == 8   ? big64(locations, at)
                              : size == 4 ? big32(locations, at)
                                          : big16(locations, at);
        at += size;
        return value;
    };
    const int version = uchar(locations[0]);
    // Two widths share a byte, four bits each: 0x48 means offsets of four bytes and lengths of
    // eight. They hold for all items in the box.
    const int offsetSize = uchar(locations[4]) >> 4, lengthSize = uchar(locations[4]) & 15;
    const int baseSize = uchar(locations[5]) >> 4;
    const int indexSize = version >= 1 ? uchar(locations[5]) & 15 : 0;
    qsizetype at = 6;
    const std::optional<quint64> count = field(at, version < 2 ? 2 : 4);
    for (quint64 i = 0; count && i < *count; ++i) {
        const std::optional<quint64> id = field(at, version < 2 ? 2 : 4);
        if (version >= 1 && !field(at, 2))
            return std::nullopt;
        const std::optional<quint64> reference = field(at, 2);
        const std::optional<quint64> base = field(at, baseSize);
        const std::optional<quint64> extents = field(at, 2);
        if (!id || !reference || !base || !extents)
            return std::nullopt;
        std::optional<quint64> offset, length;
        // All extents are stepped over, because the next item starts right behind them, but only
        // the first one's offset and length are kept.
        for (quint64 e = 0; e < *extents; ++e) {
            if (!field(at, indexSize))
                return std::nullopt;
            const std::optional<quint64> o = field(at, offsetSize), l = field(at, lengthSize);
            if (!o || !l)
                return std::nullopt;
            if (e == 0)
                offset = o, length = l;
        }
        // The id is compared only after the whole entry was read, as entries differ in length and
        // `at` has to stand at the next one.
        if (*id != *exifItem)
            continue;
        if (!offset || !length || *base + *offset > quint64(End) || *length > quint64(End))
            return std::nullopt;
        const QByteArray item = read.at(qint64(*base + *offset), qint64(*length));
        if (item.size() < 4)
            return std::nullopt;
        return fromExif(item.mid(4 + qsizetype(std::min<quint32>(big32(item, 0), 1 << 20))));
    }
    return std::nullopt;
}

// Seconds of the wall clock for a broken-down time, without any time zone.
qint64 wallClock(std::tm& fields) {
    // timegm takes the fields as UTC, so neither the zone nor summer time of this machine shifts
    // them. It also normalises them, which is why they are not const: 30 February 2023 becomes 2
    // March.
    return qint64(timegm(&fields));
}

} // namespace

namespace TakenDate {

// Expects the fixed form "2024:05:01 12:30:00", with a T allowed in place of the space. Anything
// after the 19th character is ignored.
std::optional<qint64> parseExifDate(const QByteArray& text) {
    if (text.size() < 19)
        return std::nullopt;
    int values[6];
    // Where each number starts and how many digits it has: year, month, day, hour, minute, second.
    // A blank instead of a digit makes the whole date invalid.
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        for (int k = 0; k < lengths[i]; ++k) {
            const char c = text[starts[i] + k];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        values[i] = value;
    }
    if (text[4] != ':' || text[7] != ':' || text[13] != ':' || text[16] != ':' ||
        (text[10] != ' ' && text[10] != 'T'))
        return std::nullopt;
    // Cameras without a clock write zeros: no date.
    if (values[0] == 0 || values[1] < 1 || values[1] > 12 || values[2] < 1 || values[2] > 31 ||
        values[3] > 23 || values[4] > 59 || values[5] > 60)
        return std::nullopt;
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so 2024:05 is stored as 124 and 4.
    fields.tm_year = values[0] - 1900;
    fields.tm_mon = values[1] - 1;
    fields.tm_mday = values[2];
    fields.tm_hour = values[3];
    fields.tm_min = values[4];
    fields.tm_sec = values[5];
    return wallClock(fields);
}

// Picks the format by the first bytes, not by a file name. The longest signatures need 12 bytes,
// and a shorter file has no date.
std::optional<qint64> fromPicture(const ReadAt& read) {
    Reader reader(read);
    const QByteArray start = reader.at(0, 16);
    if (start.size() < 12)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(start.constData());
    if (p[0] == 0xFF && p[1] == 0xD8)
        return fromJpeg(reader);
    if (start.startsWith("\x89PNG\r\n\x1a\n"))
        return fromPng(reader);
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WEBP")
        return fromWebp(reader);
    if (start.startsWith(QByteArrayLiteral("\0\0\0\x0cJXL \r\n\x87\n")))
        return fromJpegXl(reader);
    // The brand after "ftyp" is not looked at; a file of this family without an Exif item simply
    // gives no date.
    if (start.mid(4, 4) == "ftyp")
        return fromHeif(reader);
    // TIFF offsets may point anywhere in the file, so as much of it as the budget allows is taken
    // in one read; the reader trims the request by what the signature has already used.
    if ((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M'))
        return fromExif(reader.at(0, MaxBytes));
    return std::nullopt;
}

std::optional<qint64> fromBytes(const QByteArray& bytes) {
    return fromPicture([&bytes](qint64 offset, qint64 length) {
        return offset >= bytes.size() ? QByteArray() : bytes.mid(offset, length);
    });
}

// Gives the date the picture was taken or, without one, the file's modification time, both as
// wall-clock seconds so that they sort together. 0 means the file could not be opened or read, or
// its time not be found out.
qint64 ofFile(const QString& path) {
    // Plain system calls: a folder of many photos is read one small piece of
    // each file after another, and a buffered QFile asks the kernel four
    // times as often. A named pipe is not waited on for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Closes the descriptor on every return below, and only after the reading lambda, which uses
    // it, is done.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    // Most pictures keep their metadata near the start: one read takes it.
    QByteArray head(HeadBytes, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, head.data(), size_t(head.size()), 0);
    if (got < 0)
        return 0;
    // Drops the uninitialised rest of the buffer. The size then also tells whether the file ended
    // within the head, which the lambda relies on.
    head.resize(got);
    const std::optional<qint64> taken = fromPicture([&head, fd](qint64 offset, qint64 length) {
        // A file shorter than the head is all in it.
        if (offset + length <= head.size() || head.size() < HeadBytes)
            return head.mid(offset, length);
        // Reached only for a range that runs past a full head: 1000 bytes at 65000 end at 66000,
        // beyond 65536, and are read from the file as a whole.
        QByteArray bytes(length, Qt::Uninitialized);
        const ssize_t read = ::pread(fd, bytes.data(), size_t(length), off_t(offset));
        // A failed read returns -1 and becomes an empty array; a short one is cut to what came.
        // Either way the parsers see it by the size.
        bytes.resize(std::max<ssize_t>(read, 0));
        return bytes;
    });
    if (taken)
        return *taken;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return 0;
    const std::time_t modified = status.st_mtim.tv_sec;
    // The modification time is turned into local time first, because cameras write local time. A
    // file changed at 10:00 UTC on a machine two hours ahead counts as 12:00, like a photo stamped
    // 12:00.
    std::tm fields{};
    if (!localtime_r(&modified, &fields))
        return 0;
    return wallClock(fields);
}

} // namespace TakenDate
