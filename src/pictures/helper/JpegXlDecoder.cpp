// SPDX-License-Identifier: MIT
#include "JpegXlDecoder.h"

#include "ColourProfile.h"
#include "Orientation.h"
#include "RowShrinker.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <unistd.h>

namespace {

// The file goes to libjxl in about this many chunks, and libjxl decodes
// what each completes: a cancel takes effect between them, so a long decode
// stops after a fraction of its time. libjxl's threads share out the groups
// of one chunk, and with small chunks they mostly wait for each other, so a
// chunk holds many. The header is read in small ones.
constexpr qint64 Chunks = 4;
constexpr size_t HeaderChunk = size_t(4) << 10;

size_t chunkFor(qint64 fileSize) {
    return size_t(std::clamp<qint64>(fileSize / Chunks, qint64(16) << 10, qint64(1) << 20));
}

// libjxl's own working memory per stored pixel on top of what it hands out:
// planes of floats for the three colour channels and the buffers of its
// filters, as measured on lossy and lossless pictures.
constexpr int WorkingBytesPerPixel = 16;
// A CMYK picture is kept whole until its black plane is complete: the inks
// and alpha, the black, the four inks together and their RGB.
constexpr int CmykBytesPerPixel = 4 + 1 + 4 + 4;

// The file's bytes handed to libjxl a chunk at a time; the bytes libjxl has
// not taken yet go in again ahead of the next chunk.
class Input {
public:
    using Read = std::function<qint64(uint8_t* into, qint64 most)>;
    Input(JxlDecoder* decoder, size_t chunk, Read read)
        : m_decoder(decoder), m_chunk(chunk), m_read(std::move(read)) {}

    // Gives libjxl the next chunk; false at the end of the file.
    bool more() {
        if (m_given) {
            const size_t left = JxlDecoderReleaseInput(m_decoder);
            m_bytes.erase(m_bytes.begin(), m_bytes.end() - qsizetype(left));
            m_given = false;
        }
        const size_t kept = m_bytes.size();
        m_bytes.resize(kept + m_chunk);
        const qint64 got = m_read(m_bytes.data() + kept, qint64(m_chunk));
        m_bytes.resize(kept + size_t(qMax<qint64>(got, 0)));
        if (got <= 0)
            return false;
        m_given = JxlDecoderSetInput(m_decoder, m_bytes.data(), m_bytes.size()) == JXL_DEC_SUCCESS;
        return m_given;
    }

private:
    JxlDecoder* m_decoder;
    size_t m_chunk;
    Read m_read;
    std::vector<uint8_t> m_bytes;
    bool m_given = false;
};

struct Decoder {
    Decoder() : decoder(JxlDecoderCreate(nullptr)) {}
    ~Decoder() {
        JxlDecoderDestroy(decoder);
        if (runner)
            JxlThreadParallelRunnerDestroy(runner);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    JxlDecoder* decoder;
    void* runner = nullptr;
};

// The pieces of rows libjxl hands out, possibly from its worker threads and
// in any order, kept until a row is whole and every row above it has gone to
// the shrinker. libjxl finishes groups of 256 rows, so only about that many
// rows wait at a time.
struct Rows {
    std::mutex lock;
    std::optional<RowShrinker> shrinker;
    int width = 0;
    int channels = 0;
    std::vector<std::vector<uchar>> waiting;
    std::vector<int> filled;
    int next = 0;
};

void takePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    auto& rows = *static_cast<Rows*>(opaque);
    const std::lock_guard guard(rows.lock);
    if (y >= rows.waiting.size() || x + count > size_t(rows.width))
        return;
    std::vector<uchar>& row = rows.waiting[y];
    if (row.empty())
        row.resize(size_t(rows.width) * rows.channels);
    std::memcpy(row.data() + x * rows.channels, pixels, count * rows.channels);
    rows.filled[y] += int(count);
    while (rows.next < int(rows.waiting.size()) && rows.filled[rows.next] >= rows.width) {
        rows.shrinker->addRow(rows.waiting[rows.next].data());
        std::vector<uchar>().swap(rows.waiting[rows.next]);
        ++rows.next;
    }
}

JxlColorEncoding srgb(bool grey) {
    JxlColorEncoding encoding{};
    encoding.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    encoding.white_point = JXL_WHITE_POINT_D65;
    encoding.primaries = JXL_PRIMARIES_SRGB;
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    encoding.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    return encoding;
}

// The profile of the pixels libjxl hands out; none where they are sRGB
// already, so that they are not converted for nothing.
QByteArray dataProfile(JxlDecoder* decoder) {
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        encoding.white_point == JXL_WHITE_POINT_D65 &&
        encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
        (encoding.color_space == JXL_COLOR_SPACE_GRAY ||
         (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB)))
        return {};
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t*>(profile.data()),
                                       size) != JXL_DEC_SUCCESS)
        return {};
    return profile;
}

