// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "SettingsFile.h"
#include "SlideFolder.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

// Checks loading and saving of slide show settings against real files in a temporary folder,
// mostly by writing exact bytes, calling SettingsFile, and comparing the loaded values or the
// bytes left on disk. Saves are also checked for creating the slide folder, for leaving the file
// alone when they fail, and for keeping foreign lines, line ends and encoding. Two table tests
// cover SlideFolder's error numbers and messages without touching files. The last test kills a
// separate saver process at random moments and accepts only the file contents that can exist
// between two key writes.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void init();

    void loadWithoutFile();
    void loadInterval_data();
    void loadInterval();
    void loadYesNo_data();
    void loadYesNo();
    void loadSlideDirectory_data();
    void loadSlideDirectory();
    void loadUnusableFile_data();
    void loadUnusableFile();
    void loadFileOnlyKeys_data();
    void loadFileOnlyKeys();

    void saveNewFile();
    void saveCreatesMissingFolder();
    void saveFolderFailures_data();
    void saveFolderFailures();
    void saveToReadOnlyFile();
    void saveEmptyIntervalWritesZero();
    void saveKeepsOtherLines();
    void saveKeepsFileOnlyKeys();
    void saveUtf16File();
    void roundTrip_data();
    void roundTrip();
    void killedSaveLeavesAWholeState();

    void errorCodes_data();
    void errorCodes();
    void messages_data();
    void messages();

private:
    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder and
    // files, so nothing a row wrote reaches the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString cfg() const { return m_dir->filePath("SlideShow.cfg"); }
    // Builds a new object on each call, so a load that follows a save goes through a different
    // SettingsFile than the one that wrote.
    SettingsFile file() const { return SettingsFile(m_dir->path()); }
    // Full screen on and interval 7 differ from the load defaults of off and 6, so a key that was
    // not written shows up as a wrong value after loading. The logo flag keeps the default of
    // SlideSettings, which saveNewFile expects to be written as 0.
    SlideSettings settingsWithFolder(const QString& folder) const {
        SlideSettings settings;
        settings.slideDirectory = folder;
        settings.fullScreen = true;
        settings.rotateInterval = 7;
        return settings;
    }
};

// Qt Test calls this before every test function and again before every data row, but after the
// _data function has run. Data rows therefore cannot contain the path of the folder their test
// will use.
void TestSettingsFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
}

// Loading with no file present gives the defaults and must not create the file as a side effect.
void TestSettingsFile::loadWithoutFile() {
    const SlideSettings settings = file().load();
    QCOMPARE(settings.slideDirectory, m_dir->path() + "/Slides");
    QCOMPARE(settings.fullScreen, false);
    QCOMPARE(settings.logoVisible, false);
    QCOMPARE(settings.rotateInterval, 6);
    QVERIFY(!QFile::exists(cfg()));
    QCOMPARE(file().fileName(), m_dir->path() + "/SlideShow.cfg");
}

// Two fallbacks are kept apart: a number outside 1 to 999 moves to the nearest limit, while text
// that gives no 32-bit number falls back to the default 6. So "0" gives 1 and "1000" gives 999,
// but "abc", empty text and "2147483648" give 6.
void TestSettingsFile::loadInterval_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("interval");
    QTest::newRow("0") << QByteArray("0") << 1;
    QTest::newRow("1000") << QByteArray("1000") << 999;
    QTest::newRow("5000") << QByteArray("5000") << 999;
    QTest::newRow("-3") << QByteArray("-3") << 1;
    QTest::newRow("word") << QByteArray("abc") << 6;
    QTest::newRow("0x0A") << QByteArray("0x0A") << 10;
    QTest::newRow("empty") << QByteArray("") << 6;
    // A $ prefix marks hexadecimal, and the digits are taken as a 32-bit pattern: FFFFFFFF becomes
    // -1, which is then raised to 1. The decimal in the next row gets no such wrapping and counts
    // as no number.
    QTest::newRow("$FFFFFFFF is -1") << QByteArray("$FFFFFFFF") << 1;
    QTest::newRow("2147483648") << QByteArray("2147483648") << 6;
    QTest::newRow("12") << QByteArray("12") << 12;
}

