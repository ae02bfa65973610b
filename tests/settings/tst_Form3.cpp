// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "ErrorReport.h"
#include "FolderEdit.h"
#include "IntervalEdit.h"
#include "LogoOverlay.h"
#include "PanelCheckBox.h"
#include "SmoothButton.h"
#include "TestFiles.h"
#include "unit2.h"
#include "unit3.h"

#include <QClipboard>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The logo the tests paint: half transparent, so that alpha is kept too.
QImage paintedLogo() {
    // The 32 by 20 size differs from the 7 by 7 picture that loadLogoPicture sets first, so the
    // size alone tells which of the two the overlay holds.
    QImage logo(32, 20, QImage::Format_ARGB32);
    logo.fill(QColor(200, 40, 40, 128));
    return logo;
}

} // namespace

// Drives a real TForm3 by keys, mouse and direct calls and looks at its controls, the overlay on
// TForm2, the settings file and the reported errors. QtTest runs init and cleanup around each test
// and each data row, so no form or settings file is carried over from one to the next.
class TestForm3 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialState();
    void intervalKeys_data();
    void intervalKeys();
    void intervalButtons();
    void intervalPasteRefused();
    void intervalFocusLoss_data();
    void intervalFocusLoss();
    void zeroThenUlozitSavesOne();
    void outOfRangeThenZavritHoldsBound();
    void emptiedIntervalSavesZero();
    void closeBoxActsAsZavrit();
    void saveFailureKeepsWindowOpen();

    void loadFillsControls();
    void loadSetsBoxesWithoutHandler_data();
    void loadSetsBoxesWithoutHandler();
    void loadLogoPicture_data();
    void loadLogoPicture();
    void updateCheckFailureKeepsLoad();
    void logoClickWhilePresentationShown();
    void aktualizaceRunsUpdaterLaunch();
    void unwiredStepStopsTheProgram_data();
    void unwiredStepStopsTheProgram();
    void unwiredChild();

    void tabOrder();
    void focusComesBack();
    void placement();

    void dialogPosition_data();
    void dialogPosition();
    void browseReplacesText_data();
    void browseReplacesText();
    void browseStartFolder();
    void realFolderDialog();

private:
    [[nodiscard]] bool showActive();
    [[nodiscard]] bool hideAndShowAgain();

    // Not reset in cleanup: the folder of one test lasts until the next init replaces it, or until
    // the test object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the Logo overlay that init hands to m_form, so it has to outlive m_form. The order of
    // these two members and the resets in cleanup both see to that.
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form;
    // The texts given to the error presenter since init. An empty list means that nothing was
    // reported.
    QStringList m_reports;
    // Counts the calls of the beep function that init sets on RotateInterval.
    int m_beeps = 0;
    // The settings file that the form reads and writes once init has named m_dir as its system
    // directory.
    QString cfg() const { return m_dir->filePath("SlideShow.cfg"); }
};

void TestForm3::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_form2 = std::make_unique<TForm2>();
    m_form = std::make_unique<TForm3>();
    m_form->setLogoOverlay(m_form2->Logo);
    m_form->setSystemDirectory(m_dir->path());
    // Empty steps let a load or a click on Aktualizace run to its end. Without a function here the
    // form is expected to stop the program, which unwiredStepStopsTheProgram checks.
    m_form->UpdateCheck = [] {};
    m_form->UpdaterLaunch = [] {};
    m_reports.clear();
    m_beeps = 0;
    // Errors are collected as text, so a test can compare them. The lambda holds this, which is
    // why cleanup takes it out again.
    ErrorReport::setPresenter([this](const QString& text) { m_reports << text; });
    m_form->RotateInterval->setBeep([this] { ++m_beeps; });
}

void TestForm3::cleanup() {
    ErrorReport::setPresenter({});
    // The form goes before the window whose overlay it was given.
    m_form.reset();
    m_form2.reset();
}

// Helpers give their outcome to the test, which ends on a false one:
// QVERIFY(showActive()).
bool TestForm3::showActive() {
    // Key clicks and focus checks need an active window, and activation comes through the event
    // loop some time after the request. The wait runs that loop and gives false if the form has
    // not become active in time.
    m_form->show();
    m_form->activateWindow();
    return QTest::qWaitFor([this] { return QApplication::activeWindow() == m_form.get(); });
}

