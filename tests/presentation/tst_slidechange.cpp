// SPDX-License-Identifier: MIT
#include "ChangeSteps.h"
#include "SlideChange.h"
#include "SlideLayout.h"

#include <QTest>

// Steps slide changes by hand, without a view or a timer, and checks the state each tick leaves
// behind. A change begins with request(), which picks the incoming slide and resets both
// opacities. tick() then moves the placeholder towards the step's target while the incoming slide
// is still invisible, fades once it has arrived, and at last returns Ended. The arithmetic of a
// single fade or glide step is tested apart through ChangeSteps, so a wrong number can be told
// from a wrong order of phases.
class TestSlideChange : public QObject {
    Q_OBJECT
private slots:
    void fadeSequence();
    void fadeRoundsHalfToEven_data();
    void fadeRoundsHalfToEven();
    void glideStep();
    void glideBetweenTwoPhotos();
    void request_data();
    void request();
    void abandonedChangeHandsOverItsIncomingSlide();
    void skippedGlide();
    void nextInRotation();
};

namespace {

// Everything but the target keeps the defaults of Step, so the opacities expected below also
// depend on those defaults.
SlideChange::Step stepTo(const QRectF& target) {
    SlideChange::Step step;
    step.target = target;
    return step;
}

QRectF placeholderFor(const QSize& picture) {
    const SlideLayout layout;
    return layout.placeholderRect(layout.pictureRect(picture, QSizeF(771, 450)));
}

} // namespace

// With a null placeholder and a null target there is nothing to glide, so the very first tick
// already fades. Each step covers a tenth of what remains, rounded half to even: 25.5 gives 26,
// then 22.9 gives 49, 20.6 gives 70 and 18.5 gives 88.
void TestSlideChange::fadeSequence() {
    SlideChange change;
    QVERIFY(change.request(1, 2, saBottomToTop));
    const QRectF none;
    change.setPlaceholder(none);
    QList<int> incoming{change.incomingOpacity()};
    SlideChange::Tick tick;
    while ((tick = change.tick(stepTo(none))) == SlideChange::Tick::Moved) {
        incoming << change.incomingOpacity();
        QCOMPARE(change.outgoingOpacity(), 255 - change.incomingOpacity());
    }
    QCOMPARE(tick, SlideChange::Tick::Ended);
    const QList<int> start{0, 26, 49, 70, 88, 105, 120, 134, 146, 157};
    QCOMPARE(incoming.mid(0, start.size()), start);
    QCOMPARE(incoming.mid(incoming.size() - 3), (QList<int>{253, 254, 255}));
    // The first entry is the opacity before any tick. 41 ticks return Moved and one more returns
    // Ended, a total of 42 that glideBetweenTwoPhotos() counts on.
    QCOMPARE(incoming.size() - 1, 41);
    QVERIFY(!change.running());
    QCOMPARE(change.displayed(), 1);
    QCOMPARE(change.tick(stepTo(none)), SlideChange::Tick::Idle);
}

void TestSlideChange::fadeRoundsHalfToEven_data() {
    QTest::addColumn<int>("opacity");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("next");
    QTest::newRow("25.5 up to 26") << 0 << 255 << 10 << 26;
    QTest::newRow("18.5 down to 18") << 70 << 255 << 10 << 88;
    QTest::newRow("13.5 up to 14") << 120 << 255 << 10 << 134;
    // A falling opacity rounds the size of its step in the same way: 25.5 becomes 26, and 255 - 26
    // is 229.
    QTest::newRow("falling") << 255 << 0 << 10 << 229;
    // A tenth of 1 would round to 0 and the fade would never arrive, so a step is at least 1.
    QTest::newRow("at least one") << 254 << 255 << 10 << 255;
    QTest::newRow("at target") << 255 << 255 << 10 << 255;
    QTest::newRow("factor 0 acts as 1") << 0 << 255 << 0 << 255;
}

void TestSlideChange::fadeRoundsHalfToEven() {
    QFETCH(int, opacity);
    QFETCH(int, target);
    QFETCH(int, factor);
    QFETCH(int, next);
    QCOMPARE(ChangeSteps::fadeStep(opacity, target, factor), next);
}

void TestSlideChange::glideStep() {
    QRectF rect(0, 100, 60, 10.5);
    QVERIFY(ChangeSteps::glideStep(rect, QRectF(60, 100, 63, 10), 6));
    // 60/6 = 10 px, 3/6 is below 1 so 1 px, 0.5 snaps.
    QCOMPARE(rect, QRectF(10, 100, 61, 10));
    // A rectangle already on its target yields false, which tells the caller that the glide is
    // over.
    QRectF done(1, 2, 3, 4);
    QVERIFY(!ChangeSteps::glideStep(done, QRectF(1, 2, 3, 4), 6));
}

