// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "AppFonts.h"
#include "ErrorReport.h"
#include "ReflectionPicture.h"
#include "SlideShowView.h"
#include "SmoothButton.h"
#include "TestFiles.h"
#include "unit1.h"
#include "unit2.h"
#include "unit3.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// The three windows as the program entry creates and wires them.
struct ProgramWindows {
    // Form1 has to exist first, as the other two take it in their constructors, and Form2 before
    // its Logo is handed to Form3. The given folder replaces the place where Form3 looks for
    // settings, which keeps each test apart from the files beside the executable.
    explicit ProgramWindows(const QString& settingsFolder) {
        Form1 = new TForm1;
        Form2 = new TForm2(Form1);
        Form3 = new TForm3(Form1);
        Form1->setWindows(Form2, Form3);
        Form2->setSettingsSource(Form3);
        Form3->setSystemDirectory(settingsFolder);
        Form3->setLogoOverlay(Form2->Logo);
    }
    // Form2 and Form3 were handed Form1 when they were created and are not deleted separately
    // here. Clearing the global pointers keeps a later test from reaching windows that are gone.
    ~ProgramWindows() {
        delete Form1;
        Form1 = nullptr;
        Form2 = nullptr;
        Form3 = nullptr;
    }
};

// Lies beside the test's executable, the folder a new TForm1 takes as its SystemDirectory.
QString programPicturePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LogoPRG.png"));
}
} // namespace

// Runs the real windows on a real event loop and reads their public members. Tests that need all
// three windows create a ProgramWindows of their own, so no window outlives its test, while the
// reports and the settings folder belong to the class.
class TestStartWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the font is registered before any window is built.
    void initTestCase() { AppFonts::registerTahoma(); }
    void init();
    void cleanup() { ErrorReport::setPresenter({}); }
    void unwiredWindowStopsTheProgram_data();
    void unwiredWindowStopsTheProgram();
    // Run by unwiredWindowStopsTheProgram in a process of its own.
    void unwiredChild();
    void formCreateSetsFolderStateAndTimer();
    void startSequenceRunsOnceAboutASecondAfterStart();
    void failedUpdateCheckIsReportedOnce();
    void autoStart_data();
    void autoStart();
    void programPicture_data();
    void programPicture();
    void keysAfterStartPressTheButtons_data();
    void keysAfterStartPressTheButtons();
    void closingStartWindowEndsTheProgram();

private:
    QStringList m_reports;
    // Shared by the tests that need no particular settings; none of them writes a SlideShow.cfg
    // into it.
    QTemporaryDir m_settingsFolder;
};

// Collecting the texts replaces showing them, so a report cannot hold up a test by waiting for a
// user.
void TestStartWindow::init() {
    m_reports.clear();
    ErrorReport::setPresenter([this](const QString& text) { m_reports << text; });
}

void TestStartWindow::formCreateSetsFolderStateAndTimer() {
    // An unwired window will do here: no events are processed in this test, so the timer is active
    // but cannot tick.
    TForm1 window;
    QCOMPARE(window.SystemDirectory, QDir::cleanPath(QCoreApplication::applicationDirPath()));
    QCOMPARE(window.StavSystemu, QStringLiteral("START"));
    QVERIFY(window.Timer1->isActive());
    QCOMPARE(window.Timer1->interval(), 1000);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kalvora Slide Show"));
    QCOMPARE(window.size(), QSize(528, 302));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.MakerLogo->picture().size(), QSize(150, 44));
}

void TestStartWindow::startSequenceRunsOnceAboutASecondAfterStart() {
    QElapsedTimer sinceStart;
    // Started before the windows exist, so the measured time cannot be shorter than the timer's
    // own wait.
    sinceStart.start();
    ProgramWindows windows(m_settingsFolder.path());
    int settingsLoads = 0;
    Form3->UpdateCheck = [&] { ++settingsLoads; };
    Form1->show();
    QCoreApplication::processEvents();
    QCOMPARE(Form1->StavSystemu, QStringLiteral("START"));

    QTRY_COMPARE_WITH_TIMEOUT(Form1->StavSystemu, QStringLiteral("RUN"), 5000);
    // 900 rather than 1000 leaves room for a coarse QTimer, which may fire up to 5 percent early,
    // here at 950 ms.
    QVERIFY2(sinceStart.elapsed() >= 900, qPrintable(QString::number(sinceStart.elapsed())));
    // Waits for one more tick after the sequence has run; the count of 1 below then shows that
    // this tick did not load again.
    QSignalSpy ticks(Form1->Timer1, &QTimer::timeout);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(settingsLoads, 1);
    QVERIFY(m_reports.isEmpty());
}