// Hidden, another window used meanwhile, then shown again.
bool TestForm3::hideAndShowAgain() {
    m_form->hide();
    QWidget other;
    other.show();
    other.activateWindow();
    // If the other window does not become active, the form is not shown again and the result is
    // false. The other window lives until the whole expression is worked out, so the form has to
    // take activation from it.
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }) && showActive();
}

// The form is built but neither shown nor loaded here, so these are the values it has before any
// settings file is read.
void TestForm3::initialState() {
    TForm3& form = *m_form;
    QCOMPARE(form.windowTitle(), QString::fromUtf8("Nastavení Slide Show"));
    QCOMPARE(form.size(), QSize(459, 280));
    // Equal limits mean that the user can't resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form.windowType(), Qt::Tool);
    QCOMPARE(form.SlideDirectory->text(), QString());
    QCOMPARE(form.RotateInterval->text(), QString("6"));
    QVERIFY(!form.FullScreen->isChecked());
    QVERIFY(!form.LogoVisible->isChecked());
    QCOMPARE(form.slideDirectoryText(), QString());
    QCOMPARE(form.rotateIntervalValue(), 6);
    QCOMPARE(form.fullScreenChecked(), false);
    // A child of a window that isn't shown is not visible in any case. isHidden tells that this
    // button was hidden itself and will stay so when the form appears.
    QVERIFY(form.NacistBut->isHidden());
    QCOMPARE(form.ZavritBut->text(), QString::fromUtf8("Zavřít"));
    QCOMPARE(form.UlozitBut->text(), QString::fromUtf8("Uložit"));
    QCOMPARE(form.AktualizaceBut->text(), QString("Aktualizace"));
    QVERIFY(!form.isVisible());
}

// Each row gives the text to start from, the keys to press, the text expected afterwards and the
// number of beeps.
void TestForm3::intervalKeys_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");

    // Rows are built before init has made their form, so the keys are recorded in a list here and
    // replayed on the field later.
    const auto typed = [](const char* text) {
        QTestEventList events;
        events.addKeyClicks(QString::fromLatin1(text));
        return events;
    };
    const auto key = [](Qt::Key k) {
        QTestEventList events;
        events.addKeyClick(k);
        return events;
    };
    QTest::newRow("a refused") << "6" << typed("a") << "6" << 1;
    // Each refused character beeps for itself: a blank and a dot make two.
    QTest::newRow("blank and dot refused") << "6" << typed(" .") << "6" << 2;
    QTest::newRow("capital letter refused") << "12" << typed("X") << "12" << 1;
    // Signs are taken anywhere while typing, even where the text can't be read as a number. Bounds
    // and meaning are dealt with later.
    QTest::newRow("digits and signs taken") << "" << typed("+-12") << "+-12" << 0;
    QTest::newRow("letters between digits") << "" << typed("1x2") << "12" << 1;
    QTest::newRow("backspace edits") << "123" << key(Qt::Key_Backspace) << "12" << 0;
    // A page is a step of ten: 6 + 10 = 16.
    QTest::newRow("page up on 6") << "6" << key(Qt::Key_PageUp) << "16" << 0;
    // 6 - 10 = -4 lies below the range and is held at 1.
    QTest::newRow("page down on 6") << "6" << key(Qt::Key_PageDown) << "1" << 0;
    // A step that would pass a bound leaves the bound standing, without a beep.
    QTest::newRow("up on 999") << "999" << key(Qt::Key_Up) << "999" << 0;
    QTest::newRow("down on 1") << "1" << key(Qt::Key_Down) << "1" << 0;
    QTest::newRow("down on 7") << "7" << key(Qt::Key_Down) << "6" << 0;
    // An empty field counts as 0 for stepping, so up gives 0 + 1 = 1 and page up, in the next row,
    // 0 + 10 = 10.
    QTest::newRow("up on empty") << "" << key(Qt::Key_Up) << "1" << 0;
    QTest::newRow("page up on empty") << "" << key(Qt::Key_PageUp) << "10" << 0;
    // 0 - 1 = -1 is held at 1, so up and down end at the same value here.
    QTest::newRow("down on empty") << "" << key(Qt::Key_Down) << "1" << 0;
    // Text with signs but no readable number counts as 1, not 0 as an empty field does, so up
    // gives 1 + 1 = 2.
    QTest::newRow("up on signs only") << "--5" << key(Qt::Key_Up) << "2" << 0;
}

