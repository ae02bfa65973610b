// SPDX-License-Identifier: MIT
#include "AppError.h"
#include "IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <unistd.h>

// Checks IniFile from three sides: how text becomes a number, what is read from well-formed and
// odd files, and that a write changes nothing but its own key. Most tests compare whole files byte
// for byte, as line ends, encoding and foreign lines have to survive a write.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void integerRule_data();
    void integerRule();
    void textRule_data();
    void textRule();
    void missingOrUnusableFileGivesDefault();
    void longValueIsCut();
    void largeFileIsRead();
    void readIntegerAndBool_data();
    void readIntegerAndBool();

    void writeKeepsOtherLines_data();
    void writeKeepsOtherLines();
    void writeRoundTrip_data();
    void writeRoundTrip();
    void writeRefusesLineBreak();
    void writeFailures_data();
    void writeFailures();
    void writeLeavesNoTemporaryFile();
    void killedWriterLeavesWholeFile();

private:
    // One folder for the whole run, not one for each test. Tests that use it pick file names of
    // their own, and the tests that change permissions or list a folder make a separate one.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

// Each row has a text, whether it counts as an integer and its value. The value is compared for
// valid rows alone, so the 0 in the others means nothing.
void TestIniFile::integerRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    const int min = std::numeric_limits<int>::min();
    const int max = std::numeric_limits<int>::max();
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("decimal") << "10" << true << 10;
    QTest::newRow("leading zeros") << "0010" << true << 10;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-3" << true << -3;
    // Blanks may stand before a number but not after it, as the row with the trailing blank shows.
    QTest::newRow("leading blanks") << " \t 42" << true << 42;
    QTest::newRow("0x") << "0x0A" << true << 10;
    QTest::newRow("0X lower digits") << "0X0a" << true << 10;
    QTest::newRow("dollar") << "$FF" << true << 255;
    QTest::newRow("x") << "xff" << true << 255;
    QTest::newRow("X") << "X10" << true << 16;
    // Up to eight hex digits are taken as the bits of a 32-bit int, so $FFFFFFFF is -1 and
    // $80000000 the smallest int. Decimal text has no such wrap: 2147483648 is refused.
    QTest::newRow("eight hex digits pattern") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex top bit") << "$80000000" << true << min;
    // The sign goes before the prefix. After it, as in 0x-5, the text is refused.
    QTest::newRow("negative hex") << "-$1" << true << -1;
    QTest::newRow("largest") << "2147483647" << true << max;
    // Valid although its digits without the sign would be above the largest int, so the sign has
    // to be part of the range check.
    QTest::newRow("smallest") << "-2147483648" << true << min;
    QTest::newRow("above range") << "2147483648" << false << 0;
    QTest::newRow("below range") << "-2147483649" << false << 0;
    // Too large for 64 bits as well, so a wider type alone does not catch it.
    QTest::newRow("twenty digits") << "99999999999999999999" << false << 0;
    // The value would be 1, but the number of digits is what counts in hex. Decimal numbers may
    // have leading zeros, as in 0010.
    QTest::newRow("nine hex digits") << "$000000001" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("word") << "abc" << false << 0;
    QTest::newRow("yes") << "yes" << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("double minus") << "--5" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("sign after prefix") << "0x-5" << false << 0;
    // A digit by Unicode's reckoning, yet just 0 to 9 in ASCII are taken.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0663") << false << 0;
}

void TestIniFile::integerRule() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<int> parsed = IniFile::parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

