// SPDX-License-Identifier: MIT
#include "DateReader.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

// The reader of taken dates, with the slides' locations and dates made up.
class TestDateReader : public QObject {
    Q_OBJECT
private slots:
    void readsByIndex();
    void heldReadsNothing();
    void readsEachSlideOnce();
    void cancelHandsOverWhatIsBeingRead();
    void holdLetsReadsUnderWayEnd();
    void endsWhileHeld();
};

namespace {

struct Delivered {
    quint64 request = 0;
    int index = 0;
    QString location;
    qint64 date = 0;
    bool operator==(const Delivered&) const = default;
    // Within a request, a slide's index names its date.
    bool operator<(const Delivered& other) const {
        return std::pair(request, index) < std::pair(other.request, other.index);
    }
};

// Slide i is at "i.jpg", for `count` slides.
QStringList locations(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1.jpg").arg(i);
    return names;
}

// The indices `from` up to `to`.
std::vector<int> span(int from, int to) {
    std::vector<int> indices(size_t(to - from));
    std::iota(indices.begin(), indices.end(), from);
    return indices;
}

// What the reader hands over and reads, gathered from its threads.
class Record {
public:
    DateReader::Deliver deliver() {
        return [this](quint64 request, std::vector<DateReader::Date> dates) {
            QMutexLocker locked(&m_lock);
            if (m_handing)
                m_overlapped = true;
            m_handing = true;
            m_handedOn.insert(std::this_thread::get_id());
            for (const DateReader::Date& date : dates)
                m_delivered.push_back(Delivered{request, date.index, date.location, date.date});
            m_handing = false;
        };
    }
    DateReader::Locate locate(const QStringList& locations) {
        return [locations](int index) {
            return index >= 0 && index < locations.size() ? locations[index] : QString();
        };
    }
    // Each file's date is its name's length; the files in `block` are read
    // only once let go, one for each let go.
    DateReader::ReadDate readDate(const QStringList& block = {}) {
        const QSet<QString> blocking(block.begin(), block.end());
        return [this, blocking](const QString& location) {
            {
                QMutexLocker locked(&m_lock);
                m_read << location;
            }
            if (blocking.contains(location)) {
                m_blocked.release();
                m_letGo.acquire();
            }
            return qint64(location.size());
        };
    }
    // In the order handed over.
    std::vector<Delivered> delivered() {
        QMutexLocker locked(&m_lock);
        return m_delivered;
    }
    // Sorted, as the files read at once come in any order.
    std::vector<Delivered> sortedDelivered() {
        std::vector<Delivered> all = delivered();
        std::sort(all.begin(), all.end());
        return all;
    }
    QStringList read() {
        QMutexLocker locked(&m_lock);
        QStringList all = m_read;
        all.sort();
        return all;
    }
    // Whether the batches came one at a time, all from one thread.
    bool handedOverInTurn() {
        QMutexLocker locked(&m_lock);
        return !m_overlapped && m_handedOn.size() <= 1;
    }
    QSemaphore& blocked() { return m_blocked; }
    void letGo(int files) { m_letGo.release(files); }

private:
    QMutex m_lock;
    std::vector<Delivered> m_delivered;
    QStringList m_read;
    bool m_handing = false;
    bool m_overlapped = false;
    QSet<std::thread::id> m_handedOn;
    QSemaphore m_blocked;
    QSemaphore m_letGo;
};

// The dates of slides `from` up to `to` of `request`, named as locations() names them.
std::vector<Delivered> expected(quint64 request, int from, int to) {
    std::vector<Delivered> dates;
    for (int i = from; i < to; ++i) {
        const QString location = QStringLiteral("%1.jpg").arg(i);
        dates.push_back(Delivered{request, i, location, location.size()});
    }
    return dates;
}

// Whether every date of a request is handed over before any of a later one.
bool requestsInTurn(const std::vector<Delivered>& delivered) {
    return std::is_sorted(
        delivered.begin(), delivered.end(),
        [](const Delivered& a, const Delivered& b) { return a.request < b.request; });
}

} // namespace

// Each slide is looked up by index as its turn comes; one that is gone is
// left out.
void TestDateReader::readsByIndex() {
    Record record;
    DateReader reader(record.deliver(), record.locate({"a.jpg", "bb.jpg", "ccc.jpg"}),
                      record.readDate());
    reader.read(7, {0, 2, 3});
    const std::vector<Delivered> expected{{7, 0, "a.jpg", 5}, {7, 2, "ccc.jpg", 7}};
    QTRY_VERIFY(record.sortedDelivered() == expected);
    QCOMPARE(record.read(), (QStringList{"a.jpg", "ccc.jpg"}));
}

