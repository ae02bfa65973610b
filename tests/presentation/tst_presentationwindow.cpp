// SPDX-License-Identifier: MIT
#include "LogoOverlay.h"
#include "SlideSettingsSource.h"
#include "SlideShowView.h"
#include "unit2.h"

#include <QBackingStore>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

// Drives a TForm2 through its settings source, its load handler, its open call and its close
// button, and checks the window state and slide view that result. The usual path is to write
// slides into a temporary folder, point a Settings object at it, hand that to the form, then load
// with NactiSlideButClick or show with OpenPresentation. The source has to be set before the load:
// a form without one keeps an empty list. Tests that need a form build their own, so no state
// passes between them. Where the window system or a timer has to act first, the checks wait in the
// event loop.
class TestPresentationWindow : public QObject {
    Q_OBJECT
private slots:
    void design();
    void openWindowed();
    void openFullScreen();
    void openingReadiedWhileHidden_data();
    void openingReadiedWhileHidden();
    void slideLoading();
    void missingFolderChangesNothing();
    void reopeningKeepsThePosition();
    void closingHidesAndRotates();
    void logoOffset_data();
    void logoOffset();
    void logoCentredAndCut();
};

namespace {

// Settings held in plain fields. The form keeps asking this object, so a test can change a field
// and load again to see the effect. Declare it before the form, so that it is destroyed after it.
struct Settings : SlideSettingsSource {
    QString folder;
    // In seconds, where the view counts in milliseconds: the default 6 becomes the
    // RotationInterval of 6000 that missingFolderChangesNothing expects.
    int interval = 6;
    bool fullScreen = false;
    QString slideDirectoryText() const override { return folder; }
    int rotateIntervalValue() const override { return interval; }
    bool fullScreenChecked() const override { return fullScreen; }
};

// Names count from 0, so a count of 3 gives 0.png, 1.png and 2.png, and the number in a name is
// also the slide's index. Keep the count at ten or below: in a plain text sort 10.png would come
// before 2.png.
void makeSlides(const QTemporaryDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QStringLiteral("%1.png").arg(i))));
    }
}

} // namespace

void TestPresentationWindow::design() {
    TForm2 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Slide Show Prezentace"));
    QCOMPARE(form.size(), QSize(771, 450));
    QVERIFY(form.windowFlags().testFlag(Qt::Window));
    QCOMPARE(form.SlideShow->geometry(), QRect(0, 0, 771, 450));
    QCOMPARE(form.ZavritBut->text(), QStringLiteral("X"));
    QCOMPARE(form.ZavritBut->geometry(), QRect(696, 16, 23, 22));
    QCOMPARE(form.ZavritBut->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Logo->geometry(), QRect(24, 16, 193, 121));
    QCOMPARE(form.Logo->parentWidget(), form.SlideShow);
    QCOMPARE(form.NactiSlideBut->text(), QStringLiteral("NactiSlideBut"));
    QVERIFY(form.NactiSlideBut->isHidden());

    // Owned by the start window: a dialog on the window systems, so that it
    // stays in front of its owner and has no task-bar button.
    QWidget owner;
    // Declared after its owner so that it is destroyed first and leaves the owner's list of
    // children. An owner destroyed earlier would delete this stack object itself.
    TForm2 owned(&owner);
    QCOMPARE(owned.parentWidget(), &owner);
    QVERIFY(owned.isWindow());
    QCOMPARE(owned.windowType(), Qt::Dialog);
    // A widget has a windowHandle only once its native window exists, so both windows are shown
    // before their handles are compared.
    owner.show();
    owned.OpenPresentation();
    QCOMPARE(owned.windowHandle()->transientParent(), owner.windowHandle());
}

void TestPresentationWindow::openWindowed() {
    Settings settings;
    TForm2 form;
    form.setSettingsSource(&settings);
    form.OpenPresentation();
    QVERIFY(form.isVisible());
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!form.isFullScreen());
    QCOMPARE(form.size(), QSize(771, 450));
    QCOMPARE(form.geometry().topLeft(), form.screen()->geometry().topLeft());
    // Opening moves the button from its design place at x 696, y 16 to 50 pixels from the right
    // edge and 25 from the top, here x 721.
    QCOMPARE(form.ZavritBut->pos(), QPoint(771 - 50, 25));
    QCOMPARE(form.SlideShow->geometry(), form.rect());
}

void TestPresentationWindow::openFullScreen() {
    Settings settings;
    settings.fullScreen = true;
    TForm2 form;
    form.setSettingsSource(&settings);
    form.OpenPresentation();
    // A borderless maximised window, not the window manager's full-screen
    // state, which would stack it over the settings window.
    QVERIFY(!form.isFullScreen());
    QVERIFY(form.isMaximized());
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The whole screen, including any part a panel reserves, and not just the available area.
    const QRect screen = form.screen()->geometry();
    // The window system may apply the maximised size only after OpenPresentation has returned, so
    // this waits for it. The view and the button are checked afterwards because their expected
    // places follow from the final size.
    QTRY_COMPARE(form.geometry(), screen);
    QCOMPARE(form.SlideShow->size(), screen.size());
    QCOMPARE(form.ZavritBut->pos(), QPoint(screen.width() - 50, 25));
}

