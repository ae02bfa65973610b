// SPDX-License-Identifier: MIT
#include "StallMeter.h"

StallMeter::StallMeter() {
    m_thread = std::thread([this] {
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            const bool armed = m_armed;
            // Queued, so beat() runs on the thread this object lives on, and m_maxMs needs no
            // lock. The armed state travels with the heartbeat: one posted while armed counts even
            // if it is handled after disarming.
            QMetaObject::invokeMethod(
                this, [this, now, armed] { beat(now, armed); }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

StallMeter::~StallMeter() {
    // The thread uses this object, so it has to end before the members go.
    m_stop = true;
    m_thread.join();
}

void StallMeter::beat(Clock::time_point posted, bool armed) {
    if (!armed)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
    m_maxMs = std::max(m_maxMs, ms);
}
