// SPDX-License-Identifier: MIT
#include "FolderListing.h"
#include "FolderWatch.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// The pictures of subfolders: which files the walk finds, and how the watch
// follows files and folders that come and go below the slide folder.
class TestSubfolders : public QObject {
    Q_OBJECT
private slots:
    void walk_data();
    void walk();
    void watchedBelow();
    void watchLimit_data();
    void watchLimit();
};

namespace {

// Makes each entry under `root`: "a/b.png" a file (its folders as needed),
// "name -> target" a symbolic link.
bool make(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const QStringList link = entry.split(QStringLiteral(" -> "));
        const QString path = root + u'/' + link.first();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        // A link keeps its target as written, whether or not that exists, and a relative one
        // counts from the link's own folder: "real/loop -> .." leads back to the root. The first
        // failure stops the work and leaves what was already made.
        if (link.size() == 2 ? !QFile::link(link.last(), path) : !writeBytes(path, "x"))
            return false;
    }
    return true;
}

// Gathers what a watch reports, from its thread.
class Reports {
public:
    FolderWatch::Deliver deliver() {
        // The function holds a pointer to this object, so the Reports must outlive the watch that
        // calls it. The tests declare it before the watch for that reason.
        return [this](FolderWatch::Report report) {
            QMutexLocker locked(&m_lock);
            if (report.listing) {
                // A listing replaces all that was gathered before, and the changes of the same
                // report are then applied on top, in order. The lock is held throughout, so
                // present() sees a report whole or not at all.
                m_present = QSet<QString>(report.listing->begin(), report.listing->end());
                ++m_listings;
            }
            for (const FolderWatch::Change& change : report.changes) {
                if (change.present)
                    m_present.insert(change.name);
                else
                    m_present.remove(change.name);
            }
        };
    }
    QSet<QString> present() const {
        QMutexLocker locked(&m_lock);
        return m_present;
    }
    int listings() const {
        QMutexLocker locked(&m_lock);
        return m_listings;
    }

private:
    mutable QMutex m_lock;
    QSet<QString> m_present;
    int m_listings = 0;
};

} // namespace

void TestSubfolders::walk_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("any depth") << "*.*" << true
                               << QStringList{"a.png", "trip/b.png", "trip/day 1/c.png",
                                              "trip/day 1/x/y/z/d.png"}
                               << QStringList{"a.png", "trip/b.png", "trip/day 1/c.png",
                                              "trip/day 1/x/y/z/d.png"};
    // The order ignores case and compares numbers by value: IMG_9 comes after c and before IMG_10,
    // where plain character order would put IMG_10 first. Folder a sorts before the file a.png, so
    // a/z.png leads.
    QTest::newRow("a folder's pictures where its name sorts")
        << "*.*" << true
        << QStringList{"b.png", "a/z.png", "c/a.png", "a.png", "IMG_10/a.png", "IMG_9.png"}
        << QStringList{"a/z.png", "a.png", "b.png", "c/a.png", "IMG_9.png", "IMG_10/a.png"};
    QTest::newRow("hidden folders left out, hidden files kept")
        << "*.*" << true << QStringList{".thumbs/a.png", "x/.b.png", ".c.png", "x/.y/d.png"}
        << QStringList{".c.png", "x/.b.png"};
    // The link real/loop points to the root, so a walk that followed it would go round in a
    // circle. nowhere.png has no file behind it and is left out.
    QTest::newRow("links to folders not followed, links to files kept")
        << "*.*" << true
        << QStringList{"real/a.png", "link -> real", "real/loop -> ..", "alias.png -> real/a.png",
                       "nowhere.png -> missing.png"}
        << QStringList{"alias.png", "real/a.png"};
    // The pattern ignores case, so a.PNG matches. It selects files and not folders: s is entered
    // though it does not match, and s.png matches but is not itself listed.
    QTest::newRow("pattern at every depth")
        << "*.png" << true << QStringList{"a.PNG", "s/b.png", "s/c.jpg", "s.png/d.jpg"}
        << QStringList{"a.PNG", "s/b.png"};
    QTest::newRow("without subfolders")
        << "*.*" << false << QStringList{"a.png", "trip/b.png", "trip/c/d.png"}
        << QStringList{"a.png"};
}

