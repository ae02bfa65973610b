// SPDX-License-Identifier: MIT
// Decoding in the decode helper process: real helpers, started by the tests.

#include "HelperDecoder.h"
#include "HelperProtocol.h"
#include "PictureDecoder.h"
#include "PictureFormats.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>

#include <memory>

#include <signal.h>

class TestHelperDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsInProcess_data();
    void sameAsInProcess();
    void misbehaving_data();
    void misbehaving();
    void sandboxHolds_data();
    void sandboxHolds();
    void cancel_data();
    void cancel();
    void idleHelperEnded();
    void hostile_data();
    void hostile();
    void finalRowsOnlyAHint_data();
    void finalRowsOnlyAHint();
    void replacedAfterItsShare();
    void logMarkedAndCleaned();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

namespace {

const QString collection = QStringLiteral(SLIDESHOW_TESTDATA_DIR);
constexpr qint64 limit = qint64(256) << 20;

DrawTarget window() {
    return DrawTarget{{}, QSizeF(671, 350), 1.5};
}

// The next slide after a misbehaving one: a plain picture.
void decodesNext(HelperDecoder& decoder, const QString& path) {
    const DecodedPicture next = decoder.decode(path, window(), limit, {});
    QCOMPARE(next.picture.size(), QSize(60, 40));
    QCOMPARE(next.picture.pixelColor(5, 5), QColor(Qt::blue));
}

// Ended, not yet waited for by its parent.
bool zombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Ended, whether or not waited for yet.
bool ended(qint64 pid) {
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)) || zombie(pid);
}

// A target that gives a decode of a file of a few bytes its shortest
// deadline.
DrawTarget small() {
    return DrawTarget{{}, QSizeF(32, 24), 1};
}

// Destroys `decoder` on a thread of its own: true once it is gone, false
// when it is still waiting on a helper well after.
bool endsPromptly(std::unique_ptr<HelperDecoder> decoder) {
    std::unique_ptr<QThread> ending(QThread::create([&decoder] { decoder.reset(); }));
    ending->start();
    if (ending->wait(QDeadlineTimer(30000)))
        return true;
    // Left running: the test fails, and the decoder it holds is not freed
    // under it.
    ending.release();
    decoder.release();
    return false;
}

} // namespace