void TestForm3::intervalKeys() {
    QFETCH(QString, before);
    QFETCH(QTestEventList, events);
    QFETCH(QString, after);
    QFETCH(int, beeps);
    QVERIFY(showActive());
    IntervalEdit* field = m_form->RotateInterval;
    field->setFocus();
    // The start text is set and not typed, so the row's own events are the sole key presses.
    field->setText(before);
    events.simulate(field);
    QCOMPARE(field->text(), after);
    QCOMPARE(m_beeps, beeps);
}

// The arrows are parts drawn by the style and not child widgets, so the test asks the style for
// their rectangles and clicks at the centres.
void TestForm3::intervalButtons() {
    QVERIFY(showActive());
    IntervalEdit* field = m_form->RotateInterval;
    // One below the upper bound: the first click up reaches 999, the second must stay there, and
    // the click down comes back to 998.
    field->setText("998");
    QStyleOptionSpinBox option;
    // Takes over the field's size and state, from which the style works out where the arrows lie.
    option.initFrom(field);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up =
        field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, field);
    const QRect down =
        field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, field);
    QTest::mouseClick(field, Qt::LeftButton, {}, up.center());
    QCOMPARE(field->text(), QString("999"));
    QTest::mouseClick(field, Qt::LeftButton, {}, up.center());
    QCOMPARE(field->text(), QString("999"));
    QTest::mouseClick(field, Qt::LeftButton, {}, down.center());
    QCOMPARE(field->text(), QString("998"));
}

void TestForm3::intervalPasteRefused() {
    QVERIFY(showActive());
    IntervalEdit* field = m_form->RotateInterval;
    field->setFocus();
    field->setText("12");
    // One letter spoils the whole paste: the 3 is not taken on its own, and 12 stays.
    QGuiApplication::clipboard()->setText("3a");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QString("12"));
    // A paste of digits goes in at the cursor even though 1234 is above 999, as the range is not
    // applied while the text is being edited.
    QGuiApplication::clipboard()->setText("34");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QString("1234"));
    // Unlike a refused key, a refused paste makes no sound.
    QCOMPARE(m_beeps, 0);
}

// When the focus leaves, a readable number is brought into 1 to 999: 0 and -3 become 1, and 1500
// becomes 999. Empty text and bare signs are left as they stand.
void TestForm3::intervalFocusLoss_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("0") << "0"
                       << "1";
    QTest::newRow("1500") << "1500"
                          << "999";
    QTest::newRow("-3") << "-3"
                        << "1";
    QTest::newRow("in range") << "50"
                              << "50";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("signs only read as 1") << "+-"
                                          << "+-";
}

void TestForm3::intervalFocusLoss() {
    QFETCH(QString, text);
    QFETCH(QString, after);
    QVERIFY(showActive());
    m_form->RotateInterval->setFocus();
    m_form->RotateInterval->setText(text);
    QTest::keyClick(m_form->RotateInterval, Qt::Key_Tab);
    // Shows that the focus really moved on, without which the text comparison below would prove
    // nothing.
    QCOMPARE(QApplication::focusWidget(), m_form->AktualizaceBut);
    QCOMPARE(m_form->RotateInterval->text(), after);
}

void TestForm3::zeroThenUlozitSavesOne() {
    QVERIFY(showActive());
    m_form->SlideDirectory->setText(m_dir->path());
    m_form->RotateInterval->setFocus();
    // 0 is below the range. It must have become 1 before the save takes the value, so that field
    // and file agree.
    m_form->RotateInterval->setText("0");
    QTest::mouseClick(m_form->UlozitBut, Qt::LeftButton);
    QCOMPARE(m_reports, QStringList());
    QCOMPARE(m_form->RotateInterval->text(), QString("1"));
    // The line breaks on both sides make this match a whole line. Without the last one,
    // RotateInterval=10 would pass too.
    QVERIFY(readBytes(cfg()).contains("\nRotateInterval=1\n"));
    QVERIFY(!m_form->isVisible());
}

