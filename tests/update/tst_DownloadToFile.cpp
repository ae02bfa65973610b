// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "BusyboxHttpd.h"
#include "ScriptedHttpServer.h"
#include "TestFiles.h"
#include "typy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using Server = ScriptedHttpServer;
using Script = ScriptedHttpServer::Script;

namespace {

// Checks DownloadToFile() against scripted servers, and once against a real one, by looking at
// three results: the bytes of the request, the error thrown and what is left in the target file.
// Before a test runs, init() puts old content into the target, so a file that was emptied, partly
// filled or left alone can be told apart. Tests that expect an error call fetchError(), which
// turns the exception into a value, and then read the file with contentOf(). Most servers are
// scripts of raw bytes, which allows broken replies that a real server would not send.
const QByteArray OldContent = "[Global]\r\nVer=1.0\r\n";
using std::chrono::milliseconds;
using std::chrono::seconds;
// One second of silence is enough to fail here, which keeps the silent and stalling rows of
// brokenTransferFails() quick.
constexpr FetchBounds ShortBounds{seconds(1), seconds(1), seconds(60), 1024 * 1024};
// Bounds for watching the idle and total bounds: with libcurl's own checks
// a fetch overran each by some seconds.
constexpr FetchBounds IdleBounds{seconds(1), seconds(2), seconds(60), 1024 * 1024};
// The trickling server leaves about 100 ms between bytes, far below the idle bound of one second,
// so only the total of two seconds can end that fetch.
constexpr FetchBounds TotalBounds{seconds(1), seconds(1), seconds(2), 1024 * 1024};
// libcurl looks at the bounds at least once a second, and its timer may fire
// a millisecond early.
constexpr milliseconds BoundSlack(1500);
constexpr milliseconds TimerEarliness(50);

// Returns a marker text for a file that cannot be opened, so that a missing file does not compare
// equal to an empty one.
QByteArray contentOf(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Runs the fetch and returns the error it threw, or a null text.
AppError fetchError(const QString& url, const QString& fileName,
                    const FetchBounds& bounds = StandardFetchBounds) {
    try {
        DownloadToFile(url, fileName, bounds);
    } catch (const AppError& error) {
        return error;
    }
    // Success gives an empty message, so a test can compare it with QString() to check that
    // nothing was thrown.
    return AppError(QString());
}

quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port is read while the probe still listens; the probe's destructor then closes it, and a
    // connection to that port is refused.
    return probe.serverPort();
}

} // namespace

class tst_DownloadToFile : public QObject {
    Q_OBJECT

private slots:
    void init();

    void requestBytesAreExact();
    void successfulResponseFillsFile_data();
    void successfulResponseFillsFile();
    void failingStatusLeavesEmptyFile_data();
    void failingStatusLeavesEmptyFile();
    void brokenTransferFails_data();
    void brokenTransferFails();
    void redirectIsNotFollowed();
    void unresolvableHostIsSocketError();
    void refusedPortIsSocketError();
    void connectBoundGivesUp();
    void idleBoundCountsFromTheLastByte();
    void totalBoundEndsASlowTransfer();
    void sizeBoundKeepsWhatArrived_data();
    void sizeBoundKeepsWhatArrived();
    void fileThatCannotBeCreatedSendsNothing_data();
    void fileThatCannotBeCreatedSendsNothing();
    void bodyThatCannotBeWrittenFails();
    void realServerFromBusybox();

private:
    // Held by pointer so that init() can replace the folder; the old folder is deleted together
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_target;
};

// Qt Test calls this before each test function and again before each data row, so no case sees a
// file that an earlier one has changed.
void tst_DownloadToFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_target = m_dir->filePath(QStringLiteral("UpDate.dat"));
    QVERIFY(writeBytes(m_target, OldContent));
}

void tst_DownloadToFile::requestBytesAreExact() {
    // A proxy in the environment must not be used.
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("HTTP_PROXY", "http://127.0.0.1:9");
    Server server(
        {Server::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Server::close()});

    DownloadToFile(server.url(), m_target);
    // The variables belong to the whole process, so they are removed again before the later tests
    // run.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");

    // The comparison is byte for byte, so the order, spelling and line ends of the headers are all
    // fixed. Host carries the port because it is not the default one of HTTP.
    const QByteArray expected = "GET /slideshow/UpDate.dat HTTP/1.1\r\n"
                                "Host: 127.0.0.1:" +
                                QByteArray::number(server.port()) +
                                "\r\n"
                                "Accept: text/html, */*\r\n"
                                "Accept-Encoding: identity\r\n"
                                "User-Agent: Mozilla/3.0 (compatible; Kalvora Slide Show)\r\n"
                                "\r\n";
    QCOMPARE(server.request(), expected);
    QCOMPARE(server.connections(), 1);
    QCOMPARE(contentOf(m_target), QByteArray("ok"));
}

