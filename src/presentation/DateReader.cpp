// SPDX-License-Identifier: MIT
#include "DateReader.h"

#include "TakenDate.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <unistd.h>

DateReader::DateReader(Deliver deliver) : m_deliver(std::move(deliver)) {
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

void DateReader::read(quint64 request, std::vector<Slide> slides) {
    {
        std::unique_lock lock(m_lock);
        m_jobs.push_back(Job{request, std::move(slides)});
    }
    m_wake.notify_all();
}

void DateReader::cancel() {
    std::unique_lock lock(m_lock);
    m_jobs.clear();
    ++m_cancelled;
}

void DateReader::run() {
    // As low as the picture loader: the pictures of the show and its frames
    // go first, while the dates still come on a busy machine.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
    for (;;) {
        Job job;
        quint64 cancelled = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
            if (m_stopped)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            cancelled = m_cancelled;
        }
        std::vector<Date> batch;
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < job.slides.size(); ++i) {
            Slide& slide = job.slides[i];
            batch.push_back(Date{slide.index, std::move(slide.location), 0});
            batch.back().date = TakenDate::ofFile(batch.back().location);
            const bool last = i + 1 == job.slides.size();
            if (!last && clock.elapsed() < BatchMs)
                continue;
            {
                std::unique_lock lock(m_lock);
                if (m_stopped || m_cancelled != cancelled)
                    break;
            }
            m_deliver(job.request, std::move(batch));
            batch.clear();
            clock.restart();
        }
    }
}