QString TestHelperDecoder::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestHelperDecoder::initTestCase() {
    QVERIFY(m_dir.isValid());
    QImage blue(60, 40, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    for (const char* format : {"png", "jpg", "bmp", "tif"})
        QVERIFY(blue.save(m_dir.filePath(QStringLiteral("blue.") + format), format));
    // Every row unlike the next, so that a row out of place shows: one photo
    // drawn as stored and one the decoder shrinks, whose rows it copies out
    // while it decodes the rest.
    for (const QSize size : {QSize(500, 300), QSize(1200, 800)}) {
        QImage rows(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                rows.setPixel(x, y, qRgb(y % 256, (x * 7 + y * 3) % 256, (x + 2 * y) % 256));
        QVERIFY(rows.save(m_dir.filePath(QStringLiteral("rows-%1.jpg").arg(size.width())), "jpg",
                          90));
    }
}

void TestHelperDecoder::sameAsInProcess_data() {
    QTest::addColumn<QString>("path");
    for (const char* format : {"png", "jpg", "bmp", "tif"})
        QTest::newRow(format) << m_dir.filePath(QStringLiteral("blue.") + format);
    QTest::newRow("jpg as stored") << m_dir.filePath(QStringLiteral("rows-500.jpg"));
    QTest::newRow("jpg shrunk") << m_dir.filePath(QStringLiteral("rows-1200.jpg"));
    QTest::newRow("not a picture") << write(QStringLiteral("notes.txt"), "text");
    QTest::newRow("damaged PNG") << write(QStringLiteral("damaged.png"),
                                          QByteArray("\x89PNG\r\n\x1a\n", 8) + "garbage");
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.jpg"));
    // Every picture of the collection runs through the confined helper;
    // not under ThreadSanitizer, which cannot see the locks of the
    // uninstrumented libvips and GLib that decode some of them.
#ifndef SLIDESHOW_TSAN_BUILD
    if (!collection.isEmpty()) {
        QDirIterator files(collection, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QTest::newRow(qPrintable(QDir(collection).relativeFilePath(path))) << path;
        }
    }
#endif
}

// Through the helper a slide comes out as it does in the program.
void TestHelperDecoder::sameAsInProcess() {
    QFETCH(QString, path);
    static HelperDecoder decoder(QStringLiteral(DECODE_HELPER));
    const DecodedPicture local = PictureDecoder::decode(path, window(), limit);
    const DecodedPicture helped = decoder.decode(path, window(), limit, {});
    QCOMPARE(helped.ownSize, local.ownSize);
    QCOMPARE(helped.decodedFor, local.decodedFor);
    QCOMPARE(helped.outcome, local.outcome);
    QCOMPARE(helped.reason, local.reason);
    QCOMPARE(helped.format, local.format);
    QCOMPARE(helped.backend, local.backend);
    QCOMPARE(helped.picture.devicePixelRatio(), local.picture.devicePixelRatio());
    QCOMPARE(helped.picture.format(), local.picture.format());
    QCOMPARE(helped.picture.size(), local.picture.size());
    QVERIFY(helped.picture == local.picture);
}

void TestHelperDecoder::misbehaving_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QSize>("own");
    QTest::newRow("crash, size read") << "crash.png" << QByteArray("40 30")
                                      << "crashed \\(Aborted\\); transparent" << QSize(40, 30);
    QTest::newRow("crash, no size")
        << "crash.jpg" << QByteArray() << "crashed \\(Aborted\\); empty slide" << QSize();
    QTest::newRow("hang") << "hang.png" << QByteArray("40 30")
                          << "did not finish within [0-9.]+ s; transparent" << QSize(40, 30);
#ifndef SLIDESHOW_SANITIZED
    QTest::newRow("memory limit") << "hog.png" << QByteArray("40 30")
                                  << "ran out of memory; transparent" << QSize(40, 30);
#endif
}

// A decode that crashes, hangs or runs out of memory ends its helper and
// leaves the slide as a picture that does not decode; the spare decodes the
// next slide.
void TestHelperDecoder::misbehaving() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(QSize, own);
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 first = decoder.currentPid(), spare = decoder.sparePid();
    QVERIFY(first != 0 && spare != 0);
    const QString path = write(name, content);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path) +
                                                          ": the decode helper " + warning + "$"));
    const DecodedPicture slide = decoder.decode(path, window(), qint64(64) << 20, {});
    QCOMPARE(slide.ownSize, own);
    QCOMPARE(slide.outcome, own.isValid() ? DecodeOutcome::Undecodable : DecodeOutcome::NoPicture);
    QVERIFY(slide.picture.isNull());
    QCOMPARE(decoder.currentPid(), spare);
    QVERIFY(decoder.sparePid() != 0 && decoder.sparePid() != first);
    decodesNext(decoder, m_dir.filePath(QStringLiteral("blue.png")));
}

void TestHelperDecoder::sandboxHolds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("confined") << QStringList() << "open=denied socket=denied spawn=denied";
    QTest::newRow("unconfined") << QStringList{"--unconfined"} << "open=ok socket=ok spawn=ok";
}

// From inside a running helper no file opens, no socket is made and no
// program starts; the same attempts without the confinement succeed.
void TestHelperDecoder::sandboxHolds() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER), arguments);
    const DecodedPicture slide =
        decoder.decode(write(QStringLiteral("probe.png"), "1 1"), window(), limit, {});
    QCOMPARE(slide.backend, outcome);
}