void TestStartWindow::failedUpdateCheckIsReportedOnce() {
    ProgramWindows windows(m_settingsFolder.path());
    // Must be set before the first tick, which comes about a second after the window is created.
    Form3->UpdateCheck = [] { throw AppError(QStringLiteral("Server aktualizací nedostupný")); };
    Form1->show();

    QTRY_COMPARE_WITH_TIMEOUT(m_reports.size(), 1, 5000);
    QCOMPARE(m_reports.first(), QStringLiteral("Server aktualizací nedostupný."));
    QSignalSpy ticks(Form1->Timer1, &QTimer::timeout);
    // Two further ticks pass with the state still at START, and the number of reports must not
    // grow.
    QVERIFY(ticks.wait(3000));
    QVERIFY(ticks.wait(3000));
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(Form1->StavSystemu, QStringLiteral("START"));
}

void TestStartWindow::autoStart_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("updateFails");
    QTest::addColumn<bool>("opens");
    QTest::newRow("on") << QByteArray("1") << false << true;
    QTest::newRow("on, update server unreachable") << QByteArray("1") << true << true;
    QTest::newRow("off") << QByteArray("0") << false << false;
    // A value that is not understood counts as off and raises no report.
    QTest::newRow("not understood") << QByteArray("yes") << false << false;
    // A null value makes the test leave the AutoStart line out of the file altogether.
    QTest::newRow("absent") << QByteArray() << false << false;
}

// With AutoStart the presentation opens by itself once the start sequence
// has run, as "Pokračovat" opens it: shown, with the slides of the folder.
void TestStartWindow::autoStart() {
    QFETCH(QByteArray, value);
    QFETCH(bool, updateFails);
    QFETCH(bool, opens);
    QTemporaryDir folder;
    const QString slides = folder.filePath(QStringLiteral("slides"));
    QVERIFY(QDir().mkpath(slides));
    // One file in the folder gives the single item expected below.
    QVERIFY(writeBytes(slides + QStringLiteral("/a.txt"), "a"));
    QByteArray settings = "[Global]\nSlideDirectory=" + slides.toUtf8() + "\n";
    if (!value.isNull())
        settings += "AutoStart=" + value + "\n";
    QVERIFY(writeBytes(folder.filePath(QStringLiteral("SlideShow.cfg")), settings));
    ProgramWindows windows(folder.path());
    Form3->UpdateCheck = [updateFails] {
        if (updateFails)
            throw AppError(QStringLiteral("Server aktualizací nedostupný"));
    };
    Form1->show();
    QSignalSpy ticks(Form1->Timer1, &QTimer::timeout);
    // Waits for a tick rather than for RUN, because in the row with the failing update the state
    // stays at START.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
    QCOMPARE(m_reports.size(), int(updateFails));
    QCOMPARE(Form2->isVisible(), opens);
    QCOMPARE(Form2->SlideShow->Items().Count(), 1);
    // Another tick must not change the outcome, neither opening the window late nor hiding it.
    QVERIFY(ticks.wait(3000));
    QCOMPARE(Form2->isVisible(), opens);
}

void TestStartWindow::programPicture_data() {
    QTest::addColumn<QString>("source"); // a test picture, "text", "folder" or empty for none
    QTest::addColumn<QSize>("size");
    // Size 0 by 0 stands for no picture. A file that is missing or cannot be decoded must leave
    // the logo empty without a report.
    QTest::newRow("missing") << QString() << QSize(0, 0);
    QTest::newRow("picture") << QStringLiteral("png/basn2c08.png") << QSize(32, 32);
    QTest::newRow("corrupt picture") << QStringLiteral("png/xc9n2c08.png") << QSize(0, 0);
    QTest::newRow("not a picture") << QStringLiteral("text") << QSize(0, 0);
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << QSize(0, 0);
}

void TestStartWindow::programPicture() {
    QFETCH(QString, source);
    QFETCH(QSize, size);
    const QString target = programPicturePath();
    // The target sits beside the executable, where later windows would find it and where a
    // leftover would make the next copy or mkdir fail. The guard also runs when a QVERIFY returns
    // early. remove deals with a file and rmdir with the folder; the one that does not fit does
    // nothing.
    auto removeTarget = qScopeGuard([&] {
        QFile::remove(target);
        QDir().rmdir(target);
    });
    if (source == QLatin1String("text")) {
        // The file closes at the end of this block, so its text is on disk before the window looks
        // for it.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Tohle není obrázek.\n");
    } else if (source == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else if (!source.isEmpty()) {
        QVERIFY(QFile::copy(QStringLiteral(SLIDESHOW_TEST_DATA "/") + source, target));
    }

    // The picture is read during construction, so the target has to be in place by now.
    TForm1 window;
    QCOMPARE(window.Logo->picture().size(), size);
    QCOMPARE(window.StavSystemu, QStringLiteral("START"));
    QVERIFY(m_reports.isEmpty());
}

void TestStartWindow::keysAfterStartPressTheButtons_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("pressed");
    // The focus starts on "Pokračovat". One Tab moves it to "Nastavit" and a second one brings it
    // back, so these two are the only stops.
    QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << QStringLiteral("Pokračovat");
    QTest::newRow("Space") << QList<int>{Qt::Key_Space} << QStringLiteral("Pokračovat");
    QTest::newRow("Tab, Enter") << QList<int>{Qt::Key_Tab, Qt::Key_Return}
                                << QStringLiteral("Nastavit");
    QTest::newRow("Tab, Tab, Enter")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << QStringLiteral("Pokračovat");
}

