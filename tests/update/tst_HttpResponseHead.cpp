// SPDX-License-Identifier: MIT
#include "HttpResponseHead.h"

#include <QtTest>

using Verdict = HttpResponseHead::Verdict;
// Checks how an HTTP response head, fed line by line, turns into a verdict on the transfer.
// Table-driven tests cover the static status rule and the static status-line parser alone, then an
// object that is given whole sequences of lines; a last test goes on feeding lines after the
// verdict has fallen. A slot ending in _data fills a table, and the slot without that suffix reads
// the cells back by column name and type, so the two must change together. Verdict is declared as
// a metatype because it serves as a column type.
Q_DECLARE_METATYPE(HttpResponseHead::Verdict)

class tst_HttpResponseHead : public QObject {
    Q_OBJECT

private slots:
    void outcomeByStatus_data();
    void outcomeByStatus();
    void statusCodeOfLine_data();
    void statusCodeOfLine();
    void headFollowsLines_data();
    void headFollowsLines();
    void laterLinesDecideNothing();
};

void tst_HttpResponseHead::outcomeByStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("location");
    QTest::addColumn<Verdict>("verdict");

    // Only 100 is tried as Pending: its neighbour 101 already fails, so the rule is not "1xx means
    // wait".
    QTest::newRow("100 interim") << 100 << false << Verdict::Pending;
    QTest::newRow("101") << 101 << false << Verdict::Failure;
    QTest::newRow("200") << 200 << false << Verdict::Success;
    QTest::newRow("204") << 204 << false << Verdict::Success;
    // 299 and 300 pin the upper end of the success range.
    QTest::newRow("299") << 299 << false << Verdict::Success;
    // A Location header turns a 200 into a failure, while 201 keeps its success, since there the
    // header names the created resource.
    QTest::newRow("200 with Location") << 200 << true << Verdict::Failure;
    QTest::newRow("201 with Location") << 201 << true << Verdict::Success;
    QTest::newRow("300") << 300 << false << Verdict::Failure;
    QTest::newRow("301 with Location") << 301 << true << Verdict::Failure;
    QTest::newRow("304") << 304 << false << Verdict::Failure;
    QTest::newRow("399") << 399 << false << Verdict::Failure;
    QTest::newRow("401") << 401 << false << Verdict::Failure;
    QTest::newRow("407") << 407 << false << Verdict::Failure;
    QTest::newRow("404 with Location") << 404 << true << Verdict::Failure;
    QTest::newRow("503") << 503 << false << Verdict::Failure;
    // -1 is what statusCodeOf returns for an unreadable line, so such a line ends in Failure.
    QTest::newRow("no readable code") << -1 << false << Verdict::Failure;
}

void tst_HttpResponseHead::outcomeByStatus() {
    QFETCH(int, status);
    QFETCH(bool, location);
    QFETCH(Verdict, verdict);
    QCOMPARE(HttpResponseHead::outcomeFor(status, location), verdict);
}

void tst_HttpResponseHead::statusCodeOfLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code");

    QTest::newRow("with reason") << QByteArray("HTTP/1.1 404 Not Found") << 404;
    QTest::newRow("without reason") << QByteArray("HTTP/1.0 200") << 200;
    QTest::newRow("word for a code") << QByteArray("HTTP/1.1 OK") << -1;
    // Exactly three digits count: 20 is not taken as a code, and 2000 is not cut to 200.
    QTest::newRow("two digits") << QByteArray("HTTP/1.1 20 OK") << -1;
    QTest::newRow("four digits") << QByteArray("HTTP/1.1 2000 OK") << -1;
    // The code itself is well formed here, so only the protocol name can cause the rejection.
    QTest::newRow("not HTTP") << QByteArray("ICY 200 OK") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void tst_HttpResponseHead::statusCodeOfLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QCOMPARE(HttpResponseHead::statusCodeOf(line), code);
}

