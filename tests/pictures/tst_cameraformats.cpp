// SPDX-License-Identifier: MIT
// JPEG XL, JPEG 2000 and camera RAW files, made by the test with Debian's
// encoders (cjxl, opj_compress) or, for RAW, as a DNG written here.

#include "DngFile.h"
#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

class TestCameraFormats : public QObject {
    Q_OBJECT
private slots:
    void atDrawnSize_data();
    void atDrawnSize();
    void rawOrientation_data();
    void rawOrientation();
    void colourProfileApplied_data();
    void colourProfileApplied();
    void badInput_data();
    void badInput();
    void cancelled_data();
    void cancelled();
};

namespace {

constexpr qint64 limit = qint64(512) << 20;

DrawTarget window() {
    return DrawTarget{{}, QSizeF(671, 350), 1};
}

QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    return writer.write(image) ? bytes : QByteArray();
}

// Runs a Debian encoder; false with its output when it fails.
bool encode(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// The picture saved in `path` by the encoder its name asks for:
// "lossless.jxl", "tiled.jp2", "photo.j2k"... A .jpf is a JP2 file; a DNG
// has a preview of 160 x 120, so that its sensor's data shows.
bool savePicture(const QString& path, const QImage& image) {
    if (path.endsWith(u".dng"))
        return writeBytes(path, DngFile::make(image, 1, jpeg(image.scaled(160, 120))));
    const QString source = path + QStringLiteral(".png");
    if (!image.save(source))
        return false;
    const QString name = QFileInfo(path).fileName();
    if (path.endsWith(u".jxl"))
        return encode(QStringLiteral("cjxl"),
                      {source, path, QStringLiteral("--quiet"), QStringLiteral("-d"),
                       name.startsWith(u"lossless") ? "0" : "1"});
    QStringList arguments{QStringLiteral("-i"), source, QStringLiteral("-o")};
    const bool jpf = path.endsWith(u".jpf");
    arguments << (jpf ? path + QStringLiteral(".jp2") : path);
    if (name.startsWith(u"tiled"))
        arguments << QStringLiteral("-t") << QStringLiteral("256,256");
    if (!encode(QStringLiteral("opj_compress"), arguments))
        return false;
    return !jpf || QFile::rename(path + QStringLiteral(".jp2"), path);
}

// The bits of a JPEG XL codestream header for `width` x `height`, least
// significant bit first, followed by a few bytes that decode to nothing.
QByteArray jxlHeader(quint32 width, quint32 height) {
    QByteArray bytes("\xff\x0a", 2);
    quint64 bits = 0;
    int count = 0;
    const auto put = [&](quint64 value, int n) {
        bits |= value << count;
        count += n;
    };
    put(0, 1);                      // not a small size
    put(2, 2), put(height - 1, 18); // 18-bit height
    put(0, 3);                      // no ratio: the width follows
    put(2, 2), put(width - 1, 18);  // 18-bit width
    put(1, 1);                      // default metadata
    for (int i = 0; i < 8; ++i)
        bytes += char((bits >> (8 * i)) & 0xff);
    return bytes + QByteArray(8, '\x55');
}

// A bare JPEG 2000 codestream of one grey component declaring
// `width` x `height` in one tile.
QByteArray j2kHeader(quint32 width, quint32 height) {
    const auto u16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    const auto u32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    QByteArray bytes = QByteArray::fromHex("ff4fff51") + u16(41) + u16(0) + u32(width) +
                       u32(height) + u32(0) + u32(0) + u32(width) + u32(height) + u32(0) + u32(0) +
                       u16(1) + QByteArray::fromHex("070101");
    bytes += QByteArray::fromHex("ff52000c00000001000504040001");
    bytes += QByteArray::fromHex("ff5c001340") + QByteArray(16, '\x48');
    // A tile part that runs to the end, with a few bytes of nothing.
    bytes += QByteArray::fromHex("ff90000a0000000000000001ff93") + QByteArray(8, '\x55');
    return bytes + QByteArray::fromHex("ffd9");
}

// The quadrants under a white band, as the sensor of a camera records them:
// LibRaw scales the levels so that the brightest hundredth is white.
QImage sensorPicture(QSize size) {
    QImage image = quadrants(size);
    QPainter(&image).fillRect(0, 0, size.width(), size.height() / 16, Qt::white);
    return image;
}

// Black bars five pixels wide over the quadrants, detail that
// a development at half size loses.
QImage barsPicture(QSize size) {
    QImage image = sensorPicture(size);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 10)
        painter.fillRect(x, size.height() / 4, 5, size.height() / 2, Qt::black);
    return image;
}

