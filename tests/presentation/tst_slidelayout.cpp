// SPDX-License-Identifier: MIT
#include "SlideLayout.h"

#include <QTest>

// Checks pure geometry: the area a view leaves for pictures, where a picture of a given size lands
// in it, and the placeholder around that picture. The expected values are built from margins of 50
// around the area and a border of 40 around the picture, so a change to either shifts nearly every
// row.
class TestSlideLayout : public QObject {
    Q_OBJECT
private slots:
    void pictureArea();
    void fit_data();
    void fit();
};

void TestSlideLayout::pictureArea() {
    const SlideLayout layout;
    QCOMPARE(layout.pictureArea(QSizeF(771, 450)), QRectF(50, 50, 671, 350));
}

void TestSlideLayout::fit_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<QRectF>("pictureRect");
    QTest::addColumn<QRectF>("placeholder");

    const int normal = int(SlideItemMode::imNormal);
    const int stretch = int(SlideItemMode::imStretch);
    // Width of a 4:3 picture that fills the area's height of 350, about 466.67.
    const double w43 = 350.0 * 4 / 3;
    QTest::newRow("photo 4000x3000") << QSize(771, 450) << QSize(4000, 3000) << normal << 100
                                     << QRectF(50 + (671 - w43) / 2, 50, w43, 350)
                                     << QRectF(10 + (671 - w43) / 2, 10, w43 + 80, 430);
    // Smaller than the area both ways, so it is merely centred: 50 + (671 - 400) / 2 = 185.5 and
    // 50 + (350 - 300) / 2 = 75.
    QTest::newRow("small keeps size") << QSize(771, 450) << QSize(400, 300) << normal << 100
                                      << QRectF(185.5, 75, 400, 300) << QRectF(145.5, 35, 480, 380);
    QTest::newRow("200x100") << QSize(771, 450) << QSize(200, 100) << normal << 100
                             << QRectF(285.5, 175, 200, 100) << QRectF(245.5, 135, 280, 180);
    QTest::newRow("wide fits the width")
        << QSize(771, 450) << QSize(3000, 1000) << normal << 100
        << QRectF(50, 50 + (350 - 671.0 / 3) / 2, 671, 671.0 / 3)
        << QRectF(10, 10 + (350 - 671.0 / 3) / 2, 751, 671.0 / 3 + 80);
    QTest::newRow("as wide as the area is fitted")
        << QSize(771, 450) << QSize(671, 100) << normal << 100
        << QRectF(50, 50 + (350 - 100) / 2.0, 671, 100) << QRectF(10, 135, 751, 180);
    QTest::newRow("stretch enlarges") << QSize(771, 450) << QSize(400, 300) << stretch << 100
                                      << QRectF(50 + (671 - w43) / 2, 50, w43, 350)
                                      << QRectF(10 + (671 - w43) / 2, 10, w43 + 80, 430);
    // The percentage applies to the fitted size, not to the photo's own: half of 466.67 x 350 is
    // 233.33 x 175, centred again.
    QTest::newRow("stretch percentage")
        << QSize(771, 450) << QSize(4000, 3000) << normal << 50
        << QRectF(50 + (671 - w43 / 2) / 2, 50 + 175.0 / 2, w43 / 2, 175)
        << QRectF(10 + (671 - w43 / 2) / 2, 10 + 175.0 / 2, w43 / 2 + 80, 255);
    // A view 90 wide leaves an area of -10. The picture becomes empty at the area's centre, 50 - 5
    // = 45, and the placeholder is the bare border, 80 x 80 from 45 - 40 = 5.
    QTest::newRow("no area") << QSize(90, 450) << QSize(400, 300) << normal << 100
                             << QRectF(50 + (-10) / 2.0, 225, 0, 0) << QRectF(5, 185, 80, 80);
}

void TestSlideLayout::fit() {
    QFETCH(QSize, view);
    QFETCH(QSize, picture);
    QFETCH(int, mode);
    QFETCH(int, stretch);
    QFETCH(QRectF, pictureRect);
    QFETCH(QRectF, placeholder);

    SlideLayout layout;
    layout.ItemMode = SlideItemMode(mode);
    layout.StretchPercentage = stretch;
    const QRectF rect = layout.pictureRect(picture, QSizeF(view));
    // QRectF compares with a tolerance, so the thirds in the expected values need not match to the
    // last bit.
    QCOMPARE(rect, pictureRect);
    QCOMPARE(layout.placeholderRect(rect), placeholder);
}

QTEST_APPLESS_MAIN(TestSlideLayout)
#include "tst_slidelayout.moc"
