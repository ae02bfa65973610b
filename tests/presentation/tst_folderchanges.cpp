// SPDX-License-Identifier: MIT
#include "FolderSlides.h"
#include "SlideShowView.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

// The slide list of a view on a real folder, changed while the view shows it.
class TestFolderChanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test finds this by the _data suffix and runs changes() once for each row it adds, so the
    // two are renamed together.
    void changes_data();
    void changes();
    void changeInProgressGoesOn();
    void currentLeavesAfterTheChange();
    void everyFileGone();
    void polledFolder();
};

namespace {

// The two sizes differ so that a slide's own size tells which picture was decoded. Files that are
// there from the start are written with the old one.
const QSize OldSize(10, 10);
const QSize NewSize(30, 20);

// Guards `logged`, as messages may be logged from any thread.
QMutex logLock;
QStringList logged;
QtMessageHandler previousHandler = nullptr;

// Keeps the text of each message and passes it on to the handler that was there before, so the
// test's own output is not lost. The lock ends with the inner block: the other handler runs
// without it.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&logLock);
        logged << text;
    }
    previousHandler(type, context, text);
}

// Counts over the whole log, which is never cleared between rows. A caller therefore takes the
// count beforehand and compares with that, not with a fixed number.
int loggedCount(const QString& part) {
    QMutexLocker lock(&logLock);
    return int(logged.filter(part).size());
}

// Encodes in memory. RGB32 has no alpha and PNG loses nothing, so the decoded picture is opaque
// and its colour can be compared exactly.
QByteArray pngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList names(SlideShowView& view) {
    QStringList result;
    for (int i = 0; i < view.Items().Count(); ++i)
        result << QFileInfo(view.Items().Item(i).Location).fileName();
    return result;
}

// Gives -1 for a name that is not in the list. For a file that has yet to come in, the tests wait
// on names() before they look up its slide.
int indexOf(SlideShowView& view, const QString& name) {
    return int(names(view).indexOf(name));
}

QString current(SlideShowView& view) {
    return QFileInfo(view.Items().Item(view.ItemIndex()).Location).fileName();
}

// The slide shows the picture of the new file, fully decoded.
bool showsNewPicture(SlideShowView& view, const QString& name) {
    // One copy of the item serves all the checks. The old picture fails by size, 10 by 10 against
    // 30 by 20, and by colour, red against blue.
    const SlideItem slide = view.Items().Item(indexOf(view, name));
    return slide.state == SlideItem::LoadState::Loaded && slide.decoded.ownSize == NewSize &&
           !slide.decoded.transparent() &&
           slide.decoded.picture.pixelColor(slide.decoded.picture.rect().center()) == Qt::blue;
}

// Tells only that a picture is there, not which one; showsNewPicture() tells that.
bool loaded(SlideShowView& view, const QString& name) {
    return view.Items().Item(indexOf(view, name)).state == SlideItem::LoadState::Loaded;
}