void TestSettingsFile::loadInterval() {
    QFETCH(QByteArray, value);
    QFETCH(int, interval);
    QVERIFY(writeBytes(cfg(), "[Global]\r\nRotateInterval=" + value + "\r\n"));
    QCOMPARE(file().load().rotateInterval, interval);
}

// Any number other than 0 switches the flag on, negative ones included. Words count as off, even
// "yes".
void TestSettingsFile::loadYesNo_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("checked");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("2") << QByteArray("2") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestSettingsFile::loadYesNo() {
    QFETCH(QByteArray, value);
    QFETCH(bool, checked);
    // Both flags get the same value, so one row proves the same rule for each key.
    QVERIFY(writeBytes(cfg(), "[Global]\nFullScreen=" + value + "\nLogoVisible=" + value + "\n"));
    const SlideSettings settings = file().load();
    QCOMPARE(settings.fullScreen, checked);
    QCOMPARE(settings.logoVisible, checked);
}

void TestSettingsFile::loadSlideDirectory_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("folder");
    QTest::newRow("present") << QByteArray("SlideDirectory=/data/pics") << "/data/pics";
    // A key that is present but empty is kept as empty text. Only a missing key brings in the
    // default folder, as the last row shows.
    QTest::newRow("empty stays empty") << QByteArray("SlideDirectory=") << "";
    QTest::newRow("3000 characters cut to 2047")
        << "SlideDirectory=" + QByteArray(3000, 'd') << QString(2047, u'd');
    QTest::newRow("missing gives Slides") << QByteArray("Other=x") << "<Slides>";
}

void TestSettingsFile::loadSlideDirectory() {
    QFETCH(QByteArray, line);
    QFETCH(QString, folder);
    QVERIFY(writeBytes(cfg(), "[Global]\n" + line + "\n"));
    // The marker in the data row is swapped for the real default here, because the temporary
    // folder did not exist when the rows were built.
    if (folder == "<Slides>")
        folder = m_dir->path() + "/Slides";
    QCOMPARE(file().load().slideDirectory, folder);
}

void TestSettingsFile::loadUnusableFile_data() {
    QTest::addColumn<QByteArray>("content");
    // The length 21 has to be given because the bytes contain NULs, and building from the literal
    // alone would stop at the first one. The last byte is an equals sign, so the junk also holds
    // something that resembles a key line.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10=", 21);
    QTest::newRow("NUL bytes") << QByteArray(4096, '\0');
    QTest::newRow("not INI") << QByteArray("{\"SlideDirectory\": \"x\", \"RotateInterval\": 9}");
    // The keys are valid but stand outside [Global], so they must have no effect.
    QTest::newRow("other section only") << QByteArray("[Main]\nRotateInterval=9\nFullScreen=1\n");
    QTest::newRow("lone UTF-16 BOM") << QByteArray("\xFF\xFE");
}

void TestSettingsFile::loadUnusableFile() {
    QFETCH(QByteArray, content);
    QVERIFY(writeBytes(cfg(), content));
    const SlideSettings settings = file().load();
    QCOMPARE(settings.slideDirectory, m_dir->path() + "/Slides");
    QCOMPARE(settings.rotateInterval, 6);
    QCOMPARE(settings.fullScreen, false);
    QCOMPARE(settings.logoVisible, false);
    // Falling back to defaults must not repair or rewrite the file: its bytes stay as they were.
    QCOMPARE(readBytes(cfg()), content);
}

void TestSettingsFile::loadFileOnlyKeys_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<bool>("autoStart");
    // The enum travels through the table as an int, and the test casts the loaded value the same
    // way before comparing.
    const int name = int(SlideOrder::Name), date = int(SlideOrder::Date),
              random = int(SlideOrder::Random);
    QTest::newRow("none: as without them") << QByteArray() << name << false << false;
    QTest::newRow("all on") << QByteArray("Order=Date\nSubfolders=1\nAutoStart=1\n") << date << true
                            << true;
    // Key names and the order word match in any letter case, and blanks around the equals sign and
    // at the line end are dropped.
    QTest::newRow("letter case and blanks")
        << QByteArray("order = RANDOM \nsubfolders=2\nautostart=-1\n") << random << true << true;
    QTest::newRow("Name") << QByteArray("Order=Name\n") << name << false << false;
    // An unknown order word falls back to Name and flag words to off, the same result as leaving
    // the keys out.
    QTest::newRow("not understood")
        << QByteArray("Order=Shuffle\nSubfolders=yes\nAutoStart=on\n") << name << false << false;
    QTest::newRow("empty values") << QByteArray("Order=\nSubfolders=\nAutoStart=\n") << name
                                  << false << false;
    QTest::newRow("off") << QByteArray("Order=Date\nSubfolders=0\nAutoStart=0\n") << date << false
                         << false;
}