void tst_DownloadToFile::successfulResponseFillsFile_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("content");

    const QByteArray gzipStart("\x1f\x8b\x08\x00", 4);
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // stop. The 26 bytes are 19 for the two lines, 3 binary ones and 4 for " end"; the
    // Content-Length in the first row has to match.
    const QByteArray binary("[Global]\r\nVer=1.1\r\n\0\xff\x01 end", 26);
    QTest::newRow("200 with Content-Length")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\n" + binary),
                  Server::close()}
        << binary;
    // The chunks of 5 and 7 bytes join to the 12 of "Hello, world"; the chunk extension and the
    // trailer do not reach the file. The server holds the connection open, so the zero chunk has
    // to end the fetch.
    QTest::newRow("200 chunked, trailer dropped")
        << Script{Server::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                               "5\r\nHello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\n"),
                  Server::hold()}
        << QByteArray("Hello, world");
    // A 204 has no body, so the fetch has to finish although the server neither announces a length
    // nor closes.
    QTest::newRow("204 empty") << Script{Server::send("HTTP/1.1 204 No Content\r\n\r\n"),
                                         Server::hold()}
                               << QByteArray();
    // The interim reply has a head of its own, and only the reply after it decides the result.
    QTest::newRow("100 skipped, then 200")
        << Script{Server::send("HTTP/1.1 100 Continue\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"),
                  Server::close()}
        << QByteArray("abc");
    // Location does no harm with a 201, whereas the same header makes a 200 fail in
    // failingStatusLeavesEmptyFile().
    QTest::newRow("201 with Location")
        << Script{Server::send("HTTP/1.1 201 Created\r\nLocation: /x\r\nContent-Length: 3\r\n\r\n"
                               "new"),
                  Server::close()}
        << QByteArray("new");
    // A body that ends early by a normal close counts as success and keeps its 60 bytes. A chunked
    // body cut short is an error instead, as brokenTransferFails() shows.
    QTest::newRow("100-byte length closed after 60")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" +
                               QByteArray(60, 'x')),
                  Server::close()}
        << QByteArray(60, 'x');
    // Only the 5 announced bytes are taken; the other 4995 are ignored, and the fetch ends without
    // waiting for a close.
    QTest::newRow("body longer than announced is cut")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" +
                               QByteArray(5000, 'y')),
                  Server::hold()}
        << QByteArray(5, 'y');
    // With neither a length nor chunks, the close is what marks the end of the body.
    QTest::newRow("body up to the close")
        << Script{Server::send("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(100000, 'z')),
                  Server::close()}
        << QByteArray(100000, 'z');
    // The bytes are stored as they came, without unpacking, although the reply names a coding that
    // the request did not ask for.
    QTest::newRow("content coding kept")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n"
                               "\r\n" +
                               gzipStart),
                  Server::close()}
        << gzipStart;
}

void tst_DownloadToFile::successfulResponseFillsFile() {
    QFETCH(Script, script);
    QFETCH(QByteArray, content);
    Server server(script);

    DownloadToFile(server.url(), m_target);

    QCOMPARE(contentOf(m_target), content);
}

