// SPDX-License-Identifier: MIT
#include "AppFonts.h"
#include "SmoothButton.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Tests how SmoothButton reacts to keys and mouse and what it paints. The input tests need a
// shown, active window, since keyboard focus depends on it, and wait for that state before sending
// events. A spy counts the clicks a key causes; for the mouse, one list keeps the order of the
// field's and the button's signals. The paint test shows no window: it renders the button into a
// clear image and samples points.
class TestSmoothButton : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::registerTahoma(); }
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void mousePressTakesFocusBeforeTheClick();
    void paintsRoundedFaceWithCaption();
};

void TestSmoothButton::keysPressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    // Enter counts with the keypad modifier, but Return with Ctrl must do nothing.
    QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
    QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0;
}

void TestSmoothButton::keysPressTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);

    QWidget window;
    auto* button = new SmoothButton(QStringLiteral("Pokračovat"), QColor(0, 255, 0), &window);
    button->setGeometry(10, 10, 115, 35);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    // Focus may arrive through the event loop, so this polls instead of testing once.
    QTRY_VERIFY(button->hasFocus());

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
}

void TestSmoothButton::mousePressTakesFocusBeforeTheClick() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* button = new SmoothButton(QStringLiteral("Uložit"), QColor(0, 255, 0), &window);
    button->setMinimumSize(115, 35);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Gives the field an edit to finish when the focus leaves it.
    QTest::keyClicks(field, QStringLiteral("12"));

    QStringList events;
    connect(field, &QLineEdit::editingFinished, this, [&] { events << QStringLiteral("left"); });
    connect(button, &QAbstractButton::clicked, this, [&] {
        events << (button->hasFocus() ? QStringLiteral("click with focus")
                                      : QStringLiteral("click without focus"));
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The field must finish before the click handler runs, so that a handler reading the field
    // finds its edit completed. Comparing the whole list also catches a signal sent twice.
    QCOMPARE(events, (QStringList{QStringLiteral("left"), QStringLiteral("click with focus")}));
}

void TestSmoothButton::paintsRoundedFaceWithCaption() {
    const QColor face(0, 128, 255);
    SmoothButton button(QStringLiteral("Nastavit"), face);
    button.resize(106, 35);
    QCOMPARE(button.font().pixelSize(), 13);
    QVERIFY(button.font().bold());

    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, {}, {}, QWidget::DrawChildren);

    // Rounded corners leave the very corner free; the face colour fills the body.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const QColor body = image.pixelColor(4, 26);
    QCOMPARE(body.alpha(), 255);
    // Comparing the hue, here about 210 degrees, lets the face be shaded lighter or darker.
    QVERIFY2(qAbs(body.hsvHue() - face.hsvHue()) <= 8, qPrintable(body.name()));

    // The caption is drawn in black somewhere in the middle band.
    bool blackFound = false;
    // The plain face colour has a grey of 103, well above the limit of 40, so it does not pass for
    // black.
    for (int x = 20; x < 86 && !blackFound; ++x)
        for (int y = 10; y < 26 && !blackFound; ++y)
            blackFound = qGray(image.pixel(x, y)) < 40;
    QVERIFY(blackFound);
}

QTEST_MAIN(TestSmoothButton)
#include "tst_SmoothButton.moc"
