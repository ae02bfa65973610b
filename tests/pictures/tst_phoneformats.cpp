// SPDX-License-Identifier: MIT
// The formats of phones and the web: WebP, HEIF and AVIF, made by Debian's
// encoders (cwebp, webpmux, avifenc) and by libheif's own encoder where an
// ICC profile, premultiplied alpha or an odd size is wanted.

#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include <QtEndian>

#include <cmath>
#include <cstring>

#include <libheif/heif.h>

class TestPhoneFormats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnSizeColoursOrientation_data();
    void drawnSizeColoursOrientation();
    void colourProfileApplied_data();
    void colourProfileApplied();
    void flatColourAndAlpha_data();
    void flatColourAndAlpha();
    void drawnAsTheWholePictureShrunk_data();
    void drawnAsTheWholePictureShrunk();
    void animatedWebpShowsItsFirstFrame();
    void badInput_data();
    void badInput();
    void workingLimit_data();
    void workingLimit();
    void cancelled_data();
    void cancelled();
};

namespace {

constexpr qint64 limit = qint64(512) << 20;
const QSize photoSize(600, 400);
// Smaller than the photo: every decode shrinks.
const DrawTarget view{{}, QSizeF(330, 250), 1};
// The colour that a profile turns visibly into another.
const QColor flatColour(40, 160, 90);
// Half transparent: colours stored multiplied by alpha show if they are
// not divided again.
const QColor veilColour(200, 120, 60, 128);
// Dark, where limited-range samples shown as full-range ones stand out.
const QColor greyColour(50, 50, 50);
// An odd size, which the codecs code larger and crop.
const QRect oddCrop(0, 0, 595, 395);
// Odd both ways: the last chroma sample of 4:2:0 covers one column and row.
const QSize wavesSize(597, 397);

QTemporaryDir dir;

QString fixture(const QString& name) {
    return dir.filePath(name);
}

// Colours that change slowly, each channel its own way, under a grey
// checkerboard of single pixels, with alpha that changes slowly too where
// `alpha`. The checkerboard is all luma: it shows where pixels are sampled,
// not averaged; the slow colours differ little between chroma averaged and
// chroma repeated.
QImage waves(QSize size, bool alpha) {
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const auto wave = [](double at, int amplitude) { return 128 + int(amplitude * std::sin(at)); };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int checker = (x + y) % 2 ? 24 : -24;
            image.setPixel(x, y,
                           qRgba(wave(x / 28.0, 100) + checker, wave(y / 20.0, 100) + checker,
                                 wave((x + y) / 36.0, 100) + checker,
                                 alpha ? wave((x - y) / 52.0, 50) + 72 : 255));
        }
    return image;
}

