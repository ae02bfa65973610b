// libvips first: its GLib headers must come before Qt's "signals".
#include <vips/vips.h>

#include "PictureDecoder.h"
#include "PictureFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

class TestPictureDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachFormatAtDrawnSize_data();
    void eachFormatAtDrawnSize();
    void byExtensionOnly_data();
    void byExtensionOnly();
    void specialFiles();
    void exifOrientation_data();
    void exifOrientation();
    void largePicturesShow_data();
    void largePicturesShow();
    void tinyFileDeclaringAHugeProgressiveJpeg();
    void headerSizesBeyondMemory_data();
    void headerSizesBeyondMemory();
    void workingLimit();
    void truncatedFile_data();
    void truncatedFile();
    void replacedWhileDecoding_data();
    void replacedWhileDecoding();
    void cancelled_data();
    void cancelled();
    void colourProfileApplied_data();
    void colourProfileApplied();
    void collectionSweep_data();
    void collectionSweep();
};

namespace {

const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
constexpr qint64 limit = qint64(512) << 20;

// A view large enough to draw every test picture at its own size.
DrawTarget roomy() {
    return DrawTarget{{}, QSizeF(7900, 7900), 1};
}
DrawTarget window() {
    return DrawTarget{{}, QSizeF(671, 350), 1};
}
DrawTarget fullHd() {
    return DrawTarget{{}, QSizeF(1820, 980), 1};
}

// Files that the decoders do not read although other tools do: the slide
// keeps a transparent picture of the declared size.
const QStringList cannotDecode{QStringLiteral("bmp/V3_R5_G6_B5_Top_Down.bmp"),
                               QStringLiteral("bmp/V3_X8_R8_G8_B8.bmp"),
                               QStringLiteral("bmp/badheadersize.bmp")};
// JPEG frames other than baseline, extended and progressive declare no size.
const QStringList noUsableFrame{QStringLiteral("jpeg/testimgari.jpg")};

[[nodiscard]] bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

[[nodiscard]] bool copyAs(const QString& source, const QString& target) {
    QFile::remove(target);
    return QFile::copy(source, target);
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// Pictures libvips writes row by row, never whole in memory: one colour, or
// for `format` "gif" the quadrants.
[[nodiscard]] bool writeWithVips(const QString& path, QSize size, QColor colour,
                                 const char* format) {
    VipsImage* black = nullptr;
    VipsImage* coloured = nullptr;
    VipsImage* bytes = nullptr;
    const double scale[3] = {1, 1, 1};
    const double offset[3] = {double(colour.red()), double(colour.green()), double(colour.blue())};
    bool ok = vips_black(&black, size.width(), size.height(), "bands", 3, nullptr) == 0 &&
              vips_linear(black, &coloured, scale, offset, 3, nullptr) == 0 &&
              vips_cast_uchar(coloured, &bytes, nullptr) == 0;
    const QByteArray name = QFile::encodeName(path);
    if (ok && qstrcmp(format, "png") == 0)
        ok = vips_pngsave(bytes, name.constData(), "compression", 1, nullptr) == 0;
    else if (ok && qstrcmp(format, "tiff") == 0)
        ok = vips_tiffsave(bytes, name.constData(), "tile", TRUE, "tile_width", 256, "tile_height",
                           256, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr) == 0;
    else if (ok && qstrcmp(format, "gif") == 0)
        ok = vips_gifsave(bytes, name.constData(), nullptr) == 0;
    else
        ok = false;
    for (VipsImage* image : {black, coloured, bytes})
        if (image)
            g_object_unref(image);
    return ok;
}

// Saves in the format the name gives; a JPEG progressive if asked.
[[nodiscard]] bool savePicture(const QString& path, const QImage& image, bool progressive = false) {
    if (progressive)
        return writeFile(path, encoded(image, "jpeg", true));
    if (path.endsWith(u".gif")) {
        // Qt writes no GIF: libvips does, from the same pixels.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        VipsImage* memory =
            vips_image_new_from_memory_copy(rgb.constBits(), size_t(rgb.sizeInBytes()), rgb.width(),
                                            rgb.height(), 3, VIPS_FORMAT_UCHAR);
        if (!memory)
            return false;
        const bool ok = rgb.bytesPerLine() == rgb.width() * 3 &&
                        vips_gifsave(memory, QFile::encodeName(path).constData(), nullptr) == 0;
        g_object_unref(memory);
        return ok;
    }
    return image.save(path, nullptr, 90);
}

// A JPEG of `stored` whose EXIF block gives `orientation`.
QByteArray jpegWithOrientation(const QImage& stored, int orientation) {
    QByteArray jpeg = encoded(stored, "jpeg");
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += char(orientation);
    exif += QByteArray(7, '\0');
    const int length = int(exif.size()) + 2;
    jpeg.insert(2, QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif);
    return jpeg;
}

// Where the EXIF orientation says the stored pixel (x, y) of a picture of
// `stored` size is shown.
QPoint shownAt(int orientation, QPoint p, QSize stored) {
    const int w = stored.width(), h = stored.height();
    switch (orientation) {
    case 2:
        return {w - 1 - p.x(), p.y()};
    case 3:
        return {w - 1 - p.x(), h - 1 - p.y()};
    case 4:
        return {p.x(), h - 1 - p.y()};
    case 5:
        return {p.y(), p.x()};
    case 6:
        return {h - 1 - p.y(), p.x()};
    case 7:
        return {h - 1 - p.y(), w - 1 - p.x()};
    case 8:
        return {p.y(), w - 1 - p.x()};
    default:
        return p;
    }
}

// The stored pixels that the orientation turns into `upright`.
QImage storedFor(const QImage& upright, int orientation) {
    const QSize stored = orientation >= 5 ? upright.size().transposed() : upright.size();
    QImage image(stored, QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            image.setPixel(x, y, upright.pixel(shownAt(orientation, QPoint(x, y), stored)));
    return image;
}

// Kinds of test picture, for the data tables.
void addFormatRows() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.bmp", "photo.gif"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

void TestPictureDecoder::initTestCase() {
    QVERIFY(VIPS_INIT("tst_picturedecoder") == 0);
}

void TestPictureDecoder::eachFormatAtDrawnSize_data() {
    addFormatRows();
}

void TestPictureDecoder::eachFormatAtDrawnSize() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QImage upright = quadrants(QSize(4000, 3000));
    const QString path = dir.filePath(name);
    QVERIFY(savePicture(path, upright));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, QSize(4000, 3000));
    QVERIFY(!result.transparent && !result.cancelled);
    QCOMPARE(result.picture.size(), QSize(467, 350));
    QCOMPARE(result.decodedFor, QSize(467, 350));
    QCOMPARE(result.picture.format(), QImage::Format_ARGB32_Premultiplied);
    const auto difference = meanDifference(
        result.picture, upright.scaled(467, 350, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY(difference);
    QVERIFY2(*difference < 8, qPrintable(QString::number(*difference)));

    DrawTarget sharp = window();
    sharp.devicePixelRatio = 2;
    const DecodedPicture retina = PictureDecoder::decode(path, sharp, limit);
    QCOMPARE(retina.picture.size(), QSize(933, 700));
    QCOMPARE(retina.picture.deviceIndependentSize(), QSizeF(466.5, 350));

    // Small enough for the view: decoded at its own size.
    const QImage small = quadrants(QSize(200, 100));
    QVERIFY(savePicture(path, small));
    const DecodedPicture own = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(own.picture.size(), QSize(200, 100));
}

void TestPictureDecoder::byExtensionOnly_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("own");
    QTest::newRow("capital .JPG") << "a.jpg"
                                  << "CAT.JPG" << QSize(320, 240);
    QTest::newRow(".Jpeg") << "a.jpg"
                           << "cat.Jpeg" << QSize(320, 240);
    QTest::newRow("JPEG named .png") << "a.jpg"
                                     << "cat.png" << QSize();
    QTest::newRow("PNG named .jpg") << "a.png"
                                    << "png.jpg" << QSize();
    QTest::newRow("PNG named .tif") << "a.png"
                                    << "png.tif" << QSize();
    QTest::newRow("JPEG named .ico") << "a.jpg"
                                     << "cat.ico" << QSize();
    QTest::newRow("no extension") << "a.jpg"
                                  << "cat" << QSize();
    QTest::newRow("capital .PNG") << "a.png"
                                  << "A.PNG" << QSize(32, 32);
    QTest::newRow(".TIF") << "a.tif"
                          << "B.TIF" << QSize(40, 30);
}

void TestPictureDecoder::byExtensionOnly() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    QVERIFY(quadrants(QSize(320, 240)).save(dir.filePath(QStringLiteral("a.jpg"))));
    QVERIFY(quadrants(QSize(32, 32)).save(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(quadrants(QSize(40, 30)).save(dir.filePath(QStringLiteral("a.tif"))));
    const QString path = dir.filePath(name);
    QVERIFY(copyAs(dir.filePath(source), path));
    const DecodedPicture result = PictureDecoder::decode(path, roomy(), limit);
    QCOMPARE(result.ownSize, own);
    QCOMPARE(result.picture.isNull(), own.isEmpty());
}

void TestPictureDecoder::specialFiles() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a picture\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("text.jpg")), "not a picture\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty.png")), QByteArray()));
    const QByteArray jpeg = encoded(quadrants(QSize(320, 240)), "jpeg");
    QVERIFY(jpeg.size() > 2000);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2)));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.jpg"))).constData(),
                     0600) == 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));

    for (const char* name :
         {"notes.txt", "text.jpg", "empty.png", "pipe.jpg", "missing.jpg", "folder.jpg"}) {
        const DecodedPicture result =
            PictureDecoder::decode(dir.filePath(QString::fromLatin1(name)), roomy(), limit);
        QVERIFY2(result.ownSize.isEmpty() && result.picture.isNull(), name);
    }
    // Cut after the frame header: the declared size stays.
    const DecodedPicture cut =
        PictureDecoder::decode(dir.filePath(QStringLiteral("cut.jpg")), roomy(), limit);
    QCOMPARE(cut.ownSize, QSize(320, 240));
    QVERIFY(cut.transparent || cut.picture.size() == QSize(320, 240));

    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked.jpg"));
        QVERIFY(writeFile(locked, jpeg));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        QVERIFY(PictureDecoder::decode(locked, roomy(), limit).ownSize.isEmpty());
    }
}

