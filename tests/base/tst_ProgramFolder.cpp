// SPDX-License-Identifier: MIT
#include "ProgramFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Checks how ProgramFolder derives a folder from an executable's path, joins file names to it and
// picks the folder for the files the program writes. Each test runs once per row of the _data slot
// that bears its name. The first two compare strings and create nothing on disk; the last works in
// a temporary folder and swaps HOME and XDG_CONFIG_HOME around its calls.
class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void folderOfExecutable_data();
    void folderOfExecutable();
    void filesOfTheFolder_data();
    void filesOfTheFolder();
    void userFolder_data();
    void userFolder();
};

void TestProgramFolder::folderOfExecutable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("folder");
    QTest::newRow("ordinary folder") << "/opt/kalvora/SlideShow"
                                     << "/opt/kalvora";
    QTest::newRow("root") << "/SlideShow"
                          << "/";
    QTest::newRow("doubled separator") << "/opt/kalvora//SlideShow"
                                       << "/opt/kalvora";
    QTest::newRow("root with doubled separator") << "//SlideShow"
                                                 << "/";
    QTest::newRow("dot segments") << "/opt/kalvora/./bin/../SlideShow"
                                  << "/opt/kalvora";
    // Relative paths resolve against the working directory, so the expected value is computed at
    // run time.
    QTest::newRow("relative") << "bin/SlideShow" << QDir::current().absoluteFilePath("bin");
    QTest::newRow("bare name") << "SlideShow" << QDir::currentPath();
}

void TestProgramFolder::folderOfExecutable() {
    QFETCH(QString, executable);
    QFETCH(QString, folder);
    QCOMPARE(ProgramFolder::of(executable), folder);
}

void TestProgramFolder::filesOfTheFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("ordinary folder") << "/opt/kalvora"
                                     << "/opt/kalvora/LogoPRG.png";
    // The slash is added even after a folder that ends in one: "/" and "LogoPRG.png" give
    // "//LogoPRG.png".
    QTest::newRow("root") << "/"
                          << "//LogoPRG.png";
}

void TestProgramFolder::filesOfTheFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QCOMPARE(ProgramFolder::file(folder, QStringLiteral("LogoPRG.png")), file);
}

void TestProgramFolder::userFolder_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("configHome");
    // Relative to the test's temporary folder; "program" is the program folder.
    QTest::addColumn<QString>("folder");
    QTest::newRow("portable") << false << QByteArray("config") << "program";
    QTest::newRow("installed") << true << QByteArray("config") << "config/kalvora-slideshow";
    // A null array, unlike an empty one, makes the test unset the variable; the expected folder
    // then lies under HOME.
    QTest::newRow("installed, no XDG_CONFIG_HOME")
        << true << QByteArray() << "home/.config/kalvora-slideshow";
}

// The files the program writes go to the user's folder only when an install
// marked the program folder as shared.
void TestProgramFolder::userFolder() {
    QFETCH(bool, installed);
    QFETCH(QByteArray, configHome);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program));
    if (installed) {
        QFile marker(
            ProgramFolder::file(program, QString::fromLatin1(ProgramFolder::installedMarker)));
        // Opening for writing creates the marker empty, so its presence alone must count.
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    const QByteArray home = qgetenv("HOME");
    // Null if the variable was unset, which the restore below tells apart from empty.
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", dir.filePath(QString::fromUtf8(configHome)).toUtf8());

    const QString expected = dir.filePath(folder);
    // Results are only stored until the environment is restored: a failing QCOMPARE returns at
    // once and would leave the changed variables to later rows.
    const QString found = ProgramFolder::userFolder(program);
    const QString cfg = ProgramFolder::userFile(program, QStringLiteral("SlideShow.cfg"));
    ProgramFolder::prepareUserFolder(program);
    qputenv("HOME", home);
    if (oldConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfigHome);

    QCOMPARE(found, expected);
    QCOMPARE(cfg, expected + QStringLiteral("/SlideShow.cfg"));
    // For the installed rows the test makes neither this folder nor its parents, so ProgramFolder
    // must have created the whole path.
    QVERIFY(QFileInfo(expected).isDir());
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_ProgramFolder.moc"
