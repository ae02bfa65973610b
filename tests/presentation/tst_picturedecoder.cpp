/*
 * Decodes real, renamed, damaged and generated picture files and checks the declared size, the
 * pixels and the transparent flag that come back. Each test goes through PictureDecoder::decode
 * with a path, a draw target and a memory limit in bytes. The roomy target lets a picture keep its
 * own size, while the window target makes the decoder scale it down. An empty own size means the
 * file gives no slide picture, whereas a transparent result keeps the declared size without
 * pixels. Expected values come from a manifest beside the test pictures or from sizes worked out
 * for the generated photos.
 */
#include "PictureDecoder.h"
#include "PictureHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestPictureDecoder : public QObject {
    Q_OBJECT
private slots:
    void formatTable_data();
    void formatTable();
    void byExtensionOnly_data();
    void byExtensionOnly();
    void specialFiles();
    void exifOrientation_data();
    void exifOrientation();
    void decodedAtDrawnSize();
    void memoryLimit();
};

namespace {

// The build has to define SLIDESHOW_TESTDATA_DIR as a string literal, since QStringLiteral takes
// nothing else.
const QString images = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
// 512 MiB, used wherever the limit itself is not under test.
constexpr qint64 limit = qint64(512) << 20;

// A view large enough to draw every test picture at its own size.
DrawTarget roomy() {
    return DrawTarget{SlideLayout(), QSizeF(8000, 8000), 1};
}
DrawTarget window() {
    return DrawTarget{SlideLayout(), QSizeF(771, 450), 1};
}

// Files that Qt's decoders do not read although other tools do: the slide
// keeps a transparent picture of the declared size.
const QStringList qtCannotDecode{
    QStringLiteral("bmp/V3_R5_G6_B5_Top_Down.bmp"), QStringLiteral("bmp/V3_X8_R8_G8_B8.bmp"),
    QStringLiteral("bmp/badheadersize.bmp"), QStringLiteral("tiff/tiff_16bit_RGB.tiff")};
// JPEG frames other than baseline, extended and progressive declare no size.
const QStringList noUsableFrame{QStringLiteral("jpeg/testimgari.jpg")};

// QFile::copy doesn't overwrite, so the name has to be new in the directory.
QString copyAs(const QTemporaryDir& dir, const QString& source, const QString& name) {
    const QString target = dir.filePath(name);
    QFile::copy(source, target);
    return target;
}

// Mean absolute difference per colour channel, from 0 for equal pictures to 255. Both pictures are
// read at the coordinates of the first, so the caller has to check that the sizes match. Two null
// pictures give 0/0, which is not a number and fails a "less than" check.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

void TestPictureDecoder::formatTable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("own");
    QTest::addColumn<QString>("outcome");
    QFile manifest(images + QStringLiteral("/manifest.tsv"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // The first line holds the column headings.
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QStringList cols = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (cols.size() < 5)
            continue;
        const QString file = cols[0];
        // A "-" stands for an unknown size. Text that is not a number becomes 0 in toInt and
        // counts as unsized too.
        const bool sized = cols[2] != u"-" && cols[2].toInt() > 0 && cols[3].toInt() > 0;
        QSize own = sized ? QSize(cols[2].toInt(), cols[3].toInt()) : QSize();
        // For this picture the expected size has the manifest's width and height swapped.
        if (file == u"jpeg/orientation_rectangle.jpg")
            own.transpose();
        QString outcome;
        // The order of the cases matters. No usable size wins over the decodable column, and a
        // "yes" file listed in qtCannotDecode falls through to "sized", where both a picture and a
        // transparent result pass.
        if (!sized || noUsableFrame.contains(file))
            outcome = QStringLiteral("empty");
        else if (cols[4] == u"yes" && !qtCannotDecode.contains(file))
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

void TestPictureDecoder::formatTable() {
    QFETCH(QString, file);
    QFETCH(QSize, own);
    QFETCH(QString, outcome);
    const DecodedPicture result = PictureDecoder::decode(images + u'/' + file, roomy(), limit);
    // Returns before the size comparison: an empty result may hold any empty size, not just the
    // default QSize.
    if (outcome == u"empty") {
        QVERIFY(result.ownSize.isEmpty());
        QVERIFY(result.picture.isNull());
        return;
    }
    QCOMPARE(result.ownSize, own);
    if (outcome == u"picture") {
        QVERIFY(!result.transparent);
        // Holds because the roomy view is larger than the test pictures, so nothing is scaled
        // down.
        QCOMPARE(result.picture.size(), own);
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

// An empty QSize marks the rows that must be refused. The contents of those files are valid, so
// only the name can be the cause.
void TestPictureDecoder::byExtensionOnly_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("own");
    const QString jpeg = images + QStringLiteral("/jpeg/cat.jpg");
    const QString png = images + QStringLiteral("/png/basn6a08.png");
    QTest::newRow("capital .JPG") << jpeg << QStringLiteral("CAT.JPG") << QSize(320, 240);
    QTest::newRow(".Jpeg") << jpeg << QStringLiteral("cat.Jpeg") << QSize(320, 240);
    QTest::newRow("JPEG named .png") << jpeg << QStringLiteral("cat.png") << QSize();
    QTest::newRow("PNG named .jpg") << png << QStringLiteral("png.jpg") << QSize();
    QTest::newRow("JPEG named .ico") << jpeg << QStringLiteral("cat.ico") << QSize();
    QTest::newRow("no extension") << jpeg << QStringLiteral("cat") << QSize();
    QTest::newRow("capital .PNG") << png << QStringLiteral("A.PNG") << QSize(32, 32);
}

void TestPictureDecoder::byExtensionOnly() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QSize, own);
    QTemporaryDir dir;
    const DecodedPicture result = PictureDecoder::decode(copyAs(dir, source, name), roomy(), limit);
    QCOMPARE(result.ownSize, own);
    // Own size and picture go together here: a refused file has neither, an accepted one has both.
    QCOMPARE(result.picture.isNull(), own.isEmpty());
}

void TestPictureDecoder::specialFiles() {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("notes.txt"), "not a picture\n");
    write(QStringLiteral("text.jpg"), "not a picture\n");
    write(QStringLiteral("empty.png"), QByteArray());
    QFile cat(images + QStringLiteral("/jpeg/cat.jpg"));
    QVERIFY(cat.open(QIODevice::ReadOnly));
    write(QStringLiteral("cut.jpg"), cat.read(8000));
    // Opening a pipe for reading normally blocks until a writer comes. There is none here, so a
    // decoder that simply opened it would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.jpg"))).constData(),
                     0600) == 0);

    // "missing.jpg" is never created, which covers a file that vanishes before it is decoded.
    for (const char* name : {"notes.txt", "text.jpg", "empty.png", "pipe.jpg", "missing.jpg"}) {
        const DecodedPicture result =
            PictureDecoder::decode(dir.filePath(QString::fromLatin1(name)), roomy(), limit);
        QVERIFY2(result.ownSize.isEmpty() && result.picture.isNull(), name);
    }
    // Cut after the frame header: the declared size stays.
    const DecodedPicture cut =
        PictureDecoder::decode(dir.filePath(QStringLiteral("cut.jpg")), roomy(), limit);
    // The 8000 bytes kept still declare 320 x 240. Whether the decoder fills in the lost part or
    // gives up is left open, so either result passes.
    QCOMPARE(cut.ownSize, QSize(320, 240));
    QVERIFY(cut.transparent || cut.picture.size() == QSize(320, 240));

    // Root reads files whatever their permissions, so the locked file would decode and the check
    // would fail for no reason.
    if (::geteuid() != 0) {
        const QString locked = copyAs(dir, cat.fileName(), QStringLiteral("locked.jpg"));
        // Empty permissions clear all mode bits. The temporary directory can still delete the
        // file, because that depends on the directory's own permissions.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        QVERIFY(PictureDecoder::decode(locked, roomy(), limit).ownSize.isEmpty());
    }
}

