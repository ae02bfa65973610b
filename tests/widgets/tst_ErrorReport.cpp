// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

// Checks how errors reach the user: the full stop added to a message, the guard that catches what
// a handler throws, and the message box itself. Guard tests either install a presenter that
// collects the texts or leave it unset, so that a real modal box opens and has to be closed from
// inside its own event loop. The box tests need a QApplication and look at the text format, the
// window buttons and the width.
class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and data row, failed ones too, so no presenter holding
    // references to dead locals remains. An empty presenter brings the message box back, which
    // boxShowsMarkupAsText relies on.
    void cleanup() { ErrorReport::setPresenter({}); }
    void fullStopRule_data();
    void fullStopRule();
    void guardReportsWhatLeavesTheHandler_data();
    void guardReportsWhatLeavesTheHandler();
    void boxShowsMarkupAsText();
    void boxFitsItsCaption_data();
    void boxFitsItsCaption();
};

// The rows fit a comparison by character code with the full stop, 0x2E: a last character above it,
// such as the slash 0x2F or č, gets a stop, while the hyphen 0x2D, the bracket and the blank below
// it do not. An empty message has no last character and stays empty.
void TestErrorReport::fullStopRule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "Soubor nelze zapsat"
                            << "Soubor nelze zapsat.";
    QTest::newRow("digit") << "HTTP 404"
                           << "HTTP 404.";
    QTest::newRow("slash, just after the full stop") << "C:/Slides/"
                                                     << "C:/Slides/.";
    QTest::newRow("Czech letter") << "Chyba č"
                                  << "Chyba č.";
    QTest::newRow("full stop") << "Hotovo."
                               << "Hotovo.";
    QTest::newRow("hyphen, just before the full stop") << "a-"
                                                       << "a-";
    QTest::newRow("exclamation mark") << "Chyba!"
                                      << "Chyba!";
    QTest::newRow("closing bracket") << "(Slides)"
                                     << "(Slides)";
    QTest::newRow("trailing space") << "Chyba "
                                    << "Chyba ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestErrorReport::fullStopRule() {
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ErrorReport::textFor(message), text);
}

void TestErrorReport::guardReportsWhatLeavesTheHandler_data() {
    QTest::addColumn<int>("thrown"); // 0 nothing, 1 AppError, 2 std::runtime_error
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("nothing") << 0 << QStringList{};
    QTest::newRow("application error") << 1 << QStringList{QStringLiteral("Složka nenalezena.")};
    QTest::newRow("standard exception") << 2 << QStringList{QStringLiteral("bad state.")};
}

void TestErrorReport::guardReportsWhatLeavesTheHandler() {
    QFETCH(int, thrown);
    QFETCH(QStringList, reports);
    QStringList shown;
    ErrorReport::setPresenter([&](const QString& text) { shown << text; });
    // Tells a handler that ran to its end from one cut short by an exception; in both cases guard
    // itself returns normally.
    bool finished = false;
    ErrorReport::guard([&] {
        if (thrown == 1)
            throw AppError(QStringLiteral("Složka nenalezena"));
        if (thrown == 2)
            throw std::runtime_error("bad state");
        finished = true;
    });
    QCOMPARE(shown, reports);
    QCOMPARE(finished, thrown == 0);
}

void TestErrorReport::boxShowsMarkupAsText() {
    // A status line as a server may send it, link and all.
    const QString statusLine = QStringLiteral("HTTP/1.1 404 <a href=\"http://x.test/\">Update</a>");
    // Starts with a value other than the expected one, so the test fails if no box is ever seen.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer closer;
    // guard blocks in the modal box, so only a timer running in the box's event loop can read and
    // close it. It repeats, because a tick before the box is up finds no active modal widget and
    // does nothing.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->accept();
        }
    });
    closer.start(10);
    ErrorReport::guard([&] { throw AppError(statusLine); });
    QCOMPARE(format, Qt::PlainText);
    // The markup must arrive unchanged; as its last character is ">", the full stop rule adds one.
    QCOMPARE(shown, statusLine + u'.');
}

void TestErrorReport::boxFitsItsCaption_data() {
    QTest::addColumn<QString>("message");
    // One letter needs far less room than the caption, so here the caption has to set the width;
    // in the long message the text can.
    QTest::newRow("one letter") << QStringLiteral("x");
    QTest::newRow("a long message") << QStringLiteral("Cannot create the folder /a/b/c/d/e/f/g/h "
                                                      "because the parent is not writable");
}

void TestErrorReport::boxFitsItsCaption() {
    QFETCH(QString, message);
    const auto box = ErrorReport::makeBox(ErrorReport::textFor(message), nullptr);
    QCOMPARE(box->windowTitle(), ErrorReport::applicationTitle());
    QCOMPARE(box->icon(), QMessageBox::Critical);
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    // The width is read only after show, when the layout has given the box its size.
    box->show();
    QFont bold = box->font();
    bold.setBold(true);
    const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box.get());
    const int needed = ErrorReport::captionWidth(bold, ErrorReport::applicationTitle(), bar);
    QVERIFY2(box->width() >= needed, qPrintable(QString::number(box->width())));
    // Guards the measure itself: it must exceed the bare caption text, or the width check above
    // would leave no room for the rest of the title bar.
    QVERIFY(needed > QFontMetrics(bold).horizontalAdvance(ErrorReport::applicationTitle()));
}

QTEST_MAIN(TestErrorReport)
#include "tst_ErrorReport.moc"
