// SPDX-License-Identifier: MIT
#include "PictureMemory.h"
#include "RowShrinker.h"

#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <cmath>
#include <vector>

using Samples = RowShrinker::Samples;
// Lets Samples be a column type of the data tables, where QTest keeps values by their meta type
// and QFETCH reads them back.
Q_DECLARE_METATYPE(Samples)

namespace {

// Also the step from one pixel to the next, since the tests pack their rows without padding.
int bytesPerPixel(Samples samples) {
    return samples == Samples::Grey ? 1 : samples == Samples::Rgb ? 3 : 4;
}

// Straight red, green, blue, alpha of one stored pixel.
std::array<double, 4> straight(const uchar* p, Samples samples) {
    // Grey and RGB pixels have no alpha byte, so they count as opaque and only their own one or
    // three bytes are read.
    switch (samples) {
    case Samples::Grey:
        return {double(p[0]), double(p[0]), double(p[0]), 255};
    case Samples::Rgb:
        return {double(p[0]), double(p[1]), double(p[2]), 255};
    case Samples::Rgba:
        break;
    }
    return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

// The area average of output pixel (x, y), premultiplied, computed the long
// way: the overlap of every stored pixel with the output pixel's rectangle,
// in stored coordinates, colours weighted by alpha.
QRgb expected(const std::vector<uchar>& pixels, const QSize& stored, const QSize& shrunk, int x,
              int y, Samples samples) {
    // Stored pixels per output pixel, whole or not: 30 columns shrunk to 20 give 1.5, so output
    // column 1 covers stored 1.5 to 3.
    const double sx = double(stored.width()) / shrunk.width();
    const double sy = double(stored.height()) / shrunk.height();
    const double left = x * sx, right = (x + 1) * sx, top = y * sy, bottom = (y + 1) * sy;
    double sum[4] = {}, area = 0;
    // The start is rounded down and the end up, so partly covered rows are included. The bound by
    // the stored height keeps a bottom edge that rounding pushed just past the picture from
    // reading beyond the last row.
    for (int j = int(top); j < std::min<int>(stored.height(), int(std::ceil(bottom))); ++j) {
        const double dy = std::min<double>(j + 1, bottom) - std::max<double>(j, top);
        for (int i = int(left); i < std::min<int>(stored.width(), int(std::ceil(right))); ++i) {
            // The overlap across times the overlap down. For a span of 1.5 to 3, stored column 1
            // counts 0.5 and column 2 counts 1.
            const double weight = (std::min<double>(i + 1, right) - std::max<double>(i, left)) * dy;
            const auto p = straight(
                &pixels[(size_t(j) * stored.width() + i) * bytesPerPixel(samples)], samples);
            // Colours are scaled by alpha before the weighting, so a transparent pixel adds
            // nothing to them but still adds its area below.
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c] * p[3] / 255 * weight;
            sum[3] += p[3] * weight;
            area += weight;
        }
    }
    const auto byte = [&](double v) { return qBound(0, int(std::lround(v / area)), 255); };
    // qRgba only packs the bytes. They stay premultiplied, as QImage::pixel returns them for the
    // premultiplied format they are compared with.
    return qRgba(byte(sum[0]), byte(sum[1]), byte(sum[2]), byte(sum[3]));
}

// Feeds the rows from the top down and takes the picture. A negative `rows` stands for the full
// stored height.
QImage shrink(const std::vector<uchar>& pixels, const QSize& stored, const QSize& shrunk,
              Samples samples, int rows = -1) {
    RowShrinker shrinker(stored, shrunk, samples);
    const size_t line = size_t(stored.width()) * bytesPerPixel(samples);
    for (int y = 0; y < (rows < 0 ? stored.height() : rows); ++y)
        shrinker.addRow(&pixels[y * line]);
    return shrinker.take();
}

// The largest difference of the four channels rather than their mean, so that one wrong channel
// cannot hide behind three right ones.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

// QTest runs each test slot once per row of the `_data` slot of the same name, or once if there is
// none. The random pixels come from fixed seeds, so a failure repeats with the same values.
class TestRowShrinker : public QObject {
    Q_OBJECT
private slots:
    void matchesTheAreaAverage_data();
    void matchesTheAreaAverage();
    void tiledRowsMatchWholeRows_data();
    void tiledRowsMatchWholeRows();
    void greyOutputHoldsTheGreyOfEachPixel_data();
    void greyOutputHoldsTheGreyOfEachPixel();
    void alphaWeighsTheColours();
    void missingRowsShowTheFill();
    void tallPictureToOneRow();
    void largePicturesKeepTheirPixels();
    void reportsRowsOnceWritten_data();
    void reportsRowsOnceWritten();
};

void TestRowShrinker::matchesTheAreaAverage_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("shrunk");
    QTest::addColumn<Samples>("samples");
    QTest::newRow("same size") << QSize(7, 5) << QSize(7, 5) << Samples::Rgb;
    QTest::newRow("whole factor") << QSize(12, 9) << QSize(4, 3) << Samples::Rgb;
    // A factor of about 1.02 makes each output pixel straddle stored ones: the first takes column
    // 0 whole and about 0.02 of column 1.
    QTest::newRow("slightly smaller") << QSize(50, 40) << QSize(49, 39) << Samples::Rgb;
    QTest::newRow("three to two") << QSize(30, 21) << QSize(20, 14) << Samples::Grey;
    QTest::newRow("odd factors") << QSize(101, 67) << QSize(13, 9) << Samples::Rgba;
    QTest::newRow("only across") << QSize(64, 10) << QSize(9, 10) << Samples::Rgba;
    QTest::newRow("only down") << QSize(10, 64) << QSize(10, 9) << Samples::Rgb;
    // Each of the two output rows averages 350 stored rows, while the columns shrink by 1.5.
    QTest::newRow("hundreds of rows to one") << QSize(3, 700) << QSize(2, 2) << Samples::Rgb;
    QTest::newRow("to one pixel") << QSize(17, 11) << QSize(1, 1) << Samples::Rgba;
    QTest::newRow("larger is kept at the stored size")
        << QSize(6, 4) << QSize(12, 8) << Samples::Grey;
}

