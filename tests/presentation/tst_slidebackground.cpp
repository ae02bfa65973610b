// SPDX-License-Identifier: MIT
#include "SlideBackground.h"

#include <QTest>

#include <cmath>
#include <optional>

// Checks the rendered slide background against colours worked out here from the geometry of two
// elliptical gradients, then checks when a stored render is used again. The colour tests call the
// static render and compare single points with expected(), which blends the gradients in floating
// point. The storage tests go through image(), prepare() and prepared(), and tell a reused image
// from an equal new one by its cache key.
class TestSlideBackground : public QObject {
    Q_OBJECT
private slots:
    void colours_data();
    void colours();
    void storedPerSizeAndFill();
    void preparedEqualsFresh_data();
    void preparedEqualsFresh();
};

namespace {

// Channels from 0 to 255 kept as fractions, so that blending two gradients rounds only once, at
// the end.
struct Rgba {
    double r, g, b, a;
};

// The numbers in expected() are these colours written out: 64 and 128 come from ColorTo, 128 and
// 255 from GlowRadialColor. Change both places together.
SlideFill fill() {
    SlideFill f;
    f.Color = QColor(0, 0, 0);
    f.ColorTo = QColor(0, 64, 128);
    f.BorderColor = QColor(0, 0, 0);
    f.GlowRadialColor = QColor(0, 128, 255);
    return f;
}

// Where a point lies on the way from the centre point to the ellipse's edge
// along the ray through it: 0 at the centre point, 1 on the edge; nothing
// outside the ellipse.
std::optional<double> gradientPosition(QRectF box, QPointF centre, QPointF p) {
    const double rx = box.width() / 2, ry = box.height() / 2;
    const QPointF c = box.center();
    const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
    // At the centre point there is no ray to follow, and the division by 2 * a below would be by
    // zero.
    if (dx == 0 && dy == 0)
        return 0.0;
    // Dividing by the radii turns the ellipse into a circle of radius 1 around the origin, with u
    // as the centre point and v as the step to p.
    const double ux = (centre.x() - c.x()) / rx, uy = (centre.y() - c.y()) / ry;
    const double vx = dx / rx, vy = dy / ry;
    // |u + s v| = 1 for the edge point centre + s (p - centre).
    const double a = vx * vx + vy * vy, b = 2 * (ux * vx + uy * vy), cc = ux * ux + uy * uy - 1;
    // With the centre point inside the ellipse cc is negative, so the roots have opposite signs.
    // The larger one is the edge ahead of p, the other the edge behind.
    const double s = (-b + std::sqrt(b * b - 4 * a * cc)) / (2 * a);
    // s says how many times the step to p fits up to the edge: 2 for a point halfway, so t is 0.5.
    // Beyond the edge s is below 1 and t above 1.
    const double t = 1 / s;
    if (t > 1)
        return std::nullopt;
    return t;
}

QColor expected(QSize size, QPoint p) {
    const double w = size.width() - 1, h = size.height() - 1;
    // A pixel is judged at its middle, half a pixel in from its corner.
    const QPointF at(p.x() + 0.5, p.y() + 0.5);
    Rgba colour{0, 0, 0, 255};
    // The ellipse reaches from above the picture to its bottom line, with its centre point at the
    // top middle. ColorTo is full there and fades to black at the edge; points outside stay black.
    if (auto t = gradientPosition(QRectF(0, -h / 2, w, 1.5 * h), QPointF(w / 2, 0), at))
        colour = Rgba{0, 64 * (1 - *t), 128 * (1 - *t), 255};
    const double hg = size.height() - 3;
    // For 771 x 450, hg is 447 and the box runs from y -222.5 over a height of 1341, so its centre
    // is at (385, 448), on the bottom edge. Only the upper half of the glow is seen.
    const QRectF glowBox(11, 1 - hg / 2, size.width() - 23, 3 * hg);
    if (auto t = gradientPosition(glowBox, glowBox.center(), at)) {
        // The glow's alpha falls from 150 at its centre to 0 at its edge and is laid over the
        // first gradient. Over black its centre gives about (0, 75, 150).
        const double a = 150 * (1 - *t) / 255;
        colour = Rgba{colour.r * (1 - a), colour.g * (1 - a) + 128 * a,
                      colour.b * (1 - a) + 255 * a, 255};
    }
    return QColor(qRound(colour.r), qRound(colour.g), qRound(colour.b));
}

} // namespace

