// SPDX-License-Identifier: MIT
// The real program under a real X server (Xvfb) with a window manager
// (openbox) and a private session bus: how the window manager sees and
// stacks its windows, the centring, a scaled run, the screen-saver hold and
// the hidden pointer.

#include "TestFiles.h"
#include "X11Display.h"

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

// Stands in for the desktop's screen-saver service and records the calls.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<uint> inhibited;
    QList<uint> released;
    QString application;

public slots:
    uint Inhibit(const QString& applicationName, const QString&) {
        application = applicationName;
        inhibited.append(uint(41 + inhibited.size() + 1));
        return inhibited.last();
    }
    void UnInhibit(uint cookie) { released.append(cookie); }
};

class TestX11Windows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startWindow();
    void settingsWindowAndErrorReport();
    void fullScreenPresentation();
    void scaledRun();
    void startWindowsScreen_data();
    void startWindowsScreen();

private:
    QProcess* startHelper(const QString& program, const QStringList& arguments);
    // An Xvfb with these screen arguments; its display name, empty on failure.
    QByteArray startXvfb(const QStringList& screens);
    void startOpenbox(const QByteArray& display);
    QByteArray firstLine(QProcess* process);
    // Starts the program from a folder of its own; full screen as given,
    // with a slide folder that cannot be created, so that "Uložit" fails.
    void startProgram(bool fullScreen);
    // Waits for the start sequence's update check; its report, if the
    // update server cannot be reached, is closed.
    void passStartSequence();
    quint32 waitForWindow(const QString& title);
    QPoint clientPoint(quint32 window, int x, int y) const;
    // Waits until the window is framed with its frame in the middle of `area`.
    void verifyFramedInMiddle(quint32 window, const QRect& area);

    QTemporaryDir m_dir;
    QList<QProcess*> m_helpers;
    QByteArray m_displayName;
    QString m_busAddress;
    std::unique_ptr<X11Display> m_display;
    // A second server whose screen is two monitors side by side, as RandR
    // and Xinerama report them; started once.
    QByteArray m_twoScreensName;
    std::unique_ptr<X11Display> m_twoScreens;
    ScreenSaverStandIn m_screenSaver;
    std::unique_ptr<QTemporaryDir> m_programFolder;
    std::unique_ptr<QProcess> m_program;
};

namespace {
const QString startTitle = QStringLiteral("Kalvora Slide Show");
const QString settingsTitle = QString::fromUtf8("Nastavení Slide Show");
const QString presentationTitle = QStringLiteral("Slide Show Prezentace");
const QString reportTitle = QStringLiteral("Kalvora Lide Show");
// _MOTIF_WM_HINTS functions.
constexpr long MotifMinimize = 1L << 3;
constexpr long MotifMaximize = 1L << 4;
} // namespace

namespace {
// A helper or the program goes when the test goes, however the test ends.
void endWithTest(QProcess& process) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
} // namespace

QProcess* TestX11Windows::startHelper(const QString& program, const QStringList& arguments) {
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    endWithTest(*process);
    m_helpers.prepend(process);
    process->start();
    if (!process->waitForStarted())
        qWarning("%s did not start", qPrintable(program));
    return process;
}

QByteArray TestX11Windows::firstLine(QProcess* process) {
    if (!QTest::qWaitFor(
            [&] { return process->canReadLine() || process->state() != QProcess::Running; }, 20000))
        return {};
    return process->readLine().trimmed();
}