void TestSubfolders::walk() {
    QFETCH(QString, pattern);
    QFETCH(bool, subfolders);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(make(dir.path(), entries));
    const FolderListing listing(pattern, subfolders);
    // The lists are compared in order, so each row checks the sorting as well as the finding.
    QCOMPARE(listing.names(dir.path()), expected);
    for (const QString& name : expected)
        QVERIFY2(listing.isSlide(dir.path(), name), qPrintable(name));
}

// Files below the folder are reported by their path from it; a folder that
// comes is watched with what it holds, and one that goes takes its files.
void TestSubfolders::watchedBelow() {
    QTemporaryDir dir;
    QVERIFY(make(dir.path(), {"a.png", "trip/b.png"}));
    const FolderListing listing(QStringLiteral("*.*"), true);
    Reports reports;
    FolderWatch watch(dir.path(), listing, reports.deliver());
    QVERIFY(!watch.polling());

    QVERIFY(make(dir.path(), {"trip/c.png"}));
    QTRY_COMPARE(reports.present(), QSet<QString>{"trip/c.png"});
    QVERIFY(make(dir.path(), {"new/d/e.png"}));
    QTRY_VERIFY(reports.present().contains(QStringLiteral("new/d/e.png")));
    // The two files that were there before the watch began were absent from the comparison above
    // and appear only now. A new folder must therefore bring a report of everything present, not
    // just of the file in it.
    QCOMPARE(reports.present(),
             (QSet<QString>{"a.png", "trip/b.png", "trip/c.png", "new/d/e.png"}));
    // The new folders are watched too.
    QVERIFY(make(dir.path(), {"new/d/f.png"}));
    QTRY_VERIFY(reports.present().contains(QStringLiteral("new/d/f.png")));
    QVERIFY(QDir(dir.filePath(QStringLiteral("trip"))).removeRecursively());
    QTRY_COMPARE(reports.present(), (QSet<QString>{"a.png", "new/d/e.png", "new/d/f.png"}));
    // The rename must count as both a going and a coming: the names under new disappear and the
    // same files return under old.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("new"), QStringLiteral("old")));
    QTRY_COMPARE(reports.present(), (QSet<QString>{"a.png", "old/d/e.png", "old/d/f.png"}));
    QVERIFY(!watch.polling());
}

void TestSubfolders::watchLimit_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    // With the limit of two set in watchLimit, the root, s and t need one watch too many from the
    // start. In the second row the root and s just fit, until t arrives.
    QTest::newRow("more folders than watches")
        << QStringList{"a.png", "s/b.png", "t/c.png"} << QStringList{};
    QTest::newRow("watches run out while watching")
        << QStringList{"a.png", "s/b.png"} << QStringList{"t/c.png"};
}

// Beyond the watches it may take, the folder is listed every few seconds.
void TestSubfolders::watchLimit() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    QVERIFY(make(dir.path(), before));
    const FolderListing listing(QStringLiteral("*.*"), true);
    Reports reports;
    FolderWatch watch(dir.path(), listing, reports.deliver(), FolderWatch::Mode::Watch, 2);
    // An empty "after" marks the row whose first files already exceed the limit, so polling is
    // expected as soon as the watch is constructed.
    QCOMPARE(watch.polling(), after.isEmpty());
    QVERIFY(make(dir.path(), after));
    QTRY_VERIFY(watch.polling());
    QVERIFY(make(dir.path(), {"s/new.png"}));
    // A polled change shows only at the next listing, so the wait is measured in poll intervals
    // instead of the default timeout.
    QTRY_COMPARE_WITH_TIMEOUT(reports.present(),
                              (QSet<QString>{"a.png", "s/b.png", "t/c.png", "s/new.png"}),
                              3 * FolderWatch::PollMs);
}

QTEST_GUILESS_MAIN(TestSubfolders)
#include "tst_subfolders.moc"
