// SPDX-License-Identifier: MIT
// The real program, started as a user starts it: from its own folder, with a
// settings file and a slide folder beside it, and an update server that the
// test itself runs on loopback.

#include "ScriptedHttpServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Server = ScriptedHttpServer;

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void startSequenceLoadsSettingsAndFetchesDescriptor();
};

void TestProgram::startSequenceLoadsSettingsAndFetchesDescriptor() {
    const QByteArray offered = "[Global]\r\nVer=1.2\r\nFile=SlideShow.zip\r\n";
    Server server({Server::send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                QByteArray::number(offered.size()) + "\r\n\r\n" + offered),
                   Server::close()},
                  UPDATE_PORT);
    QVERIFY2(server.port() == UPDATE_PORT,
             qPrintable(QStringLiteral("loopback port %1 is taken").arg(UPDATE_PORT)));

    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const QString program = programFolder.filePath(QStringLiteral("SlideShow"));
    QVERIFY(QFile::copy(QStringLiteral(SLIDESHOW_PROGRAM), program));

    // Pictures good and bad, among them files that are no pictures at all.
    const QString slides = programFolder.filePath(QStringLiteral("Pictures"));
    QVERIFY(QDir().mkpath(slides));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QPainter(&picture).fillRect(8, 8, 20, 30, Qt::yellow);
    for (const char* name : {"painted.jpg", "painted.png", "painted.bmp"}) {
        const QString file = slides + u'/' + QString::fromLatin1(name);
        QVERIFY2(picture.save(file), qPrintable(file));
    }
    QVERIFY(writeBytes(slides + QStringLiteral("/broken.jpg"), "\xFF\xD8\xFF\xE0 cut short"));
    QVERIFY(writeBytes(slides + QStringLiteral("/notes.txt"), "no picture"));

    const QByteArray settings = "; kept as it is\r\n[Global]\r\nSlideDirectory=" + slides.toUtf8() +
                                "\r\nFullScreen=0\r\nLogoVisible=1\r\nRotateInterval=1\r\n";
    const QString settingsFile = programFolder.filePath(QStringLiteral("SlideShow.cfg"));
    QVERIFY(writeBytes(settingsFile, settings));
    // The start sequence's fetch replaces whatever the descriptor held.
    const QString descriptor = programFolder.filePath(QStringLiteral("UpDate.dat"));
    QVERIFY(writeBytes(descriptor, "stale descriptor"));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.start();
    QVERIFY(process.waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(readBytes(descriptor), offered, 20000);
    QCOMPARE(server.connections(), 1);
    QVERIFY(server.request().startsWith("GET /slideshow/UpDate.dat HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        QByteArray::number(UPDATE_PORT) + "\r\n"));
    // The settings load only reads; the program lives on after the sequence.
    QCOMPARE(readBytes(settingsFile), settings);
    QCOMPARE(process.state(), QProcess::Running);

    process.kill();
    process.waitForFinished();
}

QTEST_MAIN(TestProgram)
#include "tst_Program.moc"
