// SPDX-License-Identifier: MIT
#include "DateReader.h"

#include "TakenDate.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <unistd.h>

DateReader::DateReader(Deliver deliver, Locate locate, ReadDate readDate)
    : m_deliver(std::move(deliver)), m_locate(std::move(locate)),
      m_readDate(readDate ? std::move(readDate) : ReadDate(TakenDate::ofFile)) {
    m_thread = std::thread([this] { run(); });
}

DateReader::~DateReader() {
    {
        std::unique_lock lock(m_lock);
        m_stopped = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void DateReader::read(quint64 request, std::vector<int> indices) {
    {
        std::unique_lock lock(m_lock);
        m_jobs.push_back(Job{request, std::move(indices)});
    }
    m_wake.notify_all();
}

void DateReader::cancel() {
    std::unique_lock lock(m_lock);
    m_jobs.clear();
    ++m_cancelled;
}

void DateReader::setHeld(bool held) {
    {
        std::unique_lock lock(m_lock);
        m_held = held;
    }
    m_wake.notify_all();
}

void DateReader::run() {
    // As low as the picture loader: the pictures of the show and its frames
    // go first, while the dates still come on a busy machine.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
    const auto ready = [this] { return m_stopped || (!m_held && !m_jobs.empty()); };
    for (;;) {
        Job job;
        quint64 cancelled = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, ready);
            if (m_stopped)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            cancelled = m_cancelled;
        }
        std::vector<Date> batch;
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < job.indices.size(); ++i) {
            bool ended = false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_stopped || !m_held || m_cancelled != cancelled; });
                if (m_stopped)
                    return;
                ended = m_cancelled != cancelled;
            }
            if (!ended) {
                const int index = job.indices[i];
                QString location = m_locate(index);
                if (!location.isEmpty()) {
                    const qint64 date = m_readDate(location);
                    batch.push_back(Date{index, std::move(location), date});
                }
            }
            const bool last = ended || i + 1 == job.indices.size();
            if (!last && clock.elapsed() < BatchMs)
                continue;
            if (!batch.empty())
                m_deliver(job.request, std::move(batch));
            batch = {};
            clock.restart();
            if (ended)
                break;
        }
    }
}