// The levels LibRaw develops the sensor's linear light to, as dcraw_emu
// does: BT.709's tone curve, not sRGB's.
QImage developedLevels(const QImage& image) {
    std::array<uchar, 256> levels{};
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        const double shown = linear < 0.018 ? 4.5 * linear : 1.099 * std::pow(linear, 0.45) - 0.099;
        levels[size_t(c)] = uchar(std::lround(std::clamp(shown, 0.0, 1.0) * 255));
    }
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = qRgb(levels[size_t(qRed(line[x]))], levels[size_t(qGreen(line[x]))],
                           levels[size_t(qBlue(line[x]))]);
    }
    return result;
}

bool haveEncoders() {
    return !QStandardPaths::findExecutable(QStringLiteral("cjxl")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("opj_compress")).isEmpty();
}

} // namespace

void TestCameraFormats::atDrawnSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<QString>("backend");
    const QSize photo(1600, 1200);
    QTest::newRow("JPEG XL, lossy") << "photo.jxl" << photo << QSize() << "libjxl";
    QTest::newRow("JPEG XL, lossless") << "lossless.jxl" << photo << QSize() << "libjxl";
    // One channel of grey.
    QTest::newRow("JPEG XL, grey") << "grey.jxl" << photo << QSize() << "libjxl";
    QTest::newRow("JPEG 2000, grey") << "grey.j2k" << photo << QSize() << "openjp2";
    QTest::newRow("JPEG 2000, JP2") << "photo.jp2" << photo << QSize() << "openjp2";
    QTest::newRow("JPEG 2000, codestream") << "photo.j2k" << photo << QSize() << "openjp2";
    QTest::newRow("JPEG 2000, .jpf") << "photo.jpf" << photo << QSize() << "openjp2";
    QTest::newRow("JPEG 2000, tiled") << "tiled.jp2" << photo << QSize() << "openjp2";
    // Odd sizes, so that the levels of the wavelet do not halve evenly.
    QTest::newRow("JPEG 2000, odd size") << "odd.j2k" << QSize(1601, 1199) << QSize() << "openjp2";
    // The preview covers the drawn size: it is what shows.
    QTest::newRow("DNG, preview") << "photo.dng" << QSize(800, 600) << QSize(800, 600) << "LibRaw";
    // The preview is smaller: the sensor's data is developed.
    QTest::newRow("DNG, small preview")
        << "photo.dng" << QSize(800, 600) << QSize(160, 120) << "LibRaw";
    QTest::newRow("DNG, colour filter, small preview")
        << "bayer.dng" << QSize(800, 600) << QSize(160, 120) << "LibRaw";
    // Half the sensor's size covers the drawn size, or does not.
    QTest::newRow("DNG, colour filter, developed at half size")
        << "bayer.dng" << QSize(1600, 1200) << QSize(160, 120) << "LibRaw";
    QTest::newRow("DNG, colour filter, fine detail")
        << "bars.dng" << QSize(600, 300) << QSize(160, 120) << "LibRaw";
}

void TestCameraFormats::atDrawnSize() {
    QFETCH(QString, name);
    QFETCH(QSize, stored);
    QFETCH(QSize, preview);
    QFETCH(QString, backend);
    if (!name.endsWith(u".dng") && !haveEncoders())
        QSKIP("cjxl or opj_compress is missing (scripts/setup-debian.sh installs them)");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QImage upright = name.startsWith(u"bars") ? barsPicture(stored)
                           : name.endsWith(u".dng") ? sensorPicture(stored)
                           : name.startsWith(u"grey")
                               ? quadrants(stored).convertToFormat(QImage::Format_Grayscale8)
                               : quadrants(stored);
    if (name.endsWith(u".dng")) {
        // The preview is a little greyer than the sensor's data, so that the
        // test sees which of them shows.
        QImage previewImage = sensorPicture(preview);
        QPainter(&previewImage).fillRect(previewImage.rect(), QColor(128, 128, 128, 40));
        const auto sensor = name.startsWith(u"bayer") || name.startsWith(u"bars")
                                ? DngFile::Sensor::Bayer
                                : DngFile::Sensor::LinearRgb;
        QVERIFY(writeBytes(path, DngFile::make(upright, 1, jpeg(previewImage), sensor)));
    } else {
        QVERIFY(savePicture(path, upright));
    }

    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QCOMPARE(result.backend, backend);
    QCOMPARE(result.ownSize, stored);
    QVERIFY(!result.transparent() && !result.cancelled());
    const QSize drawn = window().pictureSize(stored);
    QCOMPARE(result.picture.size(), drawn);
    const bool developed = name.endsWith(u".dng") && preview.width() < drawn.width();
    QImage expected = (developed ? developedLevels(upright) : upright)
                          .scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (name.endsWith(u".dng") && !developed)
        QPainter(&expected).fillRect(expected.rect(), QColor(128, 128, 128, 40));
    const auto difference = meanDifference(result.picture, expected);
    QVERIFY(difference);
    QVERIFY2(*difference < 6, qPrintable(QString::number(*difference)));
}