void TestRowShrinker::matchesTheAreaAverage() {
    QFETCH(QSize, stored);
    QFETCH(QSize, shrunk);
    QFETCH(Samples, samples);
    QRandomGenerator random(42);
    std::vector<uchar> pixels(size_t(stored.width()) * stored.height() * bytesPerPixel(samples));
    for (uchar& value : pixels)
        value = uchar(random.bounded(256));

    const QImage picture = shrink(pixels, stored, shrunk, samples);
    // The smaller of each dimension, as a picture is not enlarged: 12 x 8 asked of a stored 6 x 4
    // gives 6 x 4. The expected average must use this size too, or its factors would fall below 1.
    const QSize size = shrunk.boundedTo(stored);
    QCOMPARE(picture.size(), size);
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    QPoint at;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int d =
                channelDistance(picture.pixel(x, y), expected(pixels, stored, size, x, y, samples));
            // Only a greater difference moves the position, so the message names the first of
            // equally bad pixels.
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    // Row weights are kept in 1/256 of a row, and colours premultiplied in
    // bytes before they are summed.
    QVERIFY2(worst <= 1,
             qPrintable(QStringLiteral("%1 off at %2,%3").arg(worst).arg(at.x()).arg(at.y())));
}

void TestRowShrinker::tiledRowsMatchWholeRows_data() {
    QTest::addColumn<Samples>("samples");
    QTest::newRow("RGB") << Samples::Rgb;
    QTest::newRow("RGBA") << Samples::Rgba;
}

void TestRowShrinker::tiledRowsMatchWholeRows() {
    QFETCH(Samples, samples);
    // 13 columns in tiles of 5 x 4: the last tile is cut by the edge.
    const QSize stored(13, 8), shrunk(5, 3);
    // Three tiles of 5 columns cover 15, two more than the picture has.
    const int tileWidth = 5, tileHeight = 4, across = 3, bpp = bytesPerPixel(samples);
    const size_t tileBytes = size_t(tileWidth) * tileHeight * bpp;
    QRandomGenerator random(7);
    std::vector<uchar> pixels(size_t(stored.width()) * stored.height() * bpp);
    for (uchar& value : pixels)
        value = uchar(random.bounded(256));
    RowShrinker tiled(stored, shrunk, samples);
    for (int top = 0; top < stored.height(); top += tileHeight) {
        // The filler stays in the two columns past the edge in the last tile. If the shrinker read
        // them as picture, the result would differ from that of the whole rows.
        std::vector<uchar> band(tileBytes * across, 0xee);
        // Lays the band out tile after tile, each with its own rows together. In RGB a tile is 60
        // bytes, so column 12 of row 1 goes to tile 2, column 2: 2 * 60 + (5 + 2) * 3 = 141.
        for (int y = 0; y < tileHeight; ++y)
            for (int x = 0; x < stored.width(); ++x)
                std::copy_n(&pixels[(size_t(top + y) * stored.width() + x) * bpp], bpp,
                            &band[(x / tileWidth) * tileBytes +
                                  (size_t(y) * tileWidth + x % tileWidth) * bpp]);
        // The pointer is to row y of the first tile; the same row of the next tile lies tileBytes
        // further on.
        for (int y = 0; y < tileHeight; ++y)
            tiled.addTiledRow(&band[size_t(y) * tileWidth * bpp], tileBytes, tileWidth);
    }
    QCOMPARE(tiled.take(), shrink(pixels, stored, shrunk, samples));
}