// Lists replies that are complete but not accepted. The whole status line is expected as the error
// message and its number as the code.
void tst_DownloadToFile::failingStatusLeavesEmptyFile_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");

    QTest::newRow("404")
        << Script{Server::send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"),
                  Server::close()}
        << "HTTP/1.1 404 Not Found" << 404;
    QTest::newRow("302 with Location")
        << Script{Server::send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/x\r\n"
                               "Content-Length: 0\r\n\r\n"),
                  Server::close()}
        << "HTTP/1.1 302 Found" << 302;
    QTest::newRow("303 without Location")
        << Script{Server::send("HTTP/1.1 303 See Other\r\nContent-Length: 0\r\n\r\n"),
                  Server::close()}
        << "HTTP/1.1 303 See Other" << 303;
    // The code alone does not decide: a Location header turns even a 200 into a failure, and its
    // name is matched without regard to case.
    QTest::newRow("200 with Location")
        << Script{Server::send("HTTP/1.1 200 OK\r\nlocation: /elsewhere\r\nContent-Length: 4\r\n"
                               "\r\nbody"),
                  Server::close()}
        << "HTTP/1.1 200 OK" << 200;
    QTest::newRow("304") << Script{Server::send("HTTP/1.1 304 Not Modified\r\n\r\n"),
                                   Server::close()}
                         << "HTTP/1.1 304 Not Modified" << 304;
    QTest::newRow("401, no credentials offered")
        << Script{Server::send(
                      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"u\"\r\n"
                      "Content-Length: 0\r\n\r\n"),
                  Server::close()}
        << "HTTP/1.1 401 Unauthorized" << 401;
    QTest::newRow("500 with a chunked body, dropped")
        << Script{Server::send("HTTP/1.1 500 Internal Server Error\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n4\r\noops\r\n0\r\n\r\n"),
                  Server::close()}
        << "HTTP/1.1 500 Internal Server Error" << 500;
    // The body of 3,000,000 bytes is larger than the standard body bound of 1,048,576, yet the
    // status has to be reported and not the size. The two spaces at the end of the status line are
    // kept in the message.
    QTest::newRow("500 with a large body up to the close")
        << Script{Server::send("HTTP/1.0 500 Broken  \r\n\r\n" + QByteArray(3'000'000, 'e')),
                  Server::close()}
        << "HTTP/1.0 500 Broken  " << 500;
    // The server never finishes this body, so the fetch has to end without reading it to its end.
    QTest::newRow("404 with a body that never ends")
        << Script{Server::send("HTTP/1.1 404 Not Found\r\n\r\n"),
                  Server::sendEndlessly(QByteArray(64 * 1024, 'x'))}
        << "HTTP/1.1 404 Not Found" << 404;
    // Only 100 is skipped as an interim reply; 103 is taken as the final status, and the 200
    // behind it is not looked at.
    QTest::newRow("1xx other than 100")
        << Script{Server::send("HTTP/1.1 103 Early Hints\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"),
                  Server::close()}
        << "HTTP/1.1 103 Early Hints" << 103;
    QTest::newRow("unknown code")
        << Script{Server::send("HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n"), Server::close()}
        << "HTTP/1.1 600 Odd" << 600;
}

void tst_DownloadToFile::failingStatusLeavesEmptyFile() {
    QFETCH(Script, script);
    QFETCH(QString, text);
    QFETCH(int, code);
    Server server(script);

    const AppError error = fetchError(server.url(), m_target);

    QCOMPARE(error.message(), text);
    QCOMPARE(error.code(), code);
    QVERIFY(QFile::exists(m_target));
    // The old content is gone as well: the target is emptied even when the request brings nothing
    // to store.
    QCOMPARE(contentOf(m_target), QByteArray());
}

