// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Reads the taken dates of slide files (TakenDate) on a thread of its own at
// the picture loader's low priority, so that a folder of many photos starts
// as fast as without them, and hands them over in batches. A request names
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
    // Called on the reader's thread with the dates of one batch of a request.
    using Deliver = std::function<void(quint64 request, std::vector<Date> dates)>;
    // Called on the reader's thread: the location of the slide at `index`
    // now, empty when there is none.
    using Locate = std::function<QString(int index)>;
    // Called on the reader's thread for each file; TakenDate::ofFile unless
    // told otherwise.
    using ReadDate = std::function<qint64(const QString& location)>;

    // How long a batch gathers at most before it is handed over.
    static constexpr int BatchMs = 250;

    DateReader(Deliver deliver, Locate locate, ReadDate readDate = {});
    ~DateReader();
    DateReader(const DateReader&) = delete;
    DateReader& operator=(const DateReader&) = delete;

    // Queues the slides at `indices` for `request` after those queued before.
    void read(quint64 request, std::vector<int> indices);
    // Drops every slide still queued; the dates read so far of the request
    // being read are handed over.
    void cancel();
    // While held, no file is read.
    void setHeld(bool held);

private:
    struct Job {
        quint64 request = 0;
        std::vector<int> indices;
    };
    void run();

    Deliver m_deliver;
    Locate m_locate;
    ReadDate m_readDate;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    quint64 m_cancelled = 0;
    bool m_held = false;
    bool m_stopped = false;
    std::thread m_thread;
};
