// SPDX-License-Identifier: MIT
#include "AppFonts.h"
#include "CentredTextLayout.h"
#include "GradientLabel.h"

#include <QTextLayout>
#include <QtTest>

// Checks where layoutCentred puts wrapped lines and how GradientLabel paints its text. Two tests
// work on a QTextLayout alone and compare numbers; the other two paint a label into an image and
// scan the pixels for colour and ink. The painting tests share one helper, and the wrapping test
// uses the same font, so a change to that font moves several results. The font has to be
// registered before text is measured.
class TestGradientLabel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the first test; with a substitute font of other widths the line and
    // gap checks could fail.
    void initTestCase() { AppFonts::registerTahoma(); }
    void linesAreCentredAndBlockSitsInTheMiddle();
    void emptyTextHasNoBlock();
    void lettersRunFromTopColourToBottomColour();
    void renderedTextIsCentredInTheBox();
};

namespace {
QFont titleFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(48);
    font.setBold(true);
    return font;
}
// "1.1" in the version label's box, white to lime, on a transparent image.
QImage renderedVersionLabel() {
    GradientLabel label(QStringLiteral("1.1"), QColor(255, 255, 255), QColor(0, 255, 0));
    label.setFont(titleFont());
    label.resize(181, 50);
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and DrawChildren leaves out the widget's background, so
    // the clear pixels around the text come from this fill.
    image.fill(Qt::transparent);
    label.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace

void TestGradientLabel::linesAreCentredAndBlockSitsInTheMiddle() {
    const QRectF box(183, 8, 339, 130);
    QTextLayout layout(QStringLiteral("Kalvora Slide Show"), titleFont());
    const QRectF block = layoutCentred(layout, box);

    QVERIFY(layout.lineCount() >= 2); // does not fit on one line of 339 pixels
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QVERIFY(line.naturalTextWidth() <= box.width());
        // Line positions are absolute, not relative to the box, so the box's left edge of 183 is
        // taken off first.
        const qreal leftGap = line.position().x() - box.left();
        const qreal rightGap = box.right() - (line.position().x() + line.naturalTextWidth());
        QVERIFY2(qAbs(leftGap - rightGap) < 1.0, qPrintable(QString::number(i)));
    }
    QVERIFY(qAbs(block.center().y() - box.center().y()) < 1.0);
    QCOMPARE(block.top(), layout.lineAt(0).position().y());
}

void TestGradientLabel::emptyTextHasNoBlock() {
    QTextLayout layout(QString(), titleFont());
    QVERIFY(layoutCentred(layout, QRectF(0, 0, 100, 50)).isEmpty());
}

void TestGradientLabel::lettersRunFromTopColourToBottomColour() {
    const QImage image = renderedVersionLabel();

    // The most opaque pixel of the topmost and bottommost inked rows.
    int topRow = -1;
    int bottomRow = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                if (topRow < 0)
                    topRow = y;
                bottomRow = y;
            }
    // Fails as well when no solid pixel was found, since both rows then stay at -1.
    QVERIFY(topRow >= 0 && bottomRow > topRow + 20);
    auto solidIn = [&](int y) {
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixelColor(x, y);
        return QColor();
    };
    const QColor top = solidIn(topRow);
    const QColor bottom = solidIn(bottomRow);
    // From white to lime, red falls from 255 to 0 while green stays at 255, so red alone tells the
    // height within the letters.
    QVERIFY2(top.red() > 170 && top.green() > 240, qPrintable(top.name()));
    QVERIFY2(bottom.red() < 80 && bottom.green() > 240, qPrintable(bottom.name()));
    // Transparent background around the text.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

// Checks the drawn glyphs, not only the line positions: a layout option that
// aligns lines itself would shift the ink a second time.
void TestGradientLabel::renderedTextIsCentredInTheBox() {
    const QImage image = renderedVersionLabel();

    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(right > left);
    const int leftGap = left;
    // Counts clear columns: ink from 50 to 130 in 181 columns leaves 50 on the left and 181 - 1 -
    // 130 = 50 here.
    const int rightGap = image.width() - 1 - right;
    QVERIFY2(qAbs(leftGap - rightGap) <= 6,
             qPrintable(QStringLiteral("gaps %1 / %2").arg(leftGap).arg(rightGap)));
}

QTEST_MAIN(TestGradientLabel)
#include "tst_GradientLabel.moc"
