// SPDX-License-Identifier: MIT
#include "DateReader.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStringList>
#include <QTest>

#include <vector>

// The reader of taken dates, with the slides' locations and dates made up.
class TestDateReader : public QObject {
    Q_OBJECT
private slots:
    void readsByIndex();
    void heldReadsNothing();
    void cancelHandsOverWhatWasRead();
};

namespace {

struct Delivered {
    quint64 request = 0;
    int index = 0;
    QString location;
    qint64 date = 0;
    bool operator==(const Delivered&) const = default;
};

// What the reader hands over and reads, gathered from its thread.
class Record {
public:
    DateReader::Deliver deliver() {
        return [this](quint64 request, std::vector<DateReader::Date> dates) {
            QMutexLocker locked(&m_lock);
            for (const DateReader::Date& date : dates)
                m_delivered.push_back(Delivered{request, date.index, date.location, date.date});
        };
    }
    DateReader::Locate locate(const QStringList& locations) {
        return [locations](int index) {
            return index >= 0 && index < locations.size() ? locations[index] : QString();
        };
    }
    // Each file's date is its name's length; `block` is read only once let go.
    DateReader::ReadDate readDate(const QString& block = QString()) {
        return [this, block](const QString& location) {
            {
                QMutexLocker locked(&m_lock);
                m_read << location;
            }
            if (location == block) {
                m_blocked.release();
                m_letGo.acquire();
            }
            return qint64(location.size());
        };
    }
    std::vector<Delivered> delivered() {
        QMutexLocker locked(&m_lock);
        return m_delivered;
    }
    QStringList read() {
        QMutexLocker locked(&m_lock);
        return m_read;
    }
    QSemaphore& blocked() { return m_blocked; }
    void letGo() { m_letGo.release(); }

private:
    QMutex m_lock;
    std::vector<Delivered> m_delivered;
    QStringList m_read;
    QSemaphore m_blocked;
    QSemaphore m_letGo;
};

} // namespace

// Each slide is looked up by index as its turn comes; one that is gone is
// left out.
void TestDateReader::readsByIndex() {
    Record record;
    DateReader reader(record.deliver(), record.locate({"a.jpg", "bb.jpg", "ccc.jpg"}),
                      record.readDate());
    reader.read(7, {0, 2, 3});
    const std::vector<Delivered> expected{{7, 0, "a.jpg", 5}, {7, 2, "ccc.jpg", 7}};
    QTRY_VERIFY(record.delivered() == expected);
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

// A cancel mid-request ends it, and what it read so far still comes.
void TestDateReader::cancelHandsOverWhatWasRead() {
    Record record;
    DateReader reader(record.deliver(), record.locate({"a.jpg", "bb.jpg", "ccc.jpg"}),
                      record.readDate(QStringLiteral("a.jpg")));
    const auto unblock = qScopeGuard([&] { record.letGo(); });
    reader.read(1, {0, 1});
    QVERIFY(record.blocked().tryAcquire(1, 10000));
    reader.cancel();
    reader.read(2, {2});
    record.letGo();
    const std::vector<Delivered> expected{{1, 0, "a.jpg", 5}, {2, 2, "ccc.jpg", 7}};
    QTRY_VERIFY(record.delivered() == expected);
    QCOMPARE(record.read(), (QStringList{"a.jpg", "ccc.jpg"}));
}

QTEST_MAIN(TestDateReader)
#include "tst_datereader.moc"