QImage flat(QSize size, const QColor& colour) {
    QImage image(size, colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Runs a Debian tool; an empty string when it ran well, else what it said.
QString run(const QString& program, const QStringList& arguments) {
    if (QStandardPaths::findExecutable(program).isEmpty())
        return program + QStringLiteral(" is missing: run scripts/setup-debian.sh");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

// A TIFF block, as the WebP "EXIF" chunk holds it, with only an orientation.
QByteArray exifWithOrientation(int orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entry[] = {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation),
                          0, 0, 0,    0,    0, 0, 0};
    tiff.append(entry, sizeof entry);
    return tiff;
}

// How libheif's encoder writes a file.
struct HeifOptions {
    QByteArray profile;
    // The colours of a picture with alpha stored multiplied by it.
    bool premultiplied = false;
    // A thumbnail named the primary picture, in place of the picture itself.
    bool thumbnailAsPrimary = false;
};

// A HEIF (HEVC) or AVIF (AV1) file through libheif, with alpha where the
// source has it. (Its own rotation writes the turned size where the stored
// one belongs; turned files are made otherwise.)
QString heifFile(const QString& path, const QImage& source, heif_compression_format codec,
                 const HeifOptions& options = {}) {
    const bool alpha = source.hasAlphaChannel();
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image_handle* thumbnail = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context, codec, &encoder);
    if (error.code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        error = heif_image_create(
            source.width(), source.height(), heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    }
    if (error.code == heif_error_Ok)
        error = heif_image_add_plane(image, heif_channel_interleaved, source.width(),
                                     source.height(), 8);
    if (error.code == heif_error_Ok) {
        int stride = 0;
        uint8_t* rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const QImage samples =
            source.convertToFormat(!alpha                  ? QImage::Format_RGB888
                                   : options.premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                           : QImage::Format_RGBA8888);
        for (int y = 0; y < samples.height(); ++y)
            std::memcpy(rows + y * stride, samples.constScanLine(y),
                        size_t(samples.width()) * (alpha ? 4 : 3));
        heif_image_set_premultiplied_alpha(image, options.premultiplied);
        if (!options.profile.isEmpty())
            heif_image_set_raw_color_profile(image, "prof", options.profile.constData(),
                                             size_t(options.profile.size()));
        error = heif_context_encode_image(context, image, encoder, nullptr, &handle);
    }
    if (error.code == heif_error_Ok && options.thumbnailAsPrimary) {
        error = heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, 160,
                                              &thumbnail);
        if (error.code == heif_error_Ok)
            error = heif_context_set_primary_image(context, thumbnail);
    }
    if (error.code == heif_error_Ok)
        error = heif_context_write_to_file(context, QFile::encodeName(path).constData());
    const QString message = error.code == heif_error_Ok ? QString() : error.message;
    for (heif_image_handle* made : {handle, thumbnail})
        if (made)
            heif_image_handle_release(made);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return message;
}

// The HEIF file `heif` with a rotation of `quarterTurns` anticlockwise in
// place of its pixel-depth property, as a phone stores a photo taken upright.
QByteArray withIrot(const QByteArray& heif, int quarterTurns) {
    QByteArray bytes = heif;
    const qsizetype at = bytes.indexOf("pixi") - 4;
    if (at < 0)
        return {};
    const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at);
    bytes.replace(at + 4, 4, "irot");
    bytes[at + 8] = char(quarterTurns);
    for (qsizetype i = at + 9; i < at + qsizetype(size); ++i)
        bytes[i] = 0;
    return bytes;
}

QImage shown(const QImage& stored, int orientation) {
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 5:
        return stored.transformed(QTransform(0, 1, 1, 0, 0, 0));
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

// The AVIF sequence `file` without its still picture, as a sequence made
// only of frames: its "meta" box turned into a free box, which readers skip,
// and the brand that promises a still picture taken from its "ftyp" box.
QByteArray withoutStill(const QByteArray& file) {
    QByteArray bytes = file;
    const quint32 ftypSize = qFromBigEndian<quint32>(bytes.constData());
    if (bytes.mid(4, 4) != "ftyp" || ftypSize > bytes.size())
        return {};
    for (qsizetype at = 8; at + 4 <= ftypSize; at += 4)
        if (bytes.mid(at, 4) == "avif")
            bytes.replace(at, 4, "msf1");
    for (qsizetype at = ftypSize; at + 8 <= bytes.size();) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at);
        if (bytes.mid(at + 4, 4) == "meta") {
            bytes.replace(at + 4, 4, "free");
            return bytes;
        }
        if (size < 8)
            break;
        at += size;
    }
    return {};
}

// The AVIF file `file` (as avifenc writes it: "iloc" before "iprp", the
// coded data after the boxes) with a second, empty "ipma" box after its
// own, as some encoders have written: libavif refuses such a file, libheif
// reads it.
QByteArray withIpmaRepeated(const QByteArray& file) {
    QByteArray bytes = file;
    const auto boxAt = [&](const char* type) { return bytes.indexOf(type) - 4; };
    const auto sizeAt = [&](qsizetype at) {
        return qFromBigEndian<quint32>(bytes.constData() + at);
    };
    const qsizetype meta = boxAt("meta"), iloc = boxAt("iloc"), iprp = boxAt("iprp"),
                    ipma = boxAt("ipma");
    if (meta < 0 || iloc < 0 || iprp < 0 || ipma < iloc || bytes[iloc + 8] != 0)
        return {};
    QByteArray empty("\0\0\0\x10ipma", 8);
    empty += bytes.mid(ipma + 8, 4) + QByteArray(4, '\0');
    bytes.insert(ipma + sizeAt(ipma), empty);
    for (const qsizetype box : {meta, iprp})
        qToBigEndian(quint32(sizeAt(box) + empty.size()), bytes.data() + box);
    // The coded data lies further on by as much: so do the offsets to it.
    const int offsetSize = uchar(bytes[iloc + 12]) >> 4, lengthSize = bytes[iloc + 12] & 15;
    const int baseSize = uchar(bytes[iloc + 13]) >> 4;
    if (offsetSize != 4 || baseSize != 0)
        return {};
    qsizetype at = iloc + 14;
    const int items = qFromBigEndian<quint16>(bytes.constData() + at);
    at += 2;
    for (int item = 0; item < items; ++item) {
        const int extents = qFromBigEndian<quint16>(bytes.constData() + at + 4);
        at += 6;
        for (int extent = 0; extent < extents; ++extent, at += offsetSize + lengthSize)
            qToBigEndian(quint32(sizeAt(at) + empty.size()), bytes.data() + at);
    }
    return bytes;
}