// Handles the watch's reports, but no timer: a running change stays where it is.
bool reportsUntil(const std::function<bool()>& done, SlideShowView& view) {
    // Gives false after ten seconds, so that a report that never comes fails the test instead of
    // hanging it.
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Only queued calls to the view are delivered here. QTRY_VERIFY would run the event loop
        // and with it the timers, which would move a running change on.
        QCoreApplication::sendPostedEvents(&view, QEvent::MetaCall);
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace

void TestFolderChanges::initTestCase() {
    previousHandler = qInstallMessageHandler(recordMessage);
}

void TestFolderChanges::cleanupTestCase() {
    qInstallMessageHandler(previousHandler);
}

void TestFolderChanges::changes_data() {
    // `action` is a verb and its words, split at spaces by changes(). `shown` is made current
    // before the action and must still be current after it. `after` is compared with its order.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("after");
    // A slide that must end up with the new picture.
    QTest::addColumn<QString>("fresh");

    // The gaps between the letters leave room for a new file on either side of the current one:
    // b.png before c.png, d.png after it.
    const QStringList abc{"a.png", "c.png", "e.png"};
    QTest::newRow("added") << abc << "add d.png"
                           << "c.png" << QStringList{"a.png", "c.png", "d.png", "e.png"} << "d.png";
    // The current slide moves from index 1 to 2, so keeping the index alone would show b.png.
    QTest::newRow("added before the current")
        << abc << "add b.png"
        << "c.png" << QStringList{"a.png", "b.png", "c.png", "e.png"} << "b.png";
    QTest::newRow("removed") << abc << "remove a.png"
                             << "c.png" << QStringList{"c.png", "e.png"} << "";
    QTest::newRow("written again") << abc << "rewrite e.png"
                                   << "c.png" << abc << "e.png";
    QTest::newRow("current written again") << abc << "rewrite c.png"
                                           << "c.png" << abc << "c.png";
    // The file takes its old picture along, so `fresh` is empty and only the names and the current
    // slide are checked.
    QTest::newRow("renamed") << abc << "rename a.png f.png"
                             << "c.png" << QStringList{"c.png", "e.png", "f.png"} << "";
    QTest::newRow("renamed over") << abc << "move over e.png"
                                  << "c.png" << abc << "e.png";
    // Numbers are expected in order of value, "burst 2.png" before "burst 10.png", where a plain
    // text sort would put 10 first.
    QStringList burst{"a.png"};
    for (int i = 1; i <= 500; ++i)
        burst << QStringLiteral("burst %1.png").arg(i);
    burst << "c.png"
          << "e.png";
    QTest::newRow("burst") << abc << "burst"
                           << "c.png" << burst << "burst 500.png";
    QTest::newRow("written slowly")
        << abc << "slow d.png"
        << "c.png" << QStringList{"a.png", "c.png", "d.png", "e.png"} << "d.png";
    QTest::newRow("folder removed and restored")
        << abc << "away"
        << "c.png" << QStringList{"b.png", "c.png", "e.png"} << "b.png";
}

void TestFolderChanges::changes() {
    QFETCH(QStringList, before);
    QFETCH(QString, action);
    QFETCH(QString, shown);
    QFETCH(QStringList, after);
    QFETCH(QString, fresh);
    // Declared before the view, so the view is gone by the time the folder is deleted.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("slides"));
    const QString aside = root.filePath(QStringLiteral("aside"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(aside));
    const QByteArray oldPicture = pngOf(OldSize, Qt::red);
    const QByteArray newPicture = pngOf(NewSize, Qt::blue);
    for (const QString& name : before)
        QVERIFY(writeBytes(folder + u'/' + name, oldPicture));

    SlideShowView view;
    view.resize(320, 240);
    loadFolder(view, folder);
    view.show();
    QVERIFY(view.folderWatched());
    QCOMPARE(names(view), before);
    view.setItemIndex(indexOf(view, shown));
    // The old picture must be loaded first; otherwise a rewritten file could be read for the first
    // time after the change, and the row would not show that a loaded slide is replaced.
    QTRY_VERIFY(loaded(view, shown));

    const QStringList words = action.split(u' ');
    const QString verb = words.first();
    const QString name = words.mid(1).join(u' ');
    // These three outlive the branch that sets them up: the slow writing goes on from the event
    // loop while the checks below wait.
    QFile slow;
    QTimer writer;
    int written = 0;
    if (verb == u"add") {
        QVERIFY(writeBytes(folder + u'/' + name, newPicture));
    } else if (verb == u"remove") {
        QVERIFY(QFile::remove(folder + u'/' + name));
    } else if (verb == u"rewrite") {
        QVERIFY(writeBytes(folder + u'/' + name, newPicture));
    } else if (verb == u"rename") {
        QVERIFY(QFile::rename(folder + u'/' + words[1], folder + u'/' + words[2]));
    } else if (verb == u"move") {
        QVERIFY(writeBytes(aside + u'/' + words[2], newPicture));
        // QFile::rename() does not replace a file that exists, so the C function is used, with the
        // names encoded as the file system has them.
        QVERIFY(std::rename(QFile::encodeName(aside + u'/' + words[2]).constData(),
                            QFile::encodeName(folder + u'/' + words[2]).constData()) == 0);
    } else if (verb == u"burst") {
        for (int i = 1; i <= 500; ++i)
            QVERIFY(writeBytes(folder + QStringLiteral("/burst %1.png").arg(i),
                               i == 500 ? newPicture : oldPicture));
    } else if (verb == u"slow") {
        // Written in four parts a while apart, the file kept open meanwhile.
        slow.setFileName(folder + u'/' + name);
        QVERIFY(slow.open(QIODevice::WriteOnly));
        // Rounded up so that four parts hold every byte: 101 bytes give parts of 26, the last one
        // 23 long, where parts of 25 would leave a byte out.
        const qsizetype part = newPicture.size() / 4 + 1;
        // `part` is local to this branch and is captured by value; the rest is still alive when
        // the timer fires.
        connect(&writer, &QTimer::timeout, &writer, [&, part] {
            slow.write(newPicture.mid(written * part, part));
            slow.flush();
            if (++written == 4) {
                slow.close();
                writer.stop();
            }
        });
        writer.start(300);
    } else if (verb == u"away") {
        const int gone = loggedCount(QStringLiteral("is gone"));
        const QString away = root.filePath(QStringLiteral("away"));
        QVERIFY(QDir().rename(folder, away));
        // The folder is put back only after its loss has been noticed, so the two renames cannot
        // pass as no change. Until then the slides stay listed.
        QTRY_COMPARE(loggedCount(QStringLiteral("is gone")), gone + 1);
        QCOMPARE(names(view), before);
        QVERIFY(writeBytes(away + QStringLiteral("/b.png"), newPicture));
        QVERIFY(QFile::remove(away + QStringLiteral("/a.png")));
        QVERIFY(QDir().rename(away, folder));
        QTRY_COMPARE(names(view), after);
        QCOMPARE(loggedCount(QStringLiteral("is gone")), gone + 1);
    }
    // Longer than the usual wait, as the slow file takes four ticks of 300 ms and the burst brings
    // 500 files.
    QTRY_COMPARE_WITH_TIMEOUT(names(view), after, 10000);
    QCOMPARE(current(view), shown);
    if (!fresh.isEmpty())
        QTRY_VERIFY(showsNewPicture(view, fresh));
    // The list changed around the current slide, which must not set off a change from one slide to
    // another.
    QVERIFY(!view.change().running());
}

// A change that runs when the folder changes goes on where it was, between
// the same two slides.
void TestFolderChanges::changeInProgressGoesOn() {
    QTemporaryDir dir;
    for (const char* name : {"a.png", "c.png", "e.png"})
        QVERIFY(writeBytes(dir.filePath(QString::fromLatin1(name)), pngOf(OldSize, Qt::red)));
    SlideShowView view;
    view.resize(320, 240);
    loadFolder(view, dir.path());
    view.show();
    view.setItemIndex(1);
    view.requestItem(2);
    // The steps are made by hand up to the fade, with no event loop in between, so the opacity
    // noted below stays put until the folder has changed.
    while (view.change().gliding())
        view.animationStep();
    view.animationStep();
    QVERIFY(view.change().fading());
    const int opacity = view.change().incomingOpacity();

    // Files come and go around both slides of the change: c.png stays at index 1 while e.png moves
    // from 2 to 3.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.png")), pngOf(NewSize, Qt::blue)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("d.png")), pngOf(NewSize, Qt::blue)));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(reportsUntil(
        [&] {
            return names(view) == QStringList{"b.png", "c.png", "d.png", "e.png"};
        },
        view));
    QVERIFY(view.change().fading());
    QCOMPARE(view.change().incomingOpacity(), opacity);
    QCOMPARE(current(view), QStringLiteral("e.png"));
    QCOMPARE(view.Items().Item(view.change().outgoing()).Location, dir.filePath("c.png"));
    // From here the event loop runs again, and the view's own timer brings the fade to its end.
    QTRY_VERIFY(!view.change().running());
    QCOMPARE(current(view), QStringLiteral("e.png"));
}