void TestPictureDecoder::exifOrientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QSize>("drawn");
    for (int i = 1; i <= 8; ++i)
        QTest::addRow("orientation %d", i) << i << QSize(160, 120) << QSize(160, 120);
    // Turned and reduced: the drawn size is that of the upright picture.
    QTest::newRow("orientation 6, reduced") << 6 << QSize(1200, 1600) << QSize(263, 350);
    QTest::newRow("orientation 8, reduced") << 8 << QSize(1200, 1600) << QSize(263, 350);
}

void TestPictureDecoder::exifOrientation() {
    QFETCH(int, orientation);
    QFETCH(QSize, upright);
    QFETCH(QSize, drawn);
    QTemporaryDir dir;
    const QImage shown = quadrants(upright);
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    QVERIFY(writeFile(path, jpegWithOrientation(storedFor(shown, orientation), orientation)));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, upright);
    QCOMPARE(result.decodedFor, drawn);
    const auto difference = meanDifference(
        result.picture, shown.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY(difference);
    QVERIFY2(*difference < 8, qPrintable(QString::number(*difference)));
}

void TestPictureDecoder::largePicturesShow_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("12000 x 8000 PNG") << QStringLiteral("scan.png");
    QTest::newRow("12000 x 8000 tiled TIFF") << QStringLiteral("scan.tiff");
}