// The bytes of `file` with the width of its "clap" box, a whole number of
// pixels, replaced.
QByteArray withClapWidth(const QByteArray& file, quint32 width) {
    QByteArray bytes = file;
    const qsizetype at = bytes.indexOf("clap");
    if (at < 0)
        return {};
    qToBigEndian(width, bytes.data() + at + 4);
    return bytes;
}

// The bytes of `path` with the width and height of its first "ispe" box
// replaced.
QByteArray withIspe(const QByteArray& file, quint32 width, quint32 height) {
    QByteArray bytes = file;
    const qsizetype at = bytes.indexOf("ispe");
    if (at < 0)
        return {};
    qToBigEndian(width, bytes.data() + at + 8);
    qToBigEndian(height, bytes.data() + at + 12);
    return bytes;
}

// The bytes of a RIFF WebP file of the extended format that declares a
// canvas of `width` x `height` and holds nothing more.
QByteArray vp8xDeclaring(quint32 width, quint32 height) {
    QByteArray bytes("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0", 24);
    for (quint32 v : {width - 1, height - 1})
        bytes.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
    return bytes;
}

} // namespace

void TestPhoneFormats::initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(quadrants(photoSize).save(fixture("quadrants.png")));
    QVERIFY(flat(photoSize, flatColour).save(fixture("flat.png")));
    QVERIFY(pattern(photoSize).save(fixture("noise.png")));
    QImage translucent = quadrants(photoSize).convertToFormat(QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 0, 0));
    {
        QPainter painter(&translucent);
        painter.drawImage(0, 0, quadrants(photoSize));
    }
    translucent.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    QVERIFY(translucent.save(fixture("alpha.png")));
    QVERIFY(flat(photoSize, veilColour).save(fixture("veil.png")));
    QVERIFY(flat(photoSize, greyColour).save(fixture("grey.png")));
    QVERIFY(flat(photoSize, Qt::blue).save(fixture("second.png")));
    QVERIFY(waves(wavesSize, false).save(fixture("waves.png")));
    QVERIFY(waves(wavesSize, true).save(fixture("wavesalpha.png")));
    QVERIFY(writeBytes(fixture("adobe.icc"), QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
    QVERIFY(writeBytes(fixture("exif6.tiff"), exifWithOrientation(6)));
    const QStringList made{
        run("cwebp", {"-quiet", "-q", "95", fixture("quadrants.png"), "-o", fixture("lossy.webp")}),
        run("cwebp",
            {"-quiet", "-lossless", fixture("quadrants.png"), "-o", fixture("lossless.webp")}),
        run("webpmux", {"-set", "exif", fixture("exif6.tiff"), fixture("lossy.webp"), "-o",
                        fixture("exif6.webp")}),
        run("cwebp", {"-quiet", "-lossless", fixture("flat.png"), "-o", fixture("flat.webp")}),
        run("cwebp", {"-quiet", fixture("noise.png"), "-o", fixture("noise.webp")}),
        run("webpmux", {"-set", "icc", fixture("adobe.icc"), fixture("flat.webp"), "-o",
                        fixture("profile.webp")}),
        run("avifenc", {"-s", "10", fixture("quadrants.png"), fixture("avifenc.avif")}),
        heifFile(fixture("photo.heic"), quadrants(photoSize), heif_compression_HEVC),
        heifFile(fixture("profile.heic"), flat(photoSize, flatColour), heif_compression_HEVC,
                 {QColorSpace(QColorSpace::AdobeRgb).iccProfile()}),
        heifFile(fixture("photo.avif"), quadrants(photoSize), heif_compression_AV1),
        run("avifenc", {"-s", "10", "-d", "10", fixture("quadrants.png"), fixture("deep.avif")}),
        run("avifenc", {"-s", "10", fixture("alpha.png"), fixture("alpha.avif")}),
        run("avifenc",
            {"-s", "10", "--irot", "1", fixture("quadrants.png"), fixture("turned.avif")}),
        run("avifenc",
            {"-s", "10", "--imir", "1", fixture("quadrants.png"), fixture("mirrored.avif")}),
        heifFile(fixture("profile.avif"), flat(photoSize, flatColour), heif_compression_AV1,
                 {QColorSpace(QColorSpace::AdobeRgb).iccProfile()}),
        run("avifenc",
            {"-s", "10", "--crop", "0,0,600,160", fixture("quadrants.png"), fixture("crop.avif")}),
        run("avifenc", {"-s", "10", "--crop", "0,0,600,160", "--irot", "1", "--imir", "0",
                        fixture("quadrants.png"), fixture("cropturnmirror.avif")}),
        run("avifenc", {"-s", "10", "-y", "420", "--crop", "0,0,600,160", fixture("quadrants.png"),
                        fixture("crop420.avif")}),
        // Coded larger than its odd size, and cropped.
        heifFile(fixture("odd.heic"), quadrants(photoSize).copy(oddCrop), heif_compression_HEVC),
        heifFile(fixture("thumbnailprimary.heic"), quadrants(photoSize), heif_compression_HEVC,
                 {{}, false, true}),
        run("avifenc", {"-s", "10", fixture("quadrants.png"), fixture("second.png"),
                        fixture("sequence.avifs")}),
        run("avifenc", {"-s", "10", fixture("veil.png"), fixture("veil.avif")}),
        run("avifenc", {"-s", "10", "-p", fixture("veil.png"), fixture("premultiplied.avif")}),
        run("avifenc", {"-s", "10", "-g", "2x2", fixture("veil.png"), fixture("grid.avif")}),
        run("avifenc", {"-s", "10", "-y", "400", "-d", "10", "-r", "limited", fixture("grey.png"),
                        fixture("monochrome.avif")}),
        run("avifenc", {"-s", "10", "-y", "420", fixture("waves.png"), fixture("waves420.avif")}),
        run("avifenc", {"-s", "10", "-y", "444", fixture("waves.png"), fixture("waves444.avif")}),
        run("avifenc", {"-s", "10", "-y", "400", fixture("waves.png"), fixture("waves400.avif")}),
        run("avifenc",
            {"-s", "10", "-y", "420", "-d", "10", fixture("waves.png"), fixture("waves10.avif")}),
        run("avifenc",
            {"-s", "10", "-y", "420", fixture("wavesalpha.png"), fixture("wavesalpha.avif")}),
        heifFile(fixture("veil.heic"), flat(photoSize, veilColour), heif_compression_HEVC),
        heifFile(fixture("premultiplied.heic"), flat(photoSize, veilColour), heif_compression_HEVC,
                 {{}, true}),
    };
    for (const QString& message : made)
        QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(writeBytes(fixture("turned.heic"), withIrot(readBytes(fixture("photo.heic")), 3)));
    // Two pixels narrower, the crop starts at x = 1, off the chroma samples
    // of 4:2:0, which avifenc does not write.
    QVERIFY(writeBytes(fixture("cropodd.avif"),
                       withClapWidth(readBytes(fixture("crop420.avif")), 598)));
    QVERIFY(
        writeBytes(fixture("repeated.avif"), withIpmaRepeated(readBytes(fixture("avifenc.avif")))));
    // No still picture, which libheif needs: only the sequence's frames.
    QVERIFY(
        writeBytes(fixture("nostill.avifs"), withoutStill(readBytes(fixture("sequence.avifs")))));
}

void TestPhoneFormats::drawnSizeColoursOrientation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backend");
    // The part of the stored quadrants shown, before the orientation; null
    // for all of them.
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("tolerance");
    const QRect all;
    const QRect topStrip(0, 0, 600, 160);
    QTest::newRow("WebP lossy") << "lossy.webp"
                                << "libwebp" << all << 1 << 16;
    QTest::newRow("WebP lossless") << "lossless.webp"
                                   << "libwebp" << all << 1 << 2;
    QTest::newRow("WebP, EXIF orientation 6") << "exif6.webp"
                                              << "libwebp" << all << 6 << 16;
    QTest::newRow("HEIC") << "photo.heic"
                          << "libheif" << all << 1 << 16;
    QTest::newRow("HEIC turned by irot") << "turned.heic"
                                         << "libheif" << all << 6 << 16;
    QTest::newRow("HEIC of an odd size, coded larger") << "odd.heic"
                                                       << "libheif" << oddCrop << 1 << 16;
    QTest::newRow("HEIC whose primary picture is its thumbnail: the picture")
        << "thumbnailprimary.heic"
        << "libheif" << all << 1 << 16;
    QTest::newRow("AVIF") << "photo.avif"
                          << "libavif" << all << 1 << 16;
    QTest::newRow("AVIF turned by irot") << "turned.avif"
                                         << "libavif" << all << 8 << 16;
    QTest::newRow("AVIF mirrored by imir") << "mirrored.avif"
                                           << "libavif" << all << 2 << 16;
    QTest::newRow("AVIF cropped by clap") << "crop.avif"
                                          << "libavif" << topStrip << 1 << 16;
    // Cropped, then turned anticlockwise, then flipped top to bottom.
    QTest::newRow("AVIF cropped, turned and mirrored") << "cropturnmirror.avif"
                                                       << "libavif" << topStrip << 5 << 16;
    QTest::newRow("AVIF cropped off its chroma samples")
        << "cropodd.avif"
        << "libheif" << QRect(1, 0, 598, 160) << 1 << 16;
    QTest::newRow("AVIF of 10 bits") << "deep.avif"
                                     << "libavif" << all << 1 << 16;
    QTest::newRow("AVIF with alpha") << "alpha.avif"
                                     << "libavif" << all << 1 << 16;
    QTest::newRow("AVIF by avifenc") << "avifenc.avif"
                                     << "libavif" << all << 1 << 16;
    QTest::newRow("AVIF that libavif refuses: its property associations repeated")
        << "repeated.avif"
        << "libheif" << all << 1 << 16;
    QTest::newRow("AVIF sequence with a still picture") << "sequence.avifs"
                                                        << "libavif" << all << 1 << 16;
    QTest::newRow("AVIF sequence without a still picture: its first frame")
        << "nostill.avifs"
        << "libavif" << all << 1 << 16;
}