void TestX11Windows::initTestCase() {
    // The display's number is Xvfb's own choice of a free one.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(),
             "Xvfb is needed (package xvfb)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
             "openbox is needed (package openbox)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(),
             "dbus-daemon is needed (package dbus)");
    QVERIFY(m_dir.isValid());

    m_displayName =
        startXvfb({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    QVERIFY(!m_displayName.isEmpty());
    m_display = std::make_unique<X11Display>(m_displayName);
    QVERIFY(m_display->isOpen());

    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QVERIFY(writeBytes(
        config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" +
                    m_dir.path().toUtf8() +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n"));
    QProcess* bus = startHelper(QStringLiteral("dbus-daemon"),
                                {QStringLiteral("--config-file=") + config,
                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_busAddress = QString::fromUtf8(firstLine(bus));
    QVERIFY2(!m_busAddress.isEmpty(), bus->readAllStandardError().constData());
    QDBusConnection connection =
        QDBusConnection::connectToBus(m_busAddress, QStringLiteral("standin"));
    QVERIFY(connection.isConnected());
    QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                      &m_screenSaver, QDBusConnection::ExportAllSlots));
    QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    startOpenbox(m_displayName);
    QTRY_VERIFY_WITH_TIMEOUT(m_display->managed(), 20000);
}

QByteArray TestX11Windows::startXvfb(const QStringList& screens) {
    QProcess* xvfb =
        startHelper(QStringLiteral("Xvfb"),
                    QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + screens +
                        // No reset when the last client leaves: one that connects
                        // during a reset hangs or is refused.
                        QStringList{QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                    QStringLiteral("-noreset")});
    const QByteArray number = firstLine(xvfb);
    if (number.isEmpty()) {
        qWarning("Xvfb: %s", xvfb->readAllStandardError().constData());
        return {};
    }
    return ':' + number;
}

void TestX11Windows::startOpenbox(const QByteArray& display) {
    QProcess* openbox = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    openbox->setProcessEnvironment(environment);
    openbox->setProgram(QStringLiteral("openbox"));
    openbox->setArguments({QStringLiteral("--sm-disable")});
    endWithTest(*openbox);
    m_helpers.prepend(openbox);
    openbox->start();
    QVERIFY(openbox->waitForStarted());
}

void TestX11Windows::cleanupTestCase() {
    m_twoScreens.reset();
    m_display.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
    // Window manager first, the X server last.
    for (QProcess* helper : std::as_const(m_helpers)) {
        helper->terminate();
        if (!helper->waitForFinished(5000))
            helper->kill();
        helper->waitForFinished();
    }
}

void TestX11Windows::cleanup() {
    if (m_program) {
        m_program->kill();
        m_program->waitForFinished();
        m_program.reset();
    }
    m_programFolder.reset();
    m_screenSaver.inhibited.clear();
    m_screenSaver.released.clear();
    if (m_display)
        m_display->setResources({});
}

void TestX11Windows::startProgram(bool fullScreen) {
    m_programFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programFolder->isValid());
    const QString program = m_programFolder->filePath(QStringLiteral("SlideShow"));
    QVERIFY(QFile::copy(QStringLiteral(SLIDESHOW_PROGRAM), program));
    QVERIFY(writeBytes(m_programFolder->filePath(QStringLiteral("SlideShow.cfg")),
                       "[Global]\r\nSlideDirectory=/proc/kalvora-none/Slides\r\nFullScreen=" +
                           QByteArray(fullScreen ? "1" : "0") +
                           "\r\nLogoVisible=0\r\nRotateInterval=6\r\n"));
    QVERIFY(
        writeBytes(m_programFolder->filePath(QStringLiteral("UpDate.dat")), "stale descriptor"));

    m_program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_displayName));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"})
        environment.remove(QString::fromLatin1(name));
    m_program->setProcessEnvironment(environment);
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program->setProgram(program);
    endWithTest(*m_program);
    m_program->start();
    QVERIFY(m_program->waitForStarted());
}

void TestX11Windows::passStartSequence() {
    const QString descriptor = m_programFolder->filePath(QStringLiteral("UpDate.dat"));
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(descriptor) != "stale descriptor", 20000);
    // The report comes right after a failed fetch, or not at all.
    if (QTest::qWaitFor([&] { return m_display->client(reportTitle) != 0; }, 3000)) {
        const quint32 report = m_display->client(reportTitle);
        m_display->close(report);
        QTRY_VERIFY_WITH_TIMEOUT(m_display->client(reportTitle) == 0, 10000);
    }
}

