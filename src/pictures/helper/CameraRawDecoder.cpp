// SPDX-License-Identifier: MIT
#include "CameraRawDecoder.h"

#include "JpegDecoder.h"
#include "PictureHeader.h"
#include "RowShrinker.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <libraw/libraw.h>
#include <unistd.h>

namespace {

// The file as LibRaw reads it, through a buffer: LibRaw reads many of its
// formats a byte at a time. Each refill asks whether to stop, and a stop
// sets LibRaw's own cancel flag, which its decoding loops check.
class Stream final : public LibRaw_abstract_datastream {
public:
    using ReadAt = std::function<qint64(qint64 at, void* into, qint64 most)>;
    Stream(ReadAt readAt, qint64 size, std::function<bool()> stopped = {})
        : m_readAt(std::move(readAt)), m_size(size), m_stopped(std::move(stopped)),
          m_buffer(size_t(64) << 10) {}
    void watch(LibRaw* raw) { m_raw = raw; }

    int valid() override { return 1; }
    int read(void* into, size_t size, size_t count) override {
        if (size == 0)
            return 0;
        const size_t wanted = size * count;
        size_t done = 0;
        auto* out = static_cast<char*>(into);
        while (done < wanted) {
            if (!fill())
                break;
            const size_t part = std::min(wanted - done, size_t(m_end - m_at));
            std::memcpy(out + done, m_buffer.data() + (m_at - m_start), part);
            m_at += qint64(part);
            done += part;
        }
        return int(done / size);
    }
    int seek(INT64 offset, int whence) override {
        const qint64 base = whence == SEEK_CUR ? m_at : whence == SEEK_END ? m_size : 0;
        const qint64 to = base + offset;
        if (to < 0)
            return -1;
        m_at = std::min(to, m_size);
        return 0;
    }
    INT64 tell() override { return m_at; }
    INT64 size() override { return m_size; }
    int get_char() override {
        if (!fill())
            return -1;
        return uchar(m_buffer[size_t(m_at++ - m_start)]);
    }
    char* gets(char* line, int most) override {
        int n = 0;
        while (n < most - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            line[n++] = char(c);
            if (c == '\n')
                break;
        }
        if (n == 0 || most <= 0)
            return nullptr;
        line[n] = 0;
        return line;
    }
    int scanf_one(const char* format, void* value) override {
        char word[32];
        int n = 0;
        int c = get_char();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = get_char();
        while (c > 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n < 31) {
            word[n++] = char(c);
            c = get_char();
        }
        word[n] = 0;
        return n ? std::sscanf(word, format, value) : -1;
    }
    int eof() override { return m_at >= m_size; }
    void* make_jas_stream() override { return nullptr; }

private:
    // Makes the byte at the read position available; false at the end.
    bool fill() {
        if (m_at >= m_start && m_at < m_end)
            return true;
        if (m_at >= m_size)
            return false;
        if (m_stopped && m_stopped()) {
            if (m_raw)
                m_raw->setCancelFlag();
            return false;
        }
        const qint64 got = m_readAt(m_at, m_buffer.data(), qint64(m_buffer.size()));
        if (got <= 0)
            return false;
        m_start = m_at;
        m_end = m_at + got;
        return true;
    }

