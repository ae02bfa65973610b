// SPDX-License-Identifier: MIT
#include "ShowOrder.h"

#include <QSet>
#include <QTest>

#include <set>
#include <vector>

using Dates = std::vector<std::pair<int, qint64>>;

// The order of the show over a list kept by name: by date and shuffled.
class TestShowOrder : public QObject {
    Q_OBJECT
private slots:
    void byDate_data();
    void byDate();
    void dateOfNewSlide();
    void requests_data();
    void requests();
    void shuffledRounds_data();
    void shuffledRounds();
    void joiningMidRound();
    void leavingMidRound();
};

namespace {

std::vector<int> sequence(const ShowOrder& order) {
    std::vector<int> slides;
    for (int place = 0; place < order.count(); ++place)
        slides.push_back(order.at(place));
    return slides;
}

// The slides the rotation shows from `from` on, `steps` of them.
std::vector<int> walk(ShowOrder& order, int from, int steps) {
    std::vector<int> shown;
    for (int i = 0; i < steps; ++i)
        shown.push_back(from = order.next(from));
    return shown;
}

} // namespace

void TestShowOrder::byDate_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<Dates>("dates");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::addColumn<bool>("settled");
    QTest::newRow("before the dates: by name") << 4 << Dates{} << std::vector{0, 1, 2, 3} << false;
    QTest::newRow("by date") << 4 << Dates{{0, 40}, {1, 10}, {2, 30}, {3, 20}}
                             << std::vector{1, 3, 2, 0} << true;
    QTest::newRow("equal dates by name")
        << 4 << Dates{{0, 50}, {1, 10}, {2, 50}, {3, 10}} << std::vector{1, 3, 0, 2} << true;
    QTest::newRow("dates not yet read: last, by name")
        << 5 << Dates{{4, 10}, {2, 5}} << std::vector{2, 4, 0, 1, 3} << false;
    QTest::newRow("before 1970") << 3 << Dates{{0, 0}, {1, -86400}, {2, 86400}}
                                 << std::vector{1, 0, 2} << true;
}

void TestShowOrder::byDate() {
    QFETCH(int, count);
    QFETCH(Dates, dates);
    QFETCH(std::vector<int>, expected);
    QFETCH(bool, settled);
    ShowOrder order(SlideOrder::Date);
    order.reset(count, 0);
    order.setDates(dates);
    QCOMPARE(sequence(order), expected);
    QCOMPARE(order.settled(), settled);
    for (int place = 0; place < count; ++place)
        QCOMPARE(order.placeOf(expected[size_t(place)]), place);
}

// A file that joins waits at the end until its date is read, then takes
// its place; one that leaves takes its date with it.
void TestShowOrder::dateOfNewSlide() {
    ShowOrder order(SlideOrder::Date);
    order.reset(3, 0);
    order.setDates({{0, 30}, {1, 10}, {2, 20}});
    // A slide inserted before index 1 and the one at 2 removed: 0 N 1.
    const std::vector<int> added = order.edit(ListEdit(3, {2}, {1}), 3, 0);
    QCOMPARE(added, std::vector<int>{1});
    QVERIFY(!order.settled());
    QCOMPARE(sequence(order), (std::vector{2, 0, 1}));
    order.setDates({{1, 15}});
    QVERIFY(order.settled());
    QCOMPARE(sequence(order), (std::vector{2, 1, 0}));
}

void TestShowOrder::requests_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<std::vector<int>>("expected"); // next, after, before, first, last
    // By name the view's own requests, which it maps onto the list.
    QTest::newRow("name, middle") << int(SlideOrder::Name) << 4 << 1 << std::vector{2, 2, 0, 0, 3};
    QTest::newRow("name, last") << int(SlideOrder::Name) << 4 << 3 << std::vector{0, 4, 2, 0, 3};
    QTest::newRow("name, one slide")
        << int(SlideOrder::Name) << 1 << 0 << std::vector{0, 1, -1, 0, 0};
    // Dates 3 1 0 2 give the sequence 2 1 3 0.
    QTest::newRow("date, middle") << int(SlideOrder::Date) << 4 << 1 << std::vector{3, 3, 2, 2, 0};
    QTest::newRow("date, last wraps")
        << int(SlideOrder::Date) << 4 << 0 << std::vector{2, 2, 3, 2, 0};
    QTest::newRow("date, first wraps back")
        << int(SlideOrder::Date) << 4 << 2 << std::vector{1, 1, 0, 2, 0};
    QTest::newRow("date, beyond the list")
        << int(SlideOrder::Date) << 4 << 9 << std::vector{2, 2, 2, 2, 0};
    QTest::newRow("date, one slide: a change to itself")
        << int(SlideOrder::Date) << 1 << 0 << std::vector{0, 1, -1, 0, 0};
}

