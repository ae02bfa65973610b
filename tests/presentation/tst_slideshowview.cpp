// SPDX-License-Identifier: MIT
#include "FolderSlides.h"
#include "PictureDecoder.h"
#include "PictureFixtures.h"
#include "SlideBackground.h"
#include "SlideShowView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Runs the whole view with real files, its loader and its timers. Folder tests look at the list
// alone. Rendering tests wait for pictureAttached, then read pixels from renderFrame(), with
// positions worked out from the layout's margins. Changes are mostly driven by animationStep() so
// that they don't depend on the clock, while the rotation tests let the event loop run. The loader
// works apart from the test's thread, so tests that need a certain moment replace the decoder with
// one that waits on semaphores, and results are seen only while events are processed.
class TestSlideShowView : public QObject {
    Q_OBJECT
private slots:
    void folderListing();
    void folderEntries_data();
    void folderEntries();
    void keys_data();
    void keys();
    void rotationRestartsAfterAChange();
    void rotationStoppedAtIntervalZero();
    void reloadBeyondTheList();
    void renderedFrame();
    void pictureAtItsOwnSizeIsCopied_data();
    void pictureAtItsOwnSizeIsCopied();
    void textFileAmongPictures();
    void changePaintsBothPictures();
    void loaderStartsAtThePosition();
    void memoryStaysInBudget();
    void refillWhileDecoding();
    void pictureArrivingMidGlideKeepsTheGlide();
    void backgroundFollowsSizeAndRatio();
    void decodeTakenAtTheShowAndKeptByARefill();
};

namespace {

// QImage picks the format from the file's suffix, in any case. JPEG changes colours slightly,
// which is why pixels are compared through near() with a tolerance.
void savePicture(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// The content is no image, whatever the suffix says, so a slide of such a file ends up without a
// picture.
void writeText(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no picture\n");
}

// Steps until animationStep() reports that nothing is left to do, without waiting for the view's
// timer.
void finishChange(SlideShowView& view) {
    while (view.animationStep()) {
    }
}

// A view of the presentation's size with `count` slides of text files.
void fillWithTextSlides(SlideShowView& view, QTemporaryDir& dir, int count) {
    // A count of 0 leaves the folder empty but still loads it. Text slides get no picture, so the
    // tests of keys and rotation do not hinge on decoding.
    for (int i = 0; i < count; ++i)
        writeText(dir.filePath(QStringLiteral("%1.txt").arg(i)));
    loadFolder(view, dir.path());
}

} // namespace

void TestSlideShowView::folderListing() {
    QTemporaryDir dir;
    savePicture(dir.filePath(QStringLiteral("b.png")), QSize(10, 10), Qt::red);
    savePicture(dir.filePath(QStringLiteral("A.JPG")), QSize(10, 10), Qt::red);
    writeText(dir.filePath(QStringLiteral(".hidden")));
    writeText(dir.filePath(QStringLiteral("notes")));
    // A folder with a picture's suffix: it must be skipped for being a folder, not for its name.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.jpg")));
    // A named pipe is listed like a file. Opening one without a writer can block, so listing must
    // go by the directory entry and not open it; the view is never shown here.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600) ==
            0);

    SlideShowView view;
    // The last flag governs the hint, which stays empty below, while caption and description
    // receive the location. The pattern "*.*" also has to match "notes", which has no dot.
    view.AddItemsFromFolder(dir.path() + QStringLiteral("/*.*"), SlideItemKind::ikImage, true, true,
                            false);
    QStringList names;
    for (int i = 0; i < view.Items().Count(); ++i)
        names << QFileInfo(view.Items().Item(i).Location).fileName();
    QCOMPARE(names, (QStringList{".hidden", "A.JPG", "b.png", "notes", "pipe"}));
    const SlideItem first = view.Items().Item(1);
    QCOMPARE(first.Location, dir.path() + QStringLiteral("/A.JPG"));
    QCOMPARE(first.Caption, first.Location);
    QCOMPARE(first.Description, first.Location);
    QVERIFY(first.Hint.isEmpty());

    // A folder that does not exist adds nothing, and the five slides already listed stay.
    view.AddItemsFromFolder(dir.path() + QStringLiteral("/missing/*.*"), SlideItemKind::ikImage,
                            true, true, true);
    QCOMPARE(view.Items().Count(), 5);
}