void TestForm3::outOfRangeThenZavritHoldsBound() {
    QVERIFY(showActive());
    m_form->RotateInterval->setFocus();
    m_form->RotateInterval->setText("1500");
    QTest::mouseClick(m_form->ZavritBut, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    // The folder is new for this test, so a file of that name could come from nothing but a save,
    // and Zavrit must not make one.
    QVERIFY(!QFile::exists(cfg()));
    // The second show must neither bring back the typed 1500 nor go back to the starting 6: the
    // bound reached on closing stays in the field.
    QVERIFY(hideAndShowAgain());
    QCOMPARE(m_form->RotateInterval->text(), QString("999"));
    QCOMPARE(m_form->rotateIntervalValue(), 999);
}

// An empty field isn't raised to 1 when it loses the focus, so 0 is saved, a value that typing a
// number can't leave behind after the focus has moved.
void TestForm3::emptiedIntervalSavesZero() {
    QVERIFY(showActive());
    m_form->SlideDirectory->setText(m_dir->path());
    m_form->RotateInterval->setFocus();
    m_form->RotateInterval->setText("");
    QTest::mouseClick(m_form->UlozitBut, Qt::LeftButton);
    QCOMPARE(m_form->RotateInterval->text(), QString());
    QCOMPARE(m_form->rotateIntervalValue(), 0);
    QVERIFY(readBytes(cfg()).contains("\nRotateInterval=0\n"));
}

void TestForm3::closeBoxActsAsZavrit() {
    QVERIFY(showActive());
    m_form->SlideDirectory->setText("/elsewhere");
    m_form->RotateInterval->setFocus();
    m_form->RotateInterval->setText("0");
    // Closing the window must bring 0 up to 1 and leave the settings file alone, just as a click
    // on Zavrit does. The typed folder stays in the form, although it isn't saved.
    QVERIFY(m_form->close());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->RotateInterval->text(), QString("1"));
    QCOMPARE(m_form->slideDirectoryText(), QString("/elsewhere"));
    QVERIFY(!QFile::exists(cfg()));
}

void TestForm3::saveFailureKeepsWindowOpen() {
    // The file holds one key and CRLF line ends, so that both an early write and a change of line
    // ends would show.
    const QByteArray before("[Global]\r\nSlideDirectory=old\r\n");
    QVERIFY(writeBytes(cfg(), before));
    QVERIFY(showActive());
    // The parent folder does not exist, and the save must refuse such a path.
    const QString folder = m_dir->filePath("missing/Slides");
    m_form->SlideDirectory->setText(folder);
    m_form->FullScreen->setChecked(true);
    m_form->RotateInterval->setText("42");
    QTest::mouseClick(m_form->UlozitBut, Qt::LeftButton);
    QCOMPARE(m_reports, QStringList{"Invalid file name - " + folder + "."});
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->SlideDirectory->text(), folder);
    QVERIFY(m_form->FullScreen->isChecked());
    QCOMPARE(m_form->RotateInterval->text(), QString("42"));
    // Byte for byte the old file: the refusal has to come before the first key is written.
    QCOMPARE(readBytes(cfg()), before);

    // Slides does not exist either, but its parent does, and that is enough for the save.
    m_form->SlideDirectory->setText(m_dir->filePath("Slides"));
    QTest::mouseClick(m_form->UlozitBut, Qt::LeftButton);
    // Still the one report from the first try, so the second save went through in silence.
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(!m_form->isVisible());
    // The key was not in the file before. Its new line takes the CRLF ends that the file already
    // has.
    QVERIFY(readBytes(cfg()).contains("\r\nRotateInterval=42\r\n"));
}

void TestForm3::loadFillsControls() {
    QVERIFY(writeBytes(cfg(), "[Global]\nSlideDirectory=/pics\nFullScreen=1\nLogoVisible=0\n"
                              "RotateInterval=5000\n"));
    int checks = 0;
    // The check must run once, after the controls are filled: by then the 5000 from the file has
    // already been held at 999.
    m_form->UpdateCheck = [&] {
        // Counted before the comparison, because a failed QCOMPARE leaves the lambda at once.
        ++checks;
        QCOMPARE(m_form->RotateInterval->text(), QString("999"));
    };
    m_form->NacistButClick(nullptr);
    QCOMPARE(checks, 1);
    QCOMPARE(m_form->SlideDirectory->text(), QString("/pics"));
    QVERIFY(m_form->FullScreen->isChecked());
    QVERIFY(!m_form->LogoVisible->isChecked());
    QCOMPARE(m_form->rotateIntervalValue(), 999);
    // The window of the overlay isn't shown in this test, so isHidden is asked here; isVisible
    // would be false either way.
    QVERIFY(m_form2->Logo->isHidden());

    // The function above expects 999, while the next load gives 6, so it has to go first.
    m_form->UpdateCheck = [] {};
    // Without a file the load falls back on defaults: Slides in the system directory, full screen
    // off and 6 for the interval. It must not create the file.
    QFile::remove(cfg());
    m_form->NacistButClick(nullptr);
    QCOMPARE(m_form->SlideDirectory->text(), m_dir->path() + "/Slides");
    QVERIFY(!m_form->FullScreen->isChecked());
    QCOMPARE(m_form->RotateInterval->text(), QString("6"));
    QVERIFY(!QFile::exists(cfg()));
}

