// SPDX-License-Identifier: MIT
#include "Jpeg2000Decoder.h"

#include "ColourProfile.h"
#include "Jpeg2000Pixels.h"
#include "RowShrinker.h"

#include <QIODevice>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <openjpeg.h>
#include <unistd.h>

namespace {

// openjp2 reads through a buffer of this size, and is given at most this
// much at a time, so that a cancel stops a long read.
constexpr qint64 ReadPiece = qint64(1) << 20;

// The file as openjp2 reads it: bytes at an offset, and whether to stop.
struct Source {
    std::function<qint64(qint64 at, void* into, qint64 most)> readAt;
    std::function<bool()> stopped;
    qint64 size = 0;
    qint64 at = 0;
};

OPJ_SIZE_T readSource(void* into, OPJ_SIZE_T bytes, void* data) {
    auto& source = *static_cast<Source*>(data);
    if ((source.stopped && source.stopped()) || source.at >= source.size)
        return OPJ_SIZE_T(-1);
    const qint64 got = source.readAt(source.at, into, std::min<qint64>(qint64(bytes), ReadPiece));
    if (got <= 0)
        return OPJ_SIZE_T(-1);
    source.at += got;
    return OPJ_SIZE_T(got);
}

OPJ_OFF_T skipSource(OPJ_OFF_T bytes, void* data) {
    auto& source = *static_cast<Source*>(data);
    const qint64 to = std::clamp<qint64>(source.at + bytes, 0, source.size);
    const OPJ_OFF_T skipped = to - source.at;
    source.at = to;
    return skipped;
}

OPJ_BOOL seekSource(OPJ_OFF_T to, void* data) {
    auto& source = *static_cast<Source*>(data);
    if (to < 0 || to > source.size)
        return OPJ_FALSE;
    source.at = to;
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// A decoder for the file's kind, read from its first bytes, with its stream
// and `threads` worker threads; everything is released with it.
struct Codec {
    explicit Codec(Source& source, int threads = 1) {
        uint8_t start[12] = {};
        if (source.readAt(0, start, sizeof start) != qint64(sizeof start))
            return;
        static const uint8_t jp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
        static const uint8_t j2k[4] = {0xff, 0x4f, 0xff, 0x51};
        const bool box = std::memcmp(start, jp2, sizeof jp2) == 0;
        if (!box && std::memcmp(start, j2k, sizeof j2k) != 0)
            return;
        codec = opj_create_decompress(box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        stream = opj_stream_create(OPJ_SIZE_T(ReadPiece), OPJ_TRUE);
        if (!codec || !stream)
            return;
        opj_set_error_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_info_handler(codec, quiet, nullptr);
        opj_stream_set_user_data(stream, &source, nullptr);
        opj_stream_set_user_data_length(stream, OPJ_UINT64(source.size));
        opj_stream_set_read_function(stream, readSource);
        opj_stream_set_skip_function(stream, skipSource);
        opj_stream_set_seek_function(stream, seekSource);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec, &parameters))
            return;
        // openjp2 takes its threads only before the header is read; without
        // them it decodes on this thread.
        if (threads > 1)
            opj_codec_set_threads(codec, threads);
        ready = opj_read_header(stream, codec, &image) && image && image->x1 > image->x0 &&
                image->y1 > image->y0 && image->x1 - image->x0 <= INT_MAX &&
                image->y1 - image->y0 <= INT_MAX;
    }
    ~Codec() {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    QSize size() const { return QSize(int(image->x1 - image->x0), int(image->y1 - image->y0)); }

    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    bool ready = false;
};

// What the codestream's main header says of its layout.
struct Layout {
    // The fewest wavelet levels any component keeps.
    int levels = 1;
    // openjp2's bookkeeping for the code blocks of one tile at full
    // resolution, whatever the levels decoded: some 400 bytes each, as
    // measured, so that a header declaring a vast tile of tiny blocks costs
    // gigabytes before any pixel.
    qint64 blockBytes = 0;
};

Layout layout(opj_codec_t* codec, const opj_image_t& image) {
    Layout result;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info)
        return result;
    const qint64 tileWidth = std::min<qint64>(info->tdx, image.x1 - image.x0);
    const qint64 tileHeight = std::min<qint64>(info->tdy, image.y1 - image.y0);
    int fewest = 33;
    for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c) {
        const opj_tccp_info_t& component = info->m_default_tile_info.tccp_info[c];
        fewest = std::min(fewest, int(component.numresolutions));
        const int blockArea = 1 << std::min<OPJ_UINT32>(component.cblkw + component.cblkh, 20);
        result.blockBytes += DecodeJob::pixelBytes(tileWidth, tileHeight, 512) / blockArea;
    }
    result.levels = std::max(fewest, 1);
    opj_destroy_cstr_info(&info);
    return result;
}

qint64 ceilShift(qint64 value, int shift) {
    return (value + (qint64(1) << shift) - 1) >> shift;
}

qint64 ceilDiv(qint64 value, qint64 divisor) {
    return (value + divisor - 1) / divisor;
}