void TestSlideShowView::folderEntries_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    // "name>target": a symbolic link to `target` in the same folder.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("slides");

    // Digit runs compare as numbers, so 9 comes before 10. A name that is the beginning of another
    // comes first, and of two names differing in case the capital one does.
    QTest::newRow("names in natural order")
        << QStringList{"b.jpg", "B.jpg", "a.jpg", "_a.jpg", "10.jpg", "9.jpg", "a.jpg~", "a"}
        << QStringList{} << QStringList{} << "*.*"
        << QStringList{"9.jpg", "10.jpg", "_a.jpg", "a", "a.jpg", "a.jpg~", "B.jpg", "b.jpg"};
    QTest::newRow("hidden files and spaces")
        << QStringList{".b.jpg", ".a b.jpg", "a b.jpg", "a  b.jpg", " a.jpg", "a.jpg "}
        << QStringList{} << QStringList{} << "*.*"
        << QStringList{" a.jpg", ".a b.jpg", ".b.jpg", "a  b.jpg", "a b.jpg", "a.jpg "};
    // Accents count after the base letters: "žába" sorts as z-a and precedes "Zebra", z-e, whereas
    // a plain comparison of code points would put it after all the ASCII names.
    QTest::newRow("non-ASCII names")
        << QStringList{"čáp.jpg", "Čáp.jpg",  "cap.jpg",  "Zebra.jpg",
                       "ñu.png",  "日本.jpg", "žába.jpg", "émoji 😀.jpg"}
        << QStringList{} << QStringList{} << "*.*"
        << QStringList{"cap.jpg", "Čáp.jpg",  "čáp.jpg",   "émoji 😀.jpg",
                       "ñu.png",  "žába.jpg", "Zebra.jpg", "日本.jpg"};
    // Neither the folders nor the files inside them are listed, and a link that leads to a folder
    // counts as a folder.
    QTest::newRow("subfolders skipped")
        << QStringList{"x.jpg", "sub/inner.jpg"} << QStringList{"sub", "album.jpg", ".hidden"}
        << QStringList{"linked.jpg>sub"} << "*.*" << QStringList{"x.jpg"};
    // A link to a file is a slide under its own name; one whose target is missing is left out.
    QTest::newRow("links to files") << QStringList{"real.jpg"} << QStringList{}
                                    << QStringList{"alias.jpg>real.jpg", "dangling.jpg>missing.jpg"}
                                    << "*.*" << QStringList{"alias.jpg", "real.jpg"};
    // The match ignores case but covers the whole name, so "c.jpeg" and "e.jpg.png" do not
    // qualify, and "f.jpg" is a folder.
    QTest::newRow("pattern of any case")
        << QStringList{"a.jpg", "B.JPG", "c.jpeg", "d.png", "e.jpg.png"} << QStringList{"f.jpg"}
        << QStringList{} << "*.jpg" << QStringList{"a.jpg", "B.JPG"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{} << QStringList{} << "*.*"
                                  << QStringList{};
}

void TestSlideShowView::folderEntries() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, links);
    QFETCH(QString, pattern);
    QFETCH(QStringList, slides);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    for (const QString& name : folders)
        QVERIFY(QDir(dir.path()).mkpath(name));
    for (const QString& name : files) {
        // Makes the parent folder first, as a name such as "sub/inner.jpg" needs it whether or not
        // the row lists that folder.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(folder + name).path()));
        writeText(folder + name);
    }
    for (const QString& link : links) {
        const QStringList parts = link.split(u'>');
        // The target is given relative and resolves from the link's own folder, so the links work
        // wherever the temporary folder lies.
        QVERIFY(QFile::link(parts[1], folder + parts[0]));
    }

    SlideShowView view;
    view.AddItemsFromFolder(folder + pattern, SlideItemKind::ikImage, true, true, true);
    QStringList listed;
    for (int i = 0; i < view.Items().Count(); ++i) {
        const SlideItem slide = view.Items().Item(i);
        listed << slide.Location.mid(folder.size());
        // Cutting off the folder by length alone would hide a wrong prefix of the same length;
        // this compares the full path.
        QCOMPARE(slide.Location, folder + listed.last());
        QCOMPARE(slide.Caption, slide.Location);
        QCOMPARE(slide.Hint, slide.Location);
        QCOMPARE(slide.Description, slide.Location);
    }
    // Compares the whole list, so order, missing slides and extra ones all show.
    QCOMPARE(listed, slides);
}