void TestForm3::loadSetsBoxesWithoutHandler_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("checked");
    // Any number but 0 ticks a box, so 2 and -1 stand for true here.
    QTest::newRow("checked") << QByteArray("[Global]\nFullScreen=2\nLogoVisible=-1\n") << true;
    QTest::newRow("unchecked") << QByteArray("[Global]\nFullScreen=0\nLogoVisible=0\n") << false;
}

void TestForm3::loadSetsBoxesWithoutHandler() {
    QFETCH(QByteArray, file);
    QFETCH(bool, checked);
    QVERIFY(writeBytes(cfg(), file));
    // Boxes and overlay start out opposite to what the file says, so a load that did nothing would
    // fail.
    m_form->FullScreen->setChecked(!checked);
    m_form->LogoVisible->setChecked(!checked);
    m_form2->Logo->setVisible(!checked);
    // Qt sends clicked for a user's click or a call of click(), not for setChecked. A count of 0
    // therefore shows that the load set the boxes directly.
    QSignalSpy logoClicks(m_form->LogoVisible, &QAbstractButton::clicked);
    QSignalSpy fullClicks(m_form->FullScreen, &QAbstractButton::clicked);

    m_form->NacistButClick(nullptr);

    QCOMPARE(m_form->FullScreen->isChecked(), checked);
    QCOMPARE(m_form->LogoVisible->isChecked(), checked);
    QCOMPARE(logoClicks.count(), 0);
    QCOMPARE(fullClicks.count(), 0);
    // Not the handler but the load itself brings the overlay into step.
    QCOMPARE(m_form2->Logo->isHidden(), !checked);
}

// keepsOld says that the picture set before the load must remain, and picture that the overlay
// holds one at all afterwards. A file that exists but can't be read as an image clears the old
// picture; a missing file, or a folder of that name, leaves it.
void TestForm3::loadLogoPicture_data() {
    QTest::addColumn<QString>("logo");
    QTest::addColumn<bool>("keepsOld");
    QTest::addColumn<bool>("picture");
    QTest::newRow("picture") << "picture" << false << true;
    QTest::newRow("missing keeps the old picture") << "missing" << true << true;
    QTest::newRow("not a picture") << "text" << false << false;
    QTest::newRow("a folder counts as missing") << "folder" << true << true;
}

void TestForm3::loadLogoPicture() {
    QFETCH(QString, logo);
    QFETCH(bool, keepsOld);
    QFETCH(bool, picture);
    QVERIFY(writeBytes(cfg(), "[Global]\nLogoVisible=1\n"));
    const QString logoFile = m_dir->filePath("Logo.png");
    if (logo == "picture")
        QVERIFY(paintedLogo().save(logoFile, "PNG"));
    else if (logo == "text")
        QVERIFY(writeBytes(logoFile, "no picture here"));
    else if (logo == "folder")
        QVERIFY(QDir(m_dir->path()).mkdir("Logo.png"));
    // Just the size of this picture is compared later, so its pixels are left unset.
    const QImage old(7, 7, QImage::Format_ARGB32);
    m_form2->Logo->setPicture(old);
    m_form->NacistButClick(nullptr);
    // The overlay follows LogoVisible=1 even in the row where it ends up without a picture.
    QVERIFY(!m_form2->Logo->isHidden());
    QCOMPARE(!m_form2->Logo->picture().isNull(), picture);
    if (keepsOld)
        QCOMPARE(m_form2->Logo->picture().size(), old.size());
    else if (picture)
        QCOMPARE(m_form2->Logo->picture().size(), paintedLogo().size());
    if (logo == "picture")
        QVERIFY(QFile::remove(logoFile));
}

void TestForm3::updateCheckFailureKeepsLoad() {
    QVERIFY(writeBytes(cfg(), "[Global]\nSlideDirectory=/pics\nLogoVisible=1\n"));
    m_form->UpdateCheck = [] { throw AppError("Update failed"); };
    // Called directly, the handler lets the exception out. Controls and overlay must be up to date
    // all the same, which means the check comes last in the load.
    QVERIFY_THROWS_EXCEPTION(AppError, m_form->NacistButClick(nullptr));
    QCOMPARE(m_form->SlideDirectory->text(), QString("/pics"));
    QVERIFY(!m_form2->Logo->isHidden());

    // By way of the button the same exception ends as a report, with a full stop added to its
    // text. click() works although the button is hidden.
    m_form->NacistBut->click();
    QCOMPARE(m_reports, QStringList{"Update failed."});
}