void TestPictureDecoder::exifOrientation_data() {
    QTest::addColumn<int>("orientation");
    // Orientation 1 is upright already, so the rows start at 2.
    for (int i = 2; i <= 8; ++i)
        QTest::newRow(qPrintable(QStringLiteral("orientation %1").arg(i))) << i;
}

void TestPictureDecoder::exifOrientation() {
    QFETCH(int, orientation);
    const DecodedPicture upright =
        PictureDecoder::decode(images + QStringLiteral("/jpeg/hopper.jpg"), roomy(), limit);
    const DecodedPicture turned = PictureDecoder::decode(
        images + QStringLiteral("/jpeg/hopper_orientation_%1.jpg").arg(orientation), roomy(),
        limit);
    // Has to come before meanDifference, which reads both pictures at the same coordinates. It
    // also catches a quarter turn that was not applied to a picture that isn't square.
    QCOMPARE(turned.picture.size(), upright.picture.size());
    const double difference = meanDifference(turned.picture, upright.picture);
    // JPEG is lossy, so the turned pictures match only closely. A wrong turn or mirroring would
    // move whole areas and raise the mean.
    QVERIFY2(difference < 8, qPrintable(QString::number(difference)));
}

void TestPictureDecoder::decodedAtDrawnSize() {
    QTemporaryDir dir;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 30, 30));
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(photo.save(jpeg, "JPEG", 80));
    QVERIFY(photo.save(png, "PNG"));

    for (const QString& path : {jpeg, png}) {
        const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
        QCOMPARE(result.ownSize, QSize(4000, 3000));
        // In the 771 x 450 view the photo is drawn 350 high. Its 4:3 shape then gives 350 * 4 / 3
        // = 466.67, rounded to 467 wide.
        QCOMPARE(result.picture.size(), QSize(467, 350));
        QCOMPARE(result.decodedFor, QSize(467, 350));
        // The middle of the 467 x 350 picture, well away from edges that scaling could blend.
        const QColor centre = result.picture.pixelColor(233, 175);
        QVERIFY(std::abs(centre.red() - 200) < 8 && std::abs(centre.green() - 30) < 8);
    }
    DrawTarget sharp = window();
    sharp.devicePixelRatio = 2;
    const DecodedPicture retina = PictureDecoder::decode(jpeg, sharp, limit);
    // The width is rounded once, in device pixels: 700 * 4 / 3 = 933.33 gives 933. Doubling the
    // rounded 467 would give 934.
    QCOMPARE(retina.picture.size(), QSize(933, 700));
    // 933 / 2 = 466.5 and 700 / 2 = 350, which holds only if the picture carries the pixel ratio
    // of its target.
    QCOMPARE(retina.picture.deviceIndependentSize(), QSizeF(466.5, 350));
}

