// SPDX-License-Identifier: MIT
#include "WebpDecoder.h"

#include "ColourProfile.h"
#include "Orientation.h"
#include "PictureMemory.h"

#include <QByteArray>
#include <QIODevice>
#include <QPainter>

#include <cstring>
#include <memory>

#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr WEBP_CSP_MODE qtOrder = MODE_bgrA;
#else
constexpr WEBP_CSP_MODE qtOrder = MODE_Argb;
#endif

// The file is fed to the decoder in pieces of this size, with a cancel
// check between them.
constexpr size_t Piece = size_t(256) << 10;

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IDecDelete {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The whole file, read in pieces; empty when it cannot be read or was stopped.
QByteArray readAll(const DecodeJob& job) {
    QByteArray bytes(qsizetype(job.fileSize), Qt::Uninitialized);
    qint64 done = 0;
    while (done < job.fileSize) {
        if (job.stopped())
            return {};
        const ssize_t got = ::pread(job.fd, bytes.data() + done,
                                    size_t(std::min<qint64>(job.fileSize - done, 4 * Piece)), done);
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

QByteArray chunk(const WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator iterator;
    QByteArray bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &iterator))
        bytes = QByteArray(reinterpret_cast<const char*>(iterator.chunk.bytes),
                           qsizetype(iterator.chunk.size));
    WebPDemuxReleaseChunkIterator(&iterator);
    return bytes;
}

int orientation(const QByteArray& exif) {
    // Some writers keep the JPEG marker's "Exif\0\0" in front of the TIFF block.
    const qsizetype skip = exif.startsWith(QByteArray("Exif\0\0", 6)) ? 6 : 0;
    return Orientation::fromExif(reinterpret_cast<const uchar*>(exif.constData()) + skip,
                                 size_t(exif.size() - skip));
}

struct Frame {
    DecodeOutcome outcome = DecodeOutcome::Undecodable;
    QImage picture;
};

// Decodes one frame's bitstream of `own` pixels to `size`, fed in pieces.
// Rows that do not arrive stay transparent.
Frame decodeFrame(const DecodeJob& job, const WebPData& data, const QSize& own, const QSize& size) {
    Frame frame;
    frame.picture = PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    if (frame.picture.isNull()) {
        frame.outcome = DecodeOutcome::TooLarge;
        return frame;
    }
    frame.picture.fill(0);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return frame;
    // libwebp's scaler, even at the frame's own size, moves the colours:
    // it scales a lossy frame's planes without the smooth upsampling of
    // its chroma.
    if (size != own) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
    }
    config.output.colorspace = qtOrder;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = frame.picture.bits();
    config.output.u.RGBA.stride = int(frame.picture.bytesPerLine());
    config.output.u.RGBA.size = size_t(frame.picture.sizeInBytes());
    const std::unique_ptr<WebPIDecoder, IDecDelete> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return frame;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t fed = 0; status == VP8_STATUS_SUSPENDED && fed < data.size;) {
        if (job.stopped()) {
            frame.outcome = DecodeOutcome::Cancelled;
            return frame;
        }
        fed = std::min(data.size, fed + Piece);
        status = WebPIUpdate(decoder.get(), data.bytes, fed);
    }
    if (status == VP8_STATUS_OK) {
        frame.outcome = DecodeOutcome::Decoded;
        return frame;
    }
    int rows = 0;
    WebPIDecodedArea(decoder.get(), nullptr, nullptr, nullptr, &rows);
    frame.outcome = rows > 0 ? DecodeOutcome::PartlyDecoded : DecodeOutcome::Undecodable;
    return frame;
}

} // namespace

QSize WebpDecoder::declaredSize(QIODevice& device) {
    // The RIFF header and the first chunk's header hold the size.
    const QByteArray head = device.read(64);
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()),
                     &width, &height))
        return {};
    return QSize(width, height);
}

BackendResult WebpDecoder::decode(const DecodeJob& job) const {
    // The compressed file is held whole, which the demuxer needs.
    if (job.fileSize > job.workingLimit)
        return BackendResult::tooLarge(job.fileSize);
    const QByteArray bytes = readAll(job);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
    // A truncated file still gives the frames and chunks before the cut.
    WebPDemuxState state;
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state < WEBP_DEMUX_PARSED_HEADER)
        return BackendResult::of(DecodeOutcome::Undecodable, "not a WebP container");
    const QSize canvas(int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                       int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)));
    if (canvas != job.stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the canvas differs from the header");
    const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    const int turn = flags & EXIF_FLAG ? orientation(chunk(demux.get(), "EXIF")) : 1;
    const QByteArray profile = flags & ICCP_FLAG ? chunk(demux.get(), "ICCP") : QByteArray();

    BackendResult result;
    result.ownSize = Orientation::turns(turn) ? canvas.transposed() : canvas;
    const QSize drawn = job.target.pictureSize(result.ownSize);
    if (drawn.isEmpty())
        return BackendResult{DecodeOutcome::NotDrawn, {}, result.ownSize, 0, {}};
    const QSize want = Orientation::turns(turn) ? drawn.transposed() : drawn;
    // An animation shows its first frame, which may cover only part of the
    // canvas: it is scaled as the canvas is and placed on a transparent one.
    WebPIterator first;
    if (!WebPDemuxGetFrame(demux.get(), 1, &first))
        return BackendResult::of(DecodeOutcome::Undecodable, "no frame");
    // The picture at the drawn size; a lossy frame's alpha plane is decoded
    // at the stored size before it is scaled, a lossless frame whole, since
    // its pixels may copy any pixel before them.
    WebPBitstreamFeatures features;
    const bool lossless =
        WebPGetFeatures(first.fragment.bytes, first.fragment.size, &features) == VP8_STATUS_OK &&
        features.format == 2;
    result.needed =
        DecodeJob::pixelBytes(want.width(), want.height(), 4) + job.storedBytes(lossless ? 4 : 1);
    if (result.needed > job.workingLimit) {
        WebPDemuxReleaseIterator(&first);
        return BackendResult::tooLarge(result.needed);
    }
    const double sx = double(want.width()) / canvas.width();
    const double sy = double(want.height()) / canvas.height();
    const QRect place(
        QPoint(qRound(first.x_offset * sx), qRound(first.y_offset * sy)),
        QSize(std::max(1, qRound(first.width * sx)), std::max(1, qRound(first.height * sy))));
    Frame frame = decodeFrame(job, first.fragment, QSize(first.width, first.height), place.size());
    WebPDemuxReleaseIterator(&first);
    result.outcome = frame.outcome;
    if (frame.outcome != DecodeOutcome::Decoded && frame.outcome != DecodeOutcome::PartlyDecoded)
        return BackendResult::of(frame.outcome);
    QImage picture = std::move(frame.picture);
    if (place.size() != want) {
        QImage whole = PictureMemory::image(want, QImage::Format_ARGB32_Premultiplied);
        if (whole.isNull())
            return BackendResult::tooLarge(result.needed);
        whole.fill(0);
        QPainter(&whole).drawImage(place.topLeft(), picture);
        picture = std::move(whole);
    }
    ColourProfile::toSrgb(picture, profile);
    result.picture = Orientation::apply(picture, turn);
    return result;
}
