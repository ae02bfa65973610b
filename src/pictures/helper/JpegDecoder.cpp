// SPDX-License-Identifier: MIT
#include "JpegDecoder.h"

#include "ColourProfile.h"
#include "Orientation.h"
#include "PictureMemory.h"
#include "RowShrinker.h"
#include "ShrinkThread.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include <jpeglib.h>
#include <unistd.h>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE qtOrder = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE qtOrder = JCS_EXT_ARGB;
#endif

struct ErrorExit {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct Progress {
    jpeg_progress_mgr pub;
    const DecodeJob* job;
    bool cancelled;
};

// Everything the decode touches lives here, outside the frame that
// setjmp() guards, so that a jump out of libjpeg skips no destructor.
struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    const DecodeJob& job;
    std::FILE* file = nullptr;
    jpeg_decompress_struct cinfo{};
    ErrorExit error{};
    Progress progress{};
    int orientation = 1;
    int fallbackOrientation = 1;
    QByteArray profile;
    QSize own;
    QSize drawn;
    qint64 needed = 0;
    bool cmyk = false;
    QImage image;
    // Rows that libjpeg's scale leaves larger than drawn pass through the
    // shrinker, on a thread of its own; the larger picture is never built.
    std::optional<RowShrinker> shrinker;
    std::optional<ShrinkThread> shrinking;
};

// Rows that damage leaves undecoded stay grey, as libjpeg fills them.
constexpr QRgb undecoded = 0xff808080;

[[noreturn]] void leave(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->jump, 1);
}

// Corrupt-data warnings are expected in damaged files; libjpeg goes on.
void quiet(j_common_ptr, int) {}

void checkCancel(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
    if (progress->job->stopped()) {
        progress->cancelled = true;
        leave(cinfo);
    }
}

// The orientation tag of the first EXIF block, 0 when there is none.
int exifOrientation(jpeg_saved_marker_ptr marker) {
    for (; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 14 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return Orientation::fromExif(marker->data + 6, marker->data_length - 6);
    return 0;
}

// The coefficient buffer of a multi-scan picture: 64 two-byte coefficients
// for every block of every component, whatever the output scale.
qint64 coefficientBytes(const jpeg_decompress_struct& cinfo) {
    qint64 bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        bytes += qint64(c.width_in_blocks) * c.height_in_blocks * DCTSIZE2 * qint64(sizeof(JCOEF));
    }
    return bytes;
}