void TestPresentationWindow::openingReadiedWhileHidden_data() {
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("windowed") << false;
    QTest::newRow("full screen") << true;
}

// The slide loading of the hidden window readies the background and the
// window's buffer for the size it opens at; opening then uses them.
void TestPresentationWindow::openingReadiedWhileHidden() {
    QFETCH(bool, fullScreen);
    QTemporaryDir dir;
    makeSlides(dir, 1);
    Settings settings;
    settings.folder = dir.path();
    settings.fullScreen = fullScreen;
    TForm2 form;
    form.setSettingsSource(&settings);
    // The button is hidden in the form, so the tests call its handler directly, with no sender. No
    // wait follows, so the checks below hold only if the preparation is complete when the call
    // returns.
    form.NactiSlideButClick(nullptr);
    const QSize size = fullScreen ? form.screen()->availableGeometry().size() : QSize(771, 450);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.SlideShow->loaderRunning());
    QVERIFY(form.SlideShow->backgroundPrepared(size));
    QVERIFY(form.backingStore());
    QCOMPARE(form.backingStore()->size(), size);
    // The same pointer after opening shows that the window kept the buffer made while it was
    // hidden. A buffer of equal size would not prove that, as it could be a new one.
    QBackingStore* const store = form.backingStore();
    form.OpenPresentation();
    QCOMPARE(form.backingStore(), store);
    QTRY_COMPARE(form.SlideShow->size(), size);
    QVERIFY(form.SlideShow->backgroundPrepared(size));
}

void TestPresentationWindow::slideLoading() {
    QTemporaryDir dir;
    makeSlides(dir, 3);
    Settings settings;
    settings.folder = dir.path();
    settings.interval = 7;
    TForm2 form;
    form.setSettingsSource(&settings);
    form.NactiSlideButClick(nullptr);
    SlideShowView& view = *form.SlideShow;
    QCOMPARE(view.Items().Count(), 3);
    // The list holds the full path, built from the folder text and the file name, and the caption
    // and hint repeat it.
    QCOMPARE(view.Items().Item(0).Location, dir.path() + QStringLiteral("/0.png"));
    QCOMPARE(view.Items().Item(0).Caption, view.Items().Item(0).Location);
    QCOMPARE(view.Items().Item(0).Hint, view.Items().Item(0).Location);
    QCOMPARE(view.RotationInterval(), 7000);
    QVERIFY(view.Rotation());
    QVERIFY(view.rotationTimerActive());
    QCOMPARE(view.FadeAnimationFactor(), 10);
    QCOMPARE(view.Transitions(), SlideTransitions(stFade) | stPlaceHolder);
    QCOMPARE(view.Animations(), SlideAnimations(saBottomToTop));
    QVERIFY(view.AspectRatio());
    QCOMPARE(view.ItemMode(), SlideItemMode::imNormal);
    QVERIFY(view.LoadEffect());
    QVERIFY(!view.ThumbNails());
    QCOMPARE(view.DescriptionFill().Opacity, 50);
    // Hidden, the view holds the list but loads no picture.
    QVERIFY(!view.loaderRunning());

    // An empty interval field reads as 0: the rotation timer does not run.
    settings.interval = 0;
    // A second load on the same form replaces the interval of 7000. Rotation stays switched on, so
    // only the zero interval keeps the timer from running.
    form.NactiSlideButClick(nullptr);
    QCOMPARE(view.RotationInterval(), 0);
    QVERIFY(view.Rotation());
    QVERIFY(!view.rotationTimerActive());
}

void TestPresentationWindow::missingFolderChangesNothing() {
    QTemporaryDir dir;
    makeSlides(dir, 2);
    Settings settings;
    settings.folder = dir.path();
    TForm2 form;
    form.setSettingsSource(&settings);
    form.NactiSlideButClick(nullptr);
    // Three folders that cannot be loaded: one that does not exist, an empty text, and a path that
    // names a file.
    for (const QString& folder : {dir.filePath(QStringLiteral("missing")), QString(),
                                  dir.filePath(QStringLiteral("0.png"))}) {
        settings.folder = folder;
        // If a failed load still applied the other settings, the interval would become 99000. The
        // 6000 below shows that the load is given up before it touches the list, the interval or
        // the timer.
        settings.interval = 99;
        form.NactiSlideButClick(nullptr);
        QCOMPARE(form.SlideShow->Items().Count(), 2);
        QCOMPARE(form.SlideShow->RotationInterval(), 6000);
        QVERIFY(form.SlideShow->rotationTimerActive());
    }
    // Has no settings source at all: the load must cope with that and leave the list empty.
    TForm2 fresh;
    fresh.NactiSlideButClick(nullptr);
    QCOMPARE(fresh.SlideShow->Items().Count(), 0);
}

