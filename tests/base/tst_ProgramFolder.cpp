#include "ProgramFolder.h"

#include <QDir>
#include <QtTest>

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void folderOfExecutable_data();
    void folderOfExecutable();
    void filesOfTheFolder_data();
    void filesOfTheFolder();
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
    QTest::newRow("root") << "/"
                          << "//LogoPRG.png";
}

void TestProgramFolder::filesOfTheFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QCOMPARE(ProgramFolder::file(folder, QStringLiteral("LogoPRG.png")), file);
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_ProgramFolder.moc"