void TestIniFile::textRule_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // A text that none of the files contains, so a default can't be mistaken for a value that was
    // read, least of all for an empty one.
    const QString dflt = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[Global]\nKey=value\n") << "value";
    QTest::newRow("no section") << QByteArray("[Other]\nKey=value\n") << dflt;
    QTest::newRow("no key") << QByteArray("[Global]\nOther=value\n") << dflt;
    // A key without a value is found and gives empty text, not the default.
    QTest::newRow("empty value") << QByteArray("[Global]\nKey=\n") << "";
    QTest::newRow("last line without break") << QByteArray("[Global]\nKey=v") << "v";
    // Blanks go from around the section name, the key and the value, while those inside the value
    // stay.
    QTest::newRow("blanks around") << QByteArray(" [ Global ] \n\t Key \t=  a b  \n") << "a b";
    QTest::newRow("letter case") << QByteArray("[GLOBAL]\nkey=v\n") << "v";
    // One pair of matching quotes is taken off, and the blanks within it are kept. Quotes that
    // don't match, two rows further on, belong to the value.
    QTest::newRow("double quotes") << QByteArray("[Global]\nKey=\"  a  \"\n") << "  a  ";
    QTest::newRow("single quotes") << QByteArray("[Global]\nKey='b'\n") << "b";
    QTest::newRow("unmatched quotes") << QByteArray("[Global]\nKey=\"c'\n") << "\"c'";
    // The first equals sign divides key and value. Later ones are part of the value, and so is a
    // semicolon.
    QTest::newRow("equals and semicolon in value")
        << QByteArray("[Global]\nKey=a=b;c\n") << "a=b;c";
    QTest::newRow("comment lines") << QByteArray("[Global]\n;Key=x\n  # Key=y\n") << dflt;
    QTest::newRow("first duplicate key counts")
        << QByteArray("[Global]\nKey=first\nKey=second\n") << "first";
    // The search ends with the first section of that name, even if it lacks the key and a later
    // one has it.
    QTest::newRow("first duplicate section counts")
        << QByteArray("[Global]\nA=1\n[Other]\n[Global]\nKey=late\n") << dflt;
    QTest::newRow("key before any section") << QByteArray("Key=v\n[Global]\n") << dflt;
    QTest::newRow("section without bracket") << QByteArray("[Global\nKey=v\n") << dflt;
    QTest::newRow("key of next section") << QByteArray("[Global]\n[Next]\nKey=v\n") << dflt;
    QTest::newRow("CRLF") << QByteArray("[Global]\r\nKey=v\r\n") << "v";
    QTest::newRow("CR only") << QByteArray("[Global]\rKey=v\r") << "v";
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[Global]\nKey=v\n") << "v";
    // The mark is dropped at the very start of the file and nowhere else. On a later line it makes
    // the name a different one.
    QTest::newRow("BOM starting a later line is part of the name")
        << QByteArray("[Global]\n\xEF\xBB\xBFKey=v\n") << dflt;
    QTest::newRow("UTF-8 letters")
        << QString::fromUtf8("[Global]\nKey=Obrázky/Žluťoučký kůň\n").toUtf8()
        << QString::fromUtf8("Obrázky/Žluťoučký kůň");
    QTest::newRow("UTF-16 LE") << utf16(QString::fromUtf8("[Global]\r\nKey=Ž\r\n"))
                               << QString::fromUtf8("Ž");
    // A single byte left over at the end must not spoil the text before it.
    QTest::newRow("UTF-16 LE odd length") << utf16("[Global]\nKey=v\n") + 'x' << "v";
    // mid(2) cuts off the two-byte mark. Without it each letter is followed by a NUL byte, so the
    // section name doesn't match.
    QTest::newRow("UTF-16 text without BOM read as 8-bit")
        << utf16("[Global]\nKey=v\n").mid(2) << dflt;
    // QByteArrayLiteral takes the length from the literal, whereas a QByteArray made from a plain
    // C string would end at the first NUL. The 3 given to fromUtf8 below has the same reason.
    QTest::newRow("NUL bytes elsewhere") << QByteArrayLiteral("\0\0\n[Global]\n\0\nKey=v\n") << "v";
    QTest::newRow("NUL inside value")
        << QByteArrayLiteral("[Global]\nKey=a\0b\n") << QString::fromUtf8("a\0b", 3);
    QTest::newRow("binary") << QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe=\xff")
                            << dflt;
    // The first byte announces a second one that doesn't follow. It becomes the replacement
    // character, and the bracket after it is kept.
    QTest::newRow("invalid UTF-8") << QByteArray("[Global]\nKey=\xC3(\n") << "\uFFFD(";
    QTest::newRow("empty file") << QByteArray() << dflt;
}

void TestIniFile::textRule() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString fileName = path("text.ini");
    QVERIFY(writeBytes(fileName, content));
    QCOMPARE(IniFile(fileName).readString("Global", "Key", "<default>"), expected);
}

