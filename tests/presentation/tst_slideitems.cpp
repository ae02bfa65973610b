// SPDX-License-Identifier: MIT
#include "SlideItems.h"

#include <QTest>

// Plays the loader's part against the slide list on a single thread: waitForJob() hands out the
// next decode, attach() brings its result back. A job carries an id and a cancel flag, and
// attach() returns the slide's present index, or -1 when the slide is gone. Position, layout,
// memory budget, pause and edits all influence which job comes next and which pictures are kept,
// so most tests change one of these between taking a job and attaching it. File names hold the
// original index, which lets a test recognise a slide after the list has changed.
class TestSlideItems : public QObject {
    Q_OBJECT
private slots:
    void loadOrderFromThePosition();
    void loadRank_data();
    void loadRank();
    void resultForRemovedSlideIsDropped();
    void pausedAndStopped();
    void budgetDropsTheFarthest();
    void resizeDecodesAgain();
    void editFollowsTheSlides();
    void decodeKeptAcrossAPausedRefill_data();
    void decodeKeptAcrossAPausedRefill();
    void textsKeptAsGiven_data();
    void textsKeptAsGiven();
};

namespace {

void layOut(SlideItems& items, QSizeF view = QSizeF(771, 450)) {
    items.layout(SlideLayout(), view, 1);
}

// Numbers are padded to three digits because indexOf() cuts them out by position.
void fill(SlideItems& items, int count) {
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("/slides/%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        items.append(name, SlideItemKind::ikImage, name, name, name);
    }
}

// The prefix "/slides/" is 8 characters long, so "/slides/007.jpg" gives "007" and then 7. Works
// for names made by fill() alone.
int indexOf(const LoadJob& job) {
    return job.location.mid(8, 3).toInt();
}

// A decoded 100 x 100 picture drawn at its own size.
DecodedPicture picture() {
    DecodedPicture result;
    result.ownSize = QSize(100, 100);
    result.decodedFor = QSize(100, 100);
    result.picture = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
    result.picture.fill(Qt::red);
    return result;
}

// Four bytes for each ARGB32 pixel, 40000 in all; the memory figures below are multiples of this.
constexpr qint64 pictureBytes = 100 * 100 * 4;

} // namespace

void TestSlideItems::loadOrderFromThePosition() {
    SlideItems items;
    fill(items, 200);
    layOut(items);
    // Room for every picture: this checks the order alone.
    items.setMemoryBudget(qint64(1) << 30);
    // After the current slide come the two next ones and the previous one, then the rest forwards
    // with a wrap at the end: 153 to 199, then 0 to 148.
    items.setPosition(150);
    QList<int> order;
    for (int i = 0; i < 200; ++i) {
        const auto job = items.waitForJob();
        QVERIFY(job);
        // Taking a job marks its slide as Loading at once, which keeps the next call from handing
        // out the same slide.
        QCOMPARE(items.at(indexOf(*job)).state, SlideItem::LoadState::Loading);
        order << indexOf(*job);
    }
    QCOMPARE(order.mid(0, 6), (QList<int>{150, 151, 152, 149, 153, 154}));
    QCOMPARE(order[50], 199);
    QCOMPARE(order[51], 0);
    QCOMPARE(order.last(), 148);
    // Sorted, the 200 indices must be 0 to 199, so no slide was handed out twice or left out.
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 200; ++i)
        QCOMPARE(order[i], i);
}

void TestSlideItems::loadRank_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rank");
    QTest::newRow("current") << 4 << 4 << 10 << 0;
    QTest::newRow("next") << 5 << 4 << 10 << 1;
    QTest::newRow("after next") << 6 << 4 << 10 << 2;
    QTest::newRow("previous") << 3 << 4 << 10 << 3;
    // Every slide outside the four nearest shares rank 4; their order among themselves comes from
    // elsewhere, as loadOrderFromThePosition() checks.
    QTest::newRow("rest") << 7 << 4 << 10 << 4;
    QTest::newRow("next wraps") << 0 << 9 << 10 << 1;
    // Of three slides, index 2 is both the one after next and the previous one; the lower rank
    // wins.
    QTest::newRow("three slides") << 2 << 0 << 3 << 2;
    // Position 5 of 3 slides is treated as position 0.
    QTest::newRow("beyond the list counts from the first") << 0 << 5 << 3 << 0;
}

