// SPDX-License-Identifier: MIT
// The placeholder's fill and 1-px outline on whole device pixels.

#include "PlaceholderFrame.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// The geometry is checked against fixed numbers first. The painting test then relies on the same
// two functions for its expected pixels, so a geometry error shows in their own tests and not
// there.
class TestPlaceholderFrame : public QObject {
    Q_OBJECT
private slots:
    void deviceRect_data();
    void deviceRect();
    void outlineWidth_data();
    void outlineWidth();
    void paintedOnWholePixels_data();
    void paintedOnWholePixels();
};

void TestPlaceholderFrame::deviceRect_data() {
    QTest::addColumn<QRectF>("logical");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("device");
    QTest::newRow("whole") << QRectF(10, 20, 100, 50) << 1.0 << QRect(10, 20, 100, 50);
    // Edges are rounded, not sizes. Left 10.4 becomes 10 and right 110.6 becomes 111, so the width
    // is 101, although 100.2 alone would round to 100. Top 20.6 and bottom 70.4 become 21 and 70,
    // so the height is 49.
    QTest::newRow("mid-glide fractions")
        << QRectF(10.4, 20.6, 100.2, 49.8) << 1.0 << QRect(10, 21, 101, 49);
    QTest::newRow("scaled 1.5") << QRectF(10, 20, 100, 50) << 1.5 << QRect(15, 30, 150, 75);
    // 1 * 1.5 = 1.5 rounds up to 2 and the far edge is 4 * 1.5 = 6, which leaves a width of 4.
    QTest::newRow("scaled 1.5, odd edge") << QRectF(1, 1, 3, 3) << 1.5 << QRect(2, 2, 4, 4);
    QTest::newRow("scaled 2") << QRectF(0.5, 0, 10, 10) << 2.0 << QRect(1, 0, 20, 20);
}

void TestPlaceholderFrame::deviceRect() {
    QFETCH(QRectF, logical);
    QFETCH(qreal, ratio);
    QFETCH(QRect, device);
    QCOMPARE(PlaceholderFrame::deviceRect(logical, ratio), device);
}

void TestPlaceholderFrame::outlineWidth_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("width");
    QTest::newRow("96 dpi") << 1.0 << 1;
    QTest::newRow("120 dpi") << 1.25 << 1;
    // 1.25 still rounds down to one pixel, and 1.5 is where the line becomes two.
    QTest::newRow("144 dpi") << 1.5 << 2;
    QTest::newRow("192 dpi") << 2.0 << 2;
    // Below a ratio of one the outline must not vanish.
    QTest::newRow("below one") << 0.5 << 1;
}

void TestPlaceholderFrame::outlineWidth() {
    QFETCH(qreal, ratio);
    QFETCH(int, width);
    QCOMPARE(PlaceholderFrame::outlineWidth(ratio), width);
}

void TestPlaceholderFrame::paintedOnWholePixels_data() {
    QTest::addColumn<QRectF>("logical");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("whole, 96 dpi") << QRectF(5, 5, 30, 20) << 1.0;
    QTest::newRow("mid-glide, 96 dpi") << QRectF(5.5, 4.3, 30.4, 20.2) << 1.0;
    QTest::newRow("whole, 144 dpi") << QRectF(5, 5, 30, 20) << 1.5;
    QTest::newRow("mid-glide, 192 dpi") << QRectF(5.25, 5.5, 30, 20) << 2.0;
}

// Every pixel is the background, the silver outline or the white fill:
// nothing is blended, and the outline runs all round.
void TestPlaceholderFrame::paintedOnWholePixels() {
    QFETCH(QRectF, logical);
    QFETCH(qreal, ratio);
    SlideFill fill;
    fill.Color = Qt::white;
    fill.BorderColor = QColor(192, 192, 192);
    const QColor background(0, 0, 64);
    // The image is sized in device pixels: at 1.5 it is 75 x 60.
    QImage image(QSize(50, 40) * ratio, QImage::Format_RGB32);
    // With the ratio set, the painter takes logical coordinates, as it would on a scaled screen.
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        PlaceholderFrame::paint(painter, logical, fill);
    }
    const QRect outer = PlaceholderFrame::deviceRect(logical, ratio);
    const int line = PlaceholderFrame::outlineWidth(ratio);
    // For the row "whole, 96 dpi" the outer rectangle is 30 x 20 at (5, 5) and the line is 1, so
    // the fill is 28 x 18 at (6, 6).
    const QRect inner = outer.adjusted(line, line, -line, -line);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The inner rectangle lies within the outer one, so it has to be asked first.
            const QColor expected = inner.contains(x, y)   ? fill.Color
                                    : outer.contains(x, y) ? fill.BorderColor
                                                           : background;
            // Exact equality is intended: a single antialiased edge pixel would be a blend and
            // fail.
            QCOMPARE(image.pixelColor(x, y), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestPlaceholderFrame)
#include "tst_placeholderframe.moc"