void TestSlideShowView::keys_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("changes");
    QTest::newRow("Right") << 3 << 0 << int(Qt::Key_Right) << 1 << true;
    QTest::newRow("Down") << 3 << 0 << int(Qt::Key_Down) << 1 << true;
    QTest::newRow("Right on the last") << 3 << 2 << int(Qt::Key_Right) << 0 << true;
    // Left asks for index -1, which wraps to the last slide, 2.
    QTest::newRow("Left on the first") << 3 << 0 << int(Qt::Key_Left) << 2 << true;
    QTest::newRow("Up") << 3 << 2 << int(Qt::Key_Up) << 1 << true;
    QTest::newRow("Home") << 3 << 2 << int(Qt::Key_Home) << 0 << true;
    // Home names the slide already shown, so no change starts; End on the last slide behaves
    // likewise.
    QTest::newRow("Home on the first") << 3 << 0 << int(Qt::Key_Home) << 0 << false;
    QTest::newRow("End") << 3 << 0 << int(Qt::Key_End) << 2 << true;
    QTest::newRow("End on the last") << 3 << 2 << int(Qt::Key_End) << 2 << false;
    // Right asks for index 1, which wraps back to 0: the slide changes to itself, and the change
    // counts as started.
    QTest::newRow("one slide, Right") << 1 << 0 << int(Qt::Key_Right) << 0 << true;
    QTest::newRow("other key") << 3 << 0 << int(Qt::Key_Space) << 0 << false;
    QTest::newRow("no slides") << 0 << 0 << int(Qt::Key_End) << 0 << false;
}

void TestSlideShowView::keys() {
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, after);
    QFETCH(bool, changes);
    QTemporaryDir dir;
    SlideShowView view;
    view.resize(771, 450);
    fillWithTextSlides(view, dir, count);
    // Placed without a change: the rows that expect none find running() false after this call.
    view.setItemIndex(start);
    QSignalSpy started(&view, &SlideShowView::changeStarted);
    QTest::keyClick(&view, Qt::Key(key));
    // The index moves as soon as the change starts, while running() below still reports the change
    // as under way.
    QCOMPARE(view.ItemIndex(), after);
    QCOMPARE(started.count(), changes ? 1 : 0);
    QCOMPARE(view.change().running(), changes);
}

void TestSlideShowView::rotationRestartsAfterAChange() {
    QTemporaryDir dir;
    SlideShowView view;
    view.resize(771, 450);
    fillWithTextSlides(view, dir, 3);
    view.setRotationInterval(150);
    view.setRotation(true);
    QVERIFY(view.rotationTimerActive());
    QSignalSpy started(&view, &SlideShowView::changeStarted);
    QSignalSpy finished(&view, &SlideShowView::changeFinished);
    QVERIFY(started.wait(2000));
    // The signal carries the outgoing slide and then the incoming one.
    QCOMPARE(started.takeFirst(), (QVariantList{0, 1}));
    // The rotation timer rests during a change, so a change that lasts longer than the interval is
    // not cut off by the next.
    QVERIFY(!view.rotationTimerActive());
    // Waiting runs the event loop, so here the view's own timer plays the change to its end.
    QVERIFY(finished.wait(5000));
    QVERIFY(view.rotationTimerActive());
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY(started.wait(2000));
    // A full period after the end of the change, not after its start.
    QVERIFY2(sinceEnd.elapsed() >= 130, qPrintable(QString::number(sinceEnd.elapsed())));
    QCOMPARE(started.takeFirst(), (QVariantList{1, 2}));
    // Played out by hand, so the next wait covers the rotation interval alone.
    finishChange(view);
    // After the last comes the first.
    QVERIFY(started.wait(2000));
    QCOMPARE(started.takeFirst(), (QVariantList{2, 0}));
}

void TestSlideShowView::rotationStoppedAtIntervalZero() {
    QTemporaryDir dir;
    SlideShowView view;
    fillWithTextSlides(view, dir, 3);
    view.setRotationInterval(0);
    view.setRotation(true);
    // Rotation is switched on, but an interval of 0 keeps its timer off.
    QVERIFY(!view.rotationTimerActive());
    view.requestItem(1);
    finishChange(view);
    // The end of a change normally starts the timer again, as the test above shows; with interval
    // 0 it must not.
    QVERIFY(!view.rotationTimerActive());
    view.setRotationInterval(5000);
    // Rotation was left on, so a usable interval is enough to start the timer.
    QVERIFY(view.rotationTimerActive());
    view.setRotation(false);
    QVERIFY(!view.rotationTimerActive());
}