void TestSettingsFile::loadFileOnlyKeys() {
    QFETCH(QByteArray, lines);
    QFETCH(int, order);
    QFETCH(bool, subfolders);
    QFETCH(bool, autoStart);
    // The tested lines sit between a known key and a second section with its own Order. In the row
    // without lines, Order=Date from [Other] must not leak into [Global], and the interval 9 must
    // still load beside the extra keys.
    QVERIFY(writeBytes(cfg(), "[Global]\nRotateInterval=9\n" + lines + "[Other]\nOrder=Date\n"));
    const FileOnlySettings settings = file().loadFileOnly();
    QCOMPARE(int(settings.order), order);
    QCOMPARE(settings.subfolders, subfolders);
    QCOMPARE(settings.autoStart, autoStart);
    QCOMPARE(file().load().rotateInterval, 9);
}

// Fixes the layout of a new file to the byte: LF line ends and the four keys in the order they are
// written. The second save must give the same bytes, so repeated saves add no lines.
void TestSettingsFile::saveNewFile() {
    const SlideSettings settings = settingsWithFolder(m_dir->path());
    file().save(settings);
    const QByteArray expected = "[Global]\nSlideDirectory=" + m_dir->path().toUtf8() +
                                "\nFullScreen=1\nLogoVisible=0\nRotateInterval=7\n";
    QCOMPARE(readBytes(cfg()), expected);
    file().save(settings);
    QCOMPARE(readBytes(cfg()), expected);
}

// The save itself creates the slide folder when its parent exists. A missing parent is an error,
// covered by the failure rows below.
void TestSettingsFile::saveCreatesMissingFolder() {
    const QString folder = m_dir->filePath("Slides");
    file().save(settingsWithFolder(folder));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(file().load().slideDirectory, folder);
}

// Each row gives a folder that cannot be created, with the expected code and message. In the
// message, %1 stands for the full path, which is known only once the test runs.
void TestSettingsFile::saveFolderFailures_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing parent") << "none/Slides" << 3 << "Invalid file name - %1";
    // An existing file in the folder's place gives 183, whose message carries only the number.
    // Using that same file as a parent counts as a bad path and gives 3.
    QTest::newRow("names a file") << "plain.txt" << 183 << "I/O error 183";
    QTest::newRow("below a file") << "plain.txt/Slides" << 3 << "Invalid file name - %1";
    QTest::newRow("empty text") << "" << 3 << "Invalid file name - ";
    // The explicit length 7 keeps the NUL inside the text. Without it the name would end at "Sli",
    // a folder that could be created, and the save would succeed.
    QTest::newRow("NUL in text") << QString::fromUtf8("Sli\0des", 7) << 3
                                 << "Invalid file name - %1";
}

void TestSettingsFile::saveFolderFailures() {
    QFETCH(QString, folder);
    QFETCH(int, code);
    QFETCH(QString, message);
    QVERIFY(writeBytes(m_dir->filePath("plain.txt"), "text"));
    const QByteArray before("[Global]\r\nSlideDirectory=old\r\n");
    QVERIFY(writeBytes(cfg(), before));
    // Empty text is passed on untouched, since joining it to the temporary path would name that
    // existing folder and the empty case would be lost.
    const QString text = folder.isEmpty() ? folder : m_dir->filePath(folder);
    try {
        file().save(settingsWithFolder(text));
        QFAIL("the save succeeded");
    } catch (const AppError& error) {
        QCOMPARE(error.code(), code);
        // The path is filled in only where the marker stands, because QString::arg warns when
        // there is nothing to replace.
        QCOMPARE(error.message(), message.contains("%1") ? message.arg(text) : message);
    }
    // A folder failure must come before any write: the old settings stay byte for byte, and the
    // listing proves that no temporary file or half-made folder is left behind.
    QCOMPARE(readBytes(cfg()), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"plain.txt", "SlideShow.cfg"}));
}

