// SPDX-License-Identifier: MIT
#include "BusyCore.h"

#include <QCoreApplication>

// Starts this same program again with the argument spin and kills that process on destruction,
// since it never ends itself.
BusyCore::BusyCore() {
    m_child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("spin")});
    m_child.waitForStarted();
}

BusyCore::~BusyCore() {
    m_child.kill();
    m_child.waitForFinished();
}

void BusyCore::spin() {
    // Volatile, so the compiler has to keep the loop's work.
    volatile unsigned long counter = 0;
    for (;;)
        counter = counter + 1;
}
