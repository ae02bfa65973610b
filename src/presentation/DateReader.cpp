// SPDX-License-Identifier: MIT
#include "DateReader.h"

#include "TakenDate.h"

#include <chrono>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// As low as the picture loader: the pictures of the show and its frames go
// first, while the dates still come on a busy machine.
void lowerPriority() {
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
}

} // namespace

// The threads start in the body, once the members they use are set up.
DateReader::DateReader(Deliver deliver, Locate locate, ReadDate readDate)
    : m_deliver(std::move(deliver)), m_locate(std::move(locate)),
      m_readDate(readDate ? std::move(readDate) : ReadDate(TakenDate::ofFile)) {
    m_threads.emplace_back([this] { handOver(); });
    for (int i = 0; i < Readers; ++i)
        m_threads.emplace_back([this] { readFiles(); });
}

DateReader::~DateReader() {
    {
        // Set under the lock, so that a thread between its check and its wait does not miss the
        // wake-up. Dates not yet handed over are dropped.
        std::unique_lock lock(m_lock);
        m_stopped = true;
        m_jobs.clear();
    }
    m_readable.notify_all();
    m_progress.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void DateReader::read(quint64 request, std::vector<int> indices) {
    {
        std::unique_lock lock(m_lock);
        m_jobs.push_back(Job{request, std::move(indices)});
    }
    m_progress.notify_all();
}

void DateReader::cancel() {
    {
        std::unique_lock lock(m_lock);
        m_jobs.clear();
        // With no slide left to take, the request ends once the files being read are done;
        // handOver() then sends their dates.
        m_next = m_job.indices.size();
    }
    m_progress.notify_all();
}

void DateReader::setHeld(bool held) {
    {
        std::unique_lock lock(m_lock);
        m_held = held;
    }
    m_readable.notify_all();
}

// The caller holds m_lock. With no request both sides are 0, so this is true then too.
bool DateReader::ended() const {
    return m_next == m_job.indices.size() && m_reading == 0;
}

void DateReader::handOver() {
    lowerPriority();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_progress.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
        if (m_stopped)
            return;
        m_job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_readable.notify_all();
        const quint64 request = m_job.request;
        for (;;) {
            // A batch gathers for its time, then goes with its first date.
            m_progress.wait_for(lock, std::chrono::milliseconds(BatchMs),
                                [this] { return m_stopped || ended(); });
            m_progress.wait(lock, [this] { return m_stopped || ended() || !m_read.empty(); });
            if (m_stopped)
                return;
            // Taken before the lock is released: when true, no reader can add a date any more;
            // when false, dates that come during the delivery go into the next batch.
            const bool last = ended();
            std::vector<Date> batch = std::exchange(m_read, {});
            if (!batch.empty()) {
                // Without the lock the readers go on during the delivery, and m_deliver may call
                // read() or cancel().
                lock.unlock();
                m_deliver(request, std::move(batch));
                lock.lock();
            }
            if (last)
                break;
        }
        // Nothing of it is left to read, and its slides need not be kept.
        m_job = {};
        m_next = 0;
    }
}

void DateReader::readFiles() {
    lowerPriority();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_readable.wait(lock,
                        [this] { return m_stopped || (!m_held && m_next < m_job.indices.size()); });
        if (m_stopped)
            return;
        const int index = m_job.indices[m_next++];
        // Counted before the lock is released, so that ended() stays false and handOver() keeps
        // the request until this file is done.
        ++m_reading;
        lock.unlock();
        std::optional<Date> date;
        if (QString location = m_locate(index); !location.isEmpty()) {
            const qint64 taken = m_readDate(location);
            date = Date{index, std::move(location), taken};
        }
        lock.lock();
        --m_reading;
        if (date)
            m_read.push_back(std::move(*date));
        // Only handOver() waits on m_progress. It is woken for the first date of a batch and for
        // the end, which may come from a slide without a location.
        if (ended() || (date && m_read.size() == 1))
            m_progress.notify_one();
    }
}