    ReadAt m_readAt;
    qint64 m_size;
    std::function<bool()> m_stopped;
    LibRaw* m_raw = nullptr;
    std::vector<char> m_buffer;
    qint64 m_start = 0;
    qint64 m_end = 0;
    qint64 m_at = 0;
};

// LibRaw's flip, which counts as dcraw does, as an EXIF orientation.
int exifOrientation(int flip) {
    static const int orientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return orientations[flip & 7];
}

// Damaged files report their damage; the outcome says enough.
void quiet(void*, const char*, int) {}

int stopWhenCancelled(void* data, LibRaw_progress, int, int) {
    return static_cast<const DecodeJob*>(data)->stopped() ? 1 : 0;
}

// The bytes of a file from `start` for `length`, read where they lie.
struct FileRegion {
    int fd;
    qint64 start;
    qint64 length;
    qint64 at = 0;
};

ssize_t readRegion(void* cookie, char* into, size_t most) {
    auto* region = static_cast<FileRegion*>(cookie);
    const qint64 bytes = qMin(region->length - region->at, qint64(most));
    if (bytes <= 0)
        return 0;
    const qint64 got = DecodeJob::readAt(region->fd, region->start + region->at, into, bytes);
    if (got < 0)
        return -1;
    region->at += got;
    return ssize_t(got);
}

struct MemImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The embedded JPEG preview through the scaled JPEG path, turned as the raw
// picture is unless the preview says otherwise; NotMine when there is none
// that covers `drawn` (stored orientation).
BackendResult fromPreview(LibRaw& raw, const DecodeJob& job, const QSize& want) {
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    if (thumb.tlength == 0 || qint64(thumb.tlength) > job.fileSize)
        return BackendResult::of(DecodeOutcome::NotMine);
    if (thumb.twidth > 0 && thumb.theight > 0 &&
        (int(thumb.twidth) < want.width() || int(thumb.theight) < want.height()))
        return BackendResult::of(DecodeOutcome::NotMine);
    // A JPEG preview is read from the file where it lies, as libjpeg goes:
    // LibRaw would first copy it whole into fresh memory.
    FileRegion region{job.fd, raw.get_internal_data_pointer()->internal_data.toffset,
                      qint64(thumb.tlength)};
    if (region.start < 0 || region.start > job.fileSize - region.length)
        return BackendResult::of(DecodeOutcome::NotMine);
    QFile header;
    if (!header.open(job.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        !header.seek(region.start))
        return BackendResult::of(DecodeOutcome::NotMine);
    const QSize size = PictureHeader::jpeg(header);
    if (size.width() < want.width() || size.height() < want.height())
        return BackendResult::of(DecodeOutcome::NotMine);
    const std::unique_ptr<std::FILE, FileClose> file(
        ::fopencookie(&region, "rb", cookie_io_functions_t{readRegion, nullptr, nullptr, nullptr}));
    if (!file)
        return BackendResult::of(DecodeOutcome::NotMine);
    DecodeJob preview = job;
    preview.stored = size;
    BackendResult result =
        JpegDecoder::decodeStream(preview, file.get(), exifOrientation(raw.imgdata.sizes.flip));
    if (result.outcome != DecodeOutcome::Decoded)
        return BackendResult::of(result.outcome == DecodeOutcome::Cancelled
                                     ? DecodeOutcome::Cancelled
                                     : DecodeOutcome::NotMine);
    result.ownSize = {};
    return result;
}

// The sensor's data developed by LibRaw as dcraw_emu -w develops it (the
// camera's white balance, sRGB primaries, BT.709's tone curve, the levels
// scaled so that the brightest hundredth is white), turned by it. Half size,
// one pixel from each 2 x 2 block of the sensor, where that still covers the
// drawn size; a smaller picture would be stretched up and blurred.
BackendResult developed(LibRaw& raw, const DecodeJob& job, const QSize& drawn, bool turned) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const QSize halved((sizes.width + 1) / 2, (sizes.height + 1) / 2);
    const QSize halvedOwn = turned ? halved.transposed() : halved;
    // LibRaw halves only a sensor behind a colour filter.
    const bool halfSize = raw.imgdata.idata.filters != 0 && halvedOwn.width() >= drawn.width() &&
                          halvedOwn.height() >= drawn.height();
    // The raw samples (four to a pixel where the sensor has no colour
    // filter), LibRaw's picture of four samples a pixel, and its 8-bit copy.
    const qint64 raw16 =
        DecodeJob::pixelBytes(sizes.raw_width, sizes.raw_height, raw.imgdata.idata.filters ? 2 : 8);
    const qint64 developedBytes = halfSize
                                      ? DecodeJob::pixelBytes(halved.width(), halved.height(), 11)
                                      : DecodeJob::pixelBytes(sizes.width, sizes.height, 11);
    const qint64 needed = raw16 > std::numeric_limits<qint64>::max() - developedBytes
                              ? raw16
                              : raw16 + developedBytes;
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    raw.imgdata.params.max_raw_memory_mb =
        unsigned(std::min<qint64>(job.workingLimit >> 20, 1 << 30));
    raw.imgdata.params.half_size = halfSize ? 1 : 0;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.set_progress_handler(stopWhenCancelled, const_cast<DecodeJob*>(&job));
    const int unpacked = raw.unpack();
    const int processed = unpacked == LIBRAW_SUCCESS ? raw.dcraw_process() : unpacked;
    if (job.stopped() || processed == LIBRAW_CANCELLED_BY_CALLBACK)
        return BackendResult::of(DecodeOutcome::Cancelled);
    if (processed != LIBRAW_SUCCESS)
        return BackendResult::of(DecodeOutcome::Undecodable,
                                 QString::fromLatin1(libraw_strerror(processed)));
    int error = 0;
    const std::unique_ptr<libraw_processed_image_t, MemImageFree> image(
        raw.dcraw_make_mem_image(&error));
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 ||
        (image->colors != 3 && image->colors != 1))
        return BackendResult::of(DecodeOutcome::Undecodable);
    const QSize size(image->width, image->height);
    RowShrinker shrinker(
        size, drawn, image->colors == 3 ? RowShrinker::Samples::Rgb : RowShrinker::Samples::Grey);
    if (!shrinker.valid())
        return BackendResult::tooLarge(needed);
    const size_t stride = size_t(size.width()) * image->colors;
    for (int y = 0; y < size.height(); ++y)
        shrinker.addRow(image->data + stride * size_t(y));
    BackendResult result;
    result.outcome = DecodeOutcome::Decoded;
    result.picture = shrinker.take();
    return result;
}

} // namespace

BackendResult CameraRawDecoder::decode(const DecodeJob& job) const {
    Stream stream([&job](qint64 at, void* into,
                         qint64 most) { return qint64(::pread(job.fd, into, size_t(most), at)); },
                  job.fileSize, [&job] { return job.stopped(); });
    const auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    stream.watch(raw.get());
    raw->set_dataerror_handler(quiet, nullptr);
    if (raw->open_datastream(&stream) != LIBRAW_SUCCESS)
        return BackendResult::of(job.stopped() ? DecodeOutcome::Cancelled
                                               : DecodeOutcome::Undecodable);
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    if (QSize(sizes.width, sizes.height) != job.stored)
        return BackendResult::of(DecodeOutcome::Undecodable);
    const bool turned = (sizes.flip & 4) != 0;
    const QSize own = turned ? job.stored.transposed() : job.stored;
    const QSize drawn = job.target.pictureSize(own);
    BackendResult result;
    if (drawn.isEmpty())
        result = BackendResult::of(DecodeOutcome::NotDrawn);
    else
        result = fromPreview(*raw, job, turned ? drawn.transposed() : drawn);
    if (result.outcome == DecodeOutcome::NotMine)
        result = developed(*raw, job, drawn, turned);
    result.ownSize = own;
    return result;
}

QSize CameraRawDecoder::declaredSize(QIODevice& device) {
    Stream stream(
        [&device](qint64 at, void* into, qint64 most) {
            return device.seek(at) ? device.read(static_cast<char*>(into), most) : qint64(-1);
        },
        device.size());
    const auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_dataerror_handler(quiet, nullptr);
    if (raw->open_datastream(&stream) != LIBRAW_SUCCESS)
        return {};
    return QSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}