// The file of the slide on screen is removed: the slide stays until the view
// has changed away from it.
void TestFolderChanges::currentLeavesAfterTheChange() {
    QTemporaryDir dir;
    for (const char* name : {"a.png", "b.png", "c.png"})
        QVERIFY(writeBytes(dir.filePath(QString::fromLatin1(name)), pngOf(OldSize, Qt::red)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("z.png")), pngOf(OldSize, Qt::red)));
    SlideShowView view;
    view.resize(320, 240);
    loadFolder(view, dir.path());
    view.show();
    view.setItemIndex(1);
    QTRY_VERIFY(loaded(view, QStringLiteral("b.png")));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("b.png"))));
    // The removal of z.png tells when the watch has reported b.png too.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("z.png"))));
    QTRY_COMPARE(names(view), (QStringList{"a.png", "b.png", "c.png"}));
    QCOMPARE(current(view), QStringLiteral("b.png"));
    QVERIFY(view.Items().Item(1).decoded.ownSize == OldSize);

    // Index 2 is c.png while b.png is still listed. Once the change ends b.png drops out, and
    // c.png is current at index 1.
    view.requestItem(2);
    QTRY_VERIFY(!view.change().running());
    QCOMPARE(names(view), (QStringList{"a.png", "c.png"}));
    QCOMPARE(current(view), QStringLiteral("c.png"));
}