void TestPhoneFormats::drawnSizeColoursOrientation() {
    QFETCH(QString, name);
    QFETCH(QString, backend);
    QFETCH(QRect, crop);
    QFETCH(int, orientation);
    QFETCH(int, tolerance);
    const QImage stored = quadrants(photoSize);
    const QImage expected = shown(crop.isNull() ? stored : stored.copy(crop), orientation);
    const DecodedPicture result = PictureDecoder::decode(fixture(name), view, limit);
    QCOMPARE(result.backend, backend);
    QCOMPARE(result.ownSize, expected.size());
    QCOMPARE(result.picture.size(), view.pictureSize(expected.size()));
    QCOMPARE(result.decodedFor, result.picture.size());
    // The middle of each quadrant, away from the smeared edges.
    for (const QPointF at :
         {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QColor want =
            expected.pixelColor(int(at.x() * expected.width()), int(at.y() * expected.height()));
        const QColor got = result.picture.pixelColor(int(at.x() * result.picture.width()),
                                                     int(at.y() * result.picture.height()));
        QVERIFY2(near(got, want, tolerance),
                 qPrintable(describe(got) + QStringLiteral(" for ") + describe(want)));
    }
}

void TestPhoneFormats::colourProfileApplied_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("WebP, ICCP chunk") << "profile.webp";
    QTest::newRow("HEIC, colr prof") << "profile.heic";
    QTest::newRow("AVIF, colr prof") << "profile.avif";
}