// Lists transfers that break off or cannot be understood. The content column holds the body bytes
// that arrived before the break, as these stay in the file.
void tst_DownloadToFile::brokenTransferFails_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("content");

    const QString closed = QStringLiteral("Connection Closed Gracefully.");
    // The numbers in these texts are those of Windows sockets, also where the system's own error
    // numbers differ.
    const QString timedOut = QStringLiteral("Socket Error # 10060\nConnection timed out.");
    const QString reset = QStringLiteral("Socket Error # 10054\nConnection reset by peer.");
    const QString tooLarge = QStringLiteral("Response header too large.");

    QTest::newRow("close before the status line")
        << Script{Server::close()} << closed << QByteArray();
    QTest::newRow("close inside the status line")
        << Script{Server::send("HTTP/1.1 20"), Server::close()} << closed << QByteArray();
    QTest::newRow("close inside the head")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Le"), Server::close()} << closed
        << QByteArray();
    // The chunk announces 7FFFFFFFFFFFFFFF bytes, the largest signed 64-bit value, and only three
    // follow. The size must not overflow, and the three bytes are still written.
    QTest::newRow("chunked body cut short")
        << Script{Server::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "7FFFFFFFFFFFFFFF\r\nabc"),
                  Server::close()}
        << closed << QByteArray("abc");
    // A reset has a different message from a normal close at the same point, so the two must be
    // kept apart.
    QTest::newRow("reset before the status line")
        << Script{Server::reset()} << reset << QByteArray();
    QTest::newRow("reset inside the body")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"),
                  Server::reset()}
        << reset << QByteArray("abc");
    QTest::newRow("silent server") << Script{Server::hold()} << timedOut << QByteArray();
    // The single body byte arrives before the silence, so it is in the file when the idle bound
    // ends the fetch.
    QTest::newRow("body stalls")
        << Script{Server::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx"), Server::hold()}
        << timedOut << QByteArray("x");
    // Endless headers come in three forms: many short lines here, one line without an end, and
    // complete replies repeated. All three have to hit the same limit.
    QTest::newRow("endless header")
        << Script{Server::send("HTTP/1.1 200 OK\r\n"), Server::sendEndlessly("X-Filler: a\r\n")}
        << tooLarge << QByteArray();
    QTest::newRow("endless header line") << Script{Server::send("HTTP/1.1 200 OK\r\nX-Filler: "),
                                                   Server::sendEndlessly(QByteArray(1000, 'a'))}
                                         << tooLarge << QByteArray();
    // A single 100 reply is small and complete, so the limit has to add up over the replies to
    // stop this one.
    QTest::newRow("endless interim responses")
        << Script{Server::sendEndlessly("HTTP/1.1 100 Continue\r\n\r\n")} << tooLarge
        << QByteArray();
    // The texts of this row and the two below are libcurl's own, passed on unchanged, so a new
    // wording in the library would show up here.
    QTest::newRow("garbage") << Script{Server::send("SSH-2.0-OpenSSH_9.2\r\n\r\n"), Server::close()}
                             << "Received HTTP/0.9 when not allowed" << QByteArray();
    QTest::newRow("status line without a code")
        << Script{Server::send("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"), Server::close()}
        << "Unsupported HTTP version in response" << QByteArray();
    // The size has 24 hexadecimal digits, while 16 already fill 64 bits. It is refused while the
    // server keeps the connection open.
    QTest::newRow("gigantic chunk size")
        << Script{Server::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "FFFFFFFFFFFFFFFFFFFFFFFF\r\n"),
                  Server::hold()}
        << "Too long hexadecimal number in chunked-encoding" << QByteArray();
}

void tst_DownloadToFile::brokenTransferFails() {
    QFETCH(Script, script);
    QFETCH(QString, text);
    QFETCH(QByteArray, content);
    Server server(script);

    const AppError error = fetchError(server.url(), m_target, ShortBounds);

    QCOMPARE(error.message(), text);
    // Unlike a failing status, a break inside the body does not empty the file again.
    QCOMPARE(contentOf(m_target), content);
}

void tst_DownloadToFile::redirectIsNotFollowed() {
    // The new location is on the same server, so following it would show up as a second connection
    // and as a request for Other.dat.
    Server server(
        {Server::send("HTTP/1.1 301 Moved Permanently\r\nLocation: /slideshow/Other.dat\r\n"
                      "Content-Length: 0\r\n\r\n"),
         Server::close()});

    const AppError error = fetchError(server.url(), m_target);

    QCOMPARE(error.message(), QStringLiteral("HTTP/1.1 301 Moved Permanently"));
    QCOMPARE(server.connections(), 1);
    QVERIFY(server.request().startsWith("GET /slideshow/UpDate.dat "));
    QCOMPARE(contentOf(m_target), QByteArray());
}

void tst_DownloadToFile::unresolvableHostIsSocketError() {
    // A label longer than 63 characters is refused by the resolver itself, so
    // no query leaves the machine.
    const QString host = QString(64, u'a') + QStringLiteral(".invalid");

    const AppError error = fetchError("http://" + host + "/slideshow/UpDate.dat", m_target);

    // The error text and the code carry the same number, so callers can tell the cause without
    // reading the text.
    QCOMPARE(error.message(), QStringLiteral("Socket Error # 11001\nHost not found."));
    QCOMPARE(error.code(), 11001);
    QVERIFY(QFile::exists(m_target));
    QCOMPARE(contentOf(m_target), QByteArray());
}