void TestPictureDecoder::memoryLimit() {
    QTemporaryDir dir;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString jpeg = dir.filePath(QStringLiteral("big.jpg"));
    const QString png = dir.filePath(QStringLiteral("big.png"));
    QVERIFY(photo.save(jpeg, "JPEG", 80));
    QVERIFY(photo.save(png, "PNG"));

    // A PNG is decoded at its full size first: beyond the limit it is an empty slide.
    const qint64 small = qint64(8) << 20;
    // At four bytes per pixel the full picture needs 4000 * 3000 * 4 = 48,000,000 bytes, against
    // 8,388,608 allowed.
    const DecodedPicture refused = PictureDecoder::decode(png, roomy(), small);
    QVERIFY(refused.ownSize.isEmpty());
    QVERIFY(refused.picture.isNull());
    // A JPEG decodes scaled: it comes down to fit the limit.
    const DecodedPicture scaled = PictureDecoder::decode(jpeg, roomy(), small);
    // The own size stays that of the file although the decoded picture is smaller, so the two
    // can't be used for one another.
    QCOMPARE(scaled.ownSize, QSize(4000, 3000));
    QVERIFY(!scaled.picture.isNull());
    // Half size would still need 2000 * 1500 * 4 = 12,000,000 bytes and is too large, while a
    // quarter, 1000 * 750 * 4 = 3,000,000, fits.
    QVERIFY(scaled.picture.sizeInBytes() <= small);
    // A file larger than the limit is not read at all.
    QVERIFY(PictureDecoder::decode(jpeg, roomy(), QFileInfo(jpeg).size() - 1).ownSize.isEmpty());
}

QTEST_MAIN(TestPictureDecoder)
#include "tst_picturedecoder.moc"
