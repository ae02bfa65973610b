// SPDX-License-Identifier: MIT
#include "NaturalOrder.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

// Every data row is a list already in ascending order, so a new rule is tested by adding a row,
// with no code to change.
class TestNaturalOrder : public QObject {
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void totalAndStable();
};

void TestNaturalOrder::order_data() {
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("digit runs by value")
        << QStringList{"IMG_2.jpg", "IMG_10.jpg", "IMG_100.jpg", "IMG_100a.jpg", "IMG_101.jpg"};
    QTest::newRow("several runs") << QStringList{"a1b2", "a1b10", "a2b1", "a10b1"};
    // The first number has 20 digits and is above 2^64 (about 1.8e19), so runs can't be compared
    // by converting them to a 64-bit integer.
    QTest::newRow("numbers longer than 64 bits")
        << QStringList{"99999999999999999999.jpg", "100000000000000000000.jpg"};
    QTest::newRow("digits before letters") << QStringList{"1.jpg", "a.jpg", "b1.jpg", "ba.jpg"};
    QTest::newRow("letter case folded")
        << QStringList{"apple.jpg", "Banana.jpg", "cherry.jpg", "Zebra.jpg"};
    // Case decides only once the folded names are equal: "Photo.jpg" comes before "photo.jpg", yet
    // both come after "a.jpg".
    QTest::newRow("equal but case: capital first")
        << QStringList{"A.jpg", "a.jpg", "Photo.JPG", "Photo.jpg", "photo.jpg"};
    QTest::newRow("accents by their letter")
        << QStringList{"cap.jpg",  "Čáp.jpg", "čáp.jpg",  "cep.jpg",  "écran.jpg",
                       "eden.jpg", "ňu.jpg",  "žába.jpg", "zebra.jpg"};
    // Value outranks the zeros: "IMG_1" stays ahead of "IMG_002" because 1 < 2, and only the three
    // spellings of 1 are ordered by their zeros.
    QTest::newRow("leading zeros: same value, fewer zeros last")
        << QStringList{"IMG_001.jpg", "IMG_01.jpg", "IMG_1.jpg", "IMG_002.jpg", "IMG_2.jpg"};
    // "000a" and "0b" both start with the value 0, so the letters after it decide before the
    // number of zeros does.
    QTest::newRow("zero runs") << QStringList{"0", "00", "000a", "0b"};
    QTest::newRow("prefix first") << QStringList{"a", "a.jpg", "a.jpg~", "ab"};
    QTest::newRow("punctuation by character") << QStringList{" a", ".a", "_a", "a b", "a_b"};
    QTest::newRow("letters beyond Latin") << QStringList{"a.jpg", "ω.jpg", "日本.jpg", "😀.jpg"};
}

void TestNaturalOrder::order() {
    QFETCH(QStringList, sorted);
    // Each pair is compared in both directions, not just neighbours, so a rule that contradicts
    // itself between distant names fails too.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        QCOMPARE(NaturalOrder::compare(sorted[i], sorted[i]), 0);
        for (qsizetype j = i + 1; j < sorted.size(); ++j) {
            QVERIFY2(NaturalOrder::compare(sorted[i], sorted[j]) < 0,
                     qPrintable(sorted[i] + QStringLiteral(" < ") + sorted[j]));
            QVERIFY2(NaturalOrder::compare(sorted[j], sorted[i]) > 0,
                     qPrintable(sorted[j] + QStringLiteral(" > ") + sorted[i]));
        }
    }
}

// Any shuffle sorts to one order: the comparison is total.
void TestNaturalOrder::totalAndStable() {
    // Near twins that differ only in case, accent or leading zeros: a tie between two of them
    // could let std::sort, which isn't stable, leave them in either order.
    QStringList names{"b10", "B10", "b010", "b9", "b", "B", "é", "e", "E", "é1", "e01", "e1"};
    QStringList first = names;
    std::sort(first.begin(), first.end(), NaturalOrder::less);
    // The fixed seed repeats the same shuffles on each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::sort(names.begin(), names.end(), NaturalOrder::less);
        QCOMPARE(names, first);
    }
}

QTEST_APPLESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