void tst_DownloadToFile::refusedPortIsSocketError() {
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/slideshow/UpDate.dat").arg(unusedPort());

    // Nothing listens on the port any more, so the connection is refused at once and no bound has
    // to run out.
    const AppError error = fetchError(url, m_target);

    QCOMPARE(error.message(), QStringLiteral("Socket Error # 10061\nConnection refused."));
    QCOMPARE(error.code(), 10061);
    QCOMPARE(contentOf(m_target), QByteArray());
}

void tst_DownloadToFile::connectBoundGivesUp() {
    // A listener whose one-place backlog is taken and that never accepts:
    // further connection attempts get no answer.
    QTcpServer listener;
    listener.setListenBacklogSize(0);
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket filler;
    // The system completes this connection although the listener never accepts it. The socket has
    // to live until the fetch is over, or its place in the queue could become free.
    filler.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(filler.waitForConnected(1000));
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/slideshow/UpDate.dat").arg(listener.serverPort());

    // Only the connect bound is shortened; the others keep their standard values, so the test
    // covers this bound by itself.
    FetchBounds connectBound = StandardFetchBounds;
    connectBound.connect = seconds(1);

    const AppError error = fetchError(url, m_target, connectBound);

    QCOMPARE(error.message(), QStringLiteral("Socket Error # 10060\nConnection timed out."));
    QCOMPARE(contentOf(m_target), QByteArray());
}

void tst_DownloadToFile::idleBoundCountsFromTheLastByte() {
    // The burst of 204,800 bytes stays below the body bound, and the announced length is far
    // larger, so neither the size nor a complete body can end the fetch.
    const QByteArray burst(200 * 1024, 'b');
    Server server({Server::send("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n" + burst),
                   Server::hold()});
    QElapsedTimer clock;
    clock.start();

    const AppError error = fetchError(server.url(), m_target, IdleBounds);

    // Read straight after the fetch, so that the checks below do not count towards the time.
    const milliseconds took(clock.elapsed());
    QCOMPARE(error.message(), QStringLiteral("Socket Error # 10060\nConnection timed out."));
    QCOMPARE(error.code(), 10060);
    QCOMPARE(contentOf(m_target), burst);
    // With an idle bound of 2000 ms, times from 1950 ms up to but not including 3500 ms are
    // accepted.
    QVERIFY2(took >= IdleBounds.idle - TimerEarliness, qPrintable(QString::number(took.count())));
    QVERIFY2(took < IdleBounds.idle + BoundSlack, qPrintable(QString::number(took.count())));
}

void tst_DownloadToFile::totalBoundEndsASlowTransfer() {
    // Ten bytes a second never trip the idle bound.
    Server server({Server::send("HTTP/1.1 200 OK\r\n\r\n"), Server::trickle("slow")});
    QElapsedTimer clock;
    clock.start();

    const AppError error = fetchError(server.url(), m_target, TotalBounds);

    const milliseconds took(clock.elapsed());
    QCOMPARE(error.message(), QStringLiteral("Transfer took too long."));
    QVERIFY2(took >= TotalBounds.total - TimerEarliness, qPrintable(QString::number(took.count())));
    QVERIFY2(took < TotalBounds.total + BoundSlack, qPrintable(QString::number(took.count())));
    const QByteArray arrived = contentOf(m_target);
    // At least one full "slow" has to be there, or the comparison below would prove little.
    QVERIFY2(arrived.size() >= 4, arrived.constData());
    // The number of bytes depends on timing, so the expected text is cut to fit: for 18 bytes,
    // "slow" is repeated 18 / 4 + 1 = 5 times and the 20 bytes are shortened to 18.
    QCOMPARE(arrived, QByteArray("slow").repeated(arrived.size() / 4 + 1).left(arrived.size()));
}

void tst_DownloadToFile::sizeBoundKeepsWhatArrived_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("content");

    const qint64 limit = StandardFetchBounds.maxBodyBytes;
    // The rows are built from this bound and rely on its being divisible by 2 and by 4, so a
    // changed value has to be noticed here.
    QCOMPARE(limit, 1024 * 1024);
    const QByteArray whole(limit, 'w');
    const auto announced = [](qint64 length) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    };
    // The bound is inclusive: a body of exactly 1,048,576 bytes succeeds.
    QTest::newRow("exactly the bound")
        << Script{Server::send(announced(limit) + whole), Server::close()} << false << whole;
    // One byte too many is an error, but the file still receives everything up to the bound.
    QTest::newRow("one byte more")
        << Script{Server::send(announced(limit + 1) + whole + 'w'), Server::close()} << true
        << whole;
    // No length is announced, so the bound has to work on the bytes that arrive. 524,288 copies of
    // "ab" fill it exactly.
    QTest::newRow("endless body up to the close")
        << Script{Server::send("HTTP/1.0 200 OK\r\n\r\n"), Server::sendEndlessly("ab")} << true
        << QByteArray("ab").repeated(limit / 2);
    // Only the data counts towards the bound, not the chunk sizes and line ends around it, so
    // 262,144 chunks of four bytes fit.
    QTest::newRow("endless chunks")
        << Script{Server::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                  Server::sendEndlessly("4\r\nabcd\r\n")}
        << true << QByteArray("abcd").repeated(limit / 4);
}