// The extra channel libjxl keeps CMYK's black in; -1 when there is none.
int blackChannel(JxlDecoder* decoder, const JxlBasicInfo& info) {
    for (uint32_t i = 0; i < info.num_extra_channels; ++i) {
        JxlExtraChannelInfo channel{};
        if (JxlDecoderGetExtraChannelInfo(decoder, i, &channel) == JXL_DEC_SUCCESS &&
            channel.type == JXL_CHANNEL_BLACK)
            return int(i);
    }
    return -1;
}

// A CMYK picture whole at its stored size: libjxl gives the cyan, magenta
// and yellow as the colour channels and the black as an extra channel, all
// with 255 for no ink, and leaves them to the CMYK profile.
struct Cmyk {
    int black = -1;
    std::vector<uchar> inks;
    std::vector<uchar> blackPlane;
};

struct State {
    explicit State(const DecodeJob& decodeJob) : job(decodeJob) {}
    const DecodeJob& job;
    Rows rows;
    Cmyk cmyk;
    QByteArray profile;
    // Grey, with or without alpha: its profile, if any, is a grey one.
    bool grey = false;
    QSize own;
    qint64 needed = 0;
};

// Turns the whole CMYK picture into RGB through its profile and shrinks it;
// false when there is no memory for it.
bool shrinkCmyk(State& s) {
    Rows& rows = s.rows;
    const int width = rows.width;
    const int height = int(rows.waiting.size());
    QImage inks(width, height, QImage::Format_RGB32);
    if (inks.isNull())
        return false;
    const uchar* colour = s.cmyk.inks.data();
    const uchar* black = s.cmyk.blackPlane.data();
    for (int y = 0; y < height; ++y) {
        uchar* out = inks.scanLine(y);
        for (int x = 0; x < width; ++x, colour += rows.channels, out += 4) {
            std::memcpy(out, colour, 3);
            out[3] = *black++;
        }
    }
    const QImage rgb = ColourProfile::fromCmyk(inks, s.profile, true);
    s.profile.clear();
    if (rgb.isNull())
        return false;
    inks = QImage();
    std::vector<uchar> row(size_t(width) * rows.channels);
    colour = s.cmyk.inks.data();
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = row.data();
        for (int x = 0; x < width; ++x, colour += rows.channels, out += rows.channels) {
            out[0] = uchar(qRed(in[x]));
            out[1] = uchar(qGreen(in[x]));
            out[2] = uchar(qBlue(in[x]));
            if (rows.channels == 4)
                out[3] = colour[3];
        }
        rows.shrinker->addRow(row.data());
    }
    rows.next = height;
    return true;
}