void TestIniFile::missingOrUnusableFileGivesDefault() {
    QCOMPARE(IniFile(path("missing.ini")).readString("Global", "Key", "d"), QString("d"));
    // Reading must not create the file.
    QVERIFY(!QFile::exists(path("missing.ini")));
    QVERIFY(QDir(m_dir.path()).mkdir("folder.ini"));
    QCOMPARE(IniFile(path("folder.ini")).readString("Global", "Key", "d"), QString("d"));
    // This device has no end, so the read has to give up on it for the test to come back at all.
    QCOMPARE(IniFile("/dev/zero").readString("Global", "Key", "d"), QString("d"));
}

void TestIniFile::longValueIsCut() {
    const QString fileName = path("long.ini");
    // The limit of 2047 characters falls right after the first Ž, which takes two bytes in UTF-8.
    // Cutting by bytes would split it, so this tells characters from bytes.
    const QString value = QString(2046, u'a') + QString::fromUtf8("ŽŽŽ") + QString(1000, u'b');
    QVERIFY(writeBytes(fileName, ("[Global]\nKey=" + value + "\n").toUtf8()));
    const QString read = IniFile(fileName).readString("Global", "Key", {});
    QCOMPARE(read.size(), IniFile::MaxValueLength);
    QCOMPARE(read, value.left(2047));
}

void TestIniFile::largeFileIsRead() {
    const QString fileName = path("large.ini");
    QByteArray content;
    // Each line is 200 + 1 + 60 + 1 = 262 bytes long and looks like a key, so the reader has to
    // work through them.
    const QByteArray junk = QByteArray(200, 'z') + "=" + QByteArray(60, 'q') + "\n";
    content.reserve(24 * 1024 * 1024);
    content += "[Junk]\n";
    while (content.size() < 24 * 1024 * 1024)
        content += junk;
    // The wanted key lies behind 24 MiB of other lines and before a 4 MiB line without a break, so
    // neither may make the read stop short.
    content += "[Global]\nKey=found\n";
    content += QByteArray(4 * 1024 * 1024, 'w');
    QVERIFY(writeBytes(fileName, content));
    QCOMPARE(IniFile(fileName).readString("Global", "Key", {}), QString("found"));
}

void TestIniFile::readIntegerAndBool_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("yes");
    QTest::newRow("one") << QByteArray("1") << 1 << true;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    QTest::newRow("two") << QByteArray("2") << 2 << true;
    QTest::newRow("minus one") << QByteArray("-1") << -1 << true;
    // Not a number, so both calls return their default: 77 for the integer and false for the bool.
    QTest::newRow("word yes") << QByteArray("yes") << 77 << false;
    QTest::newRow("empty") << QByteArray("") << 77 << false;
    // The quotes come off before the text is read as a number.
    QTest::newRow("quoted number") << QByteArray("\"12\"") << 12 << true;
}

void TestIniFile::readIntegerAndBool() {
    QFETCH(QByteArray, value);
    QFETCH(int, integer);
    QFETCH(bool, yes);
    const QString fileName = path("number.ini");
    QVERIFY(writeBytes(fileName, "[Global]\nKey=" + value + "\n"));
    const IniFile ini(fileName);
    // 77 is none of the numbers in the rows, so it can come from the default alone.
    QCOMPARE(ini.readInteger("Global", "Key", 77), integer);
    QCOMPARE(ini.readBool("Global", "Key", false), yes);
    // The default is true here and false above, so a fixed answer would fail one of the two.
    QCOMPARE(ini.readBool("Global", "Missing", true), true);
}