void TestSlideShowView::reloadBeyondTheList() {
    QTemporaryDir five;
    QTemporaryDir three;
    for (int i = 0; i < 3; ++i)
        savePicture(three.filePath(QStringLiteral("%1.png").arg(i)), QSize(200, 100), Qt::red);
    SlideShowView view;
    view.resize(771, 450);
    fillWithTextSlides(view, five, 6);
    // The last of six slides, an index the next folder with its three pictures does not have.
    view.setItemIndex(5);
    view.show();
    loadFolder(view, three.path());
    // Loading another folder leaves the index alone even when it lies beyond the new list.
    QCOMPARE(view.ItemIndex(), 5);
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    // The loader still runs: for a position beyond the list it counts from the first slide, so all
    // three pictures arrive.
    QTRY_COMPARE(attached.count(), 3);
    // Only the background until the next automatic change.
    const QImage frame = view.renderFrame();
    // The centre would be red under a picture and white under an empty placeholder; neither is
    // drawn.
    QVERIFY(!near(frame.pixelColor(385, 225), Qt::white, 12));
    QVERIFY(!near(frame.pixelColor(385, 225), Qt::red, 12));
    QSignalSpy started(&view, &SlideShowView::changeStarted);
    view.setRotationInterval(50);
    view.setRotation(true);
    QVERIFY(started.wait(2000));
    // The outgoing index is still 5, where no slide exists. The next one, 6, is beyond the list
    // too and becomes 0.
    QCOMPARE(started.takeFirst(), (QVariantList{5, 0}));
}

void TestSlideShowView::renderedFrame() {
    QTemporaryDir dir;
    savePicture(dir.filePath(QStringLiteral("photo.JPG")), QSize(400, 300), QColor(220, 20, 20));
    SlideShowView view;
    view.resize(771, 450);
    view.show();
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    loadFolder(view, dir.path());
    QVERIFY(attached.wait(5000));
    QCOMPARE(attached.takeFirst(), QVariantList{0});
    const QImage frame = view.renderFrame();
    QCOMPARE(frame.size(), QSize(771, 450));
    // Picture (185.5, 75, 400, 300) on the placeholder (145.5, 35, 480, 380).
    QVERIFY(near(frame.pixelColor(385, 225), QColor(220, 20, 20), 12));
    // x = 160 lies between the placeholder's edge at 145.5 and the picture's at 185.5, on the
    // white border; y = 50 in the next line lies between 35 and 75.
    QVERIFY(near(frame.pixelColor(160, 225), Qt::white, 2));
    QVERIFY(near(frame.pixelColor(385, 50), Qt::white, 2));
    // The outline lies on whole pixels, on the same rounding as the picture.
    QCOMPARE(frame.pixelColor(146, 225), QColor(192, 192, 192));
    // 145.5 is rounded to 146, so the grey line takes that column alone: white begins at 147 and
    // the background ends at 145.
    QCOMPARE(frame.pixelColor(147, 225), QColor(Qt::white));
    QVERIFY(!near(frame.pixelColor(145, 225), QColor(192, 192, 192), 40));
    QVERIFY(near(frame.pixelColor(5, 5), Qt::black, 2));

    // Resizing fits the picture again and rebuilds the background at once.
    view.resize(1000, 600);
    const QImage larger = view.renderFrame();
    QCOMPARE(larger.size(), QSize(1000, 600));
    // The area is now 900 x 500, and the photo keeps its 400 x 300, centred on (500, 300) with its
    // left edge at 300. The next point, x = 280, falls on the border between 260 and 300.
    QVERIFY(near(larger.pixelColor(500, 300), QColor(220, 20, 20), 12));
    QVERIFY(near(larger.pixelColor(500 - 200 - 20, 300), Qt::white, 2));
}

void TestSlideShowView::pictureAtItsOwnSizeIsCopied_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("view");
    // Odd sizes centre on half pixels.
    QTest::newRow("57 x 57 icon") << QSize(57, 57) << QSize(771, 450);
    // Here the left edge is the uneven one: 50 + (671 - 100) / 2 = 335.5, while the top is a whole
    // 188. The even view of the next row turns this round, with 335 and 187.5.
    QTest::newRow("100 x 75 thumbnail") << QSize(100, 75) << QSize(771, 451);
    QTest::newRow("100 x 75, even view") << QSize(100, 75) << QSize(770, 450);
    // Decoded at the device size of a fractional rectangle.
    QTest::newRow("1201 x 799, shrunk") << QSize(1201, 799) << QSize(771, 451);
}

