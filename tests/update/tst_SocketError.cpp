// SPDX-License-Identifier: MIT
#include "SocketError.h"

#include <QtTest>
#include <cerrno>

// Checks the translation of a failed libcurl transfer into a socket error text with a Winsock
// number. The curl result is looked at together with the system errno: some results decide alone,
// while connect, send and receive failures need the errno to pick the text. Combinations without a
// socket error give no value, which the table writes as an empty string.
class tst_SocketError : public QObject {
    Q_OBJECT

private slots:
    void transferFailureToText_data();
    void transferFailureToText();
};

void tst_SocketError::transferFailureToText_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<long>("osErrno");
    QTest::addColumn<QString>("text");

    QTest::newRow("unresolved") << int(CURLE_COULDNT_RESOLVE_HOST) << 0L
                                << "Socket Error # 11001\nHost not found.";
    // The curl result is enough here; errno is 0, unlike in the connect time-out below, which gets
    // the same text.
    QTest::newRow("bound reached")
        << int(CURLE_OPERATION_TIMEDOUT) << 0L << "Socket Error # 10060\nConnection timed out.";
    QTest::newRow("refused") << int(CURLE_COULDNT_CONNECT) << long(ECONNREFUSED)
                             << "Socket Error # 10061\nConnection refused.";
    QTest::newRow("system connect time-out") << int(CURLE_COULDNT_CONNECT) << long(ETIMEDOUT)
                                             << "Socket Error # 10060\nConnection timed out.";
    QTest::newRow("network unreachable") << int(CURLE_COULDNT_CONNECT) << long(ENETUNREACH)
                                         << "Socket Error # 10051\nNetwork is unreachable.";
    QTest::newRow("host unreachable") << int(CURLE_COULDNT_CONNECT) << long(EHOSTUNREACH)
                                      << "Socket Error # 10065\nNo route to host.";
    QTest::newRow("reset on receive") << int(CURLE_RECV_ERROR) << long(ECONNRESET)
                                      << "Socket Error # 10054\nConnection reset by peer.";
    // EPIPE shares number 10054 with ECONNRESET, since both mean the peer has gone.
    QTest::newRow("broken pipe on send") << int(CURLE_SEND_ERROR) << long(EPIPE)
                                         << "Socket Error # 10054\nConnection reset by peer.";
    // With errno 0 the receive error did not come from the socket, so no text is made up.
    QTest::newRow("receive error of the protocol") << int(CURLE_RECV_ERROR) << 0L << QString();
    QTest::newRow("unlisted system error")
        << int(CURLE_COULDNT_CONNECT) << long(EACCES) << QString();
    // ECONNRESET has a text of its own, yet a write error is no socket result, so the errno must
    // be ignored.
    QTest::newRow("not a socket failure")
        << int(CURLE_WRITE_ERROR) << long(ECONNRESET) << QString();
}

void tst_SocketError::transferFailureToText() {
    QFETCH(int, result);
    QFETCH(long, osErrno);
    QFETCH(QString, text);

    const auto error = SocketError::ofTransfer(CURLcode(result), osErrno);

    QCOMPARE(error ? error->text() : QString(), text);
}

QTEST_APPLESS_MAIN(tst_SocketError)
#include "tst_SocketError.moc"
