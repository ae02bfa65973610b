// SPDX-License-Identifier: MIT
// Every row of the table of formats, through every backend the row names: a
// small file of the repository per backend, each the same 32 x 32 picture,
// decoded in full by that backend and no other.

#include "PictureBackend.h"
#include "PictureBackends.h"
#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "PictureFormats.h"

#include <QFileInfo>
#include <QHash>
#include <QTest>

class TestPictureFormats : public QObject {
    Q_OBJECT
private slots:
    void eachBackendOfEachRow_data();
    void eachBackendOfEachRow();
};

namespace {

struct Fixture {
    // Under tests/data.
    QString file;
    // The mean difference from the PNG allowed for a lossy file; negative
    // where the colours are not the PNG's (a camera's development).
    double tolerance;
};

// The file for each format and backend, by "format/backend".
const QHash<QString, Fixture> fixtures{
    {"JPEG/libjpeg-turbo", {"formats/picture.jpg", 2}},
    {"PNG/libpng", {"formats/picture.png", 0}},
    {"PNG/libvips PNG", {"formats/picture-interlaced.png", 0}},
    {"BMP/BmpDecoder", {"formats/picture.bmp", 0}},
    {"TIFF/libtiff", {"formats/picture.tif", 0}},
    {"TIFF/libvips TIFF", {"formats/picture-16bit.tif", 0}},
    {"GIF/giflib", {"formats/picture.gif", 1}},
    {"JPEG XL/libjxl", {"formats/picture.jxl", 3}},
    {"JPEG 2000/openjp2", {"formats/picture.jp2", 0}},
    {"camera RAW/LibRaw", {"camera/basn2c08.dng", -1}},
    {"WebP/libwebp", {"formats/picture.webp", 6}},
    {"HEIF/libheif", {"formats/picture.heic", 5}},
    {"AVIF/libavif", {"formats/picture.avif", 2}},
    {"AVIF/libheif", {"formats/picture-ipma-repeated.avif", 2}},
};

QString dataFile(const QString& file) {
    return QStringLiteral(SLIDESHOW_TEST_DATA "/") + file;
}

} // namespace

void TestPictureFormats::eachBackendOfEachRow_data() {
    QTest::addColumn<QString>("formatName");
    QTest::addColumn<QString>("backendKey");
    for (const PictureFormat& format : PictureFormats::all())
        for (const QString& key : format.backends)
            QTest::newRow(qPrintable(format.name + '/' + key)) << format.name << key;
}

void TestPictureFormats::eachBackendOfEachRow() {
    QFETCH(QString, formatName);
    QFETCH(QString, backendKey);
    const PictureBackends::Entry* entry = PictureBackends::named(backendKey);
    QVERIFY2(entry, "the table names a backend the helper does not have");
    const auto fixture = fixtures.constFind(formatName + '/' + backendKey);
    QVERIFY2(fixture != fixtures.cend(), "no file of the repository for this row and backend");
    const QString path = dataFile(fixture->file);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const PictureFormat* format = PictureFormats::forName(path);
    QVERIFY(format);
    QCOMPARE(format->name, formatName);

    const DrawTarget ownSize{{}, QSizeF(32, 32), 1};
    const DecodedPicture slide =
        PictureDecoder::decode(path, ownSize, PictureLimits::defaultWorkingLimit());
    QCOMPARE(slide.backend, QString::fromLatin1(entry->backend->name()));
    QCOMPARE(slide.format, formatName);
    QCOMPARE(slide.ownSize, QSize(32, 32));
    QCOMPARE(slide.outcome, DecodeOutcome::Decoded);
    QCOMPARE(slide.picture.size(), QSize(32, 32));
    if (fixture->tolerance < 0)
        return;
    const QImage expected(dataFile(QStringLiteral("png/basn2c08.png")));
    const std::optional<double> difference = meanDifference(slide.picture, expected);
    QVERIFY(difference);
    QVERIFY2(*difference <= fixture->tolerance, qPrintable(QString::number(*difference)));
}

QTEST_GUILESS_MAIN(TestPictureFormats)
#include "tst_pictureformats.moc"