void TestHelperDecoder::cancel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("helperEnds");
    QTest::newRow("no cancel check") << "slow.png" << true;
    QTest::newRow("own cancel check") << "stall.png" << false;
    // HEIF's decoders have none: its helper is ended without waiting.
    QTest::newRow("a format that cannot stop") << "stall.heic" << true;
    // A helper that never begins is ended a while after the cancel.
    QTest::newRow("never begins") << "mute.png" << true;
}

// Moving on from a decode stops it: through its own cancel check where the
// decoder has one, by ending its helper where it does not stop or its format
// cannot; either way the next slide decodes.
void TestHelperDecoder::cancel() {
    QFETCH(QString, name);
    QFETCH(bool, helperEnds);
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 first = decoder.currentPid();
    QElapsedTimer clock;
    clock.start();
    // The user moves on a moment after the decode has begun.
    const DecodedPicture slide = decoder.decode(write(name, "800 600"), window(), limit,
                                                [&] { return clock.elapsed() > 100; });
    QVERIFY(slide.cancelled());
    QVERIFY(slide.picture.isNull());
    QCOMPARE(decoder.currentPid() != first, helperEnds);
    decodesNext(decoder, m_dir.filePath(QStringLiteral("blue.png")));
}

// A helper that ended while it waited for a request is let go: the spare
// decodes the slide.
void TestHelperDecoder::idleHelperEnded() {
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 ended = decoder.currentPid();
    QVERIFY(::kill(pid_t(ended), SIGKILL) == 0);
    QTRY_VERIFY(zombie(ended));
    decodesNext(decoder, m_dir.filePath(QStringLiteral("blue.png")));
    QVERIFY(decoder.currentPid() != ended);
}

void TestHelperDecoder::hostile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // The warning that names what the helper did; empty for a helper that is
    // kept.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<DecodeOutcome>("outcome");
    QTest::addColumn<QSize>("own");
    const QByteArray size("40 30");
    const QString refused = "sent a message that does not check out; transparent";
    const QString late = "did not finish within %1 s; transparent";
    QTest::newRow("a picture of the wrong size")
        << "lie.png" << size << refused << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("an unknown outcome")
        << "unknown.png" << size << refused << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a negative size")
        << "badsize.png" << size << refused << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a reply for the request before")
        << "stale.png" << size << late << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a reply for the request after")
        << "future.png" << size << refused << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a reply twice")
        << "twice.png" << size << QString() << DecodeOutcome::NotDrawn << QSize(40, 30);
    QTest::newRow("an oversized datagram")
        << "oversized.png" << size << "sent a message that is broken or over 64 KiB; transparent"
        << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a truncated reply")
        << "truncated.png" << size << refused << DecodeOutcome::Undecodable << QSize(40, 30);
    QTest::newRow("a closed socket, then sleep")
        << "closes.png" << size << "closed its socket; transparent" << DecodeOutcome::Undecodable
        << QSize(40, 30);
    QTest::newRow("never answers")
        << "mute.png" << size << "did not finish within %1 s; empty slide"
        << DecodeOutcome::NoPicture << QSize();
    QTest::newRow("spins") << "spin.png" << size << late << DecodeOutcome::Undecodable
                           << QSize(40, 30);
    // Over the pixel limit: a decode would not have begun, so the slide is
    // empty, and the deadline is that of its few bytes.
    QTest::newRow("declares a huge size")
        << "huge.png" << QByteArray("1000000 1000000") << "did not finish within %1 s; empty slide"
        << DecodeOutcome::TooLarge << QSize();
}