void TestShowOrder::requests() {
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(std::vector<int>, expected);
    ShowOrder order{SlideOrder(kind)};
    order.reset(count, 0);
    order.setDates({{0, 3}, {1, 1}, {2, 0}, {3, 2}});
    const std::vector<int> requests{order.next(position), order.after(position),
                                    order.before(position), order.first(), order.last()};
    QCOMPARE(requests, expected);
}

void TestShowOrder::shuffledRounds_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("two slides") << 2 << 1u;
    QTest::newRow("seven slides") << 7 << 2u;
    QTest::newRow("fifty slides") << 50 << 3u;
}

// Each round shows every slide once, starting at the slide on screen; the
// next round is shuffled anew and does not repeat the slide that ended the
// last one.
void TestShowOrder::shuffledRounds() {
    QFETCH(int, count);
    QFETCH(quint32, seed);
    ShowOrder order(SlideOrder::Random, seed);
    const int start = count - 1;
    order.reset(count, start);
    QCOMPARE(order.first(), start);
    std::set<std::vector<int>> rounds;
    std::vector<int> shown{start};
    const std::vector<int> walked = walk(order, start, 10 * count - 1);
    shown.insert(shown.end(), walked.begin(), walked.end());
    for (int round = 0; round < 10; ++round) {
        const std::vector<int> one(shown.begin() + round * count,
                                   shown.begin() + (round + 1) * count);
        QCOMPARE(QSet<int>(one.begin(), one.end()).size(), count);
        if (round > 0)
            QVERIFY(one.front() != shown[size_t(round * count - 1)]);
        rounds.insert(one);
    }
    // Two slides can only alternate.
    if (count > 2)
        QVERIFY(rounds.size() > 1);
}

// A file that joins mid-round comes once in the rest of that round, after
// the slide on screen; the slides not yet shown all still come.
void TestShowOrder::joiningMidRound() {
    for (quint32 seed = 1; seed <= 20; ++seed) {
        ShowOrder order(SlideOrder::Random, seed);
        order.reset(6, 0);
        std::vector<int> shown{0};
        const std::vector<int> walked = walk(order, 0, 2);
        shown.insert(shown.end(), walked.begin(), walked.end());
        // A new slide before index 3: the old 3, 4, 5 become 4, 5, 6.
        const std::vector<int> added = order.edit(
            ListEdit(6, {}, {3}), 7, shown.back() >= 3 ? shown.back() + 1 : shown.back());
        QCOMPARE(added, std::vector<int>{3});
        for (int& index : shown)
            index += index >= 3;
        const std::vector<int> rest = walk(order, shown.back(), 4);
        shown.insert(shown.end(), rest.begin(), rest.end());
        QCOMPARE(QSet<int>(shown.begin(), shown.end()).size(), 7);
    }
}

void TestShowOrder::leavingMidRound() {
    ShowOrder order(SlideOrder::Random, 5);
    order.reset(5, 0);
    const int second = order.next(0);
    // Every slide but the current one and the one after it leaves.
    std::vector<int> removed;
    for (int i = 0; i < 5; ++i) {
        if (i != 0 && i != second)
            removed.push_back(i);
    }
    order.edit(ListEdit(5, removed, {}), 2, 0);
    QCOMPARE(order.count(), 2);
    QCOMPARE(order.next(0), 1);
    QCOMPARE(QSet<int>({order.at(0), order.at(1)}), QSet<int>({0, 1}));
}

QTEST_GUILESS_MAIN(TestShowOrder)
#include "tst_showorder.moc"