// Gives the file before the write, the key to write and the exact bytes expected. An empty first
// column stands for no file.
void TestIniFile::writeKeepsOtherLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("new file") << QByteArray() << "Key" << QByteArray("[Global]\nKey=new\n");
    // The whole line is replaced: the blanks around it go and the key takes the spelling of the
    // call. The same key in another section stays, and so does the last line without a break.
    QTest::newRow("existing key replaced where it stands")
        << QByteArray("; head\r\n[Other]\r\nKey=1\r\n\r\n[Global]\r\n  KEY = old \r\n"
                      "B=2\r\n\r\n[Tail]\r\nz=2")
        << "Key"
        << QByteArray("; head\r\n[Other]\r\nKey=1\r\n\r\n[Global]\r\nKey=new\r\n"
                      "B=2\r\n\r\n[Tail]\r\nz=2");
    // The new line goes after the last key of the section, not after its comments and blank lines,
    // and takes the file's CRLF.
    QTest::newRow("missing key after the last key of its section")
        << QByteArray("[Global]\r\nA=1\r\n; note\r\n\r\n[Tail]\r\nz=2\r\n") << "Key"
        << QByteArray("[Global]\r\nA=1\r\nKey=new\r\n; note\r\n\r\n[Tail]\r\nz=2\r\n");
    QTest::newRow("missing key in an empty section")
        << QByteArray("[Global]\n[Tail]\n") << "Key" << QByteArray("[Global]\nKey=new\n[Tail]\n");
    // A last line without a break gets one first, otherwise the new key would become part of its
    // value.
    QTest::newRow("missing key in the last line's section")
        << QByteArray("[Global]\r\nA=1") << "Key" << QByteArray("[Global]\r\nA=1\r\nKey=new\r\n");
    QTest::newRow("missing section at the end")
        << QByteArray("#c\n[Other]\nx=1\n") << "Key"
        << QByteArray("#c\n[Other]\nx=1\n[Global]\nKey=new\n");
    // The kind of line break comes from the file, even a lone CR.
    QTest::newRow("missing section after a last line without break")
        << QByteArray("[Other]\rx=1") << "Key" << QByteArray("[Other]\rx=1\r[Global]\rKey=new\r");
    QTest::newRow("first duplicate replaced")
        << QByteArray("[Global]\nKey=a\nKey=b\n[Global]\nKey=c\n") << "Key"
        << QByteArray("[Global]\nKey=new\nKey=b\n[Global]\nKey=c\n");
    // The other lines have to be kept as bytes. Decoding and encoding them again would turn the
    // invalid one into a replacement character.
    QTest::newRow("UTF-8 BOM and invalid bytes kept")
        << QByteArray("\xEF\xBB\xBF[Global]\nJunk=\xC3(\nKey=x\n") << "Key"
        << QByteArray("\xEF\xBB\xBF[Global]\nJunk=\xC3(\nKey=new\n");
    QTest::newRow("UTF-16 LE stays UTF-16 LE")
        << utf16(QString::fromUtf8("[Global]\r\nKey=x\r\n[Ž]\r\n")) << "Key"
        << utf16(QString::fromUtf8("[Global]\r\nKey=new\r\n[Ž]\r\n"));
    QTest::newRow("UTF-16 LE new section")
        << utf16("[Other]\r\n") << "Key" << utf16("[Other]\r\n[Global]\r\nKey=new\r\n");
    // Found by fuzz_ini: lines added after the odd byte were read as other
    // characters, so the written key was lost.
    // Found by fuzz_ini: a key line that came to begin with a byte-order mark
    // was read under another name, so the next write added the key again.
    QTest::newRow("key beginning with a byte-order mark")
        << QByteArray("[Global]\n \xEF\xBB\xBFKey=old\n") << QChar(0xFEFF) + QStringLiteral("Key")
        << QByteArray("[Global]\n\xEF\xBB\xBFKey=new\n");
    // New lines go in before the odd byte, which stays at the very end. After it, each two-byte
    // character would be read one byte out of step.
    QTest::newRow("UTF-16 LE odd length, new key")
        << utf16("[Global]\r\nA=1") + 'x' << "Key" << utf16("[Global]\r\nA=1\r\nKey=new\r\n") + 'x';
    QTest::newRow("UTF-16 LE odd length, new section")
        << utf16("[Other]\r\n") + 'x' << "Key" << utf16("[Other]\r\n[Global]\r\nKey=new\r\n") + 'x';
}