void TestRowShrinker::greyOutputHoldsTheGreyOfEachPixel_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("shrunk");
    QTest::addColumn<int>("rows");
    QTest::newRow("three to two") << QSize(30, 21) << QSize(20, 14) << 21;
    QTest::newRow("larger is kept at the stored size") << QSize(6, 4) << QSize(12, 8) << 4;
    // Two stored rows make one output row, so three rows fill the first, half of the second and
    // none of the last two.
    QTest::newRow("missing rows show the fill's grey") << QSize(9, 8) << QSize(4, 4) << 3;
}

void TestRowShrinker::greyOutputHoldsTheGreyOfEachPixel() {
    QFETCH(QSize, stored);
    QFETCH(QSize, shrunk);
    QFETCH(int, rows);
    QRandomGenerator random(3);
    std::vector<uchar> pixels(size_t(stored.width()) * stored.height());
    for (uchar& value : pixels)
        value = uchar(random.bounded(256));
    // Red, green and blue are equal, so the fill has the same grey however the channels are
    // weighted.
    const QRgb fill = 0xff505050;
    // Both shrinkers get the same rows and fill and differ only in output format, so their
    // pictures must be equal once converted to one format.
    RowShrinker grey(stored, shrunk, Samples::Grey, fill, RowShrinker::Output::Grey);
    RowShrinker argb(stored, shrunk, Samples::Grey, fill);
    for (int y = 0; y < rows; ++y) {
        grey.addRow(&pixels[size_t(y) * stored.width()]);
        argb.addRow(&pixels[size_t(y) * stored.width()]);
    }
    const QImage picture = grey.take();
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), argb.take());
    // Only grey rows have grey output.
    QVERIFY(!RowShrinker(stored, shrunk, Samples::Rgb, 0, RowShrinker::Output::Grey).valid());
}

void TestRowShrinker::alphaWeighsTheColours() {
    // Opaque red beside transparent green: the colour of the pair is red at
    // half alpha, not a brownish mix.
    const std::vector<uchar> pixels{255, 0, 0, 255, 0, 255, 0, 0};
    const QImage picture = shrink(pixels, QSize(2, 1), QSize(1, 1), Samples::Rgba);
    // Red and alpha both average 255 and 0 to 127.5, which rounds to 128. Premultiplying full red
    // at alpha 128 gives the same 128.
    QCOMPARE(picture.pixel(0, 0), qPremultiply(qRgba(255, 0, 0, 128)));
}

void TestRowShrinker::missingRowsShowTheFill() {
    const QSize stored(8, 8);
    const std::vector<uchar> pixels(size_t(stored.width()) * stored.height() * 3, 200);
    RowShrinker shrinker(stored, QSize(4, 4), Samples::Rgb, 0xff808080);
    for (int y = 0; y < 3; ++y)
        shrinker.addRow(&pixels[size_t(y) * stored.width() * 3]);
    QCOMPARE(shrinker.rowsAdded(), 3);
    const QImage picture = shrinker.take();
    // The first output row is whole, the second has one of its two rows and
    // is averaged over that one, the rest show the fill.
    QCOMPARE(picture.pixel(0, 0), qRgb(200, 200, 200));
    // Counting the missing row as black would give 100 here, and mixing in the fill 164.
    QCOMPARE(picture.pixel(3, 1), qRgb(200, 200, 200));
    QCOMPARE(picture.pixel(0, 2), 0xff808080);
    QCOMPARE(picture.pixel(3, 3), 0xff808080);
}

void TestRowShrinker::tallPictureToOneRow() {
    // So many rows in one output row that 32-bit sums would overflow.
    const QSize stored(2, 70000);
    // In 1/256 of a row, one column of 255 adds up to 70000 * 255 * 256 = 4,569,600,000, more than
    // 32 bits hold.
    RowShrinker shrinker(stored, QSize(1, 1), Samples::Grey);
    const uchar row[2] = {255, 251};
    for (int y = 0; y < stored.height(); ++y)
        shrinker.addRow(row);
    QCOMPARE(shrinker.take().pixel(0, 0), qRgb(253, 253, 253));
}