void TestSlideItems::loadRank() {
    QFETCH(int, index);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(int, rank);
    QCOMPARE(SlideItems::loadRank(index, position, count), rank);
}

void TestSlideItems::resultForRemovedSlideIsDropped() {
    SlideItems items;
    fill(items, 3);
    layOut(items);
    const auto job = items.waitForJob();
    QVERIFY(job);
    // The new slides have the same names and indices as the old ones, so the job's id is what
    // tells them apart. Matching by index or by name would give the old result to a new slide.
    items.clear();
    fill(items, 3);
    QCOMPARE(items.attach(job->id, picture()), -1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(items.at(i).decoded.picture.isNull());
    QCOMPARE(items.memoryUsed(), 0);

    const auto fresh = items.waitForJob();
    QVERIFY(fresh);
    QCOMPARE(items.attach(fresh->id, picture()), 0);
    const SlideItem slide = items.at(0);
    QCOMPARE(slide.state, SlideItem::LoadState::Loaded);
    // The area is 671 x 350 from (50, 50), so the left edge is 50 + (671 - 100) / 2 = 335.5 and
    // the top 50 + (350 - 100) / 2 = 175. The placeholder reaches 40 further on each side.
    QCOMPARE(slide.pictureRect, QRectF(335.5, 175, 100, 100));
    QCOMPARE(slide.placeholderRect, QRectF(295.5, 135, 180, 180));
    QCOMPARE(items.memoryUsed(), pictureBytes);
}

void TestSlideItems::pausedAndStopped() {
    SlideItems items;
    fill(items, 1);
    items.setPaused(true);
    // stop() has to win over the pause: the call below must come back empty although a slide is
    // waiting, or a paused loader could not be ended.
    items.stop();
    QVERIFY(!items.waitForJob());
    items.restart();
    items.setPaused(false);
    QVERIFY(items.waitForJob());
}

void TestSlideItems::budgetDropsTheFarthest() {
    SlideItems items;
    fill(items, 10);
    // A picture area of 100 x 100: a picture of unknown size counts as filling it.
    layOut(items, QSizeF(200, 200));
    items.setMemoryBudget(3 * pictureBytes);
    items.setPosition(0);
    // Three pictures are due before the budget is full: 0, 1, 2.
    for (int expected : {0, 1, 2}) {
        const auto job = items.waitForJob();
        QVERIFY(job);
        QCOMPARE(indexOf(*job), expected);
        // The first picture is attached before the next job is taken, so memory in use is known
        // exactly at each step.
        QCOMPARE(items.attach(job->id, picture()), expected);
    }
    QCOMPARE(items.memoryUsed(), 3 * pictureBytes);
    // At position 2 the previous slide 1, the current and the two next count;
    // slide 0 is the farthest and goes first.
    items.setPosition(2);
    auto job = items.waitForJob();
    QVERIFY(job);
    // Ranked from position 2, slides 2, 3, 4 and 1 come before slide 0. Slide 3 needs 40000 bytes
    // more than the full budget of 120000 has left, so slide 0 gives up its picture as room is
    // made.
    QCOMPARE(indexOf(*job), 3);
    QVERIFY(items.at(0).decoded.picture.isNull());
    // Back to Waiting rather than Loaded, so the slide can be decoded again when it comes near.
    QCOMPARE(items.at(0).state, SlideItem::LoadState::Waiting);
    QCOMPARE(items.attach(job->id, picture()), 3);
    QCOMPARE(items.memoryUsed(), 3 * pictureBytes);
    // A lower budget drops pictures at once, never the current one.
    items.setMemoryBudget(pictureBytes / 2);
    QVERIFY(!items.at(2).decoded.picture.isNull());
    QCOMPARE(items.memoryUsed(), pictureBytes);
    // The rectangles of a dropped picture stay for the layout.
    QCOMPARE(items.at(0).placeholderRect, QRectF(10, 10, 180, 180));
}

void TestSlideItems::resizeDecodesAgain() {
    SlideItems items;
    fill(items, 1);
    layOut(items);
    auto job = items.waitForJob();
    DecodedPicture photo;
    // In the 671 x 350 area the height limits the photo: 4000 x 350 / 3000 is 466.67, so it is
    // decoded at 467 x 350 and is not stale.
    photo.ownSize = QSize(4000, 3000);
    photo.decodedFor = QSize(467, 350);
    photo.picture = QImage(467, 350, QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(items.attach(job->id, photo), 0);
    QVERIFY(!items.at(0).stale);
    // The area grows to 1820 x 980, where the photo would be about 1307 x 980, so a decode at 467
    // x 350 no longer suffices.
    layOut(items, QSizeF(1920, 1080));
    QVERIFY(items.at(0).stale);
    job = items.waitForJob();
    QVERIFY(job);
    QCOMPARE(job->target.area, QSizeF(1820, 980));
    // The old picture stays until the new one arrives.
    QVERIFY(!items.at(0).decoded.picture.isNull());
}

// An edit of the list: decodes in flight follow their slides, the decode of
// a removed slide is dropped, the position follows its slide, and a slide
// written again is decoded again, keeping its old picture meanwhile.
void TestSlideItems::editFollowsTheSlides() {
    SlideItems items;
    fill(items, 6);
    layOut(items);
    items.setMemoryBudget(qint64(1) << 30);
    // Jobs now come for slides 2, 3 and 4. The first is attached, the other two stay in flight
    // across the edit.
    items.setPosition(2);
    const auto current = items.waitForJob();
    QCOMPARE(items.attach(current->id, picture()), 2);
    const auto next = items.waitForJob();
    const auto afterNext = items.waitForJob();
    QCOMPARE(indexOf(*next), 3);
    QCOMPARE(indexOf(*afterNext), 4);

    SlideItems::Insertion added;
    added.before = 0;
    added.location = QStringLiteral("/slides/new.jpg");
    // Indices in an edit refer to the list as it was: 1 and 4 are removed, and the new slide goes
    // before the old 0. The returned map turns old indices into new ones, with -1 for a removed
    // slide.
    const ListEdit edit = items.edit({1, 4}, {added}, {});
    QCOMPARE(items.locations(),
             (QStringList{"/slides/new.jpg", "/slides/000.jpg", "/slides/002.jpg",
                          "/slides/003.jpg", "/slides/005.jpg"}));
    QCOMPARE(edit.map(0), 1);
    QCOMPARE(edit.map(1), -1);
    QCOMPARE(edit.map(2), 2);
    QCOMPARE(edit.map(5), 4);
    QVERIFY(afterNext->cancel->load());
    QVERIFY(!next->cancel->load());
    QCOMPARE(items.attach(afterNext->id, picture()), -1);
    // Slide 3 lost one slide before it and gained one, so it is still at 3; the job finds it by
    // id.
    QCOMPARE(items.attach(next->id, picture()), 3);
    QCOMPARE(items.memoryUsed(), 2 * pictureBytes);

    // The third argument names slides whose files were written again. Slide 2 is the current one,
    // so its new decode comes first, and its old picture stays on show until then.
    items.edit({}, {}, {2});
    QVERIFY(!items.at(2).decoded.picture.isNull());
    const auto again = items.waitForJob();
    QVERIFY(again);
    QCOMPARE(again->location, QStringLiteral("/slides/002.jpg"));
    QVERIFY(!items.at(2).decoded.picture.isNull());
}

void TestSlideItems::decodeKeptAcrossAPausedRefill_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("refill");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the same files while paused") << true << QStringLiteral("/slides") << true;
    QTest::newRow("other files while paused") << true << QStringLiteral("/others") << false;
    QTest::newRow("the same files, not paused") << false << QStringLiteral("/slides") << false;
}

// Emptied and filled again within one pause, a slide of the file being
// decoded takes the decode over; any other decode is cancelled by the end
// of the pause and its result dropped.
void TestSlideItems::decodeKeptAcrossAPausedRefill() {
    QFETCH(bool, paused);
    QFETCH(QString, refill);
    QFETCH(bool, kept);
    SlideItems items;
    fill(items, 3);
    layOut(items);
    const auto job = items.waitForJob();
    QVERIFY(job);
    // Set before clear(), since the running decode is held for takeover during a pause; without
    // one, clear() ends it.
    items.setPaused(paused);
    items.clear();
    for (int i = 0; i < 3; ++i) {
        const QString name = refill + QStringLiteral("/%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        items.append(name, SlideItemKind::ikImage, name, name, name);
    }
    items.setPaused(false);
    // Checked after the pause has ended, because that is when a decode nobody took over has to be
    // cancelled.
    QCOMPARE(job->cancel->load(), !kept);
    QCOMPARE(items.at(0).state,
             kept ? SlideItem::LoadState::Loading : SlideItem::LoadState::Waiting);
    QCOMPARE(items.attach(job->id, picture()), kept ? 0 : -1);
    QCOMPARE(items.at(0).decoded.picture.isNull(), !kept);
}

void TestSlideItems::textsKeptAsGiven_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("description");
    const QString at = QStringLiteral("/slides/a.jpg");
    QTest::newRow("none") << QString() << QString() << QString();
    QTest::newRow("all the location") << at << at << at;
    QTest::newRow("caption only") << at << QString() << QString();
    QTest::newRow("hint only") << QString() << at << QString();
    QTest::newRow("description only") << QString() << QString() << at;
    QTest::newRow("texts of their own")
        << QStringLiteral("Léto") << QStringLiteral("tip") << QStringLiteral("popis");
    // Texts equal to the location, absent or different are mixed within one slide, so each has to
    // be kept on its own account.
    QTest::newRow("own beside the location") << at << QStringLiteral("tip") << QString();
    // Differs from the location in case alone: a comparison that ignores case would give back
    // "/slides/a.jpg" as the caption.
    QTest::newRow("the location in another case")
        << QStringLiteral("/slides/A.jpg") << QString() << at;
}

void TestSlideItems::textsKeptAsGiven() {
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, description);
    const QString location = QStringLiteral("/slides/a.jpg");
    // A failed comparison returns from the lambda and not from the test, which then goes on but is
    // still reported as failed.
    const auto check = [&](const SlideItem& item) {
        QCOMPARE(item.Location, location);
        QCOMPARE(item.Kind, SlideItemKind::ikImage);
        QCOMPARE(item.Caption, caption);
        QCOMPARE(item.Hint, hint);
        QCOMPARE(item.Description, description);
    };
    SlideItems items;
    items.append(location, SlideItemKind::ikImage, caption, hint, description);
    check(items.at(0));

    // A slide the folder watch inserts keeps its texts as one appended does.
    SlideItems edited;
    fill(edited, 2);
    SlideItems::Insertion added;
    added.before = 1;
    added.location = location;
    added.caption = caption;
    added.hint = hint;
    added.description = description;
    edited.edit({}, {added}, {});
    check(edited.at(1));
    // The insertion moved the old slide 1 to index 2, and its own texts must have moved with it.
    QCOMPARE(edited.at(2).Caption, QStringLiteral("/slides/001.jpg"));
}

QTEST_APPLESS_MAIN(TestSlideItems)
#include "tst_slideitems.moc"