void TestSettingsFile::saveToReadOnlyFile() {
    const QByteArray before("[Global]\nSlideDirectory=old\n");
    QVERIFY(writeBytes(cfg(), before));
    // Only the file loses its write permission, while its folder stays writable and the slide
    // folder exists. The error must therefore come from the settings file itself, even though a
    // new file could still be put in its place.
    QVERIFY(QFile::setPermissions(cfg(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadOther));
    try {
        file().save(settingsWithFolder(m_dir->path()));
        QFAIL("the save succeeded");
    } catch (const AppError& error) {
        QCOMPARE(error.message(), "Unable to write to " + cfg());
    }
    QCOMPARE(readBytes(cfg()), before);
}

void TestSettingsFile::saveEmptyIntervalWritesZero() {
    SlideSettings settings = settingsWithFolder(m_dir->path());
    // An interval of 0 is written as it is, and the lower limit applies only on loading, where it
    // becomes 1.
    settings.rotateInterval = 0;
    file().save(settings);
    QVERIFY(readBytes(cfg()).contains("\nRotateInterval=0\n"));
    QCOMPARE(file().load().rotateInterval, 1);
}

void TestSettingsFile::saveKeepsOtherLines() {
    // Mixed input in which [global] differs in case from the name the save uses, and the same key
    // names also occur in sections before and after it.
    const QByteArray before("; Kalvora settings\r\n"
                            "[Display]\r\nRotateInterval=44\r\nGamma = 2.2 ; tuned\r\n"
                            "\r\n"
                            "[global]\r\n"
                            "# written by hand\r\n"
                            "fullscreen = 0\r\n"
                            "Extra=keep me\r\n"
                            "RotateInterval= 12 \r\n"
                            "\r\n"
                            "[Tail]\r\nSlideDirectory=not this one\r\n");
    QVERIFY(writeBytes(cfg(), before));
    file().save(settingsWithFolder(m_dir->path()));
    const QByteArray dir = m_dir->path().toUtf8();
    // Known keys are replaced on their own lines in standard spelling and without blanks, so
    // "fullscreen = 0" becomes "FullScreen=1". Missing keys go after the last filled line of the
    // section, before the blank line, in save order. Comments, unknown keys, other sections and
    // CRLF ends stay unchanged.
    const QByteArray after("; Kalvora settings\r\n"
                           "[Display]\r\nRotateInterval=44\r\nGamma = 2.2 ; tuned\r\n"
                           "\r\n"
                           "[global]\r\n"
                           "# written by hand\r\n"
                           "FullScreen=1\r\n"
                           "Extra=keep me\r\n"
                           "RotateInterval=7\r\n"
                           "SlideDirectory=" +
                           dir +
                           "\r\n"
                           "LogoVisible=0\r\n"
                           "\r\n"
                           "[Tail]\r\nSlideDirectory=not this one\r\n");
    QCOMPARE(readBytes(cfg()), after);
    // Saving again must find the lines just added instead of appending them a second time.
    file().save(settingsWithFolder(m_dir->path()));
    QCOMPARE(readBytes(cfg()), after);
}

// The keys that no control shows are left as they stand, and read back alike.
void TestSettingsFile::saveKeepsFileOnlyKeys() {
    const QByteArray before("[Global]\nOrder = random\nSubfolders=1\nAutoStart=0x1\n"
                            "SlideDirectory=old\n");
    QVERIFY(writeBytes(cfg(), before));
    const FileOnlySettings loaded = file().loadFileOnly();
    file().save(settingsWithFolder(m_dir->path()));
    const QByteArray after = readBytes(cfg());
    // The three lines must survive with their exact spelling, including the blanks around Order
    // and the 0x1 that reads as on. Comparing the start is enough because SlideDirectory, which
    // the save changes, comes after them.
    QVERIFY(after.startsWith("[Global]\nOrder = random\nSubfolders=1\nAutoStart=0x1\n"));
    const FileOnlySettings reloaded = file().loadFileOnly();
    QCOMPARE(reloaded.order, SlideOrder::Random);
    QCOMPARE(reloaded.order, loaded.order);
    QVERIFY(reloaded.subfolders && reloaded.autoStart);
    QCOMPARE(file().load().slideDirectory, m_dir->path());
}

// The file must stay UTF-16 after a save instead of turning into UTF-8. The interval is replaced
// in place, the three missing keys follow in save order, and the accented folder name must survive
// both writing and loading.
void TestSettingsFile::saveUtf16File() {
    QVERIFY(writeBytes(cfg(), utf16("[Global]\r\nRotateInterval=3\r\n")));
    const QString folder = m_dir->filePath(QString::fromUtf8("Obrázky"));
    SlideSettings settings = settingsWithFolder(folder);
    settings.logoVisible = true;
    file().save(settings);
    QCOMPARE(readBytes(cfg()), utf16("[Global]\r\nRotateInterval=7\r\nSlideDirectory=" + folder +
                                     "\r\nFullScreen=1\r\nLogoVisible=1\r\n"));
    const SlideSettings loaded = file().load();
    QCOMPARE(loaded.slideDirectory, folder);
    QCOMPARE(loaded.logoVisible, true);
    QCOMPARE(loaded.rotateInterval, 7);
}

// Folder names with characters that an INI parser could take for quotes, comments, separators or
// sections. Each name follows the temporary path and a slash, so leading blanks lie inside the
// value, while trailing ones reach its very end and must not be trimmed.
void TestSettingsFile::roundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks at both ends") << "  both ends  ";
    QTest::newRow("tab at the end") << "tab\t";
    QTest::newRow("double quotes") << "\"quoted\"";
    QTest::newRow("single quotes") << "'single'";
    QTest::newRow("equals") << "a=b";
    QTest::newRow("semicolon") << ";semi";
    QTest::newRow("hash") << "#hash";
    QTest::newRow("brackets") << "[Global]";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Žluťoučký kůň úpěl ďábelské ódy");
}

