// SPDX-License-Identifier: MIT
// The settings file feeding the slide list in one process: the settings load
// fills the settings window's controls from SlideShow.cfg, and the slide
// loading of the presentation reads them from there.

#include "LogoOverlay.h"
#include "SlideShowView.h"
#include "TestFiles.h"
#include "unit2.h"
#include "unit3.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Writes a data row's text as SlideShow.cfg into a temporary program folder, loads it through
// form3, then lets form2 build its slide list from what was loaded. The forms are linked by
// setSettingsSource() and share the Logo overlay, so both links are made before a button is
// triggered. The resulting list, rotation interval and logo state are compared with the row.
class TestSettingsToSlides : public QObject {
    Q_OBJECT
private slots:
    void settingsFileFillsTheSlideList_data();
    void settingsFileFillsTheSlideList();
};

void TestSettingsToSlides::settingsFileFillsTheSlideList_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("logo");

    QTest::newRow("written by a save")
        << QByteArray("[Global]\r\nSlideDirectory=@\r\nFullScreen=0\r\nLogoVisible=1\r\n"
                      "RotateInterval=3\r\n")
        << "Pictures" << 3 << true;
    // Lower-case names, spaces around the equals sign, quotes and a hexadecimal number are all
    // accepted: 0x0C gives 12 seconds. Without a LogoVisible line the logo stays hidden.
    QTest::newRow("edited by hand")
        << QByteArray("; by hand\n[global]\n  rotateinterval = 0x0C\nslidedirectory = \"@\"\n")
        << "Pictures" << 12 << false;
    // 5000 is brought down to 999 rather than refused.
    QTest::newRow("interval beyond the range")
        << QByteArray("[Global]\nSlideDirectory=@\nRotateInterval=5000\n") << "Pictures" << 999
        << false;
    // Empty bytes mean that no file is written, so the defaults apply: the Slides folder and 6
    // seconds.
    QTest::newRow("no settings file") << QByteArray() << "Slides" << 6 << false;
}

void TestSettingsToSlides::settingsFileFillsTheSlideList() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, folder);
    QFETCH(int, interval);
    QFETCH(bool, logo);
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const QDir program(programFolder.path());
    // Both folders have files, so that the list shows which one was read.
    for (const QString& name : {QStringLiteral("Pictures"), QStringLiteral("Slides")}) {
        QVERIFY(program.mkdir(name));
        for (const QString& file : {QStringLiteral("a.png"), QStringLiteral("b.txt")})
            QVERIFY(writeBytes(program.filePath(name + u'/' + name + u'-' + file), "x"));
    }
    if (!settings.isEmpty()) {
        // The temporary path is known only at run time, so the rows carry @ in its place.
        settings.replace('@', program.filePath(QStringLiteral("Pictures")).toUtf8());
        QVERIFY(writeBytes(program.filePath(QStringLiteral("SlideShow.cfg")), settings));
    }

    TForm2 form2;
    TForm3 form3;
    form3.setLogoOverlay(form2.Logo);
    form3.setSystemDirectory(programFolder.path());
    form2.setSettingsSource(&form3);
    form3.UpdateCheck = [] {};
    // The load has to come first, because the slide button reads the controls it fills.
    form3.NacistButClick(nullptr);
    form2.NactiSlideButClick(nullptr);

    SlideShowView::ItemList slides = form2.SlideShow->Items();
    QCOMPARE(slides.Count(), 2);
    const QString expected = program.filePath(folder + u'/' + folder);
    QCOMPARE(slides.Item(0).Location, expected + QStringLiteral("-a.png"));
    QCOMPARE(slides.Item(1).Location, expected + QStringLiteral("-b.txt"));
    QCOMPARE(form2.SlideShow->RotationInterval(), interval * 1000);
    QVERIFY(form2.SlideShow->Rotation());
    // isHidden() gives the overlay's own state; isVisible() would also be false while its window
    // is not shown.
    QCOMPARE(form2.Logo->isHidden(), !logo);
}

QTEST_MAIN(TestSettingsToSlides)
#include "tst_SettingsToSlides.moc"