void TestPhoneFormats::colourProfileApplied() {
    QFETCH(QString, name);
    const QColor expected = QColorSpace(QColorSpace::AdobeRgb)
                                .transformationToColorSpace(QColorSpace::SRgb)
                                .map(flatColour);
    QVERIFY2(!near(expected, flatColour, 8), "the profile must make a visible difference");
    const DecodedPicture result = PictureDecoder::decode(fixture(name), view, limit);
    QVERIFY(!result.picture.isNull());
    const QColor got =
        result.picture.pixelColor(result.picture.width() / 2, result.picture.height() / 2);
    QVERIFY2(near(got, expected, 6),
             qPrintable(describe(got) + QStringLiteral(" for ") + describe(expected)));
}

// A flat picture shows its colour and alpha: alpha however stored, and
// grey of limited range stretched to full range, as libavif does (libheif
// 1.15 and so libvips leave monochrome limited range as it is).
void TestPhoneFormats::flatColourAndAlpha_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("AVIF with alpha") << "veil.avif"
                                     << "libavif" << veilColour;
    QTest::newRow("AVIF, premultiplied alpha") << "premultiplied.avif"
                                               << "libavif" << veilColour;
    QTest::newRow("AVIF grid with alpha") << "grid.avif"
                                          << "libavif" << veilColour;
    QTest::newRow("AVIF monochrome of 10 bits, limited range") << "monochrome.avif"
                                                               << "libavif" << greyColour;
    QTest::newRow("HEIC with alpha") << "veil.heic"
                                     << "libheif" << veilColour;
    QTest::newRow("HEIC, premultiplied alpha") << "premultiplied.heic"
                                               << "libheif" << veilColour;
}