// While held, a request queued and cancelled is never read; the one after
// it is once let go.
void TestDateReader::heldReadsNothing() {
    Record record;
    DateReader reader(record.deliver(), record.locate({"a.jpg", "bb.jpg"}), record.readDate());
    reader.setHeld(true);
    reader.read(1, {0});
    reader.cancel();
    reader.read(2, {1});
    reader.setHeld(false);
    const std::vector<Delivered> expected{{2, 1, "bb.jpg", 6}};
    QTRY_VERIFY(record.delivered() == expected);
    QCOMPARE(record.read(), QStringList{"bb.jpg"});
}

// With several files read at once, each slide of each request still comes
// once, the requests in turn, and the batches one at a time from one thread.
void TestDateReader::readsEachSlideOnce() {
    constexpr int Count = 3000;
    Record record;
    DateReader reader(record.deliver(), record.locate(locations(Count)), record.readDate());
    // The last request names slides past the end: they are left out.
    reader.read(1, span(0, 1000));
    reader.read(2, span(1000, 2000));
    reader.read(3, span(2000, Count + 50));
    std::vector<Delivered> all = expected(1, 0, 1000);
    for (const Delivered& date : expected(2, 1000, 2000))
        all.push_back(date);
    for (const Delivered& date : expected(3, 2000, Count))
        all.push_back(date);
    std::sort(all.begin(), all.end());
    QTRY_VERIFY(record.sortedDelivered() == all);
    QVERIFY(requestsInTurn(record.delivered()));
    QVERIFY(record.handedOverInTurn());
    QCOMPARE(record.read(), [] {
        QStringList sorted = locations(Count);
        sorted.sort();
        return sorted;
    }());
}

// A cancel while the reader's files are all being read drops the slides
// queued after them; what they read still comes, before the next request.
void TestDateReader::cancelHandsOverWhatIsBeingRead() {
    constexpr int Count = DateReader::Readers + 2;
    Record record;
    const QStringList names = locations(Count + 1);
    DateReader reader(record.deliver(), record.locate(names), record.readDate(names.mid(0, Count)));
    const auto unblock = qScopeGuard([&] { record.letGo(Count); });
    reader.read(1, span(0, Count));
    QVERIFY(record.blocked().tryAcquire(DateReader::Readers, 10000));
    reader.cancel();
    reader.read(2, {Count});
    record.letGo(DateReader::Readers);
    std::vector<Delivered> all = expected(1, 0, DateReader::Readers);
    all.push_back(expected(2, Count, Count + 1).front());
    QTRY_VERIFY(record.sortedDelivered() == all);
    QVERIFY(requestsInTurn(record.delivered()));
    QStringList read = names.mid(0, DateReader::Readers) << names[Count];
    read.sort();
    QCOMPARE(record.read(), read);
}

// Held while its files are all being read, the reader hands them over and
// reads no other until let go.
void TestDateReader::holdLetsReadsUnderWayEnd() {
    constexpr int Count = DateReader::Readers + 2;
    Record record;
    const QStringList names = locations(Count);
    DateReader reader(record.deliver(), record.locate(names), record.readDate(names));
    const auto unblock = qScopeGuard([&] { record.letGo(Count); });
    reader.read(1, span(0, Count));
    QVERIFY(record.blocked().tryAcquire(DateReader::Readers, 10000));
    reader.setHeld(true);
    record.letGo(Count);
    QTRY_VERIFY(record.sortedDelivered() == expected(1, 0, DateReader::Readers));
    QCOMPARE(record.read().size(), DateReader::Readers);
    reader.setHeld(false);
    QTRY_VERIFY(record.sortedDelivered() == expected(1, 0, Count));
}

// Ended while held with slides queued, the reader returns without reading
// them.
void TestDateReader::endsWhileHeld() {
    Record record;
    {
        DateReader reader(record.deliver(), record.locate(locations(10)), record.readDate());
        reader.setHeld(true);
        reader.read(1, span(0, 10));
    }
    QVERIFY(record.read().isEmpty());
    QVERIFY(record.delivered().empty());
}

QTEST_MAIN(TestDateReader)
#include "tst_datereader.moc"