void TestSettingsFile::roundTrip() {
    QFETCH(QString, name);
    const QString folder = m_dir->path() + "/" + name;
    SlideSettings settings = settingsWithFolder(folder);
    settings.logoVisible = true;
    settings.rotateInterval = 999;
    file().save(settings);
    // The folder on disk is checked as well as the loaded text, so a name changed on its way to
    // the file system would also be noticed.
    QVERIFY(QFileInfo(folder).isDir());
    const SlideSettings loaded = file().load();
    QCOMPARE(loaded.slideDirectory, folder);
    QCOMPARE(loaded.fullScreen, true);
    QCOMPARE(loaded.logoVisible, true);
    QCOMPARE(loaded.rotateInterval, 999);
}

// Several errno values share one code: ENOENT and ENOTDIR both give 3, EMFILE and ENFILE both give
// 4. Values without a mapping pass through unchanged, as the last two rows show.
void TestSettingsFile::errorCodes_data() {
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("code");
    QTest::newRow("missing parent") << ENOENT << 3;
    QTest::newRow("part of the path not a folder") << ENOTDIR << 3;
    QTest::newRow("too many open files") << EMFILE << 4;
    QTest::newRow("too many open files in the system") << ENFILE << 4;
    QTest::newRow("permission") << EACCES << 5;
    QTest::newRow("not permitted") << EPERM << 5;
    QTest::newRow("exists") << EEXIST << 183;
    QTest::newRow("read-only file system keeps its number") << EROFS << EROFS;
    QTest::newRow("no space keeps its number") << ENOSPC << ENOSPC;
}

void TestSettingsFile::errorCodes() {
    QFETCH(int, errnoValue);
    QFETCH(int, code);
    QCOMPARE(SlideFolder::errorCode(errnoValue), code);
}

// Only code 3 puts the path into its message. Codes without a text of their own, such as 183 and
// 28, fall back to the generic form with the number.
void TestSettingsFile::messages_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("2") << 2 << "The specified file was not found";
    QTest::newRow("3") << 3 << "Invalid file name - /x/y";
    QTest::newRow("4") << 4 << "Too many open files";
    QTest::newRow("5") << 5 << "File access denied";
    QTest::newRow("183") << 183 << "I/O error 183";
    QTest::newRow("28") << 28 << "I/O error 28";
}