void TestPresentationWindow::reopeningKeepsThePosition() {
    QTemporaryDir dir;
    makeSlides(dir, 4);
    Settings settings;
    settings.folder = dir.path();
    TForm2 form;
    form.setSettingsSource(&settings);
    form.NactiSlideButClick(nullptr);
    // Set while the window is hidden, when no picture is loaded yet, so the loading that opening
    // starts has to begin from this index.
    form.SlideShow->setItemIndex(2);
    // Created before the window opens, so that the first attached picture cannot be missed.
    QSignalSpy attached(form.SlideShow, &SlideShowView::pictureAttached);
    form.OpenPresentation();
    QVERIFY(form.SlideShow->loaderRunning());
    QCOMPARE(form.SlideShow->ItemIndex(), 2);
    QVERIFY(attached.wait(5000));
    // Slide 2, the current one, is attached before its neighbours.
    QCOMPARE(attached.first(), QVariantList{2});
    // Opening a window that is already open must neither reload from the start nor stop the
    // rotation.
    form.OpenPresentation();
    QCOMPARE(form.SlideShow->ItemIndex(), 2);
    QCOMPARE(form.SlideShow->Items().Count(), 4);
    QVERIFY(form.SlideShow->rotationTimerActive());
}

void TestPresentationWindow::closingHidesAndRotates() {
    QTemporaryDir dir;
    makeSlides(dir, 3);
    Settings settings;
    settings.folder = dir.path();
    settings.interval = 1;
    TForm2 form;
    form.setSettingsSource(&settings);
    // No load comes before this call, so the slides that rotate below were loaded by opening
    // itself.
    form.OpenPresentation();
    form.ZavritBut->click();
    QVERIFY(!form.isVisible());
    QVERIFY(form.SlideShow->rotationTimerActive());
    // The spy starts after the window is hidden, so the change it records, from slide 0 to slide
    // 1, happens out of sight. With an interval of one second it is due well within the three
    // seconds allowed.
    QSignalSpy started(form.SlideShow, &SlideShowView::changeStarted);
    QVERIFY(started.wait(3000));
    QCOMPARE(started.first(), (QVariantList{0, 1}));
}

void TestPresentationWindow::logoOffset_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("offset");
    // Half the space left over, cut to whole pixels: (193 - 100) / 2 is 46.5 and gives 46, (121 -
    // 50) / 2 is 35.5 and gives 35.
    QTest::newRow("smaller") << QSize(100, 50) << QPoint(46, 35);
    QTest::newRow("same") << QSize(193, 121) << QPoint(0, 0);
    // A picture larger than the box gets a negative offset, also cut towards zero: (193 - 300) / 2
    // is -53.5 and gives -53. Rounding down would give -54 and move the picture by a pixel.
    QTest::newRow("larger, towards zero") << QSize(300, 200) << QPoint(-53, -39);
}

void TestPresentationWindow::logoOffset() {
    QFETCH(QSize, picture);
    QFETCH(QPoint, offset);
    QCOMPARE(LogoOverlay::pictureOffset(QSize(193, 121), picture), offset);
}

void TestPresentationWindow::logoCentredAndCut() {
    TForm2 form;
    // A transparent picture with opaque green pixels: at the corner of the
    // middle part, at its centre, and beyond the box's right edge.
    QImage logo(300, 200, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    // The offset for this size is (-53, -39), so this pixel lands on the box's corner (0, 0), and
    // the one at (150, 100) on (97, 61).
    logo.setPixelColor(53, 39, Qt::green);
    logo.setPixelColor(150, 100, Qt::green);
    // Lands at x 248 - 53 = 195, just past the box, whose columns run from 0 to 192.
    logo.setPixelColor(248, 100, Qt::green);
    form.Logo->setPicture(logo);
    QCOMPARE(form.Logo->picture(), logo);
    // grab() draws the view with its child widgets, so it includes the logo; renderFrame() below
    // gives the view's own picture to compare with.
    const QImage shown = form.SlideShow->grab().toImage();
    const QPoint box = form.Logo->pos();
    QCOMPARE(shown.pixelColor(box + QPoint(0, 0)), QColor(Qt::green));
    QCOMPARE(shown.pixelColor(box + QPoint(97, 61)), QColor(Qt::green));
    // Transparent parts show the view; the part outside the box is cut.
    const QImage background = form.SlideShow->renderFrame();
    QCOMPARE(shown.pixelColor(box + QPoint(5, 5)), background.pixelColor(box + QPoint(5, 5)));
    QCOMPARE(shown.pixelColor(box + QPoint(195, 61)), background.pixelColor(box + QPoint(195, 61)));

    // A null picture clears the logo: the corner that was green shows the view again.
    form.Logo->setPicture(QImage());
    QCOMPARE(form.SlideShow->grab().toImage().pixelColor(box + QPoint(0, 0)),
             background.pixelColor(box));
}

QTEST_MAIN(TestPresentationWindow)
#include "tst_presentationwindow.moc"
