/*
 * Decodes JPEG 2000 pictures with openjp2, leaving out the resolutions the drawn size does not
 * need, and shrinks the result to that size row by row. Source feeds the file to openjp2 through
 * callbacks that also notice a stop, and Codec owns the openjp2 objects and is ready only once the
 * header has been read. run checks that header and the estimated memory before it decodes, then
 * turns the samples into 8-bit rows for the shrinker. State keeps the shrinker, the colour profile
 * and the estimate past the end of run, for decode to build its result from. declaredSize goes no
 * further than the header.
 */
#include "Jpeg2000Decoder.h"

#include "ColourProfile.h"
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
    // Gives the number of bytes read, which may be fewer than asked for; zero or less counts as
    // the end or a failure.
    std::function<qint64(qint64 at, void* into, qint64 most)> readAt;
    // May be left empty, as declaredSize does; reading then cannot be stopped.
    std::function<bool()> stopped;
    qint64 size = 0;
    qint64 at = 0;
};

// openjp2 takes -1 as the end of the data, so a stop, the end of the file and a failed read all
// look alike to it. Callers that need to tell a stop apart ask the job afterwards.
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
    // Kept within the file, and the distance really moved is returned: at 90 of 100 bytes, a skip
    // of 20 moves to 100 and returns 10.
    const qint64 to = std::clamp<qint64>(source.at + bytes, 0, source.size);
    const OPJ_OFF_T skipped = to - source.at;
    source.at = to;
    return skipped;
}

OPJ_BOOL seekSource(OPJ_OFF_T to, void* data) {
    auto& source = *static_cast<Source*>(data);
    // The end itself is a valid place to seek to; the next read there reports the end. A refused
    // seek leaves the position alone.
    if (to < 0 || to > source.size)
        return OPJ_FALSE;
    source.at = to;
    return OPJ_TRUE;
}

// Drops openjp2's messages; failures are seen by the return values alone.
void quiet(const char*, void*) {}

// A decoder for the file's kind, read from its first bytes, with its stream
// and `threads` worker threads; everything is released with it.
struct Codec {
    // Each early return leaves ready false, and the destructor releases whatever had been created
    // by then. The source is not copied, so it has to outlive the codec.
    explicit Codec(Source& source, int threads = 1) {
        uint8_t start[12] = {};
        // Reads past the stream and leaves source.at at 0, so openjp2 still starts at the first
        // byte. A file shorter than this is refused.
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
        // The edges are unsigned, so their order is checked before they are subtracted; otherwise
        // the difference would wrap. The INT_MAX bounds make the casts in size() exact.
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
    // The members are owning raw pointers, and a copy would release them a second time.
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Only to be called when ready is true; until then image may be null.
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
    // A tile may be declared larger than the picture, so only the part the picture can fill is
    // counted.
    const qint64 tileWidth = std::min<qint64>(info->tdx, image.x1 - image.x0);
    const qint64 tileHeight = std::min<qint64>(info->tdy, image.y1 - image.y0);
    int fewest = 33;
    for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c) {
        const opj_tccp_info_t& component = info->m_default_tile_info.tccp_info[c];
        fewest = std::min(fewest, int(component.numresolutions));
        // The two fields are exponents, so their sum is that of the area: 6 and 6 give 64 x 64, or
        // 4096 samples. The cap keeps the shift within an int.
        const int blockArea = 1 << std::min<OPJ_UINT32>(component.cblkw + component.cblkh, 20);
        // Counts 512 bytes a block, somewhat above the measured figure. A 1024 x 1024 tile of 64 x
        // 64 blocks has 256 of them, so 128 KiB for each component.
        result.blockBytes += DecodeJob::pixelBytes(tileWidth, tileHeight, 512) / blockArea;
    }
    // At 1, reduceFor leaves nothing out and the picture is decoded at full resolution.
    result.levels = std::max(fewest, 1);
    opj_destroy_cstr_info(&info);
    return result;
}

qint64 ceilShift(qint64 value, int shift) {
    // Rounds up: 5 shifted by 1 gives 3.
    return (value + (qint64(1) << shift) - 1) >> shift;
}

// The size at `reduce` levels below the full one, as openjp2 computes it.
QSize reducedSize(const opj_image_t& image, int reduce) {
    // Each edge is rounded by itself, not the width: edges 1 and 4 at one level become 1 and 2, so
    // 1 pixel, where halving the width of 3 would give 2.
    return QSize(int(ceilShift(image.x1, reduce) - ceilShift(image.x0, reduce)),
                 int(ceilShift(image.y1, reduce) - ceilShift(image.y0, reduce)));
}

