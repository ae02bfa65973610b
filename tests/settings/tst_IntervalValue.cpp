// SPDX-License-Identifier: MIT
#include "IntervalValue.h"

#include <QtTest>

// Table-driven checks of four text rules for an interval number: reading text, turning a number
// into text from 1 to 999, stepping a text by a delta, and settling a text when focus leaves. Each
// test slot runs once per row of the slot with the same name plus _data and fetches its columns by
// name and type, so the two must change together. The functions under test are called without an
// object and rows share no state, so they can be added or reordered freely.
class TestIntervalValue : public QObject {
    Q_OBJECT
private slots:
    void readingRule_data();
    void readingRule();
    void settingRule_data();
    void settingRule();
    void stepping_data();
    void stepping();
    void focusLoss_data();
    void focusLoss();
};

void TestIntervalValue::readingRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty reads 0") << "" << 0;
    QTest::newRow("blanks only read 0") << " \t " << 0;
    QTest::newRow("digits") << "6" << 6;
    QTest::newRow("blanks and control characters at the ends") << "\t 7 \n\x01" << 7;
    QTest::newRow("plus") << "+5" << 5;
    // Reading does not clamp: -3 and 5000 come back unchanged, while the rows of the other three
    // tests show the limits 1 and 999.
    QTest::newRow("negative kept") << "-3" << -3;
    QTest::newRow("above range kept") << "5000" << 5000;
    QTest::newRow("hexadecimal") << "0x0A" << 10;
    QTest::newRow("word reads 1") << "abc" << 1;
    QTest::newRow("signs only read 1") << "+-" << 1;
    QTest::newRow("double minus reads 1") << "--5" << 1;
    QTest::newRow("out of 32 bits reads 1") << "2147483648" << 1;
}

void TestIntervalValue::readingRule() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(IntervalValue::read(text), value);
}

void TestIntervalValue::settingRule_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "1";
    QTest::newRow("-3") << qint64(-3) << "1";
    QTest::newRow("1") << qint64(1) << "1";
    QTest::newRow("6") << qint64(6) << "6";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1000") << qint64(1000) << "999";
    // The low 32 bits of 2^40 are all zero, so cutting it to an int before the limits apply would
    // give 0 and then "1" instead of "999".
    QTest::newRow("beyond 32 bits") << (qint64(1) << 40) << "999";
}

void TestIntervalValue::settingRule() {
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(IntervalValue::textFor(value), text);
}

void TestIntervalValue::stepping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("result");
    QTest::newRow("page up on 6") << "6" << 10 << "16";
    QTest::newRow("up on 999") << "999" << 1 << "999";
    QTest::newRow("down on 1") << "1" << -1 << "1";
    QTest::newRow("page down on 5") << "5" << -10 << "1";
    // Empty text counts as 0, so one step up gives 1 and ten give 10, not 2 and 11.
    QTest::newRow("up on empty") << "" << 1 << "1";
    QTest::newRow("page up on empty") << "" << 10 << "10";
    QTest::newRow("down on empty") << "" << -1 << "1";
    QTest::newRow("page down on empty") << "" << -10 << "1";
    QTest::newRow("up on out of range") << "1500" << 1 << "999";
    // Adding 10 to the largest int overflows, so the sum needs a wider type or a limit applied
    // first. The next row is the mirror case.
    QTest::newRow("up on largest") << "2147483647" << 10 << "999";
    QTest::newRow("down on smallest") << "-2147483648" << -10 << "1";
    QTest::newRow("up on signs only") << "+-" << 1 << "2";
}

void TestIntervalValue::stepping() {
    QFETCH(QString, text);
    QFETCH(int, delta);
    QFETCH(QString, result);
    QCOMPARE(IntervalValue::stepped(text, delta), result);
}

void TestIntervalValue::focusLoss_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // Empty reads as 0, which is below the range, yet it is left alone, while a typed "0" becomes
    // "1".
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("0") << "0"
                       << "1";
    QTest::newRow("1500") << "1500"
                          << "999";
    QTest::newRow("-3") << "-3"
                        << "1";
    // The text is replaced only when its value is out of range: "+05" reads 5 and is not rewritten
    // as "5".
    QTest::newRow("in range kept as typed") << "+05"
                                            << "+05";
    QTest::newRow("not a number reads 1, in range") << "+-"
                                                    << "+-";
    QTest::newRow("minus zero") << "-0"
                                << "1";
}

void TestIntervalValue::focusLoss() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(IntervalValue::afterFocusLoss(text), result);
}

QTEST_GUILESS_MAIN(TestIntervalValue)
#include "tst_IntervalValue.moc"