DecodeOutcome run(State& s, JxlDecoder* decoder) {
    const DecodeJob& job = s.job;
    qint64 at = 0;
    Input input(decoder, chunkFor(job.fileSize), [&](uint8_t* into, qint64 most) {
        const qint64 got = ::pread(job.fd, into, size_t(most), at);
        at += qMax<qint64>(got, 0);
        return got;
    });
    JxlBasicInfo info{};
    JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (job.stopped())
            return DecodeOutcome::Cancelled;
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!input.more())
                return DecodeOutcome::Undecodable;
            break;
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS ||
                QSize(int(info.xsize), int(info.ysize)) != job.stored)
                return DecodeOutcome::Undecodable;
            s.own = Orientation::turns(info.orientation) ? job.stored.transposed() : job.stored;
            const QSize drawn = job.target.pictureSize(s.own);
            if (drawn.isEmpty())
                return DecodeOutcome::NotDrawn;
            if (info.num_color_channels == 3)
                s.cmyk.black = blackChannel(decoder, info);
            s.needed =
                job.storedBytes(WorkingBytesPerPixel + (s.cmyk.black >= 0 ? CmykBytesPerPixel : 0));
            if (s.needed > job.workingLimit)
                return DecodeOutcome::TooLarge;
            s.grey = info.num_color_channels == 1;
            const bool alpha = info.alpha_bits > 0;
            const bool grey = s.grey && !alpha;
            format.num_channels = grey ? 1 : alpha ? 4 : 3;
            Rows& rows = s.rows;
            rows.shrinker.emplace(s.own, drawn,
                                  grey    ? RowShrinker::Samples::Grey
                                  : alpha ? RowShrinker::Samples::Rgba
                                          : RowShrinker::Samples::Rgb);
            if (!rows.shrinker->valid())
                return DecodeOutcome::TooLarge;
            rows.width = s.own.width();
            rows.channels = int(format.num_channels);
            rows.waiting.resize(size_t(s.own.height()));
            rows.filled.resize(size_t(s.own.height()));
            if (alpha && info.alpha_premultiplied)
                JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            // libjxl converts its own colour space to sRGB itself; pictures
            // kept in their original profile are converted after the shrink.
            const JxlColorEncoding wanted = srgb(info.num_color_channels == 1);
            if (info.uses_original_profile ||
                JxlDecoderSetPreferredColorProfile(decoder, &wanted) != JXL_DEC_SUCCESS)
                s.profile = dataProfile(decoder);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (s.cmyk.black >= 0) {
                // The black plane comes whole only, so the inks are kept
                // whole too.
                const JxlPixelFormat black{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                const size_t pixels = size_t(info.xsize) * info.ysize;
                s.cmyk.inks.resize(pixels * format.num_channels);
                s.cmyk.blackPlane.resize(pixels);
                if (JxlDecoderSetImageOutBuffer(decoder, &format, s.cmyk.inks.data(),
                                                s.cmyk.inks.size()) != JXL_DEC_SUCCESS ||
                    JxlDecoderSetExtraChannelBuffer(decoder, &black, s.cmyk.blackPlane.data(),
                                                    pixels,
                                                    uint32_t(s.cmyk.black)) != JXL_DEC_SUCCESS)
                    return DecodeOutcome::Undecodable;
            } else if (JxlDecoderSetImageOutCallback(decoder, &format, takePixels, &s.rows) !=
                       JXL_DEC_SUCCESS) {
                return DecodeOutcome::Undecodable;
            }
            break;
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; an animation's others are left.
            if (s.cmyk.black >= 0 && !shrinkCmyk(s))
                return DecodeOutcome::TooLarge;
            return DecodeOutcome::Decoded;
        case JXL_DEC_SUCCESS:
            return s.rows.next > 0 ? DecodeOutcome::Decoded : DecodeOutcome::Undecodable;
        default:
            return DecodeOutcome::Undecodable;
        }
    }
}

} // namespace

BackendResult JpegXlDecoder::decode(const DecodeJob& job) const {
    Decoder d;
    if (!d.decoder)
        return BackendResult::tooLarge(0);
    d.runner = JxlThreadParallelRunnerCreate(nullptr, DecodeJob::libraryThreads);
    if (!d.runner ||
        JxlDecoderSetParallelRunner(d.decoder, JxlThreadParallelRunner, d.runner) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(d.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                 JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        return BackendResult::of(DecodeOutcome::Undecodable, "libjxl does not start");
    State s(job);
    BackendResult result;
    result.outcome = run(s, d.decoder);
    result.ownSize = s.own;
    switch (result.outcome) {
    case DecodeOutcome::TooLarge:
        result.needed = s.needed;
        return result;
    case DecodeOutcome::Undecodable:
        // Rows that came out before the damage show; the rest stay transparent.
        if (s.rows.next == 0)
            return result;
        result.outcome = DecodeOutcome::PartlyDecoded;
        break;
    case DecodeOutcome::Decoded:
        break;
    default:
        return result;
    }
    result.picture = s.rows.shrinker->take();
    if (s.grey)
        ColourProfile::greyToSrgb(result.picture, s.profile);
    else
        ColourProfile::toSrgb(result.picture, s.profile);
    return result;
}

QSize JpegXlDecoder::declaredSize(QIODevice& device) {
    // Anything else under the name is no JPEG XL, and libjxl need not say so.
    const QByteArray start = device.peek(12);
    if (JxlSignatureCheck(reinterpret_cast<const uint8_t*>(start.constData()),
                          size_t(start.size())) < JXL_SIG_CODESTREAM)
        return {};
    Decoder d;
    if (!d.decoder || JxlDecoderSubscribeEvents(d.decoder, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS)
        return {};
    Input input(d.decoder, HeaderChunk, [&](uint8_t* into, qint64 most) {
        return device.read(reinterpret_cast<char*>(into), most);
    });
    for (;;) {
        switch (JxlDecoderProcessInput(d.decoder)) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!input.more())
                return {};
            break;
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(d.decoder, &info) != JXL_DEC_SUCCESS ||
                info.xsize > INT_MAX || info.ysize > INT_MAX)
                return {};
            return QSize(int(info.xsize), int(info.ysize));
        }
        default:
            return {};
        }
    }
}