void TestSlideShowView::pictureAtItsOwnSizeIsCopied() {
    QFETCH(QSize, size);
    QFETCH(QSize, view);
    QTemporaryDir dir;
    // Busy content: any filtering shows.
    QImage picture(size, QImage::Format_RGB32);
    // Neighbouring pixels differ strongly, for example (0, 0, 0) beside (37, 0, 11), so a shift of
    // half a pixel would blend them visibly. PNG keeps the values exactly.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 37) & 255, (y * 59) & 255, ((x ^ y) * 11) & 255));
    QVERIFY(picture.save(dir.filePath(QStringLiteral("small.png"))));
    SlideShowView show;
    show.resize(view);
    show.show();
    QSignalSpy attached(&show, &SlideShowView::pictureAttached);
    loadFolder(show, dir.path());
    QVERIFY(attached.wait(5000));
    const SlideItem slide = show.Items().Item(0);
    // Compared with the decoded picture rather than the one saved, since the last row is shrunk
    // while decoding.
    const QImage decoded = slide.decoded.picture.convertToFormat(QImage::Format_RGB32);
    const QImage frame = show.renderFrame();
    const double ratio = frame.devicePixelRatio();
    // At a ratio of 2 a 57 x 57 icon would cover 114 x 114 device pixels and could not be a plain
    // copy, so the comparison below would not apply.
    if (decoded.size() != (slide.pictureRect.size() * ratio).toSize())
        QSKIP("drawn larger than decoded at this device pixel ratio");
    // Wherever the layout puts it, the picture lands on whole device pixels.
    const QPoint corner(qRound(slide.pictureRect.left() * ratio),
                        qRound(slide.pictureRect.top() * ratio));
    // Cuts out the device pixels where the picture should lie, in the same format as the decoded
    // one, because the image comparison takes formats into account.
    QImage drawn = frame.copy(QRect(corner, decoded.size())).convertToFormat(QImage::Format_RGB32);
    // The ratio is part of the comparison too; it is aligned so that pixels alone can differ.
    drawn.setDevicePixelRatio(decoded.devicePixelRatio());
    QCOMPARE(drawn, decoded);
}

void TestSlideShowView::textFileAmongPictures() {
    QTemporaryDir dir;
    savePicture(dir.filePath(QStringLiteral("a.png")), QSize(200, 100), Qt::red);
    writeText(dir.filePath(QStringLiteral("b.txt")));
    savePicture(dir.filePath(QStringLiteral("c.png")), QSize(200, 100), Qt::red);
    SlideShowView view;
    view.resize(771, 450);
    view.show();
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    loadFolder(view, dir.path());
    // Three signals for two pictures: a file that cannot be decoded also reports that its slide is
    // finished.
    QTRY_COMPARE(attached.count(), 3);
    QCOMPARE(view.Items().Count(), 3);
    // Without a picture the slide has an empty placeholder, so there is no white frame to draw for
    // it.
    QVERIFY(view.Items().Item(1).placeholderRect.isEmpty());
    QVERIFY(near(view.renderFrame().pixelColor(385, 225), Qt::red, 12));
    view.requestItem(1);
    finishChange(view);
    QCOMPARE(view.ItemIndex(), 1);
    const QImage empty = view.renderFrame();
    QVERIFY(!near(empty.pixelColor(385, 225), Qt::red, 12));
    // (300, 150) lies on the white border that the slides beside it have, between y = 135 and 175;
    // on the text slide the background shows there.
    QVERIFY(!near(empty.pixelColor(300, 150), Qt::white, 12));
    view.requestItem(2);
    finishChange(view);
    // After a slide without a placeholder, the next picture must come back on its usual place.
    QVERIFY(near(view.renderFrame().pixelColor(385, 225), Qt::red, 12));
}

