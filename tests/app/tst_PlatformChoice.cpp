// SPDX-License-Identifier: MIT
// Which window-system plugin the program asks Qt for.

#include "PlatformChoice.h"

#include <QtTest>

// Checks how a Qt platform plugin is chosen from facts about the session. A table supplies those
// facts row by row; the test copies them into a PlatformChoice::Session and compares the answer,
// so the rows describe desktops other than the one the test runs on. A separate test covers how a
// Session is filled from a command line and the process environment.
class TestPlatformChoice : public QObject {
    Q_OBJECT
private slots:
    void platformFor_data();
    void platformFor();
    void currentReadsArguments();
};

void TestPlatformChoice::platformFor_data() {
    QTest::addColumn<bool>("argument");
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("display");
    // The expected answer; empty where no plugin is to be asked for.
    QTest::addColumn<QByteArray>("platform");

    QTest::newRow("X session") << false << QByteArray() << QByteArray("x11") << QByteArray()
                               << QByteArray(":0") << QByteArray();
    QTest::newRow("Wayland with XWayland")
        << false << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0")
        << QByteArray(":0") << QByteArray("xcb");
    // Either sign of Wayland is enough: here the display name without a session type, in the next
    // row the session type without a display name.
    QTest::newRow("Wayland display without session type")
        << false << QByteArray() << QByteArray() << QByteArray("wayland-0") << QByteArray(":1")
        << QByteArray("xcb");
    QTest::newRow("session type in capitals")
        << false << QByteArray() << QByteArray("Wayland") << QByteArray() << QByteArray(":0")
        << QByteArray("xcb");
    // Asking for xcb needs an X display to connect to, so without one the answer stays empty.
    QTest::newRow("Wayland without X") << false << QByteArray() << QByteArray("wayland")
                                       << QByteArray("wayland-0") << QByteArray() << QByteArray();
    // A choice by the user, through the variable or the argument, wins over a session that would
    // otherwise give xcb.
    QTest::newRow("user chose by variable")
        << false << QByteArray("wayland") << QByteArray("wayland") << QByteArray("wayland-0")
        << QByteArray(":0") << QByteArray();
    QTest::newRow("user chose by argument")
        << true << QByteArray() << QByteArray("wayland") << QByteArray("wayland-0")
        << QByteArray(":0") << QByteArray();
    QTest::newRow("no display at all") << false << QByteArray() << QByteArray("tty") << QByteArray()
                                       << QByteArray() << QByteArray();
}

void TestPlatformChoice::platformFor() {
    QFETCH(bool, argument);
    QFETCH(QByteArray, qpa);
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, platform);
    PlatformChoice::Session session;
    session.platformArgument = argument;
    session.qpaPlatform = qpa;
    session.sessionType = sessionType;
    session.waylandDisplay = waylandDisplay;
    session.display = display;
    QCOMPARE(PlatformChoice::platformFor(session), platform);
}

void TestPlatformChoice::currentReadsArguments() {
    char program[] = "SlideShow";
    char option[] = "-platform";
    char value[] = "wayland";
    char* withChoice[] = {program, option, value};
    char* without[] = {program};
    QVERIFY(PlatformChoice::current(3, withChoice).platformArgument);
    QVERIFY(!PlatformChoice::current(1, without).platformArgument);
    // Compared with the live variable, so the test holds whether or not the environment sets it.
    QCOMPARE(PlatformChoice::current(1, without).qpaPlatform, qgetenv("QT_QPA_PLATFORM"));
}

// Without a GUI application no platform plugin is loaded, so the test needs no display.
QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_PlatformChoice.moc"
