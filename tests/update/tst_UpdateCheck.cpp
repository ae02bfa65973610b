// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "BusyboxHttpd.h"
#include "ErrorReport.h"
#include "ScriptedHttpServer.h"
#include "UpdateCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Server = ScriptedHttpServer;

namespace {

// Runs the update check against local servers and looks at its three results: the returned flag,
// the descriptor file left in the program folder, and the error that reaches the user. Scripted
// servers play one fixed response or break the connection, and a busybox server stands in for a
// real one. Version rows are chosen around this constant, so changing it means changing their
// expected flags. Temporary program folders keep the runs apart.
const QString ProgramVersion = QStringLiteral("1.1");

// Content-Length is computed from the body, so an empty body is announced as 0 and counts as a
// complete response.
QByteArray reply(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QByteArray contentOf(const QString& fileName) {
    QFile file(fileName);
    // The marker keeps an absent file apart from an empty one; failedFetchEndsTheCheck depends on
    // that difference.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

class tst_UpdateCheck : public QObject {
    Q_OBJECT

private slots:
    void descriptorUrlNamesConfiguredHost();
    void versionsCompareExactly_data();
    void versionsCompareExactly();
    void descriptorVersionAgainstProgram_data();
    void descriptorVersionAgainstProgram();
    void failedFetchEndsTheCheck();
    void failureReachesTheErrorReport_data();
    void failureReachesTheErrorReport();
    void realServerFromBusybox();
};

void tst_UpdateCheck::descriptorUrlNamesConfiguredHost() {
    QCOMPARE(DescriptorUrl(),
             QStringLiteral("http://updates.example.test:8081/slideshow/UpDate.dat"));
}

// Versions are compared as text, not as numbers: 1.1.0 differs from 1.1, and blanks are not
// trimmed.
void tst_UpdateCheck::versionsCompareExactly_data() {
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("same");

    QTest::newRow("1.1") << "1.1" << true;
    QTest::newRow("1.10") << "1.10" << false;
    QTest::newRow("1.1a") << "1.1a" << false;
    QTest::newRow("leading blank") << " 1.1" << false;
    QTest::newRow("trailing blank") << "1.1 " << false;
    QTest::newRow("1.1.0") << "1.1.0" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_UpdateCheck::versionsCompareExactly() {
    QFETCH(QString, offered);
    QFETCH(bool, same);
    QCOMPARE(SameVersion(offered, ProgramVersion), same);
}

void tst_UpdateCheck::descriptorVersionAgainstProgram_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("same");

    QTest::newRow("Ver 1.1") << reply("[Global]\r\nVer=1.1\r\n") << true;
    QTest::newRow("Ver 1.10") << reply("[Global]\r\nVer=1.10\r\n") << false;
    QTest::newRow("Ver 1.1a") << reply("[Global]\r\nVer=1.1a\r\n") << false;
    // The quotes keep the leading blank through the parsing of the descriptor, so it reaches the
    // comparison and makes the versions differ.
    QTest::newRow("Ver quoted with a blank") << reply("[Global]\r\nVer=\" 1.1\"\r\n") << false;
    // A key that is present but empty is a different version, whereas a missing key or section, as
    // in the next rows, counts as the same one. A web page sent with status 200 therefore offers
    // no update.
    QTest::newRow("Ver empty") << reply("[Global]\r\nVer=\r\n") << false;
    QTest::newRow("missing section") << reply("[Other]\r\nVer=2.0\r\n") << true;
    QTest::newRow("missing key") << reply("[Global]\r\nFile=SlideShow.zip\r\n") << true;
    QTest::newRow("empty body") << reply("") << true;
    QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true;
    QTest::newRow("HTML page")
        << reply("<!DOCTYPE html>\n<html><body><h1>It works!</h1></body></html>\n") << true;
}

void tst_UpdateCheck::descriptorVersionAgainstProgram() {
    QFETCH(QByteArray, response);
    QFETCH(bool, same);
    QTemporaryDir programFolder;
    Server server({Server::send(response), Server::close()});

    QCOMPARE(RunUpdateCheck(server.url(), programFolder.path(), ProgramVersion), same);

    // The body is stored byte for byte, even when it is no descriptor. The 4 skips the blank
    // line's "\r\n\r\n"; for the 204 nothing is left, and the file must exist and be empty.
    QCOMPARE(contentOf(programFolder.filePath(QStringLiteral("UpDate.dat"))),
             response.mid(response.indexOf("\r\n\r\n") + 4));
}

void tst_UpdateCheck::failedFetchEndsTheCheck() {
    QTemporaryDir programFolder;
    Server server({Server::send("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!"),
                   Server::close()});

    QVERIFY_THROWS_EXCEPTION(AppError,
                             RunUpdateCheck(server.url(), programFolder.path(), ProgramVersion));

    // The file has been created, or contentOf would return its marker, but the five bytes of the
    // error page must not end up in it.
    QCOMPARE(contentOf(programFolder.filePath(QStringLiteral("UpDate.dat"))), QByteArray());
}

// Status lines get their full stop from ErrorReport; the text for a closed connection already ends
// in one and must not get a second.
void tst_UpdateCheck::failureReachesTheErrorReport_data() {
    QTest::addColumn<Server::Script>("script");
    QTest::addColumn<QString>("report");

    QTest::newRow("failing status")
        << Server::Script{Server::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
                          Server::close()}
        << "HTTP/1.1 404 Not Found.";
    QTest::newRow("redirect") << Server::Script{Server::send(
                                                    "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n"),
                                                Server::close()}
                              << "HTTP/1.1 302 Found.";
    QTest::newRow("closed before the status line")
        << Server::Script{Server::close()} << "Connection Closed Gracefully.";
    QTest::newRow("reset") << Server::Script{Server::reset()}
                           << "Socket Error # 10054\nConnection reset by peer.";
}

void tst_UpdateCheck::failureReachesTheErrorReport() {
    QFETCH(Server::Script, script);
    QFETCH(QString, report);
    QTemporaryDir programFolder;
    Server server(script);
    QStringList reports;
    // The presenter takes the place of the message box, which this test without a GUI could not
    // show. It refers to the local list, so it is reset before the list goes out of scope.
    ErrorReport::setPresenter([&reports](const QString& text) { reports << text; });

    ErrorReport::guard([&] { RunUpdateCheck(server.url(), programFolder.path(), ProgramVersion); });
    ErrorReport::setPresenter({});

    // Comparing whole lists also proves that the failure is reported once, not twice.
    QCOMPARE(reports, QStringList{report});
}

void tst_UpdateCheck::realServerFromBusybox() {
    QTemporaryDir root;
    BusyboxHttpd httpd(root.path());
    if (!httpd.available())
        QSKIP("busybox is not installed");
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("slideshow")));
    const QByteArray descriptor = "[Global]\nVer=1.2\n";
    QFile file(root.filePath(QStringLiteral("slideshow/UpDate.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(descriptor);
    // Closing flushes the descriptor to disk before the server can be asked for it.
    file.close();
    QVERIFY(httpd.start());
    QTemporaryDir programFolder;

    QVERIFY(!RunUpdateCheck(httpd.url(QStringLiteral("/slideshow/UpDate.dat")),
                            programFolder.path(), ProgramVersion));
    // The second run uses the same folder, so the comparison below also shows that the old
    // descriptor is replaced, not appended to.
    QVERIFY(RunUpdateCheck(httpd.url(QStringLiteral("/slideshow/UpDate.dat")), programFolder.path(),
                           QStringLiteral("1.2")));
    QCOMPARE(contentOf(DescriptorPath(programFolder.path())), descriptor);
}

QTEST_GUILESS_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