// The most levels left out whose picture still covers `want`.
int reduceFor(const opj_image_t& image, int levels, const QSize& want) {
    int reduce = 0;
    // At least one resolution has to remain. With 6 of them, 4000 x 3000 drawn at 900 x 675 goes
    // to 2000 x 1500 and 1000 x 750, then stops because 500 x 375 is too small, so 2 are left out.
    while (reduce + 1 < levels) {
        const QSize smaller = reducedSize(image, reduce + 1);
        if (smaller.width() < want.width() || smaller.height() < want.height())
            break;
        ++reduce;
    }
    return reduce;
}

// One component's samples as 8-bit values, sampled at the output's pixels.
struct Plane {
    // Borrowed from the decoded image, which has to outlive the plane.
    const opj_image_comp_t* comp;
    int offset;
    int shift;
    std::vector<int> columns;

    Plane(const opj_image_comp_t& c, int outputWidth) : comp(&c) {
        // Moves signed samples up to start at 0: with 8 bits, -128 becomes 0 and 127 becomes 255.
        // The shift relies on the precision of 1 to 31 that run checks beforehand.
        offset = c.sgnd ? 1 << (c.prec - 1) : 0;
        shift = int(c.prec) - 8;
        columns.resize(size_t(outputWidth));
        // Worked out once for all rows. A component may be narrower than the output, and its
        // columns then repeat: 3 samples over 5 pixels are taken as 0, 0, 1, 1, 2.
        for (int x = 0; x < outputWidth; ++x)
            columns[size_t(x)] = int(std::min<qint64>(qint64(x) * c.w / outputWidth, c.w - 1));
    }
    const OPJ_INT32* row(int y, int outputHeight) const {
        const qint64 sy = std::min<qint64>(qint64(y) * comp->h / outputHeight, comp->h - 1);
        return comp->data + sy * comp->w;
    }
    int value(const OPJ_INT32* row, int x) const {
        const int v = row[columns[size_t(x)]] + offset;
        // Deeper samples lose their low bits, so 4095 of 12 bits gives 255. Shallower ones are
        // stretched, so 15 of 4 bits gives 255 too, where a plain shift would give 240.
        const int scaled = shift >= 0 ? v >> shift : v * 255 / ((1 << comp->prec) - 1);
        return std::clamp(scaled, 0, 255);
    }
};

uchar clampByte(double v) {
    // Adding a half before the cut rounds to the nearest value, and the clamp comes before the
    // cast so that nothing wraps around.
    return uchar(std::clamp(int(v + 0.5), 0, 255));
}

struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    const DecodeJob& job;
    QSize drawn;
    // Set before it is held against the limit, so that decode can report it when the outcome is
    // TooLarge.
    qint64 needed = 0;
    std::optional<RowShrinker> shrinker;
    QByteArray profile;
};