void TestCameraFormats::rawOrientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("preview");
    for (const int orientation : {1, 3, 6, 8}) {
        QTest::addRow("orientation %d, preview", orientation) << orientation << QSize(400, 300);
        QTest::addRow("orientation %d, developed", orientation) << orientation << QSize(40, 30);
    }
}

void TestCameraFormats::rawOrientation() {
    QFETCH(int, orientation);
    QFETCH(QSize, preview);
    // The preview is stored as the sensor's data is; the file's orientation
    // turns both.
    const QSize stored(400, 300);
    const QImage sensor = sensorPicture(stored);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.dng"));
    QVERIFY(writeBytes(path, DngFile::make(sensor, orientation,
                                           jpeg(sensor.scaled(preview, Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation)))));
    QTransform turn;
    turn.rotate(orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0);
    const QImage upright = sensor.transformed(turn);

    const DecodedPicture result =
        PictureDecoder::decode(path, DrawTarget{{}, QSizeF(1000, 1000), 1}, limit);
    QCOMPARE(result.ownSize, upright.size());
    QCOMPARE(result.picture.size(), upright.size());
    const auto difference = meanDifference(
        result.picture, preview.width() < stored.width() ? developedLevels(upright) : upright);
    QVERIFY(difference);
    QVERIFY2(*difference < 8, qPrintable(QString::number(*difference)));
}

void TestCameraFormats::colourProfileApplied_data() {
    QTest::addColumn<QString>("name");
    // Kept in its own profile: converted after decoding.
    QTest::newRow("JPEG XL, lossless") << "lossless.jxl";
    // Converted by libjxl from its own colour space.
    QTest::newRow("JPEG XL, lossy") << "photo.jxl";
    QTest::newRow("JPEG 2000") << "photo.jp2";
    QTest::newRow("DNG preview") << "photo.dng";
}

void TestCameraFormats::colourProfileApplied() {
    QFETCH(QString, name);
    if (!name.endsWith(u".dng") && !haveEncoders())
        QSKIP("cjxl or opj_compress is missing (scripts/setup-debian.sh installs them)");
    const QColor stored(40, 160, 90);
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(stored);
    photo.setColorSpace(QColorSpace::AdobeRgb);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name.endsWith(u".dng")) {
        QVERIFY(writeBytes(path, DngFile::make(photo, 1, jpeg(photo))));
    } else if (name.endsWith(u".jp2")) {
        // opj_compress writes no profile: the colour box becomes one.
        QVERIFY(savePicture(path, photo));
        QByteArray bytes = readBytes(path);
        const QByteArray icc = photo.colorSpace().iccProfile();
        const qsizetype colr = bytes.indexOf("colr");
        const qsizetype jp2h = bytes.indexOf("jp2h");
        QVERIFY(colr > 0 && jp2h > 0);
        const quint32 oldBox = qFromBigEndian<quint32>(bytes.constData() + colr - 4);
        QByteArray box(4, 0);
        qToBigEndian(quint32(11 + icc.size()), box.data());
        box += QByteArray("colr\x02\x00\x00", 7) + icc;
        bytes.replace(colr - 4, oldBox, box);
        const quint32 header = qFromBigEndian<quint32>(bytes.constData() + jp2h - 4);
        qToBigEndian(quint32(header - oldBox + box.size()), bytes.data() + jp2h - 4);
        QVERIFY(writeBytes(path, bytes));
    } else {
        QVERIFY(savePicture(path, photo));
    }

    const QColor expected =
        photo.colorSpace().transformationToColorSpace(QColorSpace::SRgb).map(stored);
    QVERIFY2(!near(expected, stored, 8), "the profile must make a visible difference");
    const DecodedPicture result = PictureDecoder::decode(path, window(), limit);
    QVERIFY(!result.picture.isNull());
    const QColor shown = result.picture.pixelColor(100, 100);
    QVERIFY2(near(shown, expected, 6),
             qPrintable(describe(shown) + QStringLiteral(" for ") + describe(expected)));
}