quint32 TestX11Windows::waitForWindow(const QString& title) {
    quint32 window = 0;
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = m_display->client(title)) != 0 && m_display->viewable(window), 20000);
    }();
    return window;
}

QPoint TestX11Windows::clientPoint(quint32 window, int x, int y) const {
    return m_display->geometry(window).topLeft() + QPoint(x, y);
}

void TestX11Windows::verifyFramedInMiddle(quint32 window, const QRect& area) {
    const auto offCentre = [&] {
        const QRect frame = m_display->geometry(window) + m_display->frameExtents(window);
        return frame.center() - area.center();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        !m_display->frameExtents(window).isNull() && qAbs(offCentre().x()) <= 1 &&
            qAbs(offCentre().y()) <= 1,
        qPrintable(QStringLiteral("%1, %2").arg(offCentre().x()).arg(offCentre().y())), 10000);
}

// The start window: centred by its whole frame, a fixed window whose caption
// bar offers nothing but closing (and moving).
void TestX11Windows::startWindow() {
    startProgram(false);
    if (QTest::currentTestFailed())
        return;
    const quint32 start = waitForWindow(startTitle);
    QCOMPARE(m_display->geometry(start).size(), QSize(528, 302));

    // The frame is known once the window manager has framed the window; the
    // program centres again then.
    QTRY_VERIFY_WITH_TIMEOUT(!m_display->frameExtents(start).isNull(), 10000);
    const QSize screen = m_display->screenSize();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QRect frame = m_display->geometry(start) + m_display->frameExtents(start);
            const QPoint offCentre = frame.center() - QRect(QPoint(0, 0), screen).center();
            return qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1;
        }(),
        10000);

    QCOMPARE(m_display->minimumSize(start), QSize(528, 302));
    QCOMPARE(m_display->maximumSize(start), QSize(528, 302));
    const long functions = m_display->motifFunctions(start);
    QVERIFY(functions >= 0);
    QVERIFY(!(functions & MotifMinimize));
    QVERIFY(!(functions & MotifMaximize));
    const QStringList actions = m_display->atomNames(start, "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")),
             qPrintable(actions.join(' ')));
    QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")) &&
                 !actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")) &&
                 !actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")),
             qPrintable(actions.join(' ')));
    // The main window carries the task-bar button.
    QCOMPARE(m_display->transientFor(start), 0u);
    QVERIFY(!m_display->atomNames(start, "_NET_WM_STATE")
                 .contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
}

// "Nastavit": the settings window, owned by the start window, centred in the
// work area, with only a close box; a failing "Uložit" reports in front.
void TestX11Windows::settingsWindowAndErrorReport() {
    startProgram(false);
    if (QTest::currentTestFailed())
        return;
    const quint32 start = waitForWindow(startTitle);
    passStartSequence();
    // "Nastavit" at 295, 226, 106 x 35.
    m_display->click(clientPoint(start, 295 + 53, 226 + 17));
    const quint32 settings = waitForWindow(settingsTitle);
    QCOMPARE(m_display->geometry(settings).size(), QSize(459, 280));
    QCOMPARE(m_display->transientFor(settings), start);
    const QStringList states = m_display->atomNames(settings, "_NET_WM_STATE");
    QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), qPrintable(states.join(' ')));
    QVERIFY(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    const long functions = m_display->motifFunctions(settings);
    QVERIFY(functions >= 0 && !(functions & (MotifMinimize | MotifMaximize)));
    const QStringList actions = m_display->atomNames(settings, "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")));
    QVERIFY2(!actions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")) &&
                 !actions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")),
             qPrintable(actions.join(' ')));
    verifyFramedInMiddle(settings, m_display->workArea());
    if (QTest::currentTestFailed())
        return;

    // "Uložit" (panel 8, 8; button 315, 218, 115 x 35): the folder cannot be made.
    m_display->click(clientPoint(settings, 8 + 315 + 57, 8 + 218 + 17));
    const quint32 report = waitForWindow(reportTitle);
    const QStringList reportActions = m_display->atomNames(report, "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY2(!reportActions.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")) &&
                 !reportActions.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")),
             qPrintable(reportActions.join(' ')));
    const long reportFunctions = m_display->motifFunctions(report);
    QVERIFY(reportFunctions >= 0 && !(reportFunctions & (MotifMinimize | MotifMaximize)));
    const QList<quint32> order = m_display->stacking();
    QVERIFY(order.indexOf(report) > order.indexOf(settings));
    // The settings window stays open behind its report.
    QVERIFY(m_display->viewable(settings));
}

