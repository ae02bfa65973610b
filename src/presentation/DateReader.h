// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Reads the taken dates of slide files (TakenDate) on threads of its own at
// the picture loader's low priority, so that a folder of many photos starts
// as fast as without them, and hands them over in batches. A few files are
// read at once: in a folder not yet in the cache each read mostly waits on
// the disk, which serves several waits as fast as one. A request names
// slides by index only: each slide's location is looked up as its turn
// comes, so that a list of tens of thousands of slides is not copied.
class DateReader {
public:
    struct Date {
        int index = 0;
        // Where the date was read; the index may belong to an older list.
        QString location;
        qint64 date = 0;
    };
    // Called with the dates of one batch of a request, one batch at a time
    // and all on one thread of the reader's, in the order of the requests.
    using Deliver = std::function<void(quint64 request, std::vector<Date> dates)>;
    // Called on the reader's threads, several at once: the location of the
    // slide at `index` now, empty when there is none.
    using Locate = std::function<QString(int index)>;
    // Called on the reader's threads for each file, several at once;
    // TakenDate::ofFile unless told otherwise.
    using ReadDate = std::function<qint64(const QString& location)>;

    // How long a batch gathers at most before it is handed over.
    static constexpr int BatchMs = 250;
    // How many files are read at once.
    static constexpr int Readers = 4;

    DateReader(Deliver deliver, Locate locate, ReadDate readDate = {});
    ~DateReader();
    DateReader(const DateReader&) = delete;
    DateReader& operator=(const DateReader&) = delete;

    // Queues the slides at `indices` for `request` after those queued before.
    void read(quint64 request, std::vector<int> indices);
    // Drops every slide still queued; the dates read so far of the request
    // being read, and of the files being read, are handed over.
    void cancel();
    // While held, no file is read.
    void setHeld(bool held);

private:
    struct Job {
        quint64 request = 0;
        std::vector<int> indices;
    };
    // Takes the requests in turn and hands over their batches.
    void handOver();
    // Reads the files of the request being handed over.
    void readFiles();
    // Whether the request being handed over has nothing left to read.
    bool ended() const;

    Deliver m_deliver;
    Locate m_locate;
    ReadDate m_readDate;
    std::mutex m_lock;
    // Wakes the readers: a file may be read, or they are to stop.
    std::condition_variable m_readable;
    // Wakes the handing over: a request came, a batch has its first date,
    // the request ended, or it is to stop.
    std::condition_variable m_progress;
    std::deque<Job> m_jobs;
    // The request being read, the next of its slides to read, how many of
    // its files are being read and the dates read since the last batch.
    Job m_job;
    size_t m_next = 0;
    int m_reading = 0;
    std::vector<Date> m_read;
    bool m_held = false;
    bool m_stopped = false;
    std::vector<std::thread> m_threads;
};