void TestPictureDecoder::largePicturesShow() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QColor colour(40, 160, 90);
    QVERIFY(
        writeWithVips(path, QSize(12000, 8000), colour, name.endsWith(u".png") ? "png" : "tiff"));
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QCOMPARE(result.ownSize, QSize(12000, 8000));
    QCOMPARE(result.picture.size(), QSize(1470, 980));
    QVERIFY2(near(result.picture.pixelColor(735, 490), colour, 8),
             qPrintable(describe(result.picture.pixelColor(735, 490))));
}

void TestPictureDecoder::tinyFileDeclaringAHugeProgressiveJpeg() {
    QByteArray jpeg = encoded(quadrants(QSize(64, 48)), "jpeg", true);
    const int frame = int(jpeg.indexOf("\xff\xc2"));
    QVERIFY(frame > 0);
    // Height and width of the frame header become 15000 and 20000.
    jpeg[frame + 5] = char(15000 >> 8);
    jpeg[frame + 6] = char(15000 & 0xff);
    jpeg[frame + 7] = char(20000 >> 8);
    jpeg[frame + 8] = char(20000 & 0xff);
    QVERIFY(jpeg.size() < 4096);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("claims.jpg"));
    QVERIFY(writeFile(path, jpeg));
    // Far too small for its blocks: damaged, before anything is allocated for them.
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QCOMPARE(result.ownSize, QSize(20000, 15000));
    QVERIFY(result.transparent);
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::headerSizesBeyondMemory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Found by fuzzing: a PNG header whose size overflows any byte count.
    QTest::newRow("PNG cut after its header")
        << "a.png" << QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUmn/dP9m/Wb/");
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"
                                               "7fffffff7fffffff08060001" // interlaced
                                               "00000000");
    QTest::newRow("interlaced PNG of 2^31 x 2^31") << "b.png" << png;
    const QByteArray bmp = QByteArray::fromHex("424d000000000000000036000000"
                                               "280000007fffffff7fffffff01001800"
                                               "000000000000000000000000000000000000000000000000");
    QTest::newRow("BMP of 2^31 x 2^31") << "c.bmp" << bmp;
}