void TestForm3::logoClickWhilePresentationShown() {
    QVERIFY(writeBytes(cfg(), "[Global]\nLogoVisible=0\n"));
    m_form->NacistButClick(nullptr);
    // Kept to show at the end that clicking the boxes changes the form and the overlay but not the
    // file.
    const QByteArray before = readBytes(cfg());
    // isVisible can turn true for the overlay just while its own window is shown, hence the second
    // window on the screen here.
    m_form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form2.get()));
    QVERIFY(showActive());
    QVERIFY(!m_form2->Logo->isVisible());

    QTest::mouseClick(m_form->LogoVisible, Qt::LeftButton, {}, QPoint(115, 10));
    QVERIFY(m_form->LogoVisible->isChecked());
    QVERIFY(m_form2->Logo->isVisible());
    // The click gave the box the focus, so the Space below goes to it and undoes the tick.
    QCOMPARE(QApplication::focusWidget(), m_form->LogoVisible);
    QTest::keyClick(m_form->LogoVisible, Qt::Key_Space);
    QVERIFY(!m_form->LogoVisible->isChecked());
    QVERIFY(!m_form2->Logo->isVisible());

    // The full screen box must leave the overlay as it is.
    QTest::mouseClick(m_form->FullScreen, Qt::LeftButton);
    QVERIFY(m_form->fullScreenChecked());
    QVERIFY(!m_form2->Logo->isVisible());
    QCOMPARE(readBytes(cfg()), before);
}

void TestForm3::aktualizaceRunsUpdaterLaunch() {
    QVERIFY(showActive());
    m_form->RotateInterval->setFocus();
    m_form->RotateInterval->setText("0");
    QString seen;
    m_form->UpdaterLaunch = [&] {
        // The text is taken before the throw, and it must already be 1: the field is put in range
        // before the updater launch runs.
        seen = m_form->RotateInterval->text();
        // The failure shows that an AppError from this step also ends as a report and doesn't
        // leave the click.
        throw AppError("No updater");
    };
    QTest::mouseClick(m_form->AktualizaceBut, Qt::LeftButton);
    QCOMPARE(seen, QString("1"));
    QCOMPARE(m_reports, QStringList{"No updater."});
}

// The first column is handed to the child process to pick the button; the second is the text its
// output must contain.
void TestForm3::unwiredStepStopsTheProgram_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("missing");
    QTest::newRow("settings load") << "Nacist CFG"
                                   << "update check is not wired";
    QTest::newRow("Aktualizace") << "Aktualizace"
                                 << "updater launch is not wired";
}

// The missing step is expected to end the whole process, so this runs the same test program again
// with unwiredChild as its sole test and watches it from outside.
void TestForm3::unwiredStepStopsTheProgram() {
    QFETCH(QString, button);
    QFETCH(QString, missing);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KALVORA_UNWIRED_BUTTON", button);
    child.setProcessEnvironment(environment);
    // With both output channels in one, it doesn't matter on which of them the message appears.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"unwiredChild"});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    // A plain test failure in the child also gives an exit code other than 0. The message checked
    // next tells the intended stop from any other.
    QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0,
             qPrintable(output));
    QVERIFY2(output.contains(missing), qPrintable(output));
}

void TestForm3::unwiredChild() {
    // Set by the parent process. In an ordinary run it is empty and the test is skipped.
    const QString button = qEnvironmentVariable("KALVORA_UNWIRED_BUTTON");
    if (button.isEmpty())
        QSKIP("runs only as the child of unwiredStepStopsTheProgram");
    // Takes away the empty steps that init put in.
    m_form->UpdateCheck = nullptr;
    m_form->UpdaterLaunch = nullptr;
    (button == "Aktualizace" ? static_cast<QAbstractButton*>(m_form->AktualizaceBut)
                             : m_form->NacistBut)
        ->click();
    // Reached if the click came back, which must not happen here.
    QFAIL("the button did its work without the step it needs");
}

