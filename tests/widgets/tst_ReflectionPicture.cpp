// SPDX-License-Identifier: MIT
#include "Reflection.h"
#include "ReflectionPicture.h"

#include <QtTest>

// Tests the reflection in three layers: the opacity of a row, the mirrored image, and the widget
// that paints a picture with its reflection below. The same setting, opacity 150 fading over 60
// rows, runs through most of the numbers, so a value in one table can be checked against another.
// Two of the widget tests use a picture whose colours encode the coordinates, so a single pixel
// shows whether the content was moved, flipped or scaled.
class TestReflectionPicture : public QObject {
    Q_OBJECT
private slots:
    void rowOpacity_data();
    void rowOpacity();
    void reflectionMultipliesEachPixelsOpacity();
    void rendersPictureAndFadingReflection_data();
    void rendersPictureAndFadingReflection();
    void largePictureIsCutNotScaled();
    void nullPictureLeavesAreaEmpty();
};

namespace {
// Opaque picture whose red and green channels tell the pixel's position.
QImage positionPicture(int width, int height) {
    // The values wrap at 256, so a colour names one position only while both coordinates stay
    // below that.
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba(x % 256, y % 256, 200, 255));
    return picture;
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}
} // namespace

void TestReflectionPicture::rowOpacity_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("opacity");
    QTest::newRow("first row") << 0 << 60 << 150;
    QTest::newRow("half way") << 30 << 60 << 75;
    // One row of 60 is left: 150 * 1 / 60 = 2.5, which has to round up to 3.
    QTest::newRow("last row") << 59 << 60 << 3;
    QTest::newRow("at the row count") << 60 << 60 << 0;
    QTest::newRow("beyond the row count") << 80 << 60 << 0;
    QTest::newRow("hundred rows, quarter way") << 25 << 100 << 113;
    QTest::newRow("before the first row") << -1 << 60 << 0;
    // A row count of zero must give 0 and not divide by zero.
    QTest::newRow("no rows") << 0 << 0 << 0;
}

void TestReflectionPicture::rowOpacity() {
    QFETCH(int, row);
    QFETCH(int, rowCount);
    QFETCH(int, opacity);
    QCOMPARE(Reflection::rowOpacity(row, rowCount, 150), opacity);
}

void TestReflectionPicture::reflectionMultipliesEachPixelsOpacity() {
    QImage picture(2, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 255, 255, 255));
    picture.setPixel(0, 2, qRgba(255, 255, 255, 128)); // bottom row, left: half transparent
    picture.setPixel(1, 0, qRgba(0, 0, 255, 255));     // top row, right: blue

    const QImage mirrored = Reflection::of(picture, 60, 150);
    QCOMPARE(mirrored.size(), QSize(2, 3)); // never more rows than the picture has
    QCOMPARE(qAlpha(mirrored.pixel(1, 0)), 150);
    QCOMPARE(qAlpha(mirrored.pixel(0, 0)), 128 * 150 / 255);
    const QRgb topRowReflected = mirrored.pixel(1, 2);
    // The fade runs over the 60 rows asked for, not the 3 that exist: 150 * 58 / 60 = 145.
    QCOMPARE(qAlpha(topRowReflected), Reflection::rowOpacity(2, 60, 150));
    QCOMPARE(qRed(topRowReflected), 0);
}

void TestReflectionPicture::rendersPictureAndFadingReflection_data() {
    // A 40 x 100 picture in a 176 x 253 area: reflection rows start at y = 101.
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("alpha");
    QTest::newRow("picture") << QPoint(10, 50) << 255;
    QTest::newRow("picture's bottom row") << QPoint(10, 99) << 255;
    QTest::newRow("gap of one pixel") << QPoint(10, 100) << 0;
    // Rows 0 to 99 hold the picture and row 100 the gap, so reflection row n lands at y = 101 + n;
    // y = 131 is row 30 of 60.
    QTest::newRow("reflection's first row") << QPoint(10, 101) << 150;
    QTest::newRow("reflection half way") << QPoint(10, 131) << 75;
    QTest::newRow("reflection's last row") << QPoint(10, 160) << 3;
    QTest::newRow("at the row count") << QPoint(10, 161) << 0;
    QTest::newRow("right of the picture") << QPoint(40, 50) << 0;
    QTest::newRow("right of the reflection") << QPoint(40, 101) << 0;
}

void TestReflectionPicture::rendersPictureAndFadingReflection() {
    QFETCH(QPoint, pixel);
    QFETCH(int, alpha);
    ReflectionPicture area;
    area.resize(176, 253);
    area.setReflection(60, 150);
    area.setPicture(positionPicture(40, 100));
    const QImage image = render(area);
    // One step of tolerance leaves room for rounding when the reflection is blended into the
    // image.
    QVERIFY2(qAbs(qAlpha(image.pixel(pixel)) - alpha) <= 1,
             qPrintable(QString::number(qAlpha(image.pixel(pixel)))));
    // For this image format pixel() returns the stored premultiplied value, so green 99 at opacity
    // 150 reads as 99 * 150 / 255 = 58.
    if (pixel.y() == 101 && pixel.x() < 40) {
        // The first reflected row is the picture's bottom row.
        QCOMPARE(qGreen(image.pixel(pixel)), 99 * 150 / 255);
    }
}

void TestReflectionPicture::largePictureIsCutNotScaled() {
    ReflectionPicture area;
    area.resize(176, 253);
    area.setPicture(positionPicture(300, 300));
    const QImage image = render(area);
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 200, 255));
    // Had the 300 pixels been scaled to fit, this corner would show values from near 299, which
    // wrap to 43.
    QCOMPARE(image.pixel(175, 252), qRgba(175, 252, 200, 255));
}

void TestReflectionPicture::nullPictureLeavesAreaEmpty() {
    ReflectionPicture area;
    area.resize(50, 50);
    area.setPicture(QImage());
    const QImage image = render(area);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

QTEST_MAIN(TestReflectionPicture)
#include "tst_ReflectionPicture.moc"
