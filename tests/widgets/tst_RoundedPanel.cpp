// SPDX-License-Identifier: MIT
#include "PanelShadow.h"
#include "PictureFixtures.h"
#include "RoundedPanel.h"

#include <QtTest>

// Tests the panel's shadow first as a formula and then as painted pixels. The panel is 449 x 273
// and its face takes 439 x 263 at the top left, which leaves a band of 10 pixels on the right and
// below for the shadow. Painting goes onto black, so a shadow pixel shows its colour scaled by its
// alpha. Both parts use one fixed size, and the coordinates in the tables hold for that size
// alone.
class TestRoundedPanel : public QObject {
    Q_OBJECT
private slots:
    void shadowAlpha_data();
    void shadowAlpha();
    void paintsFaceBorderAndShadow_data();
    void paintsFaceBorderAndShadow();
    void shadowBandFadesOutwards();
};

namespace {
const QSize panelSize(449, 273);

QImage renderOnBlack(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace

void TestRoundedPanel::shadowAlpha_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("alpha");
    QTest::newRow("centre") << QPointF(224.5, 136.5) << 180;
    QTest::newRow("a band inside the right edge") << QPointF(439.0, 136.5) << 180;
    // A depth of 5 in a band of 10 gives half of 180.
    QTest::newRow("half a band inside the right edge") << QPointF(444.0, 136.5) << 90;
    QTest::newRow("on the bottom edge") << QPointF(224.5, 273.0) << 0;
    QTest::newRow("outside") << QPointF(460.0, 136.5) << 0;
    // This point is 12.7 pixels from the corner centre (10, 10), beyond the radius of 10.
    QTest::newRow("corner cut off by the rounding") << QPointF(1.0, 1.0) << 0;
    QTest::newRow("corner centre") << QPointF(10.0, 10.0) << 180;
    // The corner centre (10, 10) is 7.07 away, so the depth is 10 - 7.07 = 2.93, and 180 * 2.93 /
    // 10 = 52.7 rounds to 53.
    QTest::newRow("inside the rounding") << QPointF(5.0, 5.0) << 53;
}

void TestRoundedPanel::shadowAlpha() {
    QFETCH(QPointF, point);
    QFETCH(int, alpha);
    QCOMPARE(PanelShadow::alphaAt(QSizeF(panelSize), point), alpha);
}

void TestRoundedPanel::paintsFaceBorderAndShadow_data() {
    // The face covers 439 x 263; its middle row is 131.
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("tolerance");
    // Tolerance 0, because the black background must stay exactly as it was.
    QTest::newRow("outside the rounded corner") << QPoint(0, 0) << QColor(0, 0, 0) << 0;
    QTest::newRow("top border") << QPoint(220, 0) << QColor(141, 178, 227) << 2;
    QTest::newRow("left border") << QPoint(0, 131) << QColor(141, 178, 227) << 2;
    QTest::newRow("fill at the top") << QPoint(220, 1) << QColor(233, 241, 250) << 2;
    QTest::newRow("fill at the middle") << QPoint(220, 131) << QColor(199, 216, 237) << 2;
    QTest::newRow("fill at the bottom") << QPoint(220, 261) << QColor(231, 242, 255) << 2;
    QTest::newRow("bottom border") << QPoint(220, 262) << QColor(141, 178, 227) << 2;
    QTest::newRow("shadow beside the face") << QPoint(439, 131) << QColor(86, 86, 86) << 2;
    QTest::newRow("shadow below the face") << QPoint(220, 263) << QColor(86, 86, 86) << 2;
    QTest::newRow("outer corner of the shadow") << QPoint(448, 272) << QColor(0, 0, 0) << 0;
}

void TestRoundedPanel::paintsFaceBorderAndShadow() {
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);
    QFETCH(int, tolerance);
    RoundedPanel panel;
    panel.resize(panelSize);
    const QColor actual = renderOnBlack(panel).pixelColor(pixel);
    QVERIFY2(near(actual, colour, tolerance), qPrintable(actual.name()));
}

void TestRoundedPanel::shadowBandFadesOutwards() {
    RoundedPanel panel;
    panel.resize(panelSize);
    const QImage image = renderOnBlack(panel);
    // Lies above the largest grey of 255, so the first column passes and the later ones must fall
    // strictly.
    int previous = 256;
    for (int x = 439; x < 449; ++x) {
        const int grey = qGray(image.pixel(x, 131));
        QVERIFY2(grey < previous, qPrintable(QString::number(x)));
        previous = grey;
    }
    QVERIFY(previous <= 6);
}

QTEST_MAIN(TestRoundedPanel)
#include "tst_RoundedPanel.moc"