void tst_DownloadToFile::sizeBoundKeepsWhatArrived() {
    QFETCH(Script, script);
    QFETCH(bool, fails);
    QFETCH(QByteArray, content);
    Server server(script);

    const AppError error = fetchError(server.url(), m_target);

    // A row that does not fail expects the empty message that fetchError() returns on success.
    QCOMPARE(error.message(), fails ? QStringLiteral("Response body too large.") : QString());
    QCOMPARE(contentOf(m_target), content);
}

void tst_DownloadToFile::fileThatCannotBeCreatedSendsNothing_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing folder") << "missing/UpDate.dat";
    // init() has made UpDate.dat a plain file, so it cannot serve as a folder in this path.
    QTest::newRow("folder is a file") << "UpDate.dat/UpDate.dat";
    // The path leads to the temporary folder itself, which cannot be opened for writing.
    QTest::newRow("target is a folder") << ".";
}

void tst_DownloadToFile::fileThatCannotBeCreatedSendsNothing() {
    QFETCH(QString, relativePath);
    const QString path = m_dir->filePath(relativePath);
    // The server would answer correctly, so a connection count of zero shows that the file is
    // opened before the network is used.
    Server server(
        {Server::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Server::close()});

    const AppError error = fetchError(server.url(), path);

    const QString prefix = "Cannot create file \"" + path + "\". ";
    QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
    // Some reason has to follow the prefix, but its wording is left open because it comes from the
    // system.
    QVERIFY(error.message().size() > prefix.size());
    QCOMPARE(server.connections(), 0);
    QCOMPARE(contentOf(m_target), OldContent);
}

void tst_DownloadToFile::bodyThatCannotBeWrittenFails() {
    const QString full = QStringLiteral("/dev/full");
    if (!QFile::exists(full))
        QSKIP("no /dev/full");
    // /dev/full can be opened but refuses each write as if the disk were full. The error therefore
    // has to come from the writing and not from the creating, which has a different prefix.
    Server server(
        {Server::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Server::close()});

    const AppError error = fetchError(server.url(), full);

    const QString prefix = "Cannot write file \"" + full + "\". ";
    QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
    QVERIFY(error.message().size() > prefix.size());
}

void tst_DownloadToFile::realServerFromBusybox() {
    QTemporaryDir root;
    BusyboxHttpd httpd(root.path());
    if (!httpd.available())
        QSKIP("busybox is not installed");
    // The server maps the path of the URL to folders below its root, so /slideshow/UpDate.dat
    // needs this folder.
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("slideshow")));
    const QByteArray descriptor = "[Global]\r\nVer=1.2\r\nFile=SlideShow.zip\r\n";
    QVERIFY(writeBytes(root.filePath(QStringLiteral("slideshow/UpDate.dat")), descriptor));
    QVERIFY(httpd.start());

    DownloadToFile(httpd.url(QStringLiteral("/slideshow/UpDate.dat")), m_target);
    QCOMPARE(contentOf(m_target), descriptor);

    const AppError error =
        fetchError(httpd.url(QStringLiteral("/slideshow/Missing.dat")), m_target);
    QCOMPARE(error.code(), 404);
    // The version and the reason text are up to the real server, so only the start of the line and
    // the code are checked.
    QVERIFY2(error.message().startsWith("HTTP/1.") && error.message().contains(" 404 "),
             qPrintable(error.message()));
    QCOMPARE(contentOf(m_target), QByteArray());
}

// The tests need no window, so they also run where there is no display.
QTEST_GUILESS_MAIN(tst_DownloadToFile)
#include "tst_DownloadToFile.moc"
