// SPDX-License-Identifier: MIT
#include "PictureLoader.h"
#include "SlideItems.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <mutex>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// The decoders here are lambdas that never open the paths they get, so no picture files are
// needed. They run on the loader's thread, and the tests wait for them on semaphores with a 10
// second limit rather than sleeping.
class TestPictureLoader : public QObject {
    Q_OBJECT
private slots:
    void runsNamedAtIdlePriority();
    void movingAwayCancelsAndTheAskedSlideComesNext();
    void stopCancelsTheDecode();
    void preparedWaitsForTheStart();
    void preparedThenStopped();
    void preparedWarmsTheDecoder();
};

namespace {

// Gives the items a view to be drawn in, from which their draw target follows.
void layOut(SlideItems& items, QSizeF view = QSizeF(771, 450)) {
    items.layout(SlideLayout(), view, 1);
}

// The number in each file name equals the item's index, which lets the tests tell from a path
// which slide was decoded. The layout comes last so that it covers all the items.
void fill(SlideItems& items, int count) {
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("/slides/%1.jpg").arg(i);
        items.append(name, SlideItemKind::ikImage, name, name, name);
    }
    layOut(items);
}

// The pixels are left uninitialised, so only sizes and states may be checked on it.
DecodedPicture picture() {
    DecodedPicture result;
    result.ownSize = QSize(10, 10);
    result.decodedFor = result.ownSize;
    result.picture = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
    return result;
}

// Records the order of decodes and the outcome of each.
struct Journal {
    // Decoders write the lists on the loader's thread while the test reads them on its own, so
    // both sides take this lock.
    std::mutex lock;
    QStringList started;
    QStringList delivered;
    QStringList cancelled;
};

} // namespace

void TestPictureLoader::runsNamedAtIdlePriority() {
    SlideItems items;
    fill(items, 1);
    std::atomic<int> niceness = 0;
    QByteArray name;
    QSemaphore done;
    // Declared after the objects its callbacks refer to, and so destroyed before them. Keep this
    // order in the other tests too.
    PictureLoader loader(
        items, [&](quint64, const DecodedPicture&) { done.release(); },
        [&](const QString&, const DrawTarget&, qint64, const CancelCheck&) {
            // On Linux niceness belongs to the thread, so the thread id is passed. The process id
            // would give the main thread's value.
            niceness = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            // Needs no lock: it is written before the receiver releases "done", and the test reads
            // it only after taking that permit.
            name = buffer;
            return picture();
        });
    loader.start();
    QVERIFY(done.tryAcquire(1, 10000));
    // 19 is the lowest priority Linux offers.
    QCOMPARE(niceness.load(), 19);
    QCOMPARE(name, QByteArray("picture-loader"));
}

void TestPictureLoader::movingAwayCancelsAndTheAskedSlideComesNext() {
    SlideItems items;
    // 1 GiB is far beyond the 10 * 10 * 4 = 400 bytes of each picture, so that memory does not
    // decide which slides get loaded.
    items.setMemoryBudget(qint64(1) << 30);
    fill(items, 10);
    Journal journal;
    QSemaphore entered;
    QSemaphore settled;
    PictureLoader loader(
        items,
        [&](quint64 id, const DecodedPicture& result) {
            // Attached before the release, so that slide 7 is already loaded when the test wakes
            // up. The test thread is blocked and runs no event loop, so the receiver has to be
            // called directly.
            items.attach(id, result);
            settled.release();
        },
        [&](const QString& path, const DrawTarget&, qint64, const CancelCheck& cancelled) {
            {
                // The inner block frees the lock before the wait below. Slide 0 locks the same
                // mutex again after its wait, and would deadlock if it still held it.
                std::unique_lock lock(journal.lock);
                journal.started << path;
            }
            DecodedPicture result = picture();
            // Slide 0 decodes until it is no longer wanted.
            if (path.endsWith(u"/0.jpg")) {
                entered.release();
                while (!cancelled())
                    QThread::yieldCurrentThread();
                std::unique_lock lock(journal.lock);
                journal.cancelled << path;
                // The result still carries a picture, so the outcome alone tells the loader that
                // this decode was given up.
                result.outcome = DecodeOutcome::Cancelled;
                settled.release();
            }
            return result;
        });
    loader.start();
    QVERIFY(entered.tryAcquire(1, 10000));
    // The user jumps to slide 7: slide 0 is now far behind.
    items.setPosition(7);
    // One permit comes from slide 0 when it sees the cancel, the other from a delivery.
    QVERIFY(settled.tryAcquire(2, 10000));
    std::unique_lock lock(journal.lock);
    QCOMPARE(journal.cancelled, QStringList{QStringLiteral("/slides/0.jpg")});
    // value(1) gives an empty string if no second decode began, so the test fails cleanly instead
    // of reading past the end.
    QCOMPARE(journal.started.value(1), QStringLiteral("/slides/7.jpg"));
    lock.unlock();
    QCOMPARE(items.at(7).state, SlideItem::LoadState::Loaded);
}

