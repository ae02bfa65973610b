// SPDX-License-Identifier: MIT
// JPEG 2000 layouts and colour spaces, each in a small file the test makes
// with opj_compress: from raw samples where the layout needs components of
// their own sampling, and with a colour box of the test's own for colour
// spaces opj_compress does not write.

#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <vector>

class TestJpeg2000 : public QObject {
    Q_OBJECT
private slots:
    void drawnAsCoded_data();
    void drawnAsCoded();
};

namespace {

// A file made for a row and the picture it must show.
struct Fixture {
    QString path;
    QImage expected;
    // Where the picture is drawn; its own size unless a row needs another.
    QSize drawn;
};
using MakeFixture = Fixture (*)(const QDir& dir);

} // namespace

Q_DECLARE_METATYPE(MakeFixture)

namespace {

constexpr qint64 limit = qint64(512) << 20;

// Runs opj_compress; false with its output when it fails.
bool compress(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("opj_compress"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("opj_compress: %s", process.readAll().constData());
        return false;
    }
    return true;
}

// `planes` of 8-bit samples, one after the other, compressed losslessly
// into `name` as components sampled as `format` says (opj_compress -F) on
// a grid of `grid`; empty when that fails.
QString fromRaw(const QDir& dir, const QString& name, const std::vector<QByteArray>& planes,
                QSize grid, const QString& format, const QStringList& more = {}) {
    QByteArray samples;
    for (const QByteArray& plane : planes)
        samples += plane;
    const QString raw = dir.filePath(name + QStringLiteral(".raw"));
    const QString path = dir.filePath(name);
    const QString layout = QStringLiteral("%1,%2,%3,8,%4")
                               .arg(grid.width())
                               .arg(grid.height())
                               .arg(planes.size())
                               .arg(format);
    if (!writeBytes(raw, samples) ||
        !compress(QStringList{QStringLiteral("-i"), raw, QStringLiteral("-o"), path,
                              QStringLiteral("-F"), layout, QStringLiteral("-n"),
                              QStringLiteral("3")} +
                  more))
        return {};
    return path;
}

// One channel of `image` sampled every `dx` x `dy` pixels.
QByteArray channel(const QImage& image, int (*of)(QRgb), int dx = 1, int dy = 1) {
    QByteArray plane;
    for (int y = 0; y < image.height(); y += dy)
        for (int x = 0; x < image.width(); x += dx)
            plane += char(of(image.pixel(x, y)));
    return plane;
}

// The file at `path` as a JP2 of opj_compress, its colour box holding
// `colour` instead.
bool recolour(const QString& path, const QByteArray& colour) {
    QByteArray bytes = readBytes(path);
    const qsizetype colr = bytes.indexOf("colr");
    const qsizetype jp2h = bytes.indexOf("jp2h");
    if (colr < 4 || jp2h < 4)
        return false;
    const quint32 oldBox = qFromBigEndian<quint32>(bytes.constData() + colr - 4);
    QByteArray box(4, 0);
    qToBigEndian(quint32(8 + colour.size()), box.data());
    box += "colr" + colour;
    bytes.replace(colr - 4, oldBox, box);
    const quint32 header = qFromBigEndian<quint32>(bytes.constData() + jp2h - 4);
    qToBigEndian(quint32(header - oldBox + box.size()), bytes.data() + jp2h - 4);
    return writeBytes(path, bytes);
}

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// An ICC profile of grey with a plain gamma.
QByteArray greyProfile(double gamma) {
    QByteArray header(128, 0);
    qToBigEndian(quint32(0x02100000), header.data() + 8);
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "GRAY");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    // The D50 illuminant.
    qToBigEndian(quint32(0xf6d6), header.data() + 68);
    qToBigEndian(quint32(0x10000), header.data() + 72);
    qToBigEndian(quint32(0xd32d), header.data() + 76);
    QByteArray curve = QByteArray("curv", 4) + bigEndian(0) + bigEndian(1);
    curve += char(int(gamma * 256) >> 8), curve += char(int(gamma * 256) & 0xff);
    curve += QByteArray(2, 0);
    QByteArray profile =
        header + bigEndian(1) + "kTRC" + bigEndian(128 + 4 + 12) + bigEndian(14) + curve;
    qToBigEndian(quint32(profile.size()), profile.data());
    return profile;
}