// Each block of each component takes at least one bit of Huffman code in its
// first scan, so a file smaller than that cannot hold the declared picture.
bool tooSmallForItsBlocks(const jpeg_decompress_struct& cinfo, qint64 fileSize) {
    qint64 blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += qint64(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    return fileSize * 8 < blocks;
}

// The smallest libjpeg scale of 1/8, 2/8, 4/8 or 8/8 that still covers
// `want`. libjpeg-turbo has SIMD code for these scales only; 3/8 and the
// other eighths run slower than 4/8 does.
int scaleEighths(const QSize& stored, const QSize& want) {
    for (int eighths = 1; eighths < 8; eighths *= 2) {
        const qint64 w = (qint64(stored.width()) * eighths + 7) / 8;
        const qint64 h = (qint64(stored.height()) * eighths + 7) / 8;
        if (w >= want.width() && h >= want.height())
            return eighths;
    }
    return 8;
}

DecodeOutcome run(State& s) {
    jpeg_decompress_struct& cinfo = s.cinfo;
    if (setjmp(s.error.jump))
        return s.progress.cancelled ? DecodeOutcome::Cancelled : DecodeOutcome::Undecodable;
    jpeg_stdio_src(&cinfo, s.file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return DecodeOutcome::Undecodable;
    if (QSize(int(cinfo.image_width), int(cinfo.image_height)) != s.job.stored)
        return DecodeOutcome::Undecodable;
    s.orientation = exifOrientation(cinfo.marker_list);
    if (s.orientation == 0)
        s.orientation = s.fallbackOrientation;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        s.profile = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
        std::free(icc);
    }
    const bool turned = Orientation::turns(s.orientation);
    s.own = turned ? s.job.stored.transposed() : s.job.stored;
    s.drawn = s.job.target.pictureSize(s.own);
    if (s.drawn.isEmpty())
        return DecodeOutcome::NotDrawn;
    const QSize want = turned ? s.drawn.transposed() : s.drawn;
    if (jpeg_has_multiple_scans(&cinfo)) {
        if (tooSmallForItsBlocks(cinfo, s.job.fileSize))
            return DecodeOutcome::Undecodable;
        s.needed = coefficientBytes(cinfo);
        if (s.needed > s.job.workingLimit)
            return DecodeOutcome::TooLarge;
    }
    cinfo.mem->max_memory_to_use = long(s.job.workingLimit);
    cinfo.scale_num = unsigned(scaleEighths(s.job.stored, want));
    cinfo.scale_denom = 8;
    s.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    jpeg_calc_output_dimensions(&cinfo);
    const QSize scaled(int(cinfo.output_width), int(cinfo.output_height));
    if (!s.cmyk && scaled != want) {
        const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
        cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        s.shrinker.emplace(
            scaled, want, grey ? RowShrinker::Samples::Grey : RowShrinker::Samples::Rgb, undecoded);
        if (!s.shrinker->valid())
            return DecodeOutcome::TooLarge;
        s.shrinking.emplace(*s.shrinker, size_t(scaled.width()) * (grey ? 1 : 3));
    } else {
        cinfo.out_color_space = s.cmyk ? JCS_CMYK : qtOrder;
        // Opaque BGRA is already premultiplied.
        s.image = PictureMemory::image(scaled, s.cmyk ? QImage::Format_RGB32
                                                      : QImage::Format_ARGB32_Premultiplied);
        if (s.image.isNull())
            return DecodeOutcome::TooLarge;
        s.image.fill(undecoded);
    }
    // Rows that no colour conversion or turn rewrites later are final as
    // they are written.
    const PictureMemory::Landing* report = s.profile.isEmpty() && s.orientation == 1 && !s.cmyk
                                               ? PictureMemory::Landing::current()
                                               : nullptr;
    if (s.shrinker)
        s.shrinker->reportRowsTo(report);
    cinfo.progress = &s.progress.pub;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            s.shrinking ? s.shrinking->nextRow() : s.image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (s.shrinking)
            s.shrinking->rowDone();
        else if (report)
            report->rowsFinal(s.image, int(cinfo.output_scanline));
    }
    return DecodeOutcome::Decoded;
}

} // namespace

BackendResult JpegDecoder::decode(const DecodeJob& job) const {
    const DecodeJob::Stream file = job.stream();
    if (!file)
        return BackendResult::unreadable();
    return decodeStream(job, file.get());
}

BackendResult JpegDecoder::decodeStream(const DecodeJob& job, std::FILE* file, int orientation) {
    State s{job};
    s.file = file;
    s.fallbackOrientation = orientation;
    s.cinfo.err = jpeg_std_error(&s.error.pub);
    s.error.pub.error_exit = leave;
    s.error.pub.emit_message = quiet;
    s.progress.pub.progress_monitor = checkCancel;
    s.progress.job = &job;
    jpeg_create_decompress(&s.cinfo);
    BackendResult result;
    result.outcome = run(s);
    // The rows decoded before an error or a cancel count too.
    if (s.shrinking)
        s.shrinking->finish();
    jpeg_destroy_decompress(&s.cinfo);

    result.ownSize = s.own;
    switch (result.outcome) {
    case DecodeOutcome::TooLarge:
        result.needed = s.needed;
        return result;
    case DecodeOutcome::Undecodable:
        if (s.image.isNull() && !s.shrinker)
            return result;
        // Rows decoded before the damage show; the rest stay as they are.
        result.outcome = DecodeOutcome::PartlyDecoded;
        break;
    case DecodeOutcome::Decoded:
        break;
    default:
        return result;
    }
    const bool turned = Orientation::turns(s.orientation);
    QImage image = s.shrinker ? s.shrinker->take() : s.image;
    if (s.cmyk)
        image = ColourProfile::fromCmyk(image, s.profile, s.cinfo.saw_Adobe_marker);
    image = DecodeJob::scaledTo(image, turned ? s.drawn.transposed() : s.drawn);
    if (!s.cmyk)
        ColourProfile::toSrgb(image, s.profile);
    result.picture = Orientation::apply(image, s.orientation);
    return result;
}
