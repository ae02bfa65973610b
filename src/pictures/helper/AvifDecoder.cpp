// SPDX-License-Identifier: MIT
#include "AvifDecoder.h"

#include "ColourProfile.h"
#include "HeifDecoder.h"
#include "PictureMemory.h"
#include "RowShrinker.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTransform>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <avif/avif.h>

namespace {

// libavif reads through the device, never more than the file holds.
struct DeviceReader {
    avifIO io{};
    QIODevice* device = nullptr;
    QByteArray buffer;
};

avifResult readAt(avifIO* io, uint32_t, uint64_t offset, size_t size, avifROData* out) {
    auto* reader = reinterpret_cast<DeviceReader*>(io);
    QIODevice& device = *reader->device;
    const uint64_t fileSize = uint64_t(device.size());
    if (offset > fileSize || !device.seek(qint64(offset)))
        return AVIF_RESULT_IO_ERROR;
    size = size_t(std::min<uint64_t>(size, fileSize - offset));
    reader->buffer.resize(qsizetype(size));
    if (device.read(reader->buffer.data(), qint64(size)) != qint64(size))
        return AVIF_RESULT_IO_ERROR;
    out->data = reinterpret_cast<const uint8_t*>(reader->buffer.constData());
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

// A plane of 8-bit samples.
struct Plane {
    const uint8_t* samples;
    size_t rowBytes;
    QSize size;
};

// `want` samples written to `to`, each that of `from` nearest its centre.
void repeatSamples(const Plane& from, const QSize& want, uint8_t* to, size_t rowBytes) {
    std::vector<int> columns(size_t(want.width()));
    for (int x = 0; x < want.width(); ++x)
        columns[size_t(x)] =
            int((2 * qint64(x) + 1) * from.size.width() / (2 * qint64(want.width())));
    for (int y = 0; y < want.height(); ++y, to += rowBytes) {
        const uint8_t* row = from.samples + size_t((2 * qint64(y) + 1) * from.size.height() /
                                                   (2 * qint64(want.height()))) *
                                                from.rowBytes;
        for (int x = 0; x < want.width(); ++x)
            to[x] = row[columns[size_t(x)]];
    }
}

// One plane brought to `want` in `to`: averaged down where it is larger, and
// a subsampled chroma plane smaller than `want` repeated, as libheif and
// libvips show it. A plane no larger is read as it is: the chroma of most
// pictures drawn at more than half their size.
bool resamplePlane(const Plane& plane, const QSize& want, uint8_t* to, size_t rowBytes) {
    const QSize averaged = want.boundedTo(plane.size);
    if (averaged == plane.size) {
        repeatSamples(plane, want, to, rowBytes);
        return true;
    }
    RowShrinker shrinker(plane.size, averaged, RowShrinker::Samples::Grey, 0,
                         RowShrinker::Output::Grey);
    if (!shrinker.valid())
        return false;
    for (int y = 0; y < plane.size.height(); ++y)
        shrinker.addRow(plane.samples + size_t(y) * plane.rowBytes);
    const QImage shrunk = shrinker.take();
    repeatSamples({shrunk.constBits(), size_t(shrunk.bytesPerLine()), averaged}, want, to,
                  rowBytes);
    return true;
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
        if (!resamplePlane(
                {image->yuvPlanes[plane], image->yuvRowBytes[plane], plane ? chroma : luma}, want,
                small->yuvPlanes[plane], small->yuvRowBytes[plane]))
            return {};
    }
    // Opaque, so premultiplied already: made where the picture is handed over.
    QImage picture = PictureMemory::image(want, QImage::Format_ARGB32_Premultiplied);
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
    // Subsampled chroma repeated, as libheif and libvips show it.
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_NEAREST;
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

using Decoder = std::unique_ptr<avifDecoder, DecoderDestroy>;

// A decoder on the file `reader` reads, parsed for the `source` given.
struct Parsed {
    Decoder decoder;
    avifResult result = AVIF_RESULT_UNKNOWN_ERROR;
};

Parsed parse(DeviceReader& reader, uint32_t sizeLimit, avifDecoderSource source) {
    reader.io.read = readAt;
    reader.io.sizeHint = uint64_t(reader.device->size());
    Parsed parsed{Decoder(avifDecoderCreate())};
    avifDecoder* decoder = parsed.decoder.get();
    if (!decoder)
        return parsed;
    decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    decoder->maxThreads = DecodeJob::libraryThreads;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // What libheif and avifdec show, files without pixel depths or with
    // crops off the chroma samples too; a crop left unconverted goes to
    // libheif below.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    if (sizeLimit)
        decoder->imageSizeLimit = std::min(sizeLimit, decoder->imageSizeLimit);
    decoder->requestedSource = source;
    // The reader is libavif's until the decoder goes.
    avifDecoderSetIO(decoder, &reader.io);
    parsed.result = avifDecoderParse(decoder);
    return parsed;
}

// Where the picture's pixels lie in what is coded, and how they are turned.
struct Geometry {
    avifCropRect crop{};
    int quarterTurns = 0;
    QSize shown() const {
        const QSize cropped(int(crop.width), int(crop.height));
        return quarterTurns % 2 ? cropped.transposed() : cropped;
    }
};

// The crop of the clap box in whole pixels; false where libavif finds none
// or it does not start on a chroma sample, which libavif does not crop.
bool geometryOf(const avifImage* image, avifDiagnostics* diagnostics, Geometry& geometry) {
    geometry.crop = {0, 0, image->width, image->height};
    avifPixelFormatInfo format;
    avifGetPixelFormatInfo(image->yuvFormat, &format);
    if ((image->transformFlags & AVIF_TRANSFORM_CLAP) &&
        (!avifCropRectConvertCleanApertureBox(&geometry.crop, &image->clap, image->width,
                                              image->height, image->yuvFormat, diagnostics) ||
         (geometry.crop.x & format.chromaShiftX) || (geometry.crop.y & format.chromaShiftY)))
        return false;
    geometry.quarterTurns = image->transformFlags & AVIF_TRANSFORM_IROT ? image->irot.angle % 4 : 0;
    return true;
}

} // namespace

QSize AvifDecoder::declaredSize(QIODevice& device) {
    const QSize still = HeifDecoder::declaredSize(device);
    if (still.isValid() || !device.seek(0))
        return still;
    // libheif 1.15 reads no file without a still picture: the size of the
    // sequence's frames.
    DeviceReader reader;
    reader.device = &device;
    const Parsed parsed = parse(reader, 0, AVIF_DECODER_SOURCE_TRACKS);
    Geometry geometry;
    if (parsed.result != AVIF_RESULT_OK ||
        !geometryOf(parsed.decoder->image, &parsed.decoder->diag, geometry))
        return {};
    return geometry.shown();
}

BackendResult AvifDecoder::decode(const DecodeJob& job) const {
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    QFile file;
    if (!job.rewind() || !file.open(job.fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                                    QFileDevice::DontCloseHandle))
        return BackendResult::unreadable();
    // No picture of the file, tiles and alpha too, is decoded if its planes
    // alone (three bytes a pixel, 8-bit 4:4:4) would not fit; the primary
    // picture's whole need is checked again once its layout is known.
    if (job.storedBytes(3) > job.workingLimit)
        return BackendResult::tooLarge(job.storedBytes(3));
    // The still picture where libheif reads one (it is the size declared),
    // else the first frame of the sequence.
    const HeifDecoder::Layout still = HeifDecoder::declaredLayout(file);
    if (!file.seek(0))
        return BackendResult::unreadable();
    DeviceReader reader;
    reader.device = &file;
    const Parsed parsed = parse(
        reader, uint32_t(std::min<qint64>(job.workingLimit / 3, AVIF_DEFAULT_IMAGE_SIZE_LIMIT)),
        still.size.isValid() ? AVIF_DECODER_SOURCE_PRIMARY_ITEM : AVIF_DECODER_SOURCE_TRACKS);
    avifDecoder* decoder = parsed.decoder.get();
    if (!decoder)
        return BackendResult::tooLarge(0);
    // What libavif refuses, libheif may read: duplicate property
    // associations, for one.
    if (parsed.result != AVIF_RESULT_OK)
        return BackendResult::of(DecodeOutcome::NotMine, failure(parsed.result));
    const avifImage* image = decoder->image;
    Geometry geometry;
    if (!geometryOf(image, &decoder->diag, geometry))
        return BackendResult::of(DecodeOutcome::NotMine, "a crop libavif does not make");
    const QSize own = geometry.shown();
    if (own != job.stored)
        return BackendResult::of(DecodeOutcome::NotMine, "another size than libheif's");
    // libavif 0.11 leaves out the alpha of a grid whose alpha is not a grid.
    if (still.alpha && !decoder->alphaPresent)
        return BackendResult::of(DecodeOutcome::NotMine, "alpha left out");
    const QSize drawn = job.target.pictureSize(own);
    if (drawn.isEmpty())
        return BackendResult::of(DecodeOutcome::NotDrawn);
    // The YUV planes (three bytes a pixel at most, twice that above 8 bits)
    // and, for alpha or more than 8 bits, their RGB(A) conversion at full size.
    const QSize stored(int(image->width), int(image->height));
    const bool alpha = decoder->alphaPresent;
    const bool converted = image->depth > 8 || alpha;
    const qint64 needed = DecodeJob::pixelBytes(stored.width(), stored.height(),
                                                (image->depth > 8 ? 6 : 3) + (converted ? 4 : 0));
    if (needed > job.workingLimit)
        return BackendResult::tooLarge(needed);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    const avifResult result = avifDecoderNextImage(decoder);
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    if (result != AVIF_RESULT_OK)
        return BackendResult::of(DecodeOutcome::Undecodable, failure(result));
    // libavif scales what is coded to the size of the boxes; the rows below
    // are read at that size.
    if (QSize(int(decoder->image->width), int(decoder->image->height)) != stored)
        return BackendResult::of(DecodeOutcome::Undecodable, "the decoded size differs");
    // The crop first, then the turn, then the mirroring.
    const std::unique_ptr<avifImage, ImageDestroy> cropped(avifImageCreateEmpty());
    if (!cropped ||
        avifImageSetViewRect(cropped.get(), decoder->image, &geometry.crop) != AVIF_RESULT_OK)
        return BackendResult::of(DecodeOutcome::Undecodable, "no crop");

    const QSize want = geometry.quarterTurns % 2 ? drawn.transposed() : drawn;
    QImage picture =
        converted ? shrinkRgb(cropped.get(), alpha, want) : shrinkYuv(cropped.get(), want);
    // libavif lacks some matrices libheif has: BT.2020 constant luminance.
    if (picture.isNull())
        return BackendResult::of(DecodeOutcome::NotMine, "no conversion to RGB");
    if (job.stopped())
        return BackendResult::of(DecodeOutcome::Cancelled);
    ColourProfile::toSrgb(picture, QByteArray(reinterpret_cast<const char*>(image->icc.data),
                                              qsizetype(image->icc.size)));
    // The container turns anticlockwise.
    if (geometry.quarterTurns)
        picture = picture.transformed(QTransform().rotate(-90 * geometry.quarterTurns));
    if (image->transformFlags & AVIF_TRANSFORM_IMIR)
        picture =
            image->imir.mode == 0 ? picture.mirrored(false, true) : picture.mirrored(true, false);
    BackendResult decoded;
    decoded.outcome = DecodeOutcome::Decoded;
    decoded.ownSize = own;
    decoded.picture = std::move(picture);
    return decoded;
}