void TestPhoneFormats::flatColourAndAlpha() {
    QFETCH(QString, name);
    QFETCH(QString, backend);
    QFETCH(QColor, expected);
    const DecodedPicture result = PictureDecoder::decode(fixture(name), view, limit);
    QCOMPARE(result.backend, backend);
    QCOMPARE(result.ownSize, photoSize);
    QVERIFY(!result.picture.isNull());
    const QColor got =
        result.picture.pixelColor(result.picture.width() / 2, result.picture.height() / 2);
    QVERIFY2(near(got, expected, 6) && std::abs(got.alpha() - expected.alpha()) <= 6,
             qPrintable(describe(got) + QStringLiteral(" alpha %1 for ").arg(got.alpha()) +
                        describe(expected) + QStringLiteral(" alpha %1").arg(expected.alpha())));
}

// A picture decoded for a smaller size shows, within a level or two, its
// decode at its own size shrunk by area averaging, however its planes are
// laid out and whichever size its chroma has against the drawn size.
void TestPhoneFormats::drawnAsTheWholePictureShrunk_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSizeF>("area");
    const QSizeF overHalf(401, 300), underHalf(250, 200), slightly(590, 390);
    QTest::newRow("4:2:0, chroma repeated") << "waves420.avif" << overHalf;
    QTest::newRow("4:2:0, chroma averaged") << "waves420.avif" << underHalf;
    QTest::newRow("4:2:0, a few pixels smaller") << "waves420.avif" << slightly;
    QTest::newRow("4:4:4") << "waves444.avif" << overHalf;
    QTest::newRow("4:0:0") << "waves400.avif" << underHalf;
    QTest::newRow("10 bits") << "waves10.avif" << overHalf;
    QTest::newRow("alpha") << "wavesalpha.avif" << overHalf;
}

