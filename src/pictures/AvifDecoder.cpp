#include "AvifDecoder.h"

#include "ColourProfile.h"
#include "RowShrinker.h"

#include <QTransform>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <avif/avif.h>
#include <unistd.h>

namespace {

// libavif reads through the job's descriptor, never more than the file holds.
struct FileReader {
    avifIO io{};
    const DecodeJob* job = nullptr;
    std::vector<uint8_t> buffer;
};

avifResult readAt(avifIO* io, uint32_t, uint64_t offset, size_t size, avifROData* out) {
    auto* reader = reinterpret_cast<FileReader*>(io);
    const uint64_t fileSize = uint64_t(reader->job->fileSize);
    if (offset > fileSize)
        return AVIF_RESULT_IO_ERROR;
    size = size_t(std::min<uint64_t>(size, fileSize - offset));
    reader->buffer.resize(size);
    if (DecodeJob::readAt(reader->job->fd, qint64(offset), reader->buffer.data(), qint64(size)) !=
        qint64(size))
        return AVIF_RESULT_IO_ERROR;
    out->data = reader->buffer.data();
    out->size = size;
    return AVIF_RESULT_OK;
}

struct DecoderDestroy {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
struct RgbFree {
    void operator()(avifRGBImage* rgb) const { avifRGBImageFreePixels(rgb); }
};

QString failure(avifResult result) {
    return QString::fromLatin1(avifResultToString(result));
}

struct ImageDestroy {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};

// One 8-bit plane averaged down to `want`, as grey in the blue byte of each
// pixel; a subsampled chroma plane smaller than `want` is scaled up.
QImage shrinkPlane(const avifImage* image, int plane, const QSize& size, const QSize& want) {
    RowShrinker shrinker(size, want.boundedTo(size), RowShrinker::Samples::Grey);
    if (!shrinker.valid())
        return {};
    for (int y = 0; y < size.height(); ++y)
        shrinker.addRow(image->yuvPlanes[plane] + size_t(y) * image->yuvRowBytes[plane]);
    QImage shrunk = shrinker.take();
    return shrunk.size() == want
               ? shrunk
               : shrunk.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// An 8-bit picture without alpha at `want`: each plane is averaged down on
// its own and only the small picture is converted to RGB. The conversion is
// affine, so the colours are those of converting first, and the full-size RGB
// picture is never made.
QImage shrinkYuv(const avifImage* image, const QSize& want) {
    avifPixelFormatInfo format;
    avifGetPixelFormatInfo(image->yuvFormat, &format);
    const std::unique_ptr<avifImage, ImageDestroy> small(
        avifImageCreate(uint32_t(want.width()), uint32_t(want.height()), 8,
                        format.monochrome ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV444));
    if (!small || avifImageAllocatePlanes(small.get(), AVIF_PLANES_YUV) != AVIF_RESULT_OK)
        return {};
    small->colorPrimaries = image->colorPrimaries;
    small->transferCharacteristics = image->transferCharacteristics;
    small->matrixCoefficients = image->matrixCoefficients;
    small->yuvRange = image->yuvRange;
    const QSize luma(int(image->width), int(image->height));
    const QSize chroma((luma.width() + format.chromaShiftX) >> format.chromaShiftX,
                       (luma.height() + format.chromaShiftY) >> format.chromaShiftY);
    for (int plane = 0; plane < (format.monochrome ? 1 : 3); ++plane) {
        const QImage shrunk = shrinkPlane(image, plane, plane ? chroma : luma, want);
        if (shrunk.isNull())
            return {};
        for (int y = 0; y < want.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(shrunk.constScanLine(y));
            uint8_t* to = small->yuvPlanes[plane] + size_t(y) * small->yuvRowBytes[plane];
            for (int x = 0; x < want.width(); ++x)
                to[x] = uint8_t(qBlue(from[x]));
        }
    }
    QImage picture(want, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, small.get());
    rgb.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_ARGB;
    rgb.depth = 8;
    rgb.pixels = picture.bits();
    rgb.rowBytes = uint32_t(picture.bytesPerLine());
    return avifImageYUVToRGB(small.get(), &rgb) == AVIF_RESULT_OK ? picture : QImage();
}

// Any other picture: converted to 8-bit RGB(A) at its own size, then shrunk.
QImage shrinkRgb(const avifImage* image, bool alpha, const QSize& want) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    const std::unique_ptr<avifRGBImage, RgbFree> pixels(&rgb);
    if (!rgb.pixels || avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
        return {};
    const QSize size(int(image->width), int(image->height));
    RowShrinker shrinker(size, want,
                         alpha ? RowShrinker::Samples::Rgba : RowShrinker::Samples::Rgb);
    if (!shrinker.valid())
        return {};
    for (int y = 0; y < size.height(); ++y)
        shrinker.addRow(rgb.pixels + size_t(y) * rgb.rowBytes);
    return shrinker.take();
}

} // namespace

BackendResult AvifDecoder::decode(const DecodeJob& job) const {
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    FileReader reader;
    reader.job = &job;
    reader.io.read = readAt;
    reader.io.sizeHint = uint64_t(job.fileSize);
    const std::unique_ptr<avifDecoder, DecoderDestroy> decoder(avifDecoderCreate());
    if (!decoder)
        return BackendResult::tooLarge(0);
    decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    decoder->maxThreads = DecodeJob::libraryThreads;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // No picture of the file, tiles and alpha too, is decoded if its planes
    // alone (three bytes a pixel, 8-bit 4:4:4) would not fit; the primary
    // picture's whole need is checked again once its layout is known.
    if (job.storedBytes(3) > job.workingLimit)
        return BackendResult::tooLarge(job.storedBytes(3));
    decoder->imageSizeLimit =
        uint32_t(std::min<qint64>(job.workingLimit / 3, qint64(decoder->imageSizeLimit)));
    avifDecoderSetIO(decoder.get(), &reader.io);
    avifResult result = avifDecoderParse(decoder.get());
    if (result == AVIF_RESULT_INVALID_FTYP || result == AVIF_RESULT_NO_AV1_ITEMS_FOUND)
        return BackendResult::of(DecodeOutcome::NotMine, failure(result));
    if (result != AVIF_RESULT_OK)
        return BackendResult::of(DecodeOutcome::Undecodable, failure(result));
    const avifImage* image = decoder->image;
    if (image->transformFlags & AVIF_TRANSFORM_CLAP)
        return BackendResult::of(DecodeOutcome::NotMine, "cropped");
    const int quarterTurns =
        image->transformFlags & AVIF_TRANSFORM_IROT ? image->irot.angle % 4 : 0;
    const QSize stored(int(image->width), int(image->height));
    const QSize own = quarterTurns % 2 ? stored.transposed() : stored;
    if (own != job.stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the size differs from the header");
    const QSize drawn = job.target.pictureSize(own);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    // The YUV planes (three bytes a pixel at most, twice that above 8 bits)
    // and, for alpha or more than 8 bits, their RGB(A) conversion at full size.
    const bool alpha = decoder->alphaPresent;
    const bool converted = image->depth > 8 || alpha;
    const qint64 needed = DecodeJob::pixelBytes(stored.width(), stored.height(),
                                                (image->depth > 8 ? 6 : 3) + (converted ? 4 : 0));
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    result = avifDecoderNextImage(decoder.get());
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    if (result != AVIF_RESULT_OK)
        return BackendResult::of(DecodeOutcome::Undecodable, failure(result));
    // libavif scales what is coded to the size of the boxes; the rows below
    // are read at that size.
    if (QSize(int(decoder->image->width), int(decoder->image->height)) != stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the decoded size differs");

    const QSize want = quarterTurns % 2 ? drawn.transposed() : drawn;
    QImage picture =
        converted ? shrinkRgb(decoder->image, alpha, want) : shrinkYuv(decoder->image, want);
    if (picture.isNull())
        return BackendResult::of(DecodeOutcome::Undecodable, "no picture");
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    ColourProfile::toSrgb(picture, QByteArray(reinterpret_cast<const char*>(image->icc.data),
                                              qsizetype(image->icc.size)));
    // The container turns anticlockwise, then mirrors.
    if (quarterTurns)
        picture = picture.transformed(QTransform().rotate(-90 * quarterTurns));
    if (image->transformFlags & AVIF_TRANSFORM_IMIR)
        picture =
            image->imir.mode == 0 ? picture.mirrored(false, true) : picture.mirrored(true, false);
    BackendResult decoded;
    decoded.outcome = DecodeOutcome::Decoded;
    decoded.ownSize = own;
    decoded.picture = std::move(picture);
    return decoded;
}