void tst_HttpResponseHead::headFollowsLines_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<bool>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("statusLine");

    QTest::newRow("200") << QByteArrayList{"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n", "\r\n"}
                         << Verdict::Success << true << false << "HTTP/1.1 200 OK";
    // Without the blank line the verdict stays Pending although 200 is known, because a Location
    // could still follow and turn it into a failure.
    QTest::newRow("head not finished")
        << QByteArrayList{"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n"} << Verdict::Pending
        << false << false << "HTTP/1.1 200 OK";
    QTest::newRow("204 has no body")
        << QByteArrayList{"HTTP/1.1 204 No Content\r\n", "\r\n"} << Verdict::Success << false
        << false << "HTTP/1.1 204 No Content";
    // The coding must be found in lower or upper case, after extra blanks and behind another list
    // entry.
    QTest::newRow("chunked in any case")
        << QByteArrayList{"HTTP/1.1 200 OK\r\n", "transfer-encoding:  gzip, CHUNKED\r\n", "\r\n"}
        << Verdict::Success << true << true << "HTTP/1.1 200 OK";
    QTest::newRow("Location in any case")
        << QByteArrayList{"HTTP/1.1 200 OK\r\n", "LOCATION : /x\r\n", "\r\n"} << Verdict::Failure
        << false << false << "HTTP/1.1 200 OK";
    // The blank line after a 100 clears what that head held. Were its Location kept, the 200 would
    // fail as in the row above.
    QTest::newRow("interim 100 skipped, its Location forgotten")
        << QByteArrayList{"HTTP/1.1 100 Continue\r\n", "Location: /x\r\n", "\r\n",
                          "HTTP/1.1 200 OK\r\n", "\r\n"}
        << Verdict::Success << true << false << "HTTP/1.1 200 OK";
    // Only the line ending is removed; the double blank, the tab and the trailing blank stay.
    QTest::newRow("status line kept as received")
        << QByteArrayList{"HTTP/1.1 404  Gone\tAway \r\n", "\r\n"} << Verdict::Failure << false
        << false << "HTTP/1.1 404  Gone\tAway ";
    QTest::newRow("bare LF endings") << QByteArrayList{"HTTP/1.1 500 Oops\n", "\n"}
                                     << Verdict::Failure << false << false << "HTTP/1.1 500 Oops";
}

void tst_HttpResponseHead::headFollowsLines() {
    QFETCH(QByteArrayList, lines);
    QFETCH(Verdict, verdict);
    QFETCH(bool, body);
    QFETCH(bool, chunked);
    QFETCH(QString, statusLine);

    HttpResponseHead head;
    qsizetype bytes = 0;
    for (const QByteArray& line : lines) {
        head.addLine(line);
        // Raw sizes are summed, line endings and skipped interim heads included: the first row
        // gives 17 + 19 + 2 = 38.
        bytes += line.size();
    }

    QCOMPARE(head.verdict(), verdict);
    QCOMPARE(head.bodyBelongsInFile(), body);
    QCOMPARE(head.chunked(), chunked);
    QCOMPARE(head.statusLine(), statusLine);
    QCOMPARE(head.receivedBytes(), bytes);
}

// An interim status other than 100 is final at its blank line. The 200 head and the Location after
// it change neither verdict, code nor status line.
void tst_HttpResponseHead::laterLinesDecideNothing() {
    HttpResponseHead head;
    for (const char* line : {"HTTP/1.1 103 Early Hints\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n",
                             "Location: /trailer\r\n", "\r\n"})
        head.addLine(line);

    QCOMPARE(head.verdict(), Verdict::Failure);
    QCOMPARE(head.statusCode(), 103);
    QCOMPARE(head.statusLine(), QStringLiteral("HTTP/1.1 103 Early Hints"));
}

QTEST_APPLESS_MAIN(tst_HttpResponseHead)
#include "tst_HttpResponseHead.moc"