void TestSettingsFile::messages() {
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(SlideFolder::message(code, "/x/y"), message);
}

// Starts a saver process in each round, kills it at a random moment and looks the remaining file
// up in a list of permitted contents. A truncated or mixed file matches none of them and fails the
// test.
void TestSettingsFile::killedSaveLeavesAWholeState() {
    // The save writes four keys, each by replacing the whole file; a save
    // killed at any moment leaves one of the states between two writes.
    constexpr int MaxKills = 300;
    // Time limit in milliseconds for the whole loop, which ends at this or at the kill limit,
    // whichever comes first.
    constexpr qint64 BudgetMs = 60000;
    const QString a = m_dir->filePath("A");
    const QString b = m_dir->filePath("B");
    // The values stand in the order in which the save writes its keys. All four differ between A
    // and B, so each step of a save gives a different file.
    const QByteArrayList valuesA{a.toUtf8(), "1", "0", "7"};
    const QByteArrayList valuesB{b.toUtf8(), "0", "1", "999"};
    // Builds the file after a number of keys have changed. With written = 1 from A to B, the
    // folder is already B while the other values are still 1, 0 and 7. The comment line and
    // [Other] around them must survive each write.
    const auto state = [](const QByteArrayList& from, const QByteArrayList& to, int written) {
        QByteArrayList values = to.first(written) + from.sliced(written);
        return "; kept\r\n[Global]\r\nSlideDirectory=" + values[0] + "\r\nFullScreen=" + values[1] +
               "\r\nLogoVisible=" + values[2] + "\r\nRotateInterval=" + values[3] +
               "\r\n[Other]\r\nx=1\r\n";
    };
    // From all of A to all of B and back, key by key.
    QByteArrayList states;
    // Stops at 3 because four written keys equal the starting state of the opposite direction.
    // That makes eight distinct states, with all of A at index 0 and all of B at index 1.
    for (int written = 0; written < 4; ++written)
        states << state(valuesA, valuesB, written) << state(valuesB, valuesA, written);

    // The seed appears in the failure message, so the same random choices can be repeated, though
    // not the exact timing of the processes.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QSet<qsizetype> seen;
    int kills = 0;
    QElapsedTimer budget;
    budget.start();
    for (; kills < MaxKills && budget.elapsed() < BudgetMs; ++kills) {
        // Each saver starts from all of A and saves B first.
        QVERIFY(writeBytes(cfg(), states[0]));
        QProcess saver;
        QByteArray saves;
        // Output is gathered by a signal, which arrives while the waiting macro below runs the
        // event loop. Its length serves as the count of finished saves.
        connect(&saver, &QProcess::readyReadStandardOutput, this,
                [&] { saves += saver.readAllStandardOutput(); });
        saver.start(SETTINGS_SAVER, {m_dir->path(), a, b});
        QVERIFY(saver.waitForStarted());
        // Waiting for 0, 1 or 2 finished saves spreads the kills over both directions, from A to B
        // and back.
        const qsizetype finished = random.bounded(3);
        QTRY_VERIFY_WITH_TIMEOUT(saves.size() >= finished, 20000);
        // A random moment in the save under way.
        QThread::usleep(random.bounded(4000));
        saver.kill();
        // The process must be gone before the file is read, or the content could still change
        // during the comparison.
        QVERIFY(saver.waitForFinished());

        const QByteArray content = readBytes(cfg());
        const qsizetype index = states.indexOf(content);
        QVERIFY2(index >= 0, qPrintable(QStringLiteral("seed %1, kill %2: %3 bytes")
                                            .arg(seed)
                                            .arg(kills)
                                            .arg(content.size())));
        seen.insert(index);
    }
    qInfo("%d kills, %lld of %lld states seen", kills, qlonglong(seen.size()),
          qlonglong(states.size()));
    // A slow machine may use up the time before 300 kills, but fewer than 50 would prove too
    // little.
    QVERIFY2(kills >= 50, "too few kills in the time");
    // Kills that fell only between whole saves would show just two states, all of A and all of B.
    // Four therefore means that at least two states from the middle of a save were caught.
    QVERIFY2(seen.size() >= 4, "the kills did not spread over the save");
}

// A core application without GUI is enough, and it provides the event handling that the process
// signals need.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