// With their borders the photos are 546.67 and 342.5 wide, but both are 430 high from the same
// top, so just the left edge and the width have to move.
void TestSlideChange::glideBetweenTwoPhotos() {
    const QRectF landscape = placeholderFor(QSize(4000, 3000));
    const QRectF portrait = placeholderFor(QSize(3000, 4000));
    SlideChange change;
    change.setPlaceholder(landscape);
    QVERIFY(change.request(1, 2, saBottomToTop));
    int glideTicks = 0;
    int ticks = 0;
    while (change.tick(stepTo(portrait)) != SlideChange::Tick::Ended) {
        ++ticks;
        if (change.gliding()) {
            ++glideTicks;
            // Until the placeholder has arrived the incoming slide stays invisible and displayed()
            // still names the outgoing one.
            QCOMPARE(change.incomingOpacity(), 0);
            QCOMPARE(change.displayed(), 0);
        }
    }
    ++ticks;
    QVERIFY2(glideTicks >= 25 && glideTicks <= 30, qPrintable(QString::number(glideTicks)));
    QCOMPARE(change.placeholder(), portrait);
    QCOMPARE(ticks, glideTicks + 42);
}

void TestSlideChange::request_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<int>("after");
    QTest::newRow("before the first wraps to the last") << 3 << 0 << -1 << true << 2;
    QTest::newRow("after the last wraps to the first") << 3 << 2 << 3 << true << 0;
    QTest::newRow("same index") << 3 << 1 << 1 << false << 1;
    // The request for 1 wraps to 0, the current slide, and still starts a change; in the row
    // above, the request names the position itself and is refused.
    QTest::newRow("one slide, Right") << 1 << 0 << 1 << true << 0;
    QTest::newRow("one slide, Left") << 1 << 0 << -1 << true << 0;
    QTest::newRow("no slides") << 0 << 0 << 1 << false << 0;
    QTest::newRow("beyond the list goes to the first") << 3 << 5 << 6 << true << 0;
    QTest::newRow("End") << 3 << 0 << 2 << true << 2;
}

void TestSlideChange::request() {
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(int, requested);
    QFETCH(bool, starts);
    QFETCH(int, after);
    SlideChange change;
    change.setPosition(position);
    QCOMPARE(change.request(requested, count, saBottomToTop), starts);
    QCOMPARE(change.running(), starts);
    QCOMPARE(change.position(), after);
    // Holds for refused requests too: previous() then still equals the position that was set.
    QCOMPARE(change.previous(), position);
    if (starts) {
        QCOMPARE(change.outgoing(), position);
        QCOMPARE(change.incoming(), after);
        QCOMPARE(change.outgoingOpacity(), 255);
        QCOMPARE(change.incomingOpacity(), 0);
        QVERIFY(change.movesVertically());
    }
}

void TestSlideChange::abandonedChangeHandsOverItsIncomingSlide() {
    SlideChange change;
    QVERIFY(change.request(1, 3, saBottomToTop));
    // Five steps bring the incoming opacity to 105, well short of the end.
    for (int i = 0; i < 5; ++i)
        change.tick(stepTo(QRectF()));
    QVERIFY(change.fading());
    QVERIFY(change.request(2, 3, saBottomToTop));
    QCOMPARE(change.outgoing(), 1);
    QCOMPARE(change.incoming(), 2);
    QCOMPARE(change.outgoingOpacity(), 255);
    QCOMPARE(change.incomingOpacity(), 0);
    QVERIFY(change.gliding());
    // A request for the position itself ends nothing.
    QVERIFY(!change.request(2, 3, saBottomToTop));
    QVERIFY(change.running());
    QCOMPARE(change.outgoing(), 1);
}

void TestSlideChange::skippedGlide() {
    SlideChange change;
    change.setPlaceholder(QRectF(0, 0, 10, 10));
    QVERIFY(change.request(1, 2, SlideAnimations()));
    QVERIFY(!change.movesVertically());
    SlideChange::Step step = stepTo(QRectF(100, 100, 10, 10));
    step.glide = false;
    QCOMPARE(change.tick(step), SlideChange::Tick::Moved);
    // Without the glide the first tick goes straight to the fade.
    QCOMPARE(change.incomingOpacity(), 26);
    // Skipping the glide leaves the placeholder where it was; the fade does not move it to the
    // target.
    QCOMPARE(change.placeholder(), QRectF(0, 0, 10, 10));
}

void TestSlideChange::nextInRotation() {
    QCOMPARE(SlideChange::nextInRotation(0, 3), 1);
    QCOMPARE(SlideChange::nextInRotation(2, 3), 0);
    QCOMPARE(SlideChange::nextInRotation(0, 1), 0);
    // With no slides nothing wraps and 1 comes back; request() refuses it, as its "no slides" row
    // shows.
    QCOMPARE(SlideChange::nextInRotation(0, 0), 1);
}

QTEST_APPLESS_MAIN(TestSlideChange)
#include "tst_slidechange.moc"