void TestIniFile::writeKeepsOtherLines() {
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    const QString fileName = path("keep.ini");
    // The rows share one file name, so the file of the row before has to go.
    QFile::remove(fileName);
    if (!before.isEmpty())
        QVERIFY(writeBytes(fileName, before));
    IniFile ini(fileName);
    ini.writeString("Global", key, "new");
    QCOMPARE(readBytes(fileName), after);
    // The second write must find the key that the first one wrote. A line added twice or a changed
    // byte would show here.
    ini.writeString("Global", key, "new");
    QCOMPARE(readBytes(fileName), after);
}

void TestIniFile::writeRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("utf16File");
    // Many of these would change if written bare, as reading trims blanks and takes off a pair of
    // quotes: " lead" would lose its blank and "quoted" its quotes. The writer has to guard such
    // values so that they read back unchanged.
    const QStringList values = {
        QString(),
        QStringLiteral(" lead"),
        QStringLiteral("trail "),
        QStringLiteral("  both  "),
        QStringLiteral("\t"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"),
        QStringLiteral("\""),
        QStringLiteral("\"\""),
        QStringLiteral("a\"b"),
        QStringLiteral("x=y=z"),
        QStringLiteral(";not a comment"),
        QStringLiteral("#not a comment"),
        QStringLiteral("[Section]"),
        QStringLiteral("C:\\Slides\\"),
        QString::fromUtf8("/home/uživatel/Obrázky ěščřžýáíé"),
        QString::fromUtf8("\u65e5\u672c \U0001F600"),
    };
    // Runs the 17 values once for each encoding, 34 rows in all. The number in a row's name is the
    // index into the list, so UTF-8 3 is the value with blanks on both sides.
    for (const bool utf16File : {false, true}) {
        for (qsizetype i = 0; i < values.size(); ++i)
            QTest::addRow("%s %lld", utf16File ? "UTF-16" : "UTF-8", qlonglong(i))
                << values[i] << utf16File;
    }
}

void TestIniFile::writeRoundTrip() {
    QFETCH(QString, value);
    QFETCH(bool, utf16File);
    const QString fileName = path("roundtrip.ini");
    QVERIFY(writeBytes(fileName, utf16File ? utf16("[Global]\r\n") : QByteArray("[Global]\n")));
    IniFile ini(fileName);
    ini.writeString("Global", "Key", value);
    // A second key shows that the value's line was properly ended and that a later write leaves it
    // as it is.
    ini.writeString("Global", "Next", "n");
    QCOMPARE(ini.readString("Global", "Key", "<default>"), value);
    QCOMPARE(ini.readString("Global", "Next", "<default>"), QString("n"));
    // The two-byte mark has to be there for the UTF-16 file and absent from the other, so the
    // encoding of the file is kept.
    QCOMPARE(readBytes(fileName).startsWith("\xFF\xFE"), utf16File);
}

void TestIniFile::writeRefusesLineBreak() {
    const QString fileName = path("break.ini");
    const QByteArray before("[Global]\nKey=old\n");
    QVERIFY(writeBytes(fileName, before));
    IniFile ini(fileName);
    // Written as it is, the first value would add a RotateInterval line of its own. A lone CR ends
    // a line too, so it is refused as well.
    for (const QString& value : {QStringLiteral("a\nRotateInterval=5"), QStringLiteral("a\rb")}) {
        try {
            ini.writeString("Global", "Key", value);
            QFAIL("a value with a line break was written");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), "Unable to write to " + fileName);
        }
        // The refusal has to come before the file is touched.
        QCOMPARE(readBytes(fileName), before);
    }
}

void TestIniFile::writeFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("folder without write permission") << "read-only folder";
    QTest::newRow("file name of a folder") << "folder";
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("unreadable file") << "unreadable file";
}