uchar srgbLevel(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uchar(std::lround(255 * encoded));
}

// A CIELab colour (D50) on an sRGB screen.
QRgb fromLab(double lightness, double a, double b) {
    const auto inverse = [](double t) {
        return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) / (24389.0 / 27);
    };
    const double fy = (lightness + 16) / 116;
    const double x = 0.9642 * inverse(fy + a / 500);
    const double y = inverse(fy);
    const double z = 0.8249 * inverse(fy - b / 200);
    return qRgb(srgbLevel(3.1338561 * x - 1.6168667 * y - 0.4906146 * z),
                srgbLevel(-0.9787684 * x + 1.9161415 * y + 0.0334540 * z),
                srgbLevel(0.0719453 * x - 0.2289914 * y + 1.4052427 * z));
}

QImage filled(QSize size, const QRgb (&corners)[4]) {
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2, h = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, corners[(y < h ? 0 : 2) + (x < w ? 0 : 1)]);
    return image;
}

QImage onWhite(const QImage& picture) {
    QImage shown(picture.size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(0, 0, picture);
    return shown;
}

// Bare codestreams and HTJ2K files go by more names than .j2k and .jp2.
Fixture renamed(const QDir& dir, const QString& made, const QString& name) {
    const QImage picture = quadrants(QSize(64, 48));
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    const QString path = dir.filePath(made);
    if (!picture.save(png) ||
        !compress({QStringLiteral("-i"), png, QStringLiteral("-o"), path, QStringLiteral("-n"),
                   QStringLiteral("3")}) ||
        !QFile::rename(path, dir.filePath(name)))
        return {};
    return {dir.filePath(name), picture, picture.size()};
}

Fixture codestreamJ2c(const QDir& dir) {
    return renamed(dir, QStringLiteral("picture.j2k"), QStringLiteral("picture.j2c"));
}

Fixture jp2Jph(const QDir& dir) {
    return renamed(dir, QStringLiteral("picture.jp2"), QStringLiteral("picture.jph"));
}

// Grey sampled every second column of a grid that starts at an odd column:
// the grid's first column lies before the first sample.
Fixture offsetHalfWidthGrey(const QDir& dir) {
    QImage samples(32, 48, QImage::Format_RGB32);
    for (int y = 0; y < samples.height(); ++y)
        for (int x = 0; x < samples.width(); ++x)
            samples.setPixel(x, y, (x + y) % 2 ? qRgb(250, 250, 250) : qRgb(x * 7, x * 7, x * 7));
    const QString path =
        fromRaw(dir, QStringLiteral("grey.j2k"), {channel(samples, qRed)}, QSize(64, 48),
                QStringLiteral("u@2x1"), {QStringLiteral("-d"), QStringLiteral("5,0")});
    // Grid columns 1 + 2k and 2 + 2k show sample k; column 0, sample 0.
    QImage expected(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            expected.setPixel(x, y, samples.pixel(std::max(x - 1, 0) / 2, y));
    return {path, expected, expected.size()};
}

// RGB whose three components are all sampled every fourth pixel both ways.
Fixture rgbSampledAlike(const QDir& dir) {
    const QImage picture = quadrants(QSize(64, 64));
    const QString path = fromRaw(dir, QStringLiteral("alike.j2k"),
                                 {channel(picture, qRed, 4, 4), channel(picture, qGreen, 4, 4),
                                  channel(picture, qBlue, 4, 4)},
                                 picture.size(), QStringLiteral("u@4x4:4x4:4x4"));
    return {path, picture, picture.size()};
}

// RGB and opacity each sampled differently: not YCC.
Fixture rgbaSampledDifferently(const QDir& dir) {
    const QImage picture = quadrants(QSize(64, 64));
    const QString path = fromRaw(dir, QStringLiteral("different.j2k"),
                                 {channel(picture, qRed), channel(picture, qGreen, 1, 2),
                                  channel(picture, qBlue, 2, 1), QByteArray(32 * 32, '\xff')},
                                 picture.size(), QStringLiteral("u@1x1:1x2:2x1:2x2"));
    return {path, picture, picture.size()};
}

// RGB, opacity and a fifth component of no meaning.
Fixture fiveComponents(const QDir& dir) {
    const QImage picture = quadrants(QSize(64, 48));
    const QString path =
        fromRaw(dir, QStringLiteral("five.j2k"),
                {channel(picture, qRed), channel(picture, qGreen), channel(picture, qBlue),
                 QByteArray(64 * 48, '\xff'), QByteArray(64 * 48, '\x20')},
                picture.size(), QStringLiteral("u"));
    return {path, picture, picture.size()};
}

// RGB whose colours are stored multiplied by the opacity, as the channel
// definitions say.
Fixture premultipliedRgba(const QDir& dir) {
    const QImage colours = quadrants(QSize(64, 48));
    QImage stored(colours.size(), QImage::Format_ARGB32);
    QImage expected(colours.size(), QImage::Format_ARGB32);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x) {
            const QRgb c = colours.pixel(x, y);
            const int a = 64 + (x * 3 + y) % 192;
            stored.setPixel(x, y,
                            qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, a));
            expected.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    const QString png = dir.filePath(QStringLiteral("stored.png"));
    const QString path = dir.filePath(QStringLiteral("premultiplied.jp2"));
    if (!stored.save(png) || !compress({QStringLiteral("-i"), png, QStringLiteral("-o"), path,
                                        QStringLiteral("-n"), QStringLiteral("3")}))
        return {};
    // Each channel's definition is its number, kind and association; the
    // opacity's kind 1 becomes 2.
    QByteArray bytes = readBytes(path);
    const qsizetype cdef = bytes.indexOf("cdef");
    if (cdef < 0)
        return {};
    const int count = qFromBigEndian<quint16>(bytes.constData() + cdef + 4);
    for (int i = 0; i < count; ++i) {
        char* kind = bytes.data() + cdef + 6 + 6 * i + 2;
        if (qFromBigEndian<quint16>(kind) == 1)
            qToBigEndian(quint16(2), kind);
    }
    if (!writeBytes(path, bytes))
        return {};
    return {path, expected, expected.size()};
}

// Quadrants of four CIELab colours, coded with the ranges and offsets of
// L, a and b, written into the colour box unless `inBox` is false, when
// the defaults (100, 170 and 200 wide, a about half, b about three eighths)
// must hold.
Fixture lab(const QDir& dir, bool inBox) {
    const double range[3] = {100, inBox ? 255.0 : 170.0, inBox ? 255.0 : 200.0};
    const double offset[3] = {0, 128, inBox ? 128.0 : 96.0};
    const double colours[4][3] = {{60, 40, -30}, {45, -35, 20}, {80, 5, 60}, {30, 20, 25}};
    QRgb coded[4];
    QRgb shown[4];
    for (int corner = 0; corner < 4; ++corner) {
        int code[3];
        double value[3];
        for (int i = 0; i < 3; ++i) {
            code[i] = int(std::lround(colours[corner][i] * 255 / range[i] + offset[i]));
            // The colour as coded, to the nearest level.
            value[i] = (code[i] - offset[i]) * range[i] / 255;
        }
        coded[corner] = qRgb(code[0], code[1], code[2]);
        shown[corner] = fromLab(value[0], value[1], value[2]);
    }
    const QImage codes = filled(QSize(64, 48), coded);
    const QString path =
        fromRaw(dir, QStringLiteral("lab.jp2"),
                {channel(codes, qRed), channel(codes, qGreen), channel(codes, qBlue)}, codes.size(),
                QStringLiteral("u"));
    QByteArray colour = QByteArray("\x01\x00\x00", 3) + bigEndian(14);
    if (inBox) {
        for (int i = 0; i < 3; ++i)
            colour += bigEndian(quint32(range[i])) + bigEndian(quint32(offset[i]));
        colour += QByteArray("\x00"
                             "D50",
                             4);
    }
    if (path.isEmpty() || !recolour(path, colour))
        return {};
    const QImage expected = filled(codes.size(), shown);
    return {path, expected, expected.size()};
}

Fixture labDefaultRanges(const QDir& dir) {
    return lab(dir, false);
}

Fixture labRangesInBox(const QDir& dir) {
    return lab(dir, true);
}

// Grey levels of a gamma of 1.8, as an ICC profile says.
Fixture greyOfGamma18(const QDir& dir) {
    QImage levels(64, 48, QImage::Format_RGB32);
    QImage expected(levels.size(), QImage::Format_RGB32);
    for (int y = 0; y < levels.height(); ++y)
        for (int x = 0; x < levels.width(); ++x) {
            const int level = (x * 4 + y) & 255;
            levels.setPixel(x, y, qRgb(level, level, level));
            const uchar shown = srgbLevel(std::pow(level / 255.0, 1.8));
            expected.setPixel(x, y, qRgb(shown, shown, shown));
        }
    const QString path = fromRaw(dir, QStringLiteral("grey.jp2"), {channel(levels, qRed)},
                                 levels.size(), QStringLiteral("u"));
    if (path.isEmpty() || !recolour(path, QByteArray("\x02\x00\x00", 3) + greyProfile(1.8)))
        return {};
    return {path, expected, expected.size()};
}

// Signed samples: 0 is the middle grey.
Fixture signedGrey(const QDir& dir) {
    QByteArray samples;
    QImage expected(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int value = (x * 4 + y * 2) % 256 - 128;
            samples += char(value);
            expected.setPixel(x, y, qRgb(value + 128, value + 128, value + 128));
        }
    return {
        fromRaw(dir, QStringLiteral("signed.j2k"), {samples}, expected.size(), QStringLiteral("s")),
        expected, expected.size()};
}

// Grey sampled every fourth pixel of a large grid and drawn at half the
// grid: the level decoded is the one whose samples still cover the drawn
// size, not the grid's.
Fixture coarseGreyKeepsItsDetail(const QDir& dir) {
    QImage samples(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            samples.setPixel(x, y, (x + y) % 2 ? qRgb(230, 230, 230) : qRgb(20, 20, 20));
    const QString path = fromRaw(dir, QStringLiteral("coarse.j2k"), {channel(samples, qRed)},
                                 QSize(1024, 1024), QStringLiteral("u@4x4"));
    return {path, samples.scaled(512, 512), QSize(512, 512)};
}

} // namespace

void TestJpeg2000::drawnAsCoded_data() {
    QTest::addColumn<MakeFixture>("make");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("codestream named .j2c") << &codestreamJ2c << 0.5;
    QTest::newRow("JP2 named .jph") << &jp2Jph << 0.5;
    QTest::newRow("half-width grey at an odd offset") << &offsetHalfWidthGrey << 0.5;
    QTest::newRow("RGB sampled alike every fourth pixel") << &rgbSampledAlike << 0.5;
    QTest::newRow("RGBA sampled differently") << &rgbaSampledDifferently << 0.5;
    QTest::newRow("five components") << &fiveComponents << 0.5;
    QTest::newRow("RGBA of premultiplied colours") << &premultipliedRgba << 1.0;
    QTest::newRow("CIELab, default ranges") << &labDefaultRanges << 1.5;
    QTest::newRow("CIELab, ranges in the colour box") << &labRangesInBox << 1.5;
    QTest::newRow("grey profile of gamma 1.8") << &greyOfGamma18 << 1.0;
    QTest::newRow("signed grey") << &signedGrey << 0.5;
    QTest::newRow("coarse components drawn small") << &coarseGreyKeepsItsDetail << 0.5;
}

void TestJpeg2000::drawnAsCoded() {
    QFETCH(MakeFixture, make);
    QFETCH(double, tolerance);
    if (QStandardPaths::findExecutable(QStringLiteral("opj_compress")).isEmpty())
        QSKIP("opj_compress is missing (scripts/setup-debian.sh installs it)");
    QTemporaryDir dir;
    const Fixture fixture = make(QDir(dir.path()));
    QVERIFY(!fixture.path.isEmpty());
    const DrawTarget target{{}, QSizeF(fixture.drawn), 1};
    const DecodedPicture result = PictureDecoder::decode(fixture.path, target, limit);
    QCOMPARE(result.backend, QStringLiteral("openjp2"));
    QVERIFY(!result.transparent());
    QCOMPARE(result.picture.size(), fixture.expected.size());
    const auto difference = meanDifference(onWhite(result.picture), onWhite(fixture.expected));
    QVERIFY(difference);
    QVERIFY2(*difference <= tolerance, qPrintable(QString::number(*difference)));
}

QTEST_MAIN(TestJpeg2000)
#include "tst_jpeg2000.moc"
