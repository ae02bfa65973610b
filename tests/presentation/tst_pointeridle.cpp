// SPDX-License-Identifier: MIT
// When the pointer over the presentation hides and shows again.

#include "PointerIdle.h"

#include <QtTest>

using Action = PointerIdle::Action;
Q_DECLARE_METATYPE(Action)

class TestPointerIdle : public QObject {
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
};

namespace {
// One step: "show x,y", "move x,y", "press" or "idle".
struct Step {
    // Selects the call made on the rule, as sequence() maps it.
    QString event;
    // Read only for "show" and "move", so the other steps leave it empty.
    QPoint at;
    // What the rule must answer to this step.
    Action action;
};
} // namespace

// Lets the list be a test data column. The macro has to stand outside any namespace and before
// addColumn uses the type.
Q_DECLARE_METATYPE(QList<Step>)

void TestPointerIdle::sequence_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("hiddenAtEnd");

    const QPoint a(10, 10);
    // One pixel from the first point, so even the smallest move has to count as motion.
    const QPoint b(11, 10);
    // The end of the idle time is a step like any other, so no row has to wait for a real timer.
    QTest::newRow("hides after the idle time")
        << QList<Step>{{"show", a, Action::Restart}, {"idle", {}, Action::Hide}} << true;
    QTest::newRow("motion restarts the idle time")
        << QList<Step>{{"show", a, Action::Restart}, {"move", b, Action::Restart}} << false;
    QTest::newRow("motion shows a hidden pointer at once")
        << QList<Step>{{"show", a, Action::Restart},
                       {"idle", {}, Action::Hide},
                       {"move", b, Action::Show}}
        << false;
    // Sent when a window appears or its cursor changes under a still mouse.
    QTest::newRow("a report of the same place is no motion")
        << QList<Step>{{"show", a, Action::Restart},
                       {"idle", {}, Action::Hide},
                       {"move", a, Action::None}}
        << true;
    QTest::newRow("a press shows a hidden pointer") << QList<Step>{{"show", a, Action::Restart},
                                                                   {"idle", {}, Action::Hide},
                                                                   {"press", {}, Action::Show}}
                                                    << false;
    // Hide is answered once. While the pointer stays hidden, another idle time must not ask for it
    // again.
    QTest::newRow("a second idle time changes nothing") << QList<Step>{{"show", a, Action::Restart},
                                                                       {"idle", {}, Action::Hide},
                                                                       {"idle", {}, Action::None}}
                                                        << true;
    // The same event that answers Restart for a visible pointer has to answer Show for a hidden
    // one.
    QTest::newRow("shown again with the pointer hidden shows it")
        << QList<Step>{{"show", a, Action::Restart},
                       {"idle", {}, Action::Hide},
                       {"show", b, Action::Show}}
        << false;
    // There is no earlier place to compare with, so the first report counts as motion and the
    // pointer can still hide later.
    QTest::newRow("motion before any show counts")
        << QList<Step>{{"move", a, Action::Restart}, {"idle", {}, Action::Hide}} << true;
}

void TestPointerIdle::sequence() {
    QFETCH(QList<Step>, steps);
    QFETCH(bool, hiddenAtEnd);
    // One rule object lives through all the steps of a row, so each answer depends on the steps
    // before it.
    PointerIdle rule;
    for (const Step& step : steps) {
        Action action = Action::None;
        // Any event other than "show", "move" and "press" runs as idle, so a misspelt name in a
        // row would not be reported.
        if (step.event == u"show")
            action = rule.shown(step.at);
        else if (step.event == u"move")
            action = rule.moved(step.at);
        else if (step.event == u"press")
            action = rule.pressed();
        else
            action = rule.idle();
        // Checked after every step, so a row stops at the first wrong answer. The casts make a
        // failure print both values as numbers.
        QCOMPARE(int(action), int(step.action));
    }
    // The state is checked apart from the answers, since a rule could answer Hide and still not
    // record it.
    QCOMPARE(rule.hidden(), hiddenAtEnd);
}

QTEST_GUILESS_MAIN(TestPointerIdle)
#include "tst_pointeridle.moc"
