// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>

// Keeps one core busy for as long as it lives: a child process that spins.
class BusyCore {
public:
    BusyCore();
    ~BusyCore();
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

    // The child's body; never returns.
    [[noreturn]] static void spin();

private:
    QProcess m_child;
};