void TestPhoneFormats::drawnAsTheWholePictureShrunk() {
    QFETCH(QString, name);
    QFETCH(QSizeF, area);
    const DecodedPicture whole =
        PictureDecoder::decode(fixture(name), {{}, QSizeF(wavesSize), 1}, limit);
    const DecodedPicture drawn = PictureDecoder::decode(fixture(name), {{}, area, 1}, limit);
    QCOMPARE(whole.backend, QStringLiteral("libavif"));
    QCOMPARE(drawn.backend, QStringLiteral("libavif"));
    QCOMPARE(whole.picture.size(), wavesSize);
    QVERIFY(drawn.picture.width() < wavesSize.width());
    const QImage expected =
        whole.picture.scaled(drawn.picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto difference = meanDifference(drawn.picture, expected);
    QVERIFY(difference);
    QVERIFY2(*difference <= 2, qPrintable(QString::number(*difference)));
    int alphaOff = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            alphaOff = std::max(alphaOff, std::abs(qAlpha(drawn.picture.pixel(x, y)) -
                                                   qAlpha(expected.pixel(x, y))));
    QVERIFY2(alphaOff <= 2, qPrintable(QString::number(alphaOff)));
}

// The first frame covers only part of the canvas; the rest of the canvas
// stays transparent, whatever later frames draw.
void TestPhoneFormats::animatedWebpShowsItsFirstFrame() {
    QVERIFY(flat(QSize(40, 30), Qt::red).save(fixture("red.png")));
    QVERIFY(flat(QSize(100, 80), Qt::blue).save(fixture("blue.png")));
    for (const QString& message :
         {run("cwebp", {"-quiet", "-lossless", fixture("red.png"), "-o", fixture("red.webp")}),
          run("cwebp", {"-quiet", "-lossless", fixture("blue.png"), "-o", fixture("blue.webp")}),
          run("webpmux", {"-frame", fixture("red.webp"), "+100+20+10", "-frame",
                          fixture("blue.webp"), "+100+0+0", "-o", fixture("animated.webp")})})
        QVERIFY2(message.isEmpty(), qPrintable(message));

    for (const double scale : {1.0, 0.5}) {
        const DrawTarget target{{}, QSizeF(100 * scale, 80 * scale), 1};
        const DecodedPicture result =
            PictureDecoder::decode(fixture("animated.webp"), target, limit);
        QCOMPARE(result.backend, QStringLiteral("libwebp"));
        QCOMPARE(result.ownSize, QSize(100, 80));
        const QImage& picture = result.picture;
        QCOMPARE(picture.size(), target.pictureSize(QSize(100, 80)));
        const auto at = [&](int x, int y) {
            return picture.pixel(int(x * picture.width() / 100.0),
                                 int(y * picture.height() / 80.0));
        };
        QCOMPARE(at(40, 25), qRgb(255, 0, 0));
        QCOMPARE(qAlpha(at(5, 5)), 0);
        QCOMPARE(qAlpha(at(90, 70)), 0);
    }
}

void TestPhoneFormats::badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // An empty size: an empty slide; else a slide of that size, transparent
    // where nothing decodes.
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("transparent");
    // The backend that serves the file, where one is named.
    QTest::addColumn<QString>("backend");

    const QByteArray jpeg = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        quadrants(QSize(64, 48)).save(&buffer, "JPEG");
        return bytes;
    }();
    const QByteArray webp = readBytes(fixture("noise.webp"));
    const QByteArray heic = readBytes(fixture("photo.heic"));
    const QByteArray avif = readBytes(fixture("photo.avif"));
    // libheif writes the boxes that describe the picture before its data.
    const qsizetype heicData = heic.indexOf("mdat") + 8;
    const qsizetype avifData = avif.indexOf("mdat") + 8;
    QVERIFY(heicData > 8 && avifData > 8);

    QTest::newRow("WebP cut after its header")
        << "a.webp" << webp.left(40) << photoSize << true << QString();
    QTest::newRow("WebP cut in half, the rows before the cut show")
        << "a.webp" << webp.left(webp.size() / 2) << photoSize << false << QString();
    QTest::newRow("WebP declaring 16384 x 16384 on 30 bytes")
        << "a.webp" << vp8xDeclaring(16384, 16384) << QSize(16384, 16384) << true << QString();
    QTest::newRow("WebP declaring 100000 x 100000 on 30 bytes")
        << "a.webp" << vp8xDeclaring(100000, 100000) << QSize() << false << QString();
    QTest::newRow("JPEG named .webp") << "a.webp" << jpeg << QSize() << false << QString();
    // libheif takes no file whose boxes point beyond its end: no size.
    QTest::newRow("HEIC cut in its coded data")
        << "a.heic" << heic.left(heicData + 20) << QSize() << false << QString();
    QTest::newRow("HEIC cut in its boxes")
        << "a.heic" << heic.left(60) << QSize() << false << QString();
    QTest::newRow("HEIC declaring 100000 x 100000 on a few bytes")
        << "a.heic" << withIspe(heic.left(heicData), 100000, 100000) << QSize() << false
        << QString();
    QTest::newRow("HEIC declaring 12000 x 8000, beyond the working memory")
        << "a.heic" << withIspe(heic, 12000, 8000) << QSize() << false << QString();
    QTest::newRow("HEIC declaring more than it codes")
        << "a.heic" << withIspe(heic, 1200, 800) << QSize(1200, 800) << true << QString();
    QTest::newRow("JPEG named .heic") << "a.heic" << jpeg << QSize() << false << QString();
    // As libvips and heif-convert: libheif 1.15 would show a predicted
    // picture of such a file without the picture it is predicted from.
    QTest::newRow("HEIC of a brand libheif does not know (mif2)")
        << "a.heic" << QByteArray(heic).replace(8, 4, "mif2") << QSize() << false << QString();
    QTest::newRow("AVIF cut in its coded data")
        << "a.avif" << avif.left(avifData + 20) << QSize() << false << QString();
    // libavif scales what is coded to the size the boxes declare.
    QTest::newRow("AVIF declaring more than it codes")
        << "a.avif" << withIspe(avif, 1200, 800) << QSize(1200, 800) << false
        << QStringLiteral("libavif");
    QTest::newRow("AVIF declaring 100000 x 100000 on a few bytes")
        << "a.avif" << withIspe(avif.left(avifData), 100000, 100000) << QSize() << false
        << QString();
    QTest::newRow("HEIC named .avif: the same container, shown")
        << "a.avif" << heic << photoSize << false << QStringLiteral("libheif");
    QTest::newRow("JPEG named .avif") << "a.avif" << jpeg << QSize() << false << QString();
}