DecodeOutcome run(State& s, Source& source) {
    const DecodeJob& job = s.job;
    Codec c(source, DecodeJob::libraryThreads);
    // Asked before the codec is looked at: a stop makes the header fail to read, which would
    // otherwise pass for an undecodable file.
    if (job.stopped())
        return DecodeOutcome::Cancelled;
    // The drawn size is computed from job.stored, so a header that declares another size is
    // refused.
    if (!c.ready || c.size() != job.stored)
        return DecodeOutcome::Undecodable;
    opj_image_t& image = *c.image;
    if (image.numcomps < 1 || image.numcomps > 4)
        return DecodeOutcome::Undecodable;
    // Plane shifts by these precisions, and outside 1 to 31 its shifts would not be defined.
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (image.comps[i].prec < 1 || image.comps[i].prec > 31)
            return DecodeOutcome::Undecodable;
    s.drawn = job.target.pictureSize(job.stored);
    if (s.drawn.isEmpty())
        return DecodeOutcome::NotDrawn;
    const Layout codestream = layout(c.codec, image);
    const int reduce = reduceFor(image, codestream.levels, s.drawn);
    const QSize reduced = reducedSize(image, reduce);
    // openjp2 keeps every sample as a 32-bit integer, in the picture and in
    // the tile being decoded.
    s.needed = DecodeJob::pixelBytes(reduced.width(), reduced.height(), 8 * int(image.numcomps));
    s.needed = std::min(s.needed + codestream.blockBytes, std::numeric_limits<qint64>::max() / 2);
    if (s.needed > job.workingLimit)
        return DecodeOutcome::TooLarge;
    // Has to come after the header is read and before opj_decode; the components then come out at
    // the reduced size.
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
    // Plane divides up the width and height and subtracts 1 from them unsigned, so an empty
    // component has to be refused before the planes are made.
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (!image.comps[i].data || image.comps[i].w == 0 || image.comps[i].h == 0)
            return DecodeOutcome::Undecodable;
    // Copied, because the image and its profile are released with the codec when run returns.
    if (image.icc_profile_buf && image.icc_profile_len > 0)
        s.profile = QByteArray(reinterpret_cast<const char*>(image.icc_profile_buf),
                               qsizetype(image.icc_profile_len));

    // Grey, grey and alpha, colour, colour and alpha; colour either as RGB or
    // as luma and chroma, which subsampled chroma always is.
    const int colours = image.numcomps >= 3 ? 3 : 1;
    const bool alpha = image.numcomps == 2 || image.numcomps == 4;
    // Subsampling decides only when the file does not call itself sRGB: then a second component
    // with a step above 1 is taken for chroma.
    const bool ycc = colours == 3 && (image.color_space == OPJ_CLRSPC_SYCC ||
                                      (image.color_space != OPJ_CLRSPC_SRGB &&
                                       (image.comps[1].dx > 1 || image.comps[1].dy > 1)));
    std::vector<Plane> planes;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        planes.emplace_back(image.comps[i], reduced.width());
    // Grey with alpha goes out as four channels, with the grey repeated in the first three. The
    // channel count below has to agree with the layout chosen here.
    const RowShrinker::Samples samples = alpha          ? RowShrinker::Samples::Rgba
                                         : colours == 3 ? RowShrinker::Samples::Rgb
                                                        : RowShrinker::Samples::Grey;
    const int channels = alpha ? 4 : colours;
    s.shrinker.emplace(reduced, s.drawn, samples);
    if (!s.shrinker->valid())
        return DecodeOutcome::TooLarge;
    std::vector<uchar> out(size_t(reduced.width()) * channels);
    std::vector<const OPJ_INT32*> rows(planes.size());
    for (int y = 0; y < reduced.height(); ++y) {
        // The source rows are looked up once for each output row; a component with fewer rows
        // gives the same one several times.
        for (size_t i = 0; i < planes.size(); ++i)
            rows[i] = planes[i].row(y, reduced.height());
        uchar* p = out.data();
        for (int x = 0; x < reduced.width(); ++x, p += channels) {
            const int first = planes[0].value(rows[0], x);
            if (colours == 1) {
                p[0] = uchar(first);
                if (alpha) {
                    p[1] = p[2] = p[0];
                    p[3] = uchar(planes[1].value(rows[1], x));
                }
                continue;
            }
            const int second = planes[1].value(rows[1], x);
            const int third = planes[2].value(rows[2], x);
            if (ycc) {
                // Chroma is centred on 128. A luma of 100 with chroma 128 and 228 gives a red of
                // 240, a green of 29 and a blue of 100.
                const double cb = second - 128.0, cr = third - 128.0;
                p[0] = clampByte(first + 1.402 * cr);
                p[1] = clampByte(first - 0.344136 * cb - 0.714136 * cr);
                p[2] = clampByte(first + 1.772 * cb);
            } else {
                p[0] = uchar(first);
                p[1] = uchar(second);
                p[2] = uchar(third);
            }
            if (alpha)
                p[3] = uchar(planes[3].value(rows[3], x));
        }
        // Each row of the reduced picture is handed over, from top to bottom; out is then filled
        // anew for the next.
        s.shrinker->addRow(out.data());
    }
    return DecodeOutcome::Decoded;
}

} // namespace

BackendResult Jpeg2000Decoder::decode(const DecodeJob& job) const {
    Source source;
    source.size = job.fileSize;
    // pread takes the offset with each call, so the descriptor's own position is neither used nor
    // moved.
    source.readAt = [&job](qint64 at, void* into, qint64 most) {
        return qint64(::pread(job.fd, into, size_t(most), at));
    };
    source.stopped = [&job] { return job.stopped(); };
    State s(job);
    BackendResult result;
    result.outcome = run(s, source);
    if (result.outcome == DecodeOutcome::TooLarge)
        result.needed = s.needed;
    // On other outcomes the shrinker may never have been made, so it must not be touched.
    if (result.outcome != DecodeOutcome::Decoded)
        return result;
    result.picture = s.shrinker->take();
    ColourProfile::toSrgb(result.picture, s.profile);
    return result;
}

// Gives QSize() when the start of the file is not recognised or its header does not read. The
// device has to be seekable, and its position is left wherever the last read ended.
QSize Jpeg2000Decoder::declaredSize(QIODevice& device) {
    Source source;
    source.size = device.size();
    source.readAt = [&device](qint64 at, void* into, qint64 most) {
        return device.seek(at) ? device.read(static_cast<char*>(into), most) : qint64(-1);
    };
    const Codec c(source);
    return c.ready ? c.size() : QSize();
}
