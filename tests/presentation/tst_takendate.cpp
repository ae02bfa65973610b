// SPDX-License-Identifier: MIT
#include "ExifFiles.h"
#include "TakenDate.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ExifFiles::be16;
using ExifFiles::be32;

// The date a photo was taken, from each format's Exif, and what is not one.
class TestTakenDate : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void dateText_data();
    void dateText();
    void boundedRead();
    void fileTimeWhereNoDate_data();
    void fileTimeWhereNoDate();
    void pipeIsNotWaitedFor();
};

namespace {

// The digits are counted as if they were UTC: 18822 days of 86400 seconds plus 34205 for 09:30:05
// give 1626255005, whatever the machine's time zone.
const QByteArray Taken("2021:07:14 09:30:05");
// 2021-07-14 09:30:05 on the wall clock.
const qint64 TakenSeconds = 1626255005;

} // namespace

void TestTakenDate::formats_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("dated");
    QTest::newRow("JPEG APP1 after JFIF") << ExifFiles::jpeg(Taken) << true;
    QTest::newRow("TIFF little-endian") << ExifFiles::tiff(Taken, true) << true;
    QTest::newRow("TIFF big-endian, as many raw files") << ExifFiles::tiff(Taken, false) << true;
    QTest::newRow("PNG eXIf") << ExifFiles::png(Taken) << true;
    QTest::newRow("WebP EXIF chunk after the picture") << ExifFiles::webp(Taken) << true;
    QTest::newRow("JPEG XL Exif box") << ExifFiles::jpegXl(Taken) << true;
    QTest::newRow("HEIF Exif item") << ExifFiles::heif(Taken) << true;
    QTest::newRow("AVIF Exif item") << ExifFiles::heif(Taken, "avif") << true;
    QTest::newRow("only DateTimeDigitized") << ExifFiles::tiff(Taken, true, 0x9004) << false;
    QTest::newRow("JPEG without Exif") << QByteArray("\xFF\xD8\xFF\xDA\0\2\xFF\xD9", 8) << false;
    // The search must end at the scan: mid(2) drops the second start marker, so a whole Exif
    // segment follows the scan header and still gives no date.
    QTest::newRow("JPEG, Exif after the scan")
        << QByteArray("\xFF\xD8\xFF\xDA\0\2", 6) + ExifFiles::jpeg(Taken).mid(2) << false;
    QTest::newRow("camera without a clock") << ExifFiles::jpeg("0000:00:00 00:00:00") << false;
    QTest::newRow("text file") << QByteArray("Exif 2021:07:14 09:30:05 and more") << false;
    QTest::newRow("empty") << QByteArray() << false;

    // Hostile files: every length and offset is checked against the data.
    QByteArray jpegCut = ExifFiles::jpeg(Taken);
    jpegCut.chop(30);
    QTest::newRow("JPEG cut in its Exif") << jpegCut << false;
    QByteArray shortSegment = ExifFiles::jpeg(Taken);
    // The length counts its own two bytes, so 2 is the least possible; with 1, the next segment
    // would begin inside the field.
    shortSegment.replace(shortSegment.indexOf("\xFF\xE1"), 4, QByteArray("\xFF\xE1\0\1", 4));
    QTest::newRow("segment length below its own field") << shortSegment << false;
    QByteArray farDate = ExifFiles::tiff(Taken);
    // IFD0 starts at 8 with a two-byte count, then a twelve-byte entry whose value is at 18, then
    // four bytes for the next IFD. The Exif IFD so starts at 26, with its first value at 36. The
    // date's offset becomes 0xFFFFFFF0; adding its 20 bytes would wrap to 4 in 32 bits and seem in
    // range.
    farDate.replace(36, 4, "\xF0\xFF\xFF\xFF");
    QTest::newRow("date stored past the end") << farDate << false;
    QByteArray manyEntries = ExifFiles::tiff(Taken);
    manyEntries.replace(8, 4, QByteArray("\xFF\xFF\x01\x00", 4));
    QTest::newRow("IFD with 65535 entries") << manyEntries << false;
    QByteArray loop = ExifFiles::tiff(Taken);
    // The value at 18 is the pointer to the Exif IFD. Setting it to 8 leads back to IFD0, and the
    // reader must not go round for ever.
    loop.replace(18, 4, QByteArray("\x08\0\0\0", 4));
    QTest::newRow("Exif IFD pointing at IFD0") << loop << false;
    QTest::newRow("PNG chunk of 4 GB")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(0xFFFFFFF0) + "tEXt" << false;
    // Size 1 announces a 64-bit size after the box type, but only the four bytes of "heic" follow.
    QTest::newRow("box of size 1 without its 64-bit size")
        << be32(1) + QByteArray("ftypheic", 8) << false;
    QByteArray heifCut = ExifFiles::heif(Taken);
    heifCut.chop(12);
    QTest::newRow("HEIF item past the end") << heifCut << false;
}