void TestPhoneFormats::badInput() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);
    QFETCH(bool, transparent);
    QFETCH(QString, backend);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(writeBytes(fixture(name), bytes));
    const DecodedPicture result = PictureDecoder::decode(fixture(name), view, limit);
    QCOMPARE(result.ownSize, declared);
    QCOMPARE(result.transparent(), transparent);
    QCOMPARE(result.picture.isNull(), transparent || declared.isEmpty());
    if (!result.picture.isNull())
        QCOMPARE(result.picture.size(), view.pictureSize(declared));
    if (!backend.isEmpty())
        QCOMPARE(result.backend, backend);
}

// A working limit just below what the decode holds at once: an empty slide.
// The 600 x 400 photo drawn at 330 x 220 takes 290 KB; libwebp holds a
// lossless picture whole as well (960 KB); libheif holds its planes and
// their RGB conversion (1.44 MB); libavif its planes (720 KB).
void TestPhoneFormats::workingLimit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("enough");
    QTest::addColumn<qint64>("tooLittle");
    QTest::newRow("WebP lossless") << "lossless.webp" << qint64(1300000) << qint64(1200000);
    QTest::newRow("HEIC") << "photo.heic" << qint64(1500000) << qint64(1400000);
    QTest::newRow("AVIF") << "photo.avif" << qint64(750000) << qint64(700000);
}

void TestPhoneFormats::workingLimit() {
    QFETCH(QString, name);
    QFETCH(qint64, enough);
    QFETCH(qint64, tooLittle);
    QVERIFY(!PictureDecoder::decode(fixture(name), view, enough).picture.isNull());
    const DecodedPicture result = PictureDecoder::decode(fixture(name), view, tooLittle);
    QVERIFY(result.ownSize.isEmpty());
    QVERIFY(result.picture.isNull());
    QVERIFY(!result.transparent());
}

void TestPhoneFormats::cancelled_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("WebP") << "lossy.webp";
    QTest::newRow("HEIC") << "photo.heic";
    QTest::newRow("AVIF") << "photo.avif";
}

void TestPhoneFormats::cancelled() {
    QFETCH(QString, name);
    const DecodedPicture result =
        PictureDecoder::decode(fixture(name), view, limit, [] { return true; });
    QVERIFY(result.cancelled());
    QVERIFY(result.picture.isNull());
}

QTEST_GUILESS_MAIN(TestPhoneFormats)
#include "tst_phoneformats.moc"