// The samples of component `c` at `reduce` levels below the full size.
QSize componentSize(const opj_image_t& image, const opj_image_comp_t& c, int reduce) {
    const qint64 dx = std::max<OPJ_UINT32>(c.dx, 1), dy = std::max<OPJ_UINT32>(c.dy, 1);
    return QSize(
        int(ceilShift(ceilDiv(image.x1, dx), reduce) - ceilShift(ceilDiv(image.x0, dx), reduce)),
        int(ceilShift(ceilDiv(image.y1, dy), reduce) - ceilShift(ceilDiv(image.y0, dy), reduce)));
}

// The most levels left out whose most finely sampled component still has
// the samples to cover `want`: a picture of coarser components is drawn
// from more of its levels than its grid alone would ask.
int reduceFor(const opj_image_t& image, int levels, const QSize& want) {
    int reduce = 0;
    while (reduce + 1 < levels) {
        QSize finest;
        for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
            finest = finest.expandedTo(componentSize(image, image.comps[i], reduce + 1));
        if (finest.width() < want.width() || finest.height() < want.height())
            break;
        ++reduce;
    }
    return reduce;
}

struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    const DecodeJob& job;
    QSize drawn;
    qint64 needed = 0;
    std::optional<RowShrinker> shrinker;
    QByteArray profile;
};

DecodeOutcome run(State& s, Source& source) {
    const DecodeJob& job = s.job;
    Codec c(source, DecodeJob::libraryThreads);
    if (job.stopped())
        return DecodeOutcome::Cancelled;
    if (!c.ready || c.size() != job.stored)
        return DecodeOutcome::Undecodable;
    opj_image_t& image = *c.image;
    if (image.numcomps < 1)
        return DecodeOutcome::Undecodable;
    s.drawn = job.target.pictureSize(job.stored);
    if (s.drawn.isEmpty())
        return DecodeOutcome::NotDrawn;
    const Layout codestream = layout(c.codec, image);
    const int reduce = reduceFor(image, codestream.levels, s.drawn);
    // openjp2 keeps every sample as a 32-bit integer, in the picture and in
    // the tile being decoded.
    s.needed = codestream.blockBytes;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        const QSize samples = componentSize(image, image.comps[i], reduce);
        s.needed = std::min(s.needed + DecodeJob::pixelBytes(samples.width(), samples.height(), 8),
                            std::numeric_limits<qint64>::max() / 2);
    }
    if (s.needed > job.workingLimit)
        return DecodeOutcome::TooLarge;
    if (!opj_set_decoded_resolution_factor(c.codec, OPJ_UINT32(reduce)))
        return DecodeOutcome::Undecodable;
    if (job.stopped())
        return DecodeOutcome::Cancelled;
    const bool decoded =
        opj_decode(c.codec, c.stream, c.image) && opj_end_decompress(c.codec, c.stream);
    if (job.stopped())
        return DecodeOutcome::Cancelled;
    if (!decoded)
        return DecodeOutcome::Undecodable;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (!image.comps[i].data || image.comps[i].w == 0 || image.comps[i].h == 0)
            return DecodeOutcome::Undecodable;
    if (image.icc_profile_buf && image.icc_profile_len > 0)
        s.profile = QByteArray(reinterpret_cast<const char*>(image.icc_profile_buf),
                               qsizetype(image.icc_profile_len));
    Jpeg2000Pixels pixels(image, reduce, s.drawn, s.profile);
    if (!pixels.valid())
        return DecodeOutcome::Undecodable;
    s.shrinker.emplace(pixels.size(), s.drawn, pixels.samples());
    if (!s.shrinker->valid())
        return DecodeOutcome::TooLarge;
    std::vector<uchar> out(size_t(pixels.size().width()) * 4);
    for (int y = 0; y < pixels.size().height(); ++y) {
        pixels.row(y, out.data());
        s.shrinker->addRow(out.data());
    }
    return DecodeOutcome::Decoded;
}

} // namespace

BackendResult Jpeg2000Decoder::decode(const DecodeJob& job) const {
    Source source;
    source.size = job.fileSize;
    source.readAt = [&job](qint64 at, void* into, qint64 most) {
        return qint64(::pread(job.fd, into, size_t(most), at));
    };
    source.stopped = [&job] { return job.stopped(); };
    State s(job);
    BackendResult result;
    result.outcome = run(s, source);
    if (result.outcome == DecodeOutcome::TooLarge)
        result.needed = s.needed;
    if (result.outcome != DecodeOutcome::Decoded)
        return result;
    result.picture = s.shrinker->take();
    ColourProfile::toSrgb(result.picture, s.profile);
    return result;
}

QSize Jpeg2000Decoder::declaredSize(QIODevice& device) {
    Source source;
    source.size = device.size();
    source.readAt = [&device](qint64 at, void* into, qint64 most) {
        return device.seek(at) ? device.read(static_cast<char*>(into), most) : qint64(-1);
    };
    const Codec c(source);
    return c.ready ? c.size() : QSize();
}
