// The real program, started as a user starts it: from its own folder, with a
// settings file and a slide folder beside it.

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void startSequenceLoadsSettingsAndFetchesDescriptor();
};

void TestProgram::startSequenceLoadsSettingsAndFetchesDescriptor() {
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const QString program = programFolder.filePath(QStringLiteral("SlideShow"));
    QVERIFY(QFile::copy(QStringLiteral(SLIDESHOW_PROGRAM), program));

    // Pictures good and bad, among them files that are no pictures at all.
    const QString slides = programFolder.filePath(QStringLiteral("Pictures"));
    QVERIFY(QDir().mkpath(slides));
    const QDir images(QStringLiteral(SLIDESHOW_TESTDATA_DIR));
    for (const char* name : {"jpeg/cat.jpg", "png/basi0g01.png", "bmp/badrle.bmp", "bmp/pal2.bmp",
                             "gif/chi.gif", "tiff/0x0.tiff"}) {
        const QString source = images.filePath(QString::fromLatin1(name));
        QVERIFY2(QFile::copy(source, slides + u'/' + QFileInfo(source).fileName()),
                 qPrintable(source));
    }
    writeBytes(slides + QStringLiteral("/notes.txt"), "no picture");

    const QByteArray settings = "; kept as it is\r\n[Global]\r\nSlideDirectory=" + slides.toUtf8() +
                                "\r\nFullScreen=0\r\nLogoVisible=1\r\nRotateInterval=1\r\n";
    const QString settingsFile = programFolder.filePath(QStringLiteral("SlideShow.cfg"));
    writeBytes(settingsFile, settings);
    // The start sequence's fetch replaces whatever the descriptor held.
    const QString descriptor = programFolder.filePath(QStringLiteral("UpDate.dat"));
    writeBytes(descriptor, "stale descriptor");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.start();
    QVERIFY(process.waitForStarted());

    QTRY_VERIFY_WITH_TIMEOUT(readBytes(descriptor) != "stale descriptor", 20000);
    // The settings load only reads; the program lives on after the sequence,
    // whether the update server answered or its error is being reported.
    QCOMPARE(readBytes(settingsFile), settings);
    QCOMPARE(process.state(), QProcess::Running);

    process.kill();
    process.waitForFinished();
}

QTEST_MAIN(TestProgram)
#include "tst_Program.moc"