void TestCameraFormats::badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("damage");
    for (const char* name : {"photo.jxl", "photo.jp2", "photo.j2k", "photo.dng"})
        for (const char* damage : {"truncated", "huge", "a PNG"})
            QTest::addRow("%s, %s", name, damage)
                << QString::fromLatin1(name) << QString::fromLatin1(damage);
    // GoPro's compression, which Debian's LibRaw is built without.
    for (const char* name : {"photo.dng", "photo.gpr"})
        QTest::addRow("%s, VC-5", name) << QString::fromLatin1(name) << QStringLiteral("VC-5");
}

void TestCameraFormats::badInput() {
    QFETCH(QString, name);
    QFETCH(QString, damage);
    if (!name.endsWith(u".dng") && !haveEncoders())
        QSKIP("cjxl or opj_compress is missing (scripts/setup-debian.sh installs them)");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QImage photo = quadrants(QSize(1600, 1200));
    QSize declared;
    if (damage == u"a PNG") {
        QVERIFY(photo.save(path, "png"));
    } else if (damage == u"VC-5") {
        // The sensor's data keeps its bytes under compression 9.
        QByteArray bytes = DngFile::make(photo, 1, {});
        const qsizetype at = bytes.indexOf(QByteArray::fromHex("030103000100000001000000"));
        QVERIFY(at > 0);
        qToLittleEndian(quint16(9), bytes.data() + at + 8);
        QVERIFY(writeBytes(path, bytes));
    } else if (damage == u"huge") {
        declared = QSize(100000, 100000);
        QByteArray bytes;
        if (name.endsWith(u".jxl"))
            bytes = jxlHeader(100000, 100000);
        else if (name.endsWith(u".dng"))
            bytes = DngFile::make(quadrants(QSize(8, 8)), 1, {}).left(600);
        else
            bytes = j2kHeader(100000, 100000);
        if (name.endsWith(u".dng")) {
            // The sensor's IFD, which tag 330 of IFD0 points to, declares
            // 100000 x 100000 in its second and third entries; the file
            // stops short of its data.
            const auto* ifd0 = reinterpret_cast<const uchar*>(bytes.constData()) + 8;
            quint32 sensor = 0;
            for (int i = 0; i < qFromLittleEndian<quint16>(ifd0); ++i)
                if (qFromLittleEndian<quint16>(ifd0 + 2 + 12 * i) == 330)
                    sensor = qFromLittleEndian<quint32>(ifd0 + 2 + 12 * i + 8);
            QVERIFY(sensor > 0 && sensor + 40 < quint32(bytes.size()));
            qToLittleEndian(quint32(100000), bytes.data() + sensor + 2 + 12 + 8);
            qToLittleEndian(quint32(100000), bytes.data() + sensor + 2 + 24 + 8);
        }
        QVERIFY(writeBytes(path, bytes));
    } else {
        QVERIFY(savePicture(path, photo));
        declared = photo.size();
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    }

    const DecodedPicture result = PictureDecoder::decode(path, window(), qint64(64) << 20);
    QVERIFY(!result.cancelled());
    if (damage == u"a PNG" || damage == u"VC-5") {
        QVERIFY(result.ownSize.isEmpty());
        QVERIFY(result.picture.isNull());
        return;
    }
    // The declared size with what decodes, a transparent picture, or (for a
    // size beyond the working limit) an empty slide.
    if (!result.ownSize.isEmpty())
        QCOMPARE(result.ownSize, declared);
    QVERIFY(result.picture.isNull() || result.picture.size() == window().pictureSize(declared));
    QVERIFY(result.picture.sizeInBytes() <= (qint64(64) << 20));
}

void TestCameraFormats::cancelled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("checksBeforeCancel");
    for (const int checks : {0, 2})
        for (const char* name : {"photo.jxl", "photo.jp2", "tiled.jp2", "photo.dng"})
            QTest::addRow("%s after %d checks", name, checks)
                << QString::fromLatin1(name) << checks;
}

void TestCameraFormats::cancelled() {
    QFETCH(QString, name);
    QFETCH(int, checksBeforeCancel);
    if (!name.endsWith(u".dng") && !haveEncoders())
        QSKIP("cjxl or opj_compress is missing (scripts/setup-debian.sh installs them)");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QImage photo = quadrants(QSize(2000, 1500));
    QVERIFY(savePicture(path, photo));
    std::atomic<int> checks = 0;
    const DecodedPicture result = PictureDecoder::decode(
        path, window(), limit, [&] { return checks.fetch_add(1) >= checksBeforeCancel; });
    QVERIFY(checks > checksBeforeCancel);
    QVERIFY(result.cancelled());
    QVERIFY(result.picture.isNull());
}

QTEST_MAIN(TestCameraFormats)
#include "tst_cameraformats.moc"