// "Pokračovat" with full screen: a borderless maximised window,
// owned by the start window, below the settings window and the error report,
// with the screen saver held off and the pointer hidden while it rests.
void TestX11Windows::fullScreenPresentation() {
    startProgram(true);
    if (QTest::currentTestFailed())
        return;
    const quint32 start = waitForWindow(startTitle);
    passStartSequence();
    m_display->click(clientPoint(start, 295 + 53, 226 + 17));
    const quint32 settings = waitForWindow(settingsTitle);
    QVERIFY(m_screenSaver.inhibited.isEmpty());

    // "Pokračovat" at 407, 226, 115 x 35; its right end lies beside the
    // settings window, which is centred over the start window.
    m_display->click(clientPoint(start, 407 + 110, 226 + 17));
    const quint32 presentation = waitForWindow(presentationTitle);
    const QSize screen = m_display->screenSize();
    // Maximised without a border: the whole work area, which here is the screen.
    QTRY_COMPARE_WITH_TIMEOUT(m_display->geometry(presentation), m_display->workArea(), 10000);
    QCOMPARE(m_display->workArea(), QRect(QPoint(0, 0), screen));
    QCOMPARE(m_display->frameExtents(presentation), QMargins());
    QCOMPARE(m_display->transientFor(presentation), start);
    const QStringList states = m_display->atomNames(presentation, "_NET_WM_STATE");
    QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
             qPrintable(states.join(' ')));
    QVERIFY(states.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")));
    QVERIFY(states.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")));
    QVERIFY(!states.contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));

    // A click on the presentation leaves the settings window in front.
    const QPoint middle(screen.width() / 2, screen.height() - 40);
    m_display->click(middle);
    const auto order = [&] {
        QStringList names;
        for (const quint32 window : m_display->stacking())
            names.append(window == settings       ? QStringLiteral("settings")
                         : window == presentation ? QStringLiteral("presentation")
                         : window == start        ? QStringLiteral("start")
                                                  : QString::number(window));
        return names.join(u' ');
    };
    QTRY_VERIFY2_WITH_TIMEOUT(m_display->stacking().indexOf(settings) >
                                  m_display->stacking().indexOf(presentation),
                              qPrintable(order()), 10000);
    QVERIFY(m_display->stacking().indexOf(presentation) > m_display->stacking().indexOf(start));
    QVERIFY(m_display->viewable(settings));

    // The screen saver is held from the window's showing.
    QTRY_COMPARE_WITH_TIMEOUT(m_screenSaver.inhibited.size(), 1, 10000);
    QCOMPARE(m_screenSaver.application, startTitle);
    QVERIFY(m_screenSaver.released.isEmpty());

    // The pointer rests over the presentation: it hides, and the next motion
    // shows it at once.
    QTRY_VERIFY_WITH_TIMEOUT(m_display->pointerBlank(), 10000);
    m_display->moveMouse(middle + QPoint(5, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!m_display->pointerBlank(), 2000);

    // "X": 50 px from the right edge, 25 px from the top, 23 x 22.
    m_display->click(QPoint(screen.width() - 50 + 11, 25 + 11));
    QTRY_VERIFY_WITH_TIMEOUT(!m_display->viewable(presentation), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_screenSaver.released, m_screenSaver.inhibited, 10000);
}

// At 144 dpi (Xft.dpi) the windows scale in proportion.
void TestX11Windows::scaledRun() {
    m_display->setResources("Xft.dpi:\t144\n");
    startProgram(false);
    if (QTest::currentTestFailed())
        return;
    const quint32 start = waitForWindow(startTitle);
    QCOMPARE(m_display->geometry(start).size(), QSize(792, 453));
    passStartSequence();
    m_display->click(clientPoint(start, (295 + 53) * 3 / 2, (226 + 17) * 3 / 2));
    const quint32 settings = waitForWindow(settingsTitle);
    // 459 x 280 at 1.5, rounded either way.
    const QSize scaled = m_display->geometry(settings).size();
    QVERIFY2(qAbs(scaled.width() * 2 - 1377) <= 1 && scaled.height() == 420,
             qPrintable(QStringLiteral("%1 x %2").arg(scaled.width()).arg(scaled.height())));
}

void TestX11Windows::startWindowsScreen_data() {
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("full screen") << true;
    QTest::newRow("normal window") << false;
}

// Two screens side by side, the start window moved to the second: the
// settings window centres there and the presentation opens there, full
// screen over that screen or at its top-left corner.
void TestX11Windows::startWindowsScreen() {
    QFETCH(bool, fullScreen);
    if (!m_twoScreens) {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty(),
                 "xrandr is needed (package x11-xserver-utils)");
        // Xvfb lays several X screens over each other; one wide screen split
        // into two monitors stands side by side.
        m_twoScreensName = startXvfb({QStringLiteral("-screen"), QStringLiteral("0"),
                                      QStringLiteral("1824x768x24"), QStringLiteral("-noreset")});
        QVERIFY(!m_twoScreensName.isEmpty());
        m_twoScreens = std::make_unique<X11Display>(m_twoScreensName);
        QVERIFY(m_twoScreens->isOpen());
        for (const QStringList& monitor :
             {QStringList{"first", "1024/260x768/195+0+0", "screen"},
              QStringList{"second", "800/200x600/150+1024+0", "none"}}) {
            QProcess xrandr;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_twoScreensName));
            xrandr.setProcessEnvironment(environment);
            xrandr.setProcessChannelMode(QProcess::MergedChannels);
            xrandr.start(QStringLiteral("xrandr"), QStringList{"--setmonitor"} + monitor);
            QVERIFY(xrandr.waitForFinished(20000));
            QVERIFY2(xrandr.exitCode() == 0, xrandr.readAll().constData());
        }
        startOpenbox(m_twoScreensName);
        QTRY_VERIFY_WITH_TIMEOUT(m_twoScreens->managed(), 20000);
    }
    // The other tests' display stands aside while this one runs.
    std::swap(m_display, m_twoScreens);
    std::swap(m_displayName, m_twoScreensName);
    const auto restore = qScopeGuard([this] {
        std::swap(m_display, m_twoScreens);
        std::swap(m_displayName, m_twoScreensName);
    });
    const QRect second(1024, 0, 800, 600);

    startProgram(fullScreen);
    if (QTest::currentTestFailed())
        return;
    const quint32 start = waitForWindow(startTitle);
    passStartSequence();
    // Centred on the first screen once framed; then moved to the middle of
    // the second, as a user would.
    QTRY_VERIFY_WITH_TIMEOUT(!m_display->frameExtents(start).isNull(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_display->geometry(start).right() < second.left(), 10000);
    const QPoint middle = second.center() - QPoint(528 / 2, 302 / 2);
    m_display->move(start, middle);
    QTRY_VERIFY_WITH_TIMEOUT(second.contains(m_display->geometry(start)), 10000);

    m_display->click(clientPoint(start, 295 + 53, 226 + 17));
    const quint32 settings = waitForWindow(settingsTitle);
    verifyFramedInMiddle(settings, second);
    if (QTest::currentTestFailed())
        return;

    m_display->click(clientPoint(start, 407 + 110, 226 + 17));
    const quint32 presentation = waitForWindow(presentationTitle);
    const QRect expected = fullScreen ? second : QRect(second.topLeft(), QSize(771, 450));
    QTRY_COMPARE_WITH_TIMEOUT(m_display->geometry(presentation), expected, 10000);
}

QTEST_GUILESS_MAIN(TestX11Windows)
#include "tst_X11Windows.moc"
