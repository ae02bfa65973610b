// SPDX-License-Identifier: MIT
#include "PictureLoader.h"

#include "SlideItems.h"

#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Qt's lowest thread priority leaves a Linux thread at nice 0 beside the
// interface thread. At nice 19 the interface thread's frames come first
// while the loader still moves on a machine kept busy by other programs,
// where SCHED_IDLE would stall it altogether. Threads started from it, such
// as a decoding library's workers, inherit the nice value.
void runAtIdlePriority() {
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
}

PictureLoader::Decode& programDecode() {
    static PictureLoader::Decode decode;
    return decode;
}

PictureLoader::Warm& programWarm() {
    static PictureLoader::Warm warm;
    return warm;
}

DecodedPicture noDecoder(const QString& path, const DrawTarget&, qint64, const CancelCheck&) {
    qCWarning(lcPictures, "%s: no picture decoder; empty slide", qPrintable(path));
    return {};
}

} // namespace

void PictureLoader::setProgramDecode(Decode decode, Warm warm) {
    programDecode() = std::move(decode);
    programWarm() = std::move(warm);
}

PictureLoader::PictureLoader(SlideItems& items, Deliver deliver, Decode decode, Warm warm)
    : m_items(items), m_deliver(std::move(deliver)) {
    setDecode(std::move(decode), std::move(warm));
}

PictureLoader::~PictureLoader() {
    stop();
}

void PictureLoader::setDecode(Decode decode, Warm warm) {
    const std::lock_guard lock(m_startLock);
    if (decode) {
        m_decode = std::move(decode);
        m_warm = std::move(warm);
    } else {
        m_decode = programDecode() ? programDecode() : noDecoder;
        m_warm = programWarm();
    }
}

void PictureLoader::prepare() {
    if (m_thread)
        return;
    m_items.restart();
    m_go = false;
    m_thread.reset(QThread::create([this] {
        runAtIdlePriority();
        std::optional<LoadJob> job;
        Decode decode;
        {
            std::unique_lock lock(m_startLock);
            if (m_warm && !m_go) {
                const Warm warm = m_warm;
                lock.unlock();
                warm(m_items.drawTarget());
                lock.lock();
            }
            m_startWake.wait(lock, [this] { return m_go; });
            job = std::exchange(m_first, std::nullopt);
            decode = m_decode;
        }
        for (; job || (job = m_items.waitForJob()); job.reset()) {
            const auto cancel = job->cancel;
            const DecodedPicture picture = decode(job->location, job->target, job->workingLimit,
                                                  [cancel] { return cancel->load(); });
            if (picture.cancelled())
                m_items.abandon(job->id);
            else
                m_deliver(job->id, picture);
        }
    }));
    m_thread->setObjectName(QStringLiteral("picture-loader"));
    m_thread->start();
}

void PictureLoader::start() {
    if (running())
        return;
    prepare();
    {
        const std::lock_guard lock(m_startLock);
        // The first slide is taken now rather than once the thread runs: a
        // slide loading that follows at once (opening the presentation
        // fills it again) finds its decode on the way and keeps it.
        m_first = m_items.takeJob();
        m_go = true;
    }
    m_startWake.notify_one();
}

void PictureLoader::stop() {
    if (!m_thread)
        return;
    m_items.stop();
    {
        const std::lock_guard lock(m_startLock);
        m_go = true;
    }
    m_startWake.notify_one();
    m_thread->wait();
    m_thread.reset();
    m_first.reset();
}

bool PictureLoader::running() const {
    return m_thread && m_go && m_thread->isRunning();
}