void TestSlideBackground::colours_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("point");
    const QSize window(771, 450);
    QTest::newRow("top middle") << window << QPoint(385, 2);
    QTest::newRow("centre") << window << QPoint(385, 225);
    QTest::newRow("bottom middle glow") << window << QPoint(385, 446);
    // Outside both ellipses, so plain black is expected. For the first one (381.5 / 385)² + (88.25
    // / 336.75)² is about 1.05, and the glow reaches only 374 pixels sideways. The top right
    // corner is outside both as well.
    QTest::newRow("left near black") << window << QPoint(3, 200);
    QTest::newRow("top right corner") << window << QPoint(766, 3);
    QTest::newRow("lower left") << window << QPoint(150, 400);
    QTest::newRow("upper right") << window << QPoint(600, 60);
    const QSize screen(1920, 1080);
    QTest::newRow("screen top middle") << screen << QPoint(960, 5);
    QTest::newRow("screen bottom middle") << screen << QPoint(960, 1076);
    QTest::newRow("screen side") << screen << QPoint(300, 700);
}

void TestSlideBackground::colours() {
    QFETCH(QSize, size);
    QFETCH(QPoint, point);
    const QImage image = SlideBackground::render(size, fill());
    QCOMPARE(image.size(), size);
    const QColor got = image.pixelColor(point);
    const QColor want = expected(size, point);
    // Levels allowed per channel, as the renderer's gradients need not round like the formula.
    const int tolerance = 3;
    QVERIFY2(std::abs(got.red() - want.red()) <= tolerance &&
                 std::abs(got.green() - want.green()) <= tolerance &&
                 std::abs(got.blue() - want.blue()) <= tolerance,
             qPrintable(QStringLiteral("got %1 want %2").arg(got.name(), want.name())));
}

void TestSlideBackground::storedPerSizeAndFill() {
    SlideBackground background;
    const QImage first = background.image(QSize(200, 100), fill());
    // Equal cache keys mean the same stored image. Comparing pixels would also pass for a second
    // render.
    QCOMPARE(background.image(QSize(200, 100), fill()).cacheKey(), first.cacheKey());
    QCOMPARE(background.image(QSize(300, 100), fill()).size(), QSize(300, 100));
    SlideFill red = fill();
    red.Color = QColor(255, 0, 0);
    // The pixel at (1, 1) lies outside both gradients and shows Color alone, so a render kept from
    // the earlier fill would show black.
    QCOMPARE(background.image(QSize(300, 100), red).pixelColor(1, 1), QColor(255, 0, 0));
}

void TestSlideBackground::preparedEqualsFresh_data() {
    QTest::addColumn<QSize>("prepared");
    QTest::addColumn<bool>("otherFill");
    QTest::addColumn<QSize>("painted");
    const QSize window(771, 450);
    QTest::newRow("the size painted") << window << false << window;
    // Twice the pixels of the same window: another device pixel ratio.
    QTest::newRow("another ratio") << window * 2 << false << window;
    QTest::newRow("another size") << QSize(300, 200) << false << window;
    QTest::newRow("another fill") << window << true << window;
}

// A render prepared ahead is what a paint at that size and fill would draw;
// a paint at any other size or fill draws its own, and the prepared one
// still serves a paint that comes for it later.
void TestSlideBackground::preparedEqualsFresh() {
    QFETCH(QSize, prepared);
    QFETCH(bool, otherFill);
    QFETCH(QSize, painted);
    SlideFill red = fill();
    red.ColorTo = QColor(128, 0, 0);
    // One branch is a temporary, so the expression yields a copy, and the const reference keeps it
    // alive to the end of the function.
    const SlideFill& preparedFill = otherFill ? red : fill();
    SlideBackground background;
    // Puts an unrelated image in the store first, so that prepare() is tested on a background
    // already in use.
    background.image(QSize(10, 10), fill());
    background.prepare(prepared, preparedFill);
    QVERIFY(background.prepared(prepared, preparedFill));
    // Ready for the paint only if both size and fill match; in the other rows the paint has to
    // render for itself.
    QCOMPARE(background.prepared(painted, fill()), prepared == painted && !otherFill);
    QCOMPARE(background.image(painted, fill()), SlideBackground::render(painted, fill()));
    QVERIFY(background.prepared(painted, fill()));
    // Asked for after a paint that may have used another size or fill, which must not have spoiled
    // the prepared image.
    QCOMPARE(background.image(prepared, preparedFill),
             SlideBackground::render(prepared, preparedFill));
    const qint64 kept = background.image(prepared, preparedFill).cacheKey();
    // Preparing what is already there must keep the stored image, which the unchanged key shows.
    background.prepare(prepared, preparedFill);
    QCOMPARE(background.image(prepared, preparedFill).cacheKey(), kept);
}

QTEST_MAIN(TestSlideBackground)
#include "tst_slidebackground.moc"
