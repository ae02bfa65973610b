#include "PictureLoader.h"

#include "SlideItems.h"

#include <QThread>

PictureLoader::PictureLoader(SlideItems& items, Deliver deliver)
    : m_items(items), m_deliver(std::move(deliver)) {}

PictureLoader::~PictureLoader() {
    stop();
}

void PictureLoader::start() {
    if (running())
        return;
    m_items.restart();
    m_thread.reset(QThread::create([this] {
        while (const auto job = m_items.waitForJob())
            m_deliver(job->id,
                      PictureDecoder::decode(job->location, job->target, job->memoryLimit));
    }));
    m_thread->start(QThread::LowestPriority);
}

void PictureLoader::stop() {
    if (!m_thread)
        return;
    m_items.stop();
    m_thread->wait();
    m_thread.reset();
}

bool PictureLoader::running() const {
    return m_thread && m_thread->isRunning();
}
