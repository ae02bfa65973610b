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
// as fast as without them, and hands them over in batches.
class DateReader {
public:
    struct Slide {
        int index = 0;
        QString location;
    };
    struct Date {
        int index = 0;
        QString location;
        qint64 date = 0;
    };
    // Called on the reader's thread with the dates of one batch of a request.
    using Deliver = std::function<void(quint64 request, std::vector<Date> dates)>;

    // How long a batch gathers at most before it is handed over.
    static constexpr int BatchMs = 250;

    explicit DateReader(Deliver deliver);
    ~DateReader();
    DateReader(const DateReader&) = delete;
    DateReader& operator=(const DateReader&) = delete;

    // Queues the slides of `request` after those queued before.
    void read(quint64 request, std::vector<Slide> slides);
    // Drops every slide still queued.
    void cancel();

private:
    struct Job {
        quint64 request = 0;
        std::vector<Slide> slides;
    };
    void run();

    Deliver m_deliver;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    quint64 m_cancelled = 0;
    bool m_stopped = false;
    std::thread m_thread;
};