void TestSlideShowView::changePaintsBothPictures() {
    QTemporaryDir dir;
    savePicture(dir.filePath(QStringLiteral("a.png")), QSize(200, 100), QColor(255, 0, 0));
    savePicture(dir.filePath(QStringLiteral("b.png")), QSize(200, 100), QColor(0, 0, 255));
    SlideShowView view;
    view.resize(771, 450);
    view.show();
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    loadFolder(view, dir.path());
    // With factor 10 the first step is 255 / 10 = 25.5, rounded to 26, the value the colours below
    // are worked out from.
    view.setFadeAnimationFactor(10);
    // Both pictures must be there before the change, so that none arrives between the step and the
    // frame.
    QTRY_COMPARE(attached.count(), 2);
    view.requestItem(1);
    // Same frame, so no glide: the first step fades to 26 of 255.
    QVERIFY(view.animationStep());
    QCOMPARE(view.change().incomingOpacity(), 26);
    const QImage frame = view.renderFrame();
    // Picture (285.5, 175, 200, 100): the outgoing one sinks by 1 - 229/255 of
    // its height, 10 px, the incoming one rises from 90 px below.
    QVERIFY(near(frame.pixelColor(385, 180), Qt::white, 2));
    const QColor outgoing = frame.pixelColor(385, 240);
    // Red at opacity 229 over white: green and blue keep 255 - 229 = 26. The incoming picture
    // begins at 265, below this point.
    QVERIFY2(near(outgoing, QColor(255, 26, 26), 4), qPrintable(outgoing.name()));
    const QColor incoming = frame.pixelColor(385, 300);
    // Here just the incoming picture is drawn, since the outgoing one ends at 285: blue at opacity
    // 26 over white leaves red and green at 229.
    QVERIFY2(near(incoming, QColor(229, 229, 255), 4), qPrintable(incoming.name()));
    finishChange(view);
    QVERIFY(near(view.renderFrame().pixelColor(385, 225), QColor(0, 0, 255), 12));
}

