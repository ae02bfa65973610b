// SPDX-License-Identifier: MIT
#include "ExifFiles.h"
#include "FolderSlides.h"
#include "SlideShowView.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The view going through a real folder by date and shuffled.
class TestOrderedShow : public QObject {
    Q_OBJECT
private slots:
    void byDateWithSubfolders();
    void datesAfterFirstPicture();
    void shuffledWithKeys();
};

namespace {

// The file names in the order the show goes through them.
QStringList showOrder(SlideShowView& view, const QString& folder) {
    QStringList names;
    for (int place = 0; place < view.Items().Count(); ++place)
        names << view.Items().Item(view.showOrder().at(place)).Location.mid(folder.size() + 1);
    return names;
}

QString current(SlideShowView& view, const QString& folder) {
    return view.Items().Item(view.ItemIndex()).Location.mid(folder.size() + 1);
}

bool writeDated(const QString& path, const char* date) {
    return writeBytes(path, ExifFiles::jpeg(date));
}

} // namespace

// Photos of three cameras in two folders, one file without a date: by name
// first, then by date as the dates come in; a photo copied in later joins
// at its date.
void TestOrderedShow::byDateWithSubfolders() {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("trip")));
    QVERIFY(writeDated(folder + QStringLiteral("/IMG_1.jpg"), "2020:05:01 10:00:00"));
    QVERIFY(writeDated(folder + QStringLiteral("/PXL_2.jpg"), "2019:01:01 10:00:00"));
    QVERIFY(writeDated(folder + QStringLiteral("/trip/DSC_3.jpg"), "2021:01:01 10:00:00"));
    QVERIFY(writeBytes(folder + QStringLiteral("/notes.txt"), "no date"));
    {
        QFile notes(folder + QStringLiteral("/notes.txt"));
        QVERIFY(notes.open(QIODevice::ReadWrite));
        QVERIFY(notes.setFileTime(QDateTime(QDate(2018, 1, 1), QTime(12, 0)),
                                  QFileDevice::FileModificationTime));
    }
    SlideShowView view;
    view.resize(320, 240);
    QSignalSpy settled(&view, &SlideShowView::orderSettled);
    view.setOrder(SlideOrder::Date);
    view.setIncludeSubfolders(true);
    loadFolder(view, folder);
    QCOMPARE(current(view, folder), QStringLiteral("IMG_1.jpg"));
    QTRY_VERIFY(view.orderIsSettled());
    QVERIFY(!settled.isEmpty());
    QCOMPARE(showOrder(view, folder),
             (QStringList{"notes.txt", "PXL_2.jpg", "IMG_1.jpg", "trip/DSC_3.jpg"}));

    // The show goes on from the slide on screen, in the order of the dates.
    view.show();
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(current(view, folder), QStringLiteral("trip/DSC_3.jpg"));
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(current(view, folder), QStringLiteral("notes.txt"));
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(current(view, folder), QStringLiteral("trip/DSC_3.jpg"));

    QVERIFY(writeDated(folder + QStringLiteral("/trip/new.jpg"), "2019:06:01 10:00:00"));
    QTRY_COMPARE(showOrder(view, folder), (QStringList{"notes.txt", "PXL_2.jpg", "trip/new.jpg",
                                                       "IMG_1.jpg", "trip/DSC_3.jpg"}));
    QVERIFY(view.orderIsSettled());
    QCOMPARE(current(view, folder), QStringLiteral("trip/DSC_3.jpg"));
}

// Loaded into a shown view, the dates are read once the slide on screen has
// its first picture: until then the show is in name order.
void TestOrderedShow::datesAfterFirstPicture() {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(writeDated(folder + QStringLiteral("/a.jpg"), "2021:01:01 10:00:00"));
    QVERIFY(writeDated(folder + QStringLiteral("/b.jpg"), "2020:01:01 10:00:00"));
    QSemaphore decoding;
    QSemaphore release;
    SlideShowView view;
    view.setPictureDecoder([&](const QString&, const DrawTarget&, qint64, const CancelCheck&) {
        decoding.release();
        release.acquire();
        return DecodedPicture();
    });
    const auto unblock = qScopeGuard([&] { release.release(100); });
    view.resize(320, 240);
    view.setOrder(SlideOrder::Date);
    view.show();
    loadFolder(view, folder);
    QVERIFY(decoding.tryAcquire(1, 10000));
    bool settledFirst = false;
    connect(&view, &SlideShowView::pictureAttached, this, [&](int index) {
        settledFirst = settledFirst || (index == 0 && view.orderIsSettled());
    });
    release.release(100);
    QTRY_VERIFY(view.orderIsSettled());
    QVERIFY(!settledFirst);
    QCOMPARE(showOrder(view, folder), (QStringList{"b.jpg", "a.jpg"}));
}

// Shuffled, Right goes through every slide once before any comes again.
void TestOrderedShow::shuffledWithKeys() {
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("%1.txt").arg(i)), "x"));
    SlideShowView view;
    view.resize(320, 240);
    view.setOrder(SlideOrder::Random);
    loadFolder(view, dir.path());
    QVERIFY(view.orderIsSettled());
    view.show();
    QSet<int> seen{view.ItemIndex()};
    for (int i = 1; i < 6; ++i) {
        QTest::keyClick(&view, Qt::Key_Right);
        seen.insert(view.ItemIndex());
    }
    QCOMPARE(seen.size(), 6);
    const int last = view.ItemIndex();
    QTest::keyClick(&view, Qt::Key_Right);
    QVERIFY(view.ItemIndex() != last);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.ItemIndex(), view.showOrder().at(5));
}

QTEST_MAIN(TestOrderedShow)
#include "tst_orderedshow.moc"