void TestPictureDecoder::headerSizesBeyondMemory() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    const DecodedPicture result = PictureDecoder::decode(path, fullHd(), limit);
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::workingLimit() {
    QTemporaryDir dir;
    const QString progressive = dir.filePath(QStringLiteral("progressive.jpg"));
    const QString baseline = dir.filePath(QStringLiteral("baseline.jpg"));
    const QImage photo = quadrants(QSize(2000, 1500));
    QVERIFY(writeFile(progressive, encoded(photo, "jpeg", true)));
    QVERIFY(writeFile(baseline, encoded(photo, "jpeg")));

    // The coefficients of 2000 x 1500 at 4:2:0 take about 9 MB: over the
    // limit the slide stays empty.
    const qint64 small = qint64(8) << 20;
    const DecodedPicture refused = PictureDecoder::decode(progressive, window(), small);
    QVERIFY(refused.ownSize.isEmpty());
    QVERIFY(refused.picture.isNull());
    const DecodedPicture shown = PictureDecoder::decode(progressive, window(), limit);
    QCOMPARE(shown.picture.size(), QSize(467, 350));
    // A baseline picture decodes row by row at the reduced scale.
    const DecodedPicture scaled = PictureDecoder::decode(baseline, window(), small);
    QCOMPARE(scaled.picture.size(), QSize(467, 350));
    // A picture Qt's reader builds whole counts at its full size.
    const QString bmp = dir.filePath(QStringLiteral("photo.bmp"));
    QVERIFY(photo.save(bmp));
    QVERIFY(PictureDecoder::decode(bmp, window(), small).ownSize.isEmpty());
    QCOMPARE(PictureDecoder::decode(bmp, window(), limit).picture.size(), QSize(467, 350));
}

void TestPictureDecoder::truncatedFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("own");
    const QSize declared(1600, 1200);
    QTest::newRow("baseline JPEG") << "photo.jpg" << false << declared;
    QTest::newRow("progressive JPEG") << "photo.jpg" << true << declared;
    QTest::newRow("PNG") << "photo.png" << false << declared;
    // libtiff writes the directory after the strips: the cut takes the size with it.
    QTest::newRow("TIFF") << "photo.tif" << false << QSize();
    QTest::newRow("BMP") << "photo.bmp" << false << declared;
    QTest::newRow("GIF") << "photo.gif" << false << declared;
}

void TestPictureDecoder::truncatedFile() {
    QFETCH(QString, name);
    QFETCH(bool, progressive);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QImage photo = pattern(QSize(1600, 1200));
    QVERIFY(savePicture(path, photo, progressive));
    QFile file(path);
    QVERIFY(file.resize(file.size() / 2));

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.ownSize, own);
    QVERIFY(!result.cancelled);
    if (own.isValid())
        QVERIFY(result.transparent || result.picture.size() == QSize(467, 350));
    else
        QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::replacedWhileDecoding_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inPlace");
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.bmp", "photo.gif"}) {
        QTest::addRow("%s renamed over", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s overwritten in place", name) << QString::fromLatin1(name) << true;
    }
}

void TestPictureDecoder::replacedWhileDecoding() {
    QFETCH(QString, name);
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString other = dir.filePath(QStringLiteral("other.") + QFileInfo(name).suffix());
    QVERIFY(savePicture(path, quadrants(QSize(2400, 1800))));
    QVERIFY(savePicture(other, quadrants(QSize(300, 200))));

    // The first time the decoder asks whether to go on, the file changes.
    std::atomic<bool> replaced = false;
    std::atomic<bool> failed = false;
    const auto replace = [&] {
        if (replaced.exchange(true))
            return false;
        if (inPlace) {
            QFile file(path);
            failed = !file.open(QIODevice::ReadWrite) || file.write(QByteArray(64, 'x')) != 64 ||
                     !file.resize(200);
        } else {
            failed = ::rename(QFile::encodeName(other).constData(),
                              QFile::encodeName(path).constData()) != 0;
        }
        return false;
    };
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit, replace);
    QVERIFY(replaced);
    QVERIFY(!failed);
    QCOMPARE(result.ownSize, QSize(2400, 1800));
    QVERIFY(!result.cancelled);
    if (inPlace) {
        QVERIFY(result.transparent || result.picture.size() == QSize(467, 350));
    } else {
        // The open file is still the one that was asked for.
        QCOMPARE(result.picture.size(), QSize(467, 350));
        QVERIFY(near(result.picture.pixelColor(100, 80), QColor(220, 30, 30), 8));
    }
}

