// SPDX-License-Identifier: MIT
#include "StartSequence.h"

#include "ErrorReport.h"

namespace {
// Runs a step with its failure shown in the error report; true when it succeeded.
bool runReported(const StartSequence::Step& step) {
    bool succeeded = false;
    ErrorReport::guard([&] {
        step();
        succeeded = true;
    });
    return succeeded;
}
} // namespace

StartSequence::StartSequence(Step settingsLoad, Step slideLoading, Step afterwards)
    : m_settingsLoad(std::move(settingsLoad)), m_slideLoading(std::move(slideLoading)),
      m_afterwards(std::move(afterwards)) {}

void StartSequence::tick(QString& state) {
    // The sequence is tried once. Marking it started before the first step keeps
    // ticks delivered by an open error report from starting it again, and a
    // failed attempt is not repeated, so reports never pile up and the settings
    // load never runs again over what the user has edited since.
    if (state != QLatin1String("START") || m_started)
        return;
    m_started = true;

    // A failed settings load (an unreachable update server among others) is
    // reported and the slides are loaded all the same; "RUN" needs both steps.
    const bool settingsLoaded = runReported(m_settingsLoad);
    const bool slidesLoaded = runReported(m_slideLoading);
    if (settingsLoaded && slidesLoaded)
        state = QStringLiteral("RUN");
    // A show that starts by itself starts also when the update server was
    // out of reach: the settings were read before the update check.
    if (m_afterwards)
        runReported(m_afterwards);
}