void TestSlideShowView::loaderStartsAtThePosition() {
    QTemporaryDir dir;
    for (int i = 0; i < 40; ++i)
        savePicture(dir.filePath(QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                    QSize(1600, 1200), Qt::darkCyan);
    SlideShowView view;
    view.resize(771, 450);
    loadFolder(view, dir.path());
    // Set while the view is still hidden. Had the loader started with the folder, slide 0 would
    // have been decoded first.
    view.setItemIndex(30);
    QVERIFY(!view.loaderRunning());
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    view.show();
    QVERIFY(view.loaderRunning());
    QVERIFY(attached.wait(5000));
    QCOMPARE(attached.takeFirst(), QVariantList{30});
    QTRY_VERIFY(attached.count() >= 3);
    // The first signal has been taken off the list, so these are the second to fourth: the two
    // next slides, then the previous one.
    QCOMPARE(attached.at(0), QVariantList{31});
    QCOMPARE(attached.at(1), QVariantList{32});
    QCOMPARE(attached.at(2), QVariantList{29});
}

void TestSlideShowView::memoryStaysInBudget() {
    QTemporaryDir dir;
    for (int i = 0; i < 12; ++i)
        savePicture(dir.filePath(QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                    QSize(1600, 1200), Qt::darkYellow);
    SlideShowView view;
    view.resize(771, 450);
    // Room for four pictures of 467 x 350.
    const qint64 budget = 4 * 467 * 350 * 4;
    view.setMemoryBudget(budget);
    loadFolder(view, dir.path());
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    view.show();
    // A picture whose size is not known yet counts as filling the area.
    QTRY_COMPARE(attached.count(), 3);
    // Gives the loader time to go beyond the budget, should it be inclined to.
    QTest::qWait(100);
    QVERIFY(attached.count() <= 4);
    QVERIFY(view.memoryUsed() <= budget);
    // Moving on decodes the next pictures in time and drops the farthest.
    for (int i = 0; i < 6; ++i) {
        view.requestItem(view.ItemIndex() + 1);
        finishChange(view);
        // The slide after the current one has to be ready before it is asked for. The index
        // reaches 6, so the slide looked at is 7 at most and stays within the list of 12.
        QTRY_VERIFY(!view.Items().Item(view.ItemIndex() + 1).decoded.picture.isNull());
        QVERIFY(view.memoryUsed() <= budget);
    }
}

void TestSlideShowView::refillWhileDecoding() {
    QTemporaryDir red;
    QTemporaryDir blue;
    // The two sets differ in size, shape and colour, so a picture attached to a slide of the other
    // folder gives itself away.
    for (int i = 0; i < 6; ++i) {
        savePicture(red.filePath(QStringLiteral("r%1.jpg").arg(i)), QSize(1200, 900),
                    QColor(230, 0, 0));
        savePicture(blue.filePath(QStringLiteral("b%1.png").arg(i)), QSize(300, 600),
                    QColor(0, 0, 230));
    }
    SlideShowView view;
    view.resize(771, 450);
    view.show();
    int wrong = 0;
    // Checked at the moment of attaching, since the next refill replaces the list and with it the
    // evidence.
    connect(&view, &SlideShowView::pictureAttached, &view, [&](int index) {
        const SlideItem slide = view.Items().Item(index);
        const bool isRed = slide.Location.startsWith(red.path());
        const QSize expected = isRed ? QSize(1200, 900) : QSize(300, 600);
        const QImage& picture = slide.decoded.picture;
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        // The limit of 150 leaves room for JPEG's deviation from 230 while the other set's 0 stays
        // far below it.
        if (slide.decoded.ownSize != expected || (isRed ? centre.red() < 150 : centre.blue() < 150))
            ++wrong;
    });
    QElapsedTimer clock;
    clock.start();
    // Stops after 60 rounds or three seconds, whichever comes first, so a slow machine does not
    // stretch the test.
    for (int round = 0; round < 60 && clock.elapsed() < 3000; ++round) {
        loadFolder(view, (round % 2 ? blue : red).path());
        // Waits of 0, 4 and 8 ms in turn let the refill meet the loader at different stages of a
        // decode.
        QTest::qWait(round % 3 * 4);
    }
    // After the last refill the loader must still be working: a decode that was dropped must not
    // keep the current slides from theirs.
    QTRY_VERIFY(!view.Items().Item(view.Items().Count() - 1).decoded.picture.isNull());
    QCOMPARE(wrong, 0);
}

// A decode that was already running when a change began delivers its picture
// during the glide; the glide must go on rather than jump to its end.
void TestSlideShowView::pictureArrivingMidGlideKeepsTheGlide() {
    QTemporaryDir dir;
    savePicture(dir.filePath(QStringLiteral("a.png")), QSize(200, 100), Qt::red);
    // The shapes differ on purpose of the glide: the placeholders are (245.5, 135, 280, 180) for
    // the first picture and (295.5, 85, 180, 280) for this one, so a change between them has a way
    // to go.
    savePicture(dir.filePath(QStringLiteral("b.png")), QSize(100, 200), Qt::blue);
    savePicture(dir.filePath(QStringLiteral("c.png")), QSize(300, 150), Qt::green);

    SlideShowView view;
    // The third picture is held back after its decode until the glide runs.
    QSemaphore held;
    QSemaphore release;
    view.setPictureDecoder([&](const QString& path, const DrawTarget& target, qint64 limit,
                               const CancelCheck& cancelled) {
        const DecodedPicture result = PictureDecoder::decode(path, target, limit, cancelled);
        if (path.endsWith(u"c.png")) {
            // Tells the test that the decode is done, then holds the result until the test allows
            // it through.
            held.release();
            release.acquire();
        }
        return result;
    });
    // Never leaves the loader waiting, should the test stop early.
    const auto unblock = qScopeGuard([&] { release.release(); });
    view.resize(771, 450);
    // No automatic change may interfere with the one requested below.
    view.setRotationInterval(0);
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    bool arrivedGliding = false;
    bool snapped = false;
    connect(&view, &SlideShowView::pictureAttached, &view, [&](int index) {
        if (index != 2)
            return;
        // Both values are taken inside the signal, because by the time the test goes on, the
        // placeholder may have moved further.
        arrivedGliding = view.change().gliding();
        snapped = view.change().placeholder() == view.Items().Item(1).placeholderRect;
    });
    loadFolder(view, dir.path());
    view.show();
    while (attached.count() < 2)
        QVERIFY(attached.wait(10000));
    QCOMPARE(attached.at(1), QVariantList{1});
    // From here the third picture is decoded but not delivered, so the change can begin with the
    // decode still open.
    QVERIFY(held.tryAcquire(1, 10000));
    view.requestItem(1);
    // One step starts the movement without finishing it, as the next line makes sure.
    QVERIFY(view.animationStep());
    QVERIFY(view.change().gliding());
    release.release();
    QVERIFY(attached.wait(10000));
    QCOMPARE(attached.count(), 3);
    QVERIFY(arrivedGliding);
    // Had the arrival cut the glide short, the placeholder would already be on the second slide's
    // rectangle.
    QVERIFY(!snapped);
    while (view.change().gliding() && view.animationStep()) {
    }
    // Left to run, the glide ends exactly on its target.
    QVERIFY(view.change().placeholder() == view.Items().Item(1).placeholderRect);
}

// The kept background is drawn again whenever the size or the device pixel
// ratio changes, and always equals a fresh render; a hidden view has it
// ready for its size before its first frame.
void TestSlideShowView::backgroundFollowsSizeAndRatio() {
    QTemporaryDir dir;
    SlideShowView view;
    view.resize(771, 450);
    // The folder is empty, so a frame consists of the background alone and can be compared as a
    // whole.
    loadFolder(view, dir.path());
    // The view has not been shown, yet its background is ready for this size; the next line checks
    // that the answer depends on the size asked for.
    QVERIFY(view.backgroundPrepared(QSize(771, 450)));
    QVERIFY(!view.backgroundPrepared(QSize(800, 600)));
    // The second entry changes the ratio alone, the third both, and the last returns to the first
    // size at another ratio, so a background kept by size only would be found out.
    const struct {
        QSize size;
        double ratio;
    } frames[] = {{{771, 450}, 1}, {{771, 450}, 2}, {{1000, 600}, 1}, {{771, 450}, 1.5}};
    for (const auto& [size, ratio] : frames) {
        view.resize(size);
        // 771 x 1.5 is 1156.5 and is rounded to whole pixels; the fresh render uses the same
        // product, so both images have the same size.
        QImage frame(size * ratio, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        {
            // The inner block ends the painter before the frame is read.
            QPainter painter(&frame);
            view.paintFrame(painter);
        }
        // Converted because the comparison needs both images in the same format.
        QImage fresh = SlideBackground::render(size * ratio, view.Fill())
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        fresh.setDevicePixelRatio(ratio);
        QCOMPARE(frame, fresh);
    }
}

// Shown, the view takes the current slide's decode at once, before any
// event runs; filling it again from the same folder, as opening the
// presentation does, keeps that decode rather than starting it anew.
void TestSlideShowView::decodeTakenAtTheShowAndKeptByARefill() {
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i)
        savePicture(dir.filePath(QStringLiteral("%1.png").arg(i)), QSize(200, 100), Qt::red);
    const QString current = dir.filePath(QStringLiteral("1.png"));
    // Before the view: its loader uses them until the view is gone.
    QMutex lock;
    QStringList requested;
    QSemaphore started;
    QSemaphore release;
    SlideShowView view;
    view.setPictureDecoder([&](const QString& path, const DrawTarget& target, qint64 limit,
                               const CancelCheck& cancelled) {
        {
            QMutexLocker locked(&lock);
            // Recorded under the lock, as the decoder runs on the loader's thread while the test
            // reads the list.
            requested << path;
        }
        // Signals that a decode has begun and then waits, so the refill below is certain to meet
        // an unfinished one.
        started.release();
        release.acquire();
        return PictureDecoder::decode(path, target, limit, cancelled);
    });
    // A hundred permits are more than the decodes of three slides use up, so none stays blocked
    // when the test ends early.
    const auto unblock = qScopeGuard([&] { release.release(100); });
    view.resize(771, 450);
    loadFolder(view, dir.path());
    view.setItemIndex(1);
    QVERIFY(!view.loaderRunning());
    QSignalSpy attached(&view, &SlideShowView::pictureAttached);
    view.show();
    // No events have run since show(), so the state can only have been set by the call itself.
    QCOMPARE(view.Items().Item(1).state, SlideItem::LoadState::Loading);
    // The same files again: the new slide 1 must take over the open decode and so stay in Loading.
    loadFolder(view, dir.path());
    QCOMPARE(view.Items().Item(1).state, SlideItem::LoadState::Loading);
    QVERIFY(started.tryAcquire(1, 10000));
    // One permit lets through the first decode alone; any later one waits until the guard releases
    // more.
    release.release();
    QVERIFY(attached.wait(10000));
    QCOMPARE(attached.first(), QVariantList{1});
    QMutexLocker locked(&lock);
    QCOMPARE(requested.first(), current);
    // Asked for once in all: a decode begun anew after the refill would have put the path here a
    // second time.
    QCOMPARE(requested.count(current), 1);
}

// Widgets need an application object and its event loop, so this main creates one, unlike the
// tests of the plain classes.
QTEST_MAIN(TestSlideShowView)
#include "tst_slideshowview.moc"