void TestPictureDecoder::cancelled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("checksBeforeCancel");
    for (int checks : {0, 3}) {
        for (const char* name : {"photo.jpg", "photo.png", "photo.tif", "photo.bmp", "photo.gif"})
            QTest::addRow("%s after %d checks", name, checks)
                << QString::fromLatin1(name) << false << checks;
        QTest::addRow("progressive JPEG after %d checks", checks)
            << QStringLiteral("photo.jpg") << true << checks;
    }
}

void TestPictureDecoder::cancelled() {
    QFETCH(QString, name);
    QFETCH(bool, progressive);
    QFETCH(int, checksBeforeCancel);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Busy content, so that every format reads its file in many parts.
    const QImage photo = pattern(QSize(3000, 2000));
    QVERIFY(savePicture(path, photo, progressive));
    std::atomic<int> checks = 0;
    const DecodedPicture result = PictureDecoder::decode(
        path, roomy(), limit, [&] { return checks.fetch_add(1) >= checksBeforeCancel; });
    QVERIFY(checks > checksBeforeCancel);
    QVERIFY(result.cancelled);
    QVERIFY(result.picture.isNull());
}

void TestPictureDecoder::colourProfileApplied_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("JPEG") << QStringLiteral("adobe.jpg");
    QTest::newRow("PNG") << QStringLiteral("adobe.png");
    QTest::newRow("TIFF") << QStringLiteral("adobe.tif");
}

void TestPictureDecoder::colourProfileApplied() {
    QFETCH(QString, name);
    const QColor stored(40, 160, 90);
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(stored);
    photo.setColorSpace(QColorSpace::AdobeRgb);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(photo.save(path, nullptr, 95));
    QVERIFY(QImage(path).colorSpace() == QColorSpace(QColorSpace::AdobeRgb));

    const QColor expected =
        photo.colorSpace().transformationToColorSpace(QColorSpace::SRgb).map(stored);
    QVERIFY2(!near(expected, stored, 8), "the profile must make a visible difference");
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    const QColor shown = result.picture.pixelColor(100, 100);
    QVERIFY2(near(shown, expected, 6),
             qPrintable(describe(shown) + QStringLiteral(" for ") + describe(expected)));
}

void TestPictureDecoder::collectionSweep_data() {
    if (collection.isEmpty() || !QDir(collection).exists())
        QSKIP("the third-party picture collection is not there");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("own");
    QTest::addColumn<QString>("outcome");
    QFile manifest(collection + QStringLiteral("/manifest.tsv"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QStringList cols = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (cols.size() < 5)
            continue;
        const QString file = cols[0];
        const bool sized = cols[2] != u"-" && cols[2].toInt() > 0 && cols[3].toInt() > 0;
        QSize own = sized ? QSize(cols[2].toInt(), cols[3].toInt()) : QSize();
        if (file == u"jpeg/orientation_rectangle.jpg")
            own.transpose();
        QString outcome;
        if (!sized || noUsableFrame.contains(file))
            outcome = QStringLiteral("empty");
        else if (cols[4] == u"yes" && !cannotDecode.contains(file))
            outcome = QStringLiteral("picture");
        else if (cols[4] == u"no")
            outcome = QStringLiteral("transparent");
        else
            outcome = QStringLiteral("sized");
        if (outcome == u"empty")
            own = QSize();
        QTest::newRow(qPrintable(file)) << file << own << outcome;
    }
}

void TestPictureDecoder::collectionSweep() {
    QFETCH(QString, file);
    QFETCH(QSize, own);
    QFETCH(QString, outcome);
    const DecodedPicture result = PictureDecoder::decode(collection + u'/' + file, roomy(), limit);
    if (outcome == u"empty") {
        QVERIFY(result.ownSize.isEmpty());
        QVERIFY(result.picture.isNull());
        return;
    }
    QCOMPARE(result.ownSize, own);
    if (outcome == u"picture") {
        QVERIFY(!result.transparent);
        QCOMPARE(result.picture.size(), roomy().pictureSize(own));
        QCOMPARE(result.picture.format(), QImage::Format_ARGB32_Premultiplied);
    } else if (outcome == u"transparent") {
        QVERIFY(result.transparent);
        QVERIFY(result.picture.isNull());
    } else {
        // Partly decodable: whatever decodes, or a transparent picture; a
        // sliver too thin to draw is not decoded.
        QVERIFY(result.transparent || result.picture.size() == own || result.decodedFor.isEmpty());
    }
}

QTEST_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
