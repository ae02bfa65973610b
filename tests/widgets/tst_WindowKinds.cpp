// SPDX-License-Identifier: MIT
// The program's window flags and the centring of a window by its frame.

#include "WindowKinds.h"

#include <QtTest>

class TestWindowKinds : public QObject {
    Q_OBJECT
private slots:
    void flags_data();
    void flags();
    void centredFrame_data();
    void centredFrame();
};

void TestWindowKinds::flags_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("caption");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("start window") << int(WindowKinds::startWindow()) << int(Qt::Window) << true
                                  << false;
    QTest::newRow("settings window")
        << int(WindowKinds::settingsWindow()) << int(Qt::Tool) << true << true;
    QTest::newRow("presentation, designed")
        << int(WindowKinds::presentation(false)) << int(Qt::Dialog) << true << false;
    QTest::newRow("presentation, opened")
        << int(WindowKinds::presentation(true)) << int(Qt::Dialog) << false << false;
    QTest::newRow("error report") << int(WindowKinds::errorReport()) << int(Qt::Dialog) << true
                                  << false;
}

void TestWindowKinds::flags() {
    QFETCH(int, flags);
    QFETCH(int, type);
    QFETCH(bool, caption);
    QFETCH(bool, onTop);
    const Qt::WindowFlags f = Qt::WindowFlags::fromInt(flags);
    QCOMPARE(int(f & Qt::WindowType_Mask), type);
    // No window asks for a minimise or maximise button, nor for the
    // window manager's full-screen or stays-below treatment.
    QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowStaysOnBottomHint));
    QCOMPARE(f.testFlag(Qt::FramelessWindowHint), !caption);
    if (caption) {
        // A customised caption: title and close box only.
        QVERIFY(f.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(f.testFlag(Qt::WindowTitleHint));
        QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!f.testFlag(Qt::WindowContextHelpButtonHint));
    }
    QCOMPARE(f.testFlag(Qt::WindowStaysOnTopHint), onTop);
}

void TestWindowKinds::centredFrame_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("corner");

    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("no frame") << QSize(528, 302) << QMargins() << screen << QPoint(248, 233);
    // A 4-px border and a 20-px caption bar: the whole frame is centred, so the
    // client area sits half the caption bar below the middle, not a whole one.
    QTest::newRow("caption bar") << QSize(528, 302) << QMargins(4, 24, 4, 4) << screen
                                 << QPoint(244, 219);
    QTest::newRow("odd remainder towards zero")
        << QSize(459, 280) << QMargins(1, 21, 1, 1) << QRect(0, 0, 1025, 769) << QPoint(282, 233);
    QTest::newRow("work area off the origin")
        << QSize(459, 280) << QMargins() << QRect(0, 30, 1024, 738) << QPoint(282, 259);
    QTest::newRow("second screen") << QSize(100, 100) << QMargins(2, 2, 2, 2)
                                   << QRect(1920, 0, 1280, 1024) << QPoint(2508, 460);
    QTest::newRow("larger than the area keeps the caption reachable")
        << QSize(900, 700) << QMargins(4, 24, 4, 4) << QRect(0, 0, 800, 600) << QPoint(0, 0);
}

void TestWindowKinds::centredFrame() {
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, area);
    QFETCH(QPoint, corner);
    QCOMPARE(WindowKinds::centredFrame(client, frame, area), corner);
}

QTEST_GUILESS_MAIN(TestWindowKinds)
#include "tst_WindowKinds.moc"
