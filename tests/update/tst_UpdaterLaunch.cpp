// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "ScriptedHttpServer.h"
#include "TestFiles.h"
#include "UpdaterLaunch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Server = ScriptedHttpServer;

namespace {

// Checks the launch of the external updater: the descriptor is fetched into the program folder,
// then a file named UpDate there is started and the program is asked to close. A shell script
// plays the updater and appends a record of its run to ran.txt, while a counter in the close
// callback shows whether closing was requested. The tests vary the updater, the server's answer
// and whether the descriptor can be written, and read both traces.
const QByteArray Descriptor = "[Global]\r\nVer=1.2\r\n";
// The length 19 is 10 bytes for the section line and 9 for the version line, endings included; it
// must change along with Descriptor.
const QByteArray DescriptorReply =
    "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\n[Global]\r\nVer=1.2\r\n";

// Appends one record per run: the argument count, the arguments, the current
// folder and the descriptor as the updater found it.
const QByteArray RecordingUpdater = "#!/bin/sh\n"
                                    "here=$(dirname \"$0\")\n"
                                    "{ echo \"args=$#\" \"$@\"; echo \"pwd=$(pwd)\";"
                                    " cat \"$here/UpDate.dat\"; echo end; } >> \"$here/ran.txt\"\n";

void writeUpdater(const QString& path, QFileDevice::Permissions permissions) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(RecordingUpdater);
    // The file must be closed before the launch: its content has to be on disk, and Linux refuses
    // to execute a file that is open for writing.
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

constexpr QFileDevice::Permissions Executable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions NotExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

class tst_UpdaterLaunch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so no run sees the files or
    // the count of an earlier one.
    void init();

    void presentUpdaterStartsAndProgramCloses();
    void updaterThatCannotStartStillCloses();
    void noUpdaterDoesNothingMore_data();
    void noUpdaterDoesNothingMore();
    void failedFetchStartsNothing_data();
    void failedFetchStartsNothing();

private:
    QString file(const QString& name) const { return m_folder->filePath(name); }

    // Assigning a new folder destroys the old one, which removes its directory from disk.
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_closes = 0;
    std::function<void()> m_close;
};

void tst_UpdaterLaunch::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_closes = 0;
    m_close = [this] { ++m_closes; };
}

void tst_UpdaterLaunch::presentUpdaterStartsAndProgramCloses() {
    writeUpdater(file(QStringLiteral("UpDate")), Executable);
    Server server({Server::send(DescriptorReply), Server::close()});

    RunUpdaterLaunch(server.url(), m_folder->path(), m_close);

    QCOMPARE(m_closes, 1);
    // The updater is a separate process that may still be running when the launch returns, so the
    // test polls. "end" is written last and marks a complete record.
    QTRY_VERIFY(readBytes(file(QStringLiteral("ran.txt"))).endsWith("end\n"));
    // The updater gets no arguments and inherits the test's current folder, not the program
    // folder. The descriptor in its record shows that the fetch was finished before the start.
    QCOMPARE(readBytes(file(QStringLiteral("ran.txt"))),
             "args=0\npwd=" + QDir::currentPath().toUtf8() + "\n" + Descriptor + "end\n");
}

void tst_UpdaterLaunch::updaterThatCannotStartStillCloses() {
    writeUpdater(file(QStringLiteral("UpDate")), NotExecutable);
    Server server({Server::send(DescriptorReply), Server::close()});

    RunUpdaterLaunch(server.url(), m_folder->path(), m_close);

    // The close request does not depend on a successful start: an updater that is present but not
    // executable still closes the program.
    QCOMPARE(m_closes, 1);
}

void tst_UpdaterLaunch::noUpdaterDoesNothingMore_data() {
    QTest::addColumn<bool>("folderNamedUpDate");
    QTest::newRow("absent") << false;
    QTest::newRow("a folder of that name") << true;
}

void tst_UpdaterLaunch::noUpdaterDoesNothingMore() {
    QFETCH(bool, folderNamedUpDate);
    // A directory of the updater's name must not pass for the updater, so existence alone is not
    // enough.
    if (folderNamedUpDate)
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("UpDate")));
    Server server({Server::send(DescriptorReply), Server::close()});

    RunUpdaterLaunch(server.url(), m_folder->path(), m_close);

    QCOMPARE(m_closes, 0);
    // The descriptor is fetched even when there is no updater to use it.
    QCOMPARE(readBytes(file(QStringLiteral("UpDate.dat"))), Descriptor);
}

void tst_UpdaterLaunch::failedFetchStartsNothing_data() {
    QTest::addColumn<Server::Script>("script");
    QTest::addColumn<bool>("descriptorIsFolder");
    QTest::addColumn<QString>("text");

    QTest::newRow("failing status")
        << Server::Script{Server::send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                       "\r\n"),
                          Server::close()}
        << false << "HTTP/1.1 503 Service Unavailable";
    QTest::newRow("closed before the status line")
        << Server::Script{Server::close()} << false << "Connection Closed Gracefully.";
    QTest::newRow("descriptor cannot be created")
        << Server::Script{Server::send(DescriptorReply), Server::close()} << true
        << "Cannot create file \"%1\". ";
}

void tst_UpdaterLaunch::failedFetchStartsNothing() {
    QFETCH(Server::Script, script);
    QFETCH(bool, descriptorIsFolder);
    QFETCH(QString, text);
    writeUpdater(file(QStringLiteral("UpDate")), Executable);
    // A directory in the descriptor's place makes creating the file fail, whatever rights the test
    // runs with.
    if (descriptorIsFolder)
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("UpDate.dat")));
    Server server(script);

    QString message;
    try {
        RunUpdaterLaunch(server.url(), m_folder->path(), m_close);
    } catch (const AppError& error) {
        message = error.message();
    }

    // Only the last row has a %1 to be filled with the path; the other texts stay as they are.
    // Comparing the start leaves open what follows it.
    QVERIFY2(message.startsWith(text.arg(file(QStringLiteral("UpDate.dat")))), qPrintable(message));
    QCOMPARE(m_closes, 0);
    // Zero connections show that the file is created before the server is contacted, so a folder
    // that cannot be written costs no request.
    QCOMPARE(server.connections(), descriptorIsFolder ? 0 : 1);
    // A run started by the failed launch would have been recorded before
    // this later, successful one.
    Server working({Server::send(DescriptorReply), Server::close()});
    // The obstacle has to go, or the second launch would fail as well and record nothing.
    if (descriptorIsFolder)
        QVERIFY(QDir(m_folder->path()).rmdir(QStringLiteral("UpDate.dat")));
    RunUpdaterLaunch(working.url(), m_folder->path(), m_close);
    QTRY_VERIFY(readBytes(file(QStringLiteral("ran.txt"))).endsWith("end\n"));
    QCOMPARE(readBytes(file(QStringLiteral("ran.txt"))).count("args="), 1);
}

QTEST_GUILESS_MAIN(tst_UpdaterLaunch)
#include "tst_UpdaterLaunch.moc"