void TestStartWindow::keysAfterStartPressTheButtons() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, pressed);
    ProgramWindows windows(m_settingsFolder.path());
    // With the timer stopped the start sequence cannot run and open or report something in the
    // middle of the test.
    Form1->Timer1->stop();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));

    QStringList clicks;
    for (SmoothButton* button : {Form1->PokracovatBut, Form1->NastavitBut})
        connect(button, &QAbstractButton::clicked, this,
                [&clicks, button] { clicks << button->text(); });
    for (int key : keys)
        QTest::keyClick(Form1->windowHandle(), Qt::Key(key));

    // The whole list is compared, so a Tab that clicked something or a key that clicked twice
    // would fail too.
    QCOMPARE(clicks, QStringList{pressed});
    if (pressed == QStringLiteral("Pokračovat"))
        QTRY_VERIFY(Form2->isVisible());
    else
        QTRY_VERIFY(Form3->isVisible() && Form3->isActiveWindow());
    QVERIFY(m_reports.isEmpty());
}

void TestStartWindow::closingStartWindowEndsTheProgram() {
    ProgramWindows windows(m_settingsFolder.path());
    Form1->Timer1->stop();
    QStringList steps;

    // Runs inside the application's own event loop; a quit posted by closing a
    // window ends that loop before the next queued step.
    QTimer::singleShot(0, Form1, [&] {
        Form1->show();
        Form1->PokracovatBut->click();
        Form1->NastavitBut->click();
        steps << QStringLiteral("shown");
        // Closing these two must not end the program. If it did, the loop would stop before the
        // next queued step and "closed others" would be missing from the list.
        Form2->close();
        Form3->close();
        QTimer::singleShot(0, Form1, [&] {
            steps << QStringLiteral("closed others");
            // Both windows are opened again so that they are visible when Form1 closes, which has
            // to end the program all the same.
            Form1->NastavitBut->click();
            Form1->PokracovatBut->click();
            QTimer::singleShot(0, Form1, [&] {
                steps << QStringLiteral("reopened");
                Form1->close();
            });
        });
    });
    // Ends the loop after ten seconds if closing Form1 does not. Exit code 1 then fails the
    // comparison with 0, where the test would otherwise hang.
    QTimer overrun;
    overrun.setSingleShot(true);
    connect(&overrun, &QTimer::timeout, qApp, [&] {
        steps << QStringLiteral("overrun");
        QCoreApplication::exit(1);
    });
    overrun.start(10000);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);

    // The steps queued above start running here, as zero timers wait for an event loop.
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(steps, (QStringList{QStringLiteral("shown"), QStringLiteral("closed others"),
                                 QStringLiteral("reopened")}));
    QCOMPARE(aboutToQuit.count(), 1);
}

void TestStartWindow::unwiredWindowStopsTheProgram_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("missing");
    QTest::newRow("Pokračovat") << QStringLiteral("Pokračovat")
                                << QStringLiteral("presentation window is not wired");
    QTest::newRow("Nastavit") << QStringLiteral("Nastavit")
                              << QStringLiteral("settings window is not wired");
}

// The missing window is expected to stop the whole process, which would take the test run with it.
// The test therefore starts its own executable again, names the button in an environment variable
// and judges the child by its exit and its output.
void TestStartWindow::unwiredWindowStopsTheProgram() {
    QFETCH(QString, button);
    QFETCH(QString, missing);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KALVORA_UNWIRED_BUTTON"), button);
    child.setProcessEnvironment(environment);
    // Merging the channels puts a message written to standard error into the same output that is
    // searched below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument is a test function's name, which makes Qt Test run that function alone.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("unwiredChild")});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0,
             qPrintable(output));
    // A crash for some other reason would pass the check before; the message ties the end to the
    // missing window.
    QVERIFY2(output.contains(missing), qPrintable(output));
}

void TestStartWindow::unwiredChild() {
    const QString button = qEnvironmentVariable("KALVORA_UNWIRED_BUTTON");
    // In an ordinary run the variable is not set, and the function is skipped instead of bringing
    // the process down.
    if (button.isEmpty())
        QSKIP("runs only as the child of unwiredWindowStopsTheProgram");
    TForm1 window;
    SmoothButton* pressed =
        button == QStringLiteral("Nastavit") ? window.NastavitBut : window.PokracovatBut;
    pressed->click();
    // Reached if the click returns. The child then ends with a failure code but without the
    // expected message, so the parent's search for that text fails.
    QFAIL("the button did its work without the window it needs");
}

QTEST_MAIN(TestStartWindow)
#include "tst_StartWindow.moc"