void TestIniFile::writeFailures() {
    QFETCH(QString, situation);
    // A folder for each row, as the rows change permissions and one of them expects the folder to
    // be missing.
    QTemporaryDir dir;
    QString fileName = dir.filePath("SlideShow.cfg");
    const QByteArray before("[Global]\nKey=old\n");
    if (situation == "read-only file") {
        QVERIFY(writeBytes(fileName, before));
        // The folder itself is still writable, so a new file could be put in place of this one.
        // The write has to heed the permission of the file.
        QVERIFY(QFile::setPermissions(fileName, QFile::ReadOwner | QFile::ReadGroup));
    } else if (situation == "read-only folder") {
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        fileName = dir.filePath("locked/SlideShow.cfg");
        QVERIFY(writeBytes(fileName, before));
        // The folder can be listed and entered, but no file can be made in it.
        QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                                  QFile::ReadUser |
                                                                  QFile::ExeUser));
    } else if (situation == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("SlideShow.cfg"));
    } else if (situation == "missing folder") {
        fileName = dir.filePath("none/SlideShow.cfg");
    } else if (situation == "unreadable file") {
        // Permissions don't hold the superuser back, so the situation can't be set up for that
        // user.
        if (geteuid() == 0)
            QSKIP("the superuser reads a file without read permission");
        QVERIFY(writeBytes(fileName, before));
        // Writable but not readable: the other lines can't be read and so can't be kept, and the
        // write has to fail.
        QVERIFY(QFile::setPermissions(fileName, QFile::WriteOwner | QFile::WriteUser));
    }

    try {
        IniFile(fileName).writeString("Global", "Key", "new");
        QFAIL("the write succeeded");
    } catch (const AppError& error) {
        QCOMPARE(error.message(), "Unable to write to " + fileName);
    }

    if (situation == "read-only file" || situation == "read-only folder") {
        QCOMPARE(readBytes(fileName), before);
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // show.
        QCOMPARE(QDir(QFileInfo(fileName).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"SlideShow.cfg"});
    }
    // Gives the write permission back, so that QTemporaryDir can delete what is inside. In the
    // other rows there is no such folder and the call has no effect.
    QFile::setPermissions(dir.filePath("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestIniFile::writeLeavesNoTemporaryFile() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("SlideShow.cfg"));
    ini.writeString("Global", "A", "1");
    // The first write makes the file and the second replaces it, so both ways are checked for
    // leftovers.
    ini.writeString("Global", "B", "2");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"SlideShow.cfg"});
    // The settings have to be readable for other users too, not just for the one who wrote them.
    QCOMPARE(QFileInfo(dir.filePath("SlideShow.cfg")).permissions() & QFile::ReadOther,
             QFile::ReadOther);
}

// A writer process is killed at arbitrary moments; the file is always either
// the one before a write or the one after it.
void TestIniFile::killedWriterLeavesWholeFile() {
    QTemporaryDir dir;
    const QString fileName = dir.filePath("SlideShow.cfg");
    const QByteArray head("; kept\r\n[Other]\r\nx=1\r\n\r\n[Global]\r\nCounter=");
    const QByteArray tail("\r\nLast=z\r\n");
    const QByteArray shortValue("s");
    // The two values differ in length by 99999 bytes, so a file cut short or made of parts of both
    // would match neither expected content.
    const QByteArray longValue(100000, 'L');
    QVERIFY(writeBytes(fileName, head + shortValue + tail));

    // Each round starts from the file that the kill before it left, so damage would also carry
    // over into the next one.
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        // Collects the writer's output, one character for each finished write.
        QByteArray done;
        connect(&writer, &QProcess::readyReadStandardOutput, this,
                [&] { done += writer.readAllStandardOutput(); });
        writer.start(SETTINGS_INI_WRITER,
                     {fileName, QString::fromLatin1(shortValue), QString::fromLatin1(longValue)});
        QVERIFY(writer.waitForStarted());
        // Waits for one to four writes in turn: round 5 gives 1 + 5 % 4 = 2. The writer goes on
        // meanwhile, so the kill may fall anywhere within a later write.
        const int writes = 1 + round % 4;
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= writes, 20000);
        // On Unix this is a signal the process can't catch, so the writer gets no chance to finish
        // or tidy up.
        writer.kill();
        QVERIFY(writer.waitForFinished());
        const QByteArray content = readBytes(fileName);
        // Which of the two values stands there depends on the moment of the kill, so either is
        // accepted, but the lines before and after it must be whole.
        QVERIFY2(content == head + shortValue + tail || content == head + longValue + tail,
                 qPrintable(QString("round %1: %2 bytes").arg(round).arg(content.size())));
    }
}

// No widgets are used, so a QCoreApplication is enough; its event loop brings the writer's output
// in.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
