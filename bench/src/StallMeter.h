// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <thread>

// Measures how long the interface thread stays busy in one go: another
// thread posts a heartbeat every millisecond and the delay until the
// interface thread handles it is the time it was busy. Only heartbeats posted
// while armed count.
class StallMeter : public QObject {
    Q_OBJECT
public:
    StallMeter();
    ~StallMeter() override;

    void setArmed(bool armed) { m_armed = armed; }
    double maxMs() const { return m_maxMs; }

private:
    using Clock = std::chrono::steady_clock;
    void beat(Clock::time_point posted, bool armed);

    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_stop{false};
    double m_maxMs = 0;
    std::thread m_thread;
};