void TestFolderChanges::everyFileGone() {
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.png")), pngOf(OldSize, Qt::red)));
    SlideShowView view;
    view.resize(320, 240);
    loadFolder(view, dir.path());
    view.show();
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.png"))));
    QTRY_COMPARE(view.Items().Count(), 0);
    // With no slide left there is no current one to keep, so the first file to arrive must become
    // current.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.png")), pngOf(NewSize, Qt::blue)));
    QTRY_COMPARE(names(view), QStringList{"b.png"});
    QCOMPARE(view.ItemIndex(), 0);
    QTRY_VERIFY(showsNewPicture(view, QStringLiteral("b.png")));
}

// Where the system does not watch, the folder's listing every few seconds
// tells the same changes.
void TestFolderChanges::polledFolder() {
    QTemporaryDir dir;
    const FolderListing listing(QStringLiteral("*.*"));
    for (const char* name : {"a.png", "b.png"})
        QVERIFY(writeBytes(dir.filePath(QString::fromLatin1(name)), pngOf(OldSize, Qt::red)));
    // The lock and the reports are declared before the watch, so they outlive it and its last
    // call. The lock is there because reports may come from another thread.
    QMutex lock;
    std::vector<FolderWatch::Report> reports;
    FolderWatch watch(
        dir.path(), listing,
        [&](FolderWatch::Report report) {
            QMutexLocker locked(&lock);
            reports.push_back(std::move(report));
        },
        FolderWatch::Mode::Poll);
    QVERIFY(watch.polling());
    const auto reportCount = [&] {
        QMutexLocker locked(&lock);
        return reports.size();
    };
    // The first report is the full listing. The files are changed only after it, so that what
    // follows is told as differences from it.
    QTRY_COMPARE(reportCount(), size_t(1));
    QCOMPARE(reports[0].listing, (QStringList{"a.png", "b.png"}));

    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.png")), pngOf(NewSize, Qt::blue)));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("c.png")), pngOf(NewSize, Qt::blue)));
    // The changes may fall into more than one listing.
    const auto changes = [&] {
        QMutexLocker locked(&lock);
        QSet<QString> told;
        // Starts after the first listing and gathers over all later reports, however the changes
        // are split among them.
        for (size_t i = 1; i < reports.size(); ++i) {
            // A second full listing is not expected. This text matches no entry of the expected
            // set, so the comparison fails and shows the reason.
            if (reports[i].listing)
                return QSet<QString>{QStringLiteral("a listing")};
            for (const FolderWatch::Change& change : reports[i].changes)
                told << change.name + (change.present ? u'+' : u'-');
        }
        return told;
    };
    // Waits for up to three polling intervals, since changes made during one listing may be told
    // only by the next.
    QTRY_COMPARE_WITH_TIMEOUT(changes(), (QSet<QString>{"a.png-", "b.png+", "c.png+"}),
                              3 * FolderWatch::PollMs);
}

QTEST_MAIN(TestFolderChanges)
#include "tst_folderchanges.moc"