// A helper that lies, stalls or closes is ended (and only then waited for)
// as soon as that shows or its deadline passes, a deadline its file and
// target set; the slide is left as a picture that does not decode, the
// next one decodes, and the decoder ends at once. Messages of an earlier
// request are dropped unread.
void TestHelperDecoder::hostile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(DecodeOutcome, outcome);
    QFETCH(QSize, own);
    auto decoder = std::make_unique<HelperDecoder>(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 first = decoder->currentPid();
    QVERIFY(first != 0);
    const QString path = write(name, content);
    // The deadline the file's few bytes and the small target give, whatever
    // the helper declares.
    const qint64 deadline =
        HelperDecoder::deadlineMs(PictureFormats::forName(path), content.size(), small());
    QVERIFY(deadline < 2100);
    if (!warning.isEmpty())
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^" + QRegularExpression::escape(path) + ": the decode helper " +
                               QRegularExpression::escape(warning.contains(u"%1")
                                                              ? warning.arg(deadline / 1000.0)
                                                              : warning) +
                               "$"));
    const DecodedPicture slide = decoder->decode(path, small(), limit, {});
    QCOMPARE(slide.outcome, outcome);
    QCOMPARE(slide.ownSize, own);
    QVERIFY(slide.picture.isNull());
    if (warning.isEmpty()) {
        QCOMPARE(decoder->currentPid(), first);
    } else {
        QVERIFY(decoder->currentPid() != first);
        QTRY_VERIFY_WITH_TIMEOUT(ended(first), 10000);
    }
    decodesNext(*decoder, m_dir.filePath(QStringLiteral("blue.png")));
    const qint64 current = decoder->currentPid(), spare = decoder->sparePid();
    QVERIFY(endsPromptly(std::move(decoder)));
    QVERIFY(ended(current) && ended(spare));
}

// A helper is handed its share of the show, then the spare takes over and
// it is ended.
void TestHelperDecoder::finalRowsOnlyAHint_data() {
    QTest::addColumn<QString>("name");
    // Whether the reply's pixels are what the slide must show.
    QTest::addColumn<bool>("asReplied");
    QTest::newRow("more rows than the picture has") << "overcount.png" << false;
    QTest::newRow("rows of another width") << "widerrows.png" << true;
}

// What a helper says of the rows it has written is a hint for copying them
// early, never a size: claims that do not fit the picture leave a slide of
// the reply's size, the helper is kept, and the next slide decodes.
void TestHelperDecoder::finalRowsOnlyAHint() {
    QFETCH(QString, name);
    QFETCH(bool, asReplied);
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 first = decoder.currentPid();
    const DecodedPicture slide = decoder.decode(write(name, "40 30"), small(), limit, {});
    QCOMPARE(slide.outcome, DecodeOutcome::Decoded);
    QCOMPARE(slide.picture.size(), QSize(32, 24));
    if (asReplied) {
        QImage red(slide.picture.size(), QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        QVERIFY(slide.picture == red);
    }
    QCOMPARE(decoder.currentPid(), first);
    decodesNext(decoder, m_dir.filePath(QStringLiteral("blue.png")));
}

void TestHelperDecoder::replacedAfterItsShare() {
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const qint64 first = decoder.currentPid(), spare = decoder.sparePid();
    const QString blue = m_dir.filePath(QStringLiteral("blue.png"));
    for (int i = 0; i < HelperDecoder::PicturesPerHelper; ++i) {
        decodesNext(decoder, blue);
        QCOMPARE(decoder.currentPid(), first);
    }
    decodesNext(decoder, blue);
    QCOMPARE(decoder.currentPid(), spare);
    QTRY_VERIFY_WITH_TIMEOUT(ended(first), 10000);
}

// What the helper logs reaches the program's log on one line, marked as
// the helper's, without its control characters.
void TestHelperDecoder::logMarkedAndCleaned() {
    HelperDecoder decoder(QStringLiteral(TEST_DECODE_HELPER));
    const QString expected =
        QStringLiteral("decode helper %1: lineforged: [31mred").arg(decoder.currentPid());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
    const DecodedPicture slide =
        decoder.decode(write(QStringLiteral("noisy.png"), "4 3"), small(), limit, {});
    QCOMPARE(slide.outcome, DecodeOutcome::Decoded);
    QCOMPARE(HelperProtocol::helperText(7, QStringLiteral("a\tb\u2028c\u0085d\u200fe")),
             QStringLiteral("decode helper 7: abcde"));
}

QTEST_GUILESS_MAIN(TestHelperDecoder)
#include "tst_helperdecoder.moc"