void TestRowShrinker::largePicturesKeepTheirPixels() {
    // Large enough for huge pages: written, copied and freed like any other.
    const QSize size(1500, 1000);
    QImage picture = PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(picture.size(), size);
    // 1500 x 1000 pixels of 4 bytes are 6,000,000 bytes. Should the threshold ever exceed that,
    // this fails instead of letting the test pass without a large block.
    QVERIFY(size_t(picture.sizeInBytes()) >= PictureMemory::HugePage);
    picture.fill(0xff336699);
    picture.setPixel(size.width() - 1, size.height() - 1, 0xff010203);
    const QImage copy = picture.copy();
    QCOMPARE(copy.pixel(0, 0), 0xff336699);
    QCOMPARE(copy.pixel(size.width() - 1, size.height() - 1), 0xff010203);
    QCOMPARE(PictureMemory::image(QSize(10, 10), QImage::Format_RGB32).size(), QSize(10, 10));
    QVERIFY(PictureMemory::image(QSize(0, 10), QImage::Format_RGB32).isNull());

    // The 5 extra bytes make the size no multiple of a huge page, and the last of them, at offset
    // HugePage * 3 + 4, must be writable too.
    PictureMemory::Block block(PictureMemory::HugePage * 3 + 5);
    QVERIFY(block.valid());
    block.data()[0] = 1;
    block.data()[PictureMemory::HugePage * 3 + 4] = 2;
    QCOMPARE(block.data()[PictureMemory::HugePage * 3 + 4], uchar(2));
}

void TestRowShrinker::reportsRowsOnceWritten_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("shrunk");
    QTest::newRow("whole factor") << QSize(12, 9) << QSize(4, 3);
    QTest::newRow("three to two") << QSize(30, 21) << QSize(20, 14);
    QTest::newRow("slightly smaller") << QSize(50, 40) << QSize(49, 39);
    QTest::newRow("hundreds of rows to two") << QSize(3, 700) << QSize(2, 2);
}

// A row counted as final in the landing is never written again: what a
// reader copies as soon as it is counted is what the picture ends with.
void TestRowShrinker::reportsRowsOnceWritten() {
    QFETCH(QSize, stored);
    QFETCH(QSize, shrunk);
    QRandomGenerator random(7);
    const size_t line = size_t(stored.width()) * 3;
    std::vector<uchar> pixels(line * stored.height());
    for (uchar& value : pixels)
        value = uchar(random.bounded(256));
    // Room for exactly the shrunk picture, 4 bytes a pixel with no gap between rows. It is
    // declared before the landing and the shrinker, so it outlives both.
    std::vector<uchar> memory(size_t(shrunk.width()) * shrunk.height() * 4);
    // Word 0 receives the picture's width and word 1 the number of final rows; both start at zero.
    std::atomic<quint32> finalRows[2] = {};
    const PictureMemory::Landing landing(memory.data(), memory.size(), finalRows);
    RowShrinker shrinker(stored, shrunk, Samples::Rgb);
    // Set before the first row is added, so that the count is followed from the start.
    shrinker.reportRowsTo(&landing);
    const size_t rowBytes = size_t(shrunk.width()) * 4;
    std::vector<QByteArray> copied;
    for (int y = 0; y < stored.height(); ++y) {
        shrinker.addRow(&pixels[y * line]);
        const quint32 rows = finalRows[1].load();
        // The count may stand still, as it can over hundreds of rows going into one, but must not
        // fall back or pass the picture's height.
        QVERIFY(rows >= copied.size() && rows <= quint32(shrunk.height()));
        if (rows > 0)
            QCOMPARE(finalRows[0].load(), quint32(shrunk.width()));
        // Copies each newly counted row at once, before more rows are added, so that a later write
        // to it shows up in the comparison at the end.
        while (copied.size() < rows)
            copied.emplace_back(reinterpret_cast<const char*>(&memory[copied.size() * rowBytes]),
                                qsizetype(rowBytes));
    }
    // All rows must be final after the last stored row, before take() is called.
    QCOMPARE(copied.size(), size_t(shrunk.height()));
    const QImage picture = shrinker.take();
    QVERIFY(landing.made(picture));
    for (int y = 0; y < shrunk.height(); ++y)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(picture.constScanLine(y)),
                            qsizetype(rowBytes)),
                 copied[size_t(y)]);
}

// Runs the tests with a QCoreApplication, as QImage needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRowShrinker)
#include "tst_rowshrinker.moc"
