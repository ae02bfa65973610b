// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "ErrorReport.h"
#include "StartSequence.h"

#include <QtTest>

// Drives a StartSequence by calling its tick by hand, where the program would use a timer, and
// watches three things: which steps ran, how the state string passed by reference changed, and
// what was reported. Steps are lambdas that count or log their runs and throw AppError to fail.
// Reports go to a presenter that init installs before each test and that collects them in
// m_reports; cleanup removes it again, since it refers to the test object. Together the tests fix
// that a sequence runs its steps once, carries on past a failing step and reaches RUN when both
// steps succeed.
class TestStartSequence : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { ErrorReport::setPresenter({}); }
    void runsStepsOnceInOrder();
    void waitsForTheStartState_data();
    void waitsForTheStartState();
    void failuresAreReportedOnceAndLaterStepsRun_data();
    void failuresAreReportedOnceAndLaterStepsRun();
    void tickWhileReportIsOpenDoesNotRestart();
    void afterwardsRunsOnceAfterBothSteps_data();
    void afterwardsRunsOnceAfterBothSteps();

private:
    QStringList m_reports;
};

// Runs before every data row too, so reports of one row do not count in the next.
void TestStartSequence::init() {
    m_reports.clear();
    ErrorReport::setPresenter([this](const QString& text) { m_reports << text; });
}

void TestStartSequence::runsStepsOnceInOrder() {
    QStringList ran;
    StartSequence sequence([&] { ran << QStringLiteral("settings"); },
                           [&] { ran << QStringLiteral("slides"); });
    QString state = QStringLiteral("START");
    sequence.tick(state);
    QCOMPARE(ran, (QStringList{QStringLiteral("settings"), QStringLiteral("slides")}));
    QCOMPARE(state, QStringLiteral("RUN"));

    sequence.tick(state);
    // Putting START back shows that the sequence itself remembers having run; the state string
    // alone would let the steps run again.
    state = QStringLiteral("START");
    sequence.tick(state);
    QCOMPARE(ran.size(), 2);
    QVERIFY(m_reports.isEmpty());
}

void TestStartSequence::waitsForTheStartState_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("before FormCreate") << QString();
    QTest::newRow("running") << QStringLiteral("RUN");
    // The comparison with START is exact, so lower case must not set off the steps.
    QTest::newRow("other letter case") << QStringLiteral("start");
}

void TestStartSequence::waitsForTheStartState() {
    QFETCH(QString, state);
    int ran = 0;
    StartSequence sequence([&] { ++ran; }, [&] { ++ran; });
    sequence.tick(state);
    QCOMPARE(ran, 0);
    // Ticks in another state must not use up the single run.
    QVERIFY(!sequence.hasRun());
}

void TestStartSequence::failuresAreReportedOnceAndLaterStepsRun_data() {
    QTest::addColumn<bool>("settingsFail");
    QTest::addColumn<bool>("slidesFail");
    QTest::addColumn<QStringList>("reports");
    // The steps throw their text without a full stop, and the report adds it: "Nelze se spojit se
    // serverem" arrives as "Nelze se spojit se serverem."
    QTest::newRow("update server unreachable")
        << true << false << QStringList{QStringLiteral("Nelze se spojit se serverem.")};
    QTest::newRow("slide folder unreadable")
        << false << true << QStringList{QStringLiteral("Složku nelze číst.")};
    QTest::newRow("both") << true << true
                          << QStringList{QStringLiteral("Nelze se spojit se serverem."),
                                         QStringLiteral("Složku nelze číst.")};
}

void TestStartSequence::failuresAreReportedOnceAndLaterStepsRun() {
    QFETCH(bool, settingsFail);
    QFETCH(bool, slidesFail);
    QFETCH(QStringList, reports);

    int settingsRuns = 0;
    int slidesRuns = 0;
    StartSequence sequence(
        [&] {
            ++settingsRuns;
            if (settingsFail)
                throw AppError(QStringLiteral("Nelze se spojit se serverem"));
        },
        [&] {
            ++slidesRuns;
            if (slidesFail)
                throw AppError(QStringLiteral("Složku nelze číst"));
        });
    QString state = QStringLiteral("START");
    // A failure leaves the state at START, so the second and third tick look just like the first.
    // The counts of 1 below show that they neither repeat a step nor its report.
    for (int tick = 0; tick < 3; ++tick)
        sequence.tick(state);

    QCOMPARE(m_reports, reports);
    QCOMPARE(settingsRuns, 1);
    QCOMPARE(slidesRuns, 1);
    QCOMPARE(state, QStringLiteral("START"));
}

void TestStartSequence::tickWhileReportIsOpenDoesNotRestart() {
    int settingsRuns = 0;
    QString state = QStringLiteral("START");
    StartSequence sequence(
        [&] {
            ++settingsRuns;
            throw AppError(QStringLiteral("Nelze se spojit se serverem"));
        },
        [] {});
    // An open report runs a nested event loop, which delivers timer ticks.
    ErrorReport::setPresenter([&](const QString& text) {
        m_reports << text;
        // Re-enters tick while the outer call is still inside its first step's report. The
        // sequence must therefore count as started before its steps run; otherwise the step would
        // fail and report again, and so on without end.
        sequence.tick(state);
    });
    sequence.tick(state);
    QCOMPARE(settingsRuns, 1);
    QCOMPARE(m_reports.size(), 1);
}

// The rows vary the first two steps; the third one throws in each of them, so a report is expected
// even when both succeed.
void TestStartSequence::afterwardsRunsOnceAfterBothSteps_data() {
    QTest::addColumn<bool>("settingsFail");
    QTest::addColumn<bool>("slidesFail");
    QTest::newRow("both succeed") << false << false;
    QTest::newRow("update server unreachable") << true << false;
    QTest::newRow("slide folder unreadable") << false << true;
}

// What follows the start runs once the sequence has run, whatever its
// steps met, and its own failure is reported as theirs are.
void TestStartSequence::afterwardsRunsOnceAfterBothSteps() {
    QFETCH(bool, settingsFail);
    QFETCH(bool, slidesFail);
    QStringList ran;
    StartSequence sequence(
        [&] {
            ran << QStringLiteral("settings");
            if (settingsFail)
                throw AppError(QStringLiteral("Nelze se spojit se serverem"));
        },
        [&] {
            ran << QStringLiteral("slides");
            if (slidesFail)
                throw AppError(QStringLiteral("Složku nelze číst"));
        },
        [&] {
            ran << QStringLiteral("afterwards");
            throw AppError(QStringLiteral("Prezentaci nelze otevřít"));
        });
    QString state = QStringLiteral("START");
    for (int tick = 0; tick < 3; ++tick)
        sequence.tick(state);
    QCOMPARE(ran, (QStringList{"settings", "slides", "afterwards"}));
    // One report comes from the third step, plus one for each earlier failure: with the settings
    // step failing that is 1 + 1 + 0 = 2.
    QCOMPARE(m_reports.size(), 1 + int(settingsFail) + int(slidesFail));
    QCOMPARE(m_reports.last(), QStringLiteral("Prezentaci nelze otevřít."));
    // The state depends on the first two steps alone. In the row where both succeed it becomes RUN
    // although the third step has thrown.
    QCOMPARE(state, settingsFail || slidesFail ? QStringLiteral("START") : QStringLiteral("RUN"));
}

QTEST_GUILESS_MAIN(TestStartSequence)
#include "tst_StartSequence.moc"