void TestPictureLoader::stopCancelsTheDecode() {
    SlideItems items;
    fill(items, 3);
    QSemaphore entered;
    std::atomic<bool> sawCancel = false;
    PictureLoader loader(
        items, [](quint64, const DecodedPicture&) {},
        [&](const QString&, const DrawTarget&, qint64, const CancelCheck& cancelled) {
            entered.release();
            while (!cancelled())
                QThread::yieldCurrentThread();
            sawCancel = true;
            DecodedPicture result;
            result.outcome = DecodeOutcome::Cancelled;
            return result;
        });
    loader.start();
    // Makes sure a decode is under way. Otherwise stop() could come first and there would be
    // nothing to cancel.
    QVERIFY(entered.tryAcquire(1, 10000));
    loader.stop();
    // Read without any further wait, so stop() must not return before the running decode has
    // ended.
    QVERIFY(sawCancel);
    QVERIFY(!loader.running());
}

// A loader prepared ahead decodes nothing until it is started: then the
// slide current at the start comes first, with the decoder set by then.
void TestPictureLoader::preparedWaitsForTheStart() {
    SlideItems items;
    fill(items, 5);
    Journal journal;
    QSemaphore done;
    const auto decodeAs = [&](const QString& who) {
        // "who" is captured by value because the returned lambda outlives the parameter.
        return [&, who](const QString& path, const DrawTarget&, qint64, const CancelCheck&) {
            const std::lock_guard lock(journal.lock);
            journal.started << who + ' ' + path;
            return picture();
        };
    };
    PictureLoader loader(
        items, [&](quint64, const DecodedPicture&) { done.release(); },
        decodeAs(QStringLiteral("first")));
    loader.prepare();
    QVERIFY(!loader.running());
    // Position and decoder both change between prepare() and start(). Had the loader settled
    // either one early, the journal would begin with "first" or with slide 0.
    items.setPosition(3);
    loader.setDecode(decodeAs(QStringLiteral("second")));
    loader.start();
    QVERIFY(loader.running());
    QVERIFY(done.tryAcquire(1, 10000));
    // The loader may still be decoding other slides, so the list is read under the lock.
    const std::lock_guard lock(journal.lock);
    QCOMPARE(journal.started.first(), QStringLiteral("second /slides/3.jpg"));
}

// A loader prepared and never started ends at once and decodes nothing.
void TestPictureLoader::preparedThenStopped() {
    SlideItems items;
    fill(items, 2);
    std::atomic<int> decodes = 0;
    PictureLoader loader(
        items, [](quint64, const DecodedPicture&) {},
        [&](const QString&, const DrawTarget&, qint64, const CancelCheck&) {
            ++decodes;
            return picture();
        });
    loader.prepare();
    // The prepared loader has to end from its waiting state, without a start() to wake it.
    loader.stop();
    QCOMPARE(decodes.load(), 0);
    QVERIFY(!loader.running());
}

// Prepared, the loader warms its decoder for the slides' draw target, and
// decodes nothing before it is started.
void TestPictureLoader::preparedWarmsTheDecoder() {
    SlideItems items;
    fill(items, 2);
    std::atomic<int> decodes = 0;
    QSemaphore warmed;
    DrawTarget warmedFor;
    PictureLoader loader(
        items, [](quint64, const DecodedPicture&) {},
        [&](const QString&, const DrawTarget&, qint64, const CancelCheck&) {
            ++decodes;
            return picture();
        },
        [&](const DrawTarget& target) {
            // Set before the release, so the test sees the whole target once it has the permit.
            warmedFor = target;
            warmed.release();
        });
    loader.prepare();
    QVERIFY(warmed.tryAcquire(1, 10000));
    QCOMPARE(warmedFor, items.drawTarget());
    // Rules out a match between two empty targets.
    QVERIFY(!warmedFor.area.isEmpty());
    QCOMPARE(decodes.load(), 0);
    loader.stop();
}

QTEST_MAIN(TestPictureLoader)
#include "tst_pictureloader.moc"