void TestForm3::tabOrder() {
    QVERIFY(showActive());
    QCOMPARE(QApplication::focusWidget(), m_form->SlideDirectory);
    // Starts after SlideDirectory and ends with it, so the loop below goes once round the whole
    // circle.
    const QList<QWidget*> order = {m_form->ZavritBut, m_form->UlozitBut, m_form->RotateInterval,
                                   m_form->AktualizaceBut, m_form->SlideDirectory};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // The focus now stands on the last entry, so the way back begins at index 3 of the five and
    // ends at ZavritBut, index 0.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // Click focus keeps both boxes out of the Tab order while a mouse click can still give them
    // the focus.
    QCOMPARE(m_form->FullScreen->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(m_form->LogoVisible->focusPolicy(), Qt::ClickFocus);
}

void TestForm3::focusComesBack() {
    QVERIFY(showActive());
    // Not the control that has the focus on the first show, so finding it again proves that the
    // focus was kept.
    m_form->UlozitBut->setFocus();
    QCOMPARE(QApplication::focusWidget(), m_form->UlozitBut);
    QVERIFY(hideAndShowAgain());
    QCOMPARE(QApplication::focusWidget(), m_form->UlozitBut);
}

void TestForm3::placement() {
    QVERIFY(showActive());
    const QRect area = m_form->screen()->availableGeometry();
    const QPoint offCentre = m_form->geometry().center() - area.center();
    // The centre of a rectangle is a whole number, so rounding may put the two centres one pixel
    // apart.
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QString("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
    // Away from the middle, so that a second centring on the next show would be noticed.
    const QPoint moved = m_form->pos() + QPoint(-30, 20);
    m_form->move(moved);
    QVERIFY(hideAndShowAgain());
    QCOMPARE(m_form->pos(), moved);
}

// The anchor is the wanted top left corner of the dialog. It is kept as long as the dialog ends
// within the work area, and touching the edge still counts as within: 700 + 300 = 1000.
void TestForm3::dialogPosition_data() {
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("position");
    const QRect area(0, 0, 1000, 700);
    QTest::newRow("fits") << QSize(300, 200) << QPoint(100, 50) << area << QPoint(100, 50);
    QTest::newRow("exactly at the right edge")
        << QSize(300, 200) << QPoint(700, 50) << area << QPoint(700, 50);
    // 701 + 300 = 1001 passes the edge, so the dialog moves left by its own width, 701 - 300 =
    // 401, and isn't just pushed back to 700.
    QTest::newRow("past the right edge")
        << QSize(300, 200) << QPoint(701, 50) << area << QPoint(401, 50);
    QTest::newRow("exactly at the bottom")
        << QSize(300, 200) << QPoint(100, 500) << area << QPoint(100, 500);
    // Downwards the rule is another one: the dialog goes to a fixed height above the bottom, 700 -
    // 200 - 64 = 436, wherever the anchor was. The next row gives 436 for an anchor at 650 as
    // well.
    QTest::newRow("past the bottom")
        << QSize(300, 200) << QPoint(100, 501) << area << QPoint(100, 436);
    QTest::newRow("past both") << QSize(300, 200) << QPoint(900, 650) << area << QPoint(600, 436);
    QTest::newRow("work area not at the origin")
        << QSize(300, 200) << QPoint(1100, 200) << QRect(1000, 100, 500, 900) << QPoint(1100, 200);
    // The far edges are 1000 + 500 = 1500 and 100 + 900 = 1000, which gives 1300 - 300 = 1000
    // across and 1000 - 200 - 64 = 736 down.
    QTest::newRow("offset work area, past both")
        << QSize(300, 200) << QPoint(1300, 950) << QRect(1000, 100, 500, 900) << QPoint(1000, 736);
}

void TestForm3::dialogPosition() {
    QFETCH(QSize, dialog);
    QFETCH(QPoint, anchor);
    QFETCH(QRect, workArea);
    QFETCH(QPoint, position);
    QCOMPARE(FolderEdit::dialogPosition(dialog, anchor, workArea), position);
}

// An empty choice stands for a cancelled dialog. byKey opens it with F4 instead of the button, so
// both ways are covered.
void TestForm3::browseReplacesText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("other folder") << "/a"
                                  << "/b"
                                  << "/b" << false;
    // The two name the same folder, but the texts differ, and the text is what decides.
    QTest::newRow("trailing separator replaced") << "/tmp/"
                                                 << "/tmp"
                                                 << "/tmp" << true;
    QTest::newRow("same path left alone") << "/tmp"
                                          << "/tmp"
                                          << "/tmp" << false;
    QTest::newRow("cancelled") << "/a"
                               << ""
                               << "/a" << true;
}

void TestForm3::browseReplacesText() {
    QFETCH(QString, text);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    QFETCH(bool, byKey);
    QVERIFY(showActive());
    FolderEdit* field = m_form->SlideDirectory;
    field->setText(text);
    int asked = 0;
    // Answers in place of the dialog, so no window opens and the number of questions can be
    // counted.
    field->setChooser([&](const QString&) {
        ++asked;
        return chosen;
    });
    // Attached after setText, so it counts the changes made by browsing alone.
    QSignalSpy edits(field, &QLineEdit::textChanged);
    if (byKey)
        QTest::keyClick(field, Qt::Key_F4);
    else
        QTest::mouseClick(field->browseButton(), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(field->text(), after);
    // A replacement must come as one change, without an empty text in between, and an unchanged
    // path must send no signal.
    QCOMPARE(edits.count(), after == text ? 0 : 1);
    QVERIFY(field->browseButton()->focusPolicy() == Qt::NoFocus);
}

void TestForm3::browseStartFolder() {
    FolderEdit* field = m_form->SlideDirectory;
    QString start;
    // Keeps the folder the dialog would start in. The empty answer counts as cancelled and leaves
    // the field as it was.
    field->setChooser([&](const QString& folder) {
        start = folder;
        return QString();
    });
    field->browse();
    // An empty field starts in the current folder. Other text is passed on as it is, whether or
    // not such a folder exists.
    QCOMPARE(start, QDir::currentPath());
    field->setText("/some/where");
    field->browse();
    QCOMPARE(start, QString("/some/where"));
}

void TestForm3::realFolderDialog() {
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    const QString sub = m_dir->filePath("sub");
    QVERIFY(showActive());
    FolderEdit* field = m_form->SlideDirectory;

    for (const bool confirm : {false, true}) {
        // The slash at the end tells the outcomes apart: accepting gives the path without it,
        // cancelling leaves it.
        field->setText(sub + "/");
        QPointer<QFileDialog> seen;
        QString title;
        QString directory;
        QStringList selected;
        bool newFolderHidden = false;
        QFileDialog::Options options;
        QPoint position;
        QSize size;
        bool modal = false;
        // A std::function, because the lambda has to name itself to be started again by the timer.
        std::function<void()> answer = [&] {
            seen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The dialog may not be up yet, so this looks again every 10 ms until it is.
            if (!seen || !seen->isVisible()) {
                QTimer::singleShot(10, answer);
                return;
            }
            // Everything is copied while the dialog is open, as the comparisons run after it has
            // closed.
            title = seen->windowTitle();
            directory = seen->directory().absolutePath();
            selected = seen->selectedFiles();
            const QWidget* newFolder = seen->findChild<QWidget*>("newFolderButton");
            newFolderHidden = newFolder && newFolder->isHidden();
            options = seen->options();
            position = seen->pos();
            size = seen->size();
            modal = seen->isModal();
            if (confirm)
                static_cast<QDialog*>(seen.data())->accept();
            else
                seen->reject();
        };
        // Set before the click, because the click doesn't return until the modal dialog is closed.
        // The answer runs in the dialog's own event loop.
        QTimer::singleShot(0, answer);
        QTest::mouseClick(field->browseButton(), Qt::LeftButton);

        QCOMPARE(title, QString("Select Directory"));
        // The field's folder is selected among its parent's entries.
        QCOMPARE(directory, m_dir->path());
        QCOMPARE(selected, QStringList{sub});
        QVERIFY(newFolderHidden);
        QVERIFY(options.testFlag(QFileDialog::ShowDirsOnly));
        QVERIFY(options.testFlag(QFileDialog::ReadOnly));
        QVERIFY(modal);
        // The dialog must open with its corner at the lower left of the field, moved by the rule
        // that dialogPosition_data spells out.
        QCOMPARE(position,
                 FolderEdit::dialogPosition(size, field->mapToGlobal(QPoint(0, field->height())),
                                            field->screen()->availableGeometry()));
        QCOMPARE(field->text(), confirm ? sub : sub + "/");
    }
}

// Makes the QApplication that widgets need. The moc file comes after it because the class with
// Q_OBJECT stands in this source file.
QTEST_MAIN(TestForm3)
#include "tst_Form3.moc"