void TestTakenDate::formats() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, dated);
    const std::optional<qint64> date = TakenDate::fromBytes(bytes);
    QCOMPARE(date.has_value(), dated);
    if (dated)
        QCOMPARE(*date, TakenSeconds);
}

void TestTakenDate::dateText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("plain") << Taken << TakenSeconds;
    QTest::newRow("ISO separator") << QByteArray("2021:07:14T09:30:05") << TakenSeconds;
    // Second 60 is accepted and runs over into the next day: 1483228800 is 2017-01-01 00:00:00.
    QTest::newRow("leap second") << QByteArray("2016:12:31 23:59:60") << qint64(1483228800);
    QTest::newRow("dashes") << QByteArray("2021-07-14 09:30:05") << qint64(-1);
    QTest::newRow("month 13") << QByteArray("2021:13:14 09:30:05") << qint64(-1);
    QTest::newRow("blanks for unknown") << QByteArray("    :  :     :  :  ") << qint64(-1);
    QTest::newRow("short") << QByteArray("2021:07:14") << qint64(-1);
}

void TestTakenDate::dateText() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, seconds);
    const std::optional<qint64> date = TakenDate::parseExifDate(text);
    // Here -1 stands for no date, which works because no row expects the last second of 1969.
    QCOMPARE(date.value_or(-1), seconds);
}

// However a file describes itself, its reading stays within the bound.
void TestTakenDate::boundedRead() {
    QByteArray chain("\xFF\xD8", 2);
    for (int i = 0; i < 100; ++i)
        chain += QByteArray("\xFF\xE2\xFF\xFF", 4) + QByteArray(0xFFFD, '\0');
    // Each segment takes 2 marker bytes and 65535 counted by its length, 65537 in all, so the date
    // lies over 6.5 MB in. The chain is well formed, so only the reader's own bounds can make it
    // give up.
    chain += ExifFiles::jpeg(Taken).mid(2);
    qint64 read = 0;
    int reads = 0;
    const std::optional<qint64> date = TakenDate::fromPicture([&](qint64 offset, qint64 length) {
        ++reads;
        const QByteArray part = chain.mid(offset, length);
        read += part.size();
        return part;
    });
    QVERIFY(!date);
    QVERIFY2(read <= TakenDate::MaxBytes, qPrintable(QString::number(read)));
    // One read for each segment header would already come to 100, so the number of reads is
    // bounded as well as their size.
    QVERIFY(reads <= 64);
}

void TestTakenDate::fileTimeWhereNoDate_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromExif");
    QTest::newRow("photo with a date") << ExifFiles::jpeg(Taken) << true;
    // Past the piece read first, the date is read on its own.
    const QByteArray padding = QByteArray("\xFF\xE2\xFF\xFF", 4) + QByteArray(0xFFFD, '\0');
    // The padding ends at byte 2 + 2 * 65537 = 131076. A date behind two full segments must be
    // found, unlike one behind the hundred in boundedRead.
    QTest::newRow("photo with its date far in")
        << QByteArray("\xFF\xD8", 2) + padding + padding + ExifFiles::jpeg(Taken).mid(2) << true;
    QTest::newRow("photo without one") << QByteArray("\xFF\xD8\xFF\xD9", 4) << false;
    QTest::newRow("not a picture") << QByteArray("hello") << false;
}

void TestTakenDate::fileTimeWhereNoDate() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromExif);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(writeBytes(path, bytes));
    const QDateTime modified(QDate(2019, 3, 2), QTime(18, 4, 7));
    {
        // Setting the time needs an open file. ReadWrite keeps the content, and the block closes
        // the file before its date is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The file time on the wall clock, on the scale of the Exif dates.
    const qint64 wall = QDateTime(modified.date(), modified.time(), Qt::UTC).toSecsSinceEpoch();
    // The file time is in 2019 and the Exif date in 2021, so the result shows which was used.
    // Local 18:04:07 is counted as UTC, giving 1551549847.
    QCOMPARE(TakenDate::ofFile(path), fromExif ? TakenSeconds : wall);
    QCOMPARE(TakenDate::ofFile(dir.filePath(QStringLiteral("missing.jpg"))), qint64(0));
    QCOMPARE(TakenDate::ofFile(dir.path()), qint64(0));
}

void TestTakenDate::pipeIsNotWaitedFor() {
    // A named pipe in the slide folder: opening it to read would wait for a
    // writer that never comes, and hold the reader for good.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("pipe.jpg")));
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return TakenDate::ofFile(path); });
    const bool returned = read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A future from std::async waits for its thread when destroyed, so a failing QVERIFY would
    // hang on leaving unless the read is released first.
    if (!returned) {
        // Lets the read go, so that the test ends.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once if no reader is there. Otherwise it lets the
        // reader's open finish, and closing then gives it the end of the file.
        if (writer >= 0)
            ::close(writer);
    }
    QVERIFY(returned);
    QCOMPARE(read.get(), qint64(0));
}

QTEST_GUILESS_MAIN(TestTakenDate)
#include "tst_takendate.moc"
