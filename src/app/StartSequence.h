// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

// The one-time start sequence driven by the start window's timer: the settings
// load, then the slide loading, then the state "RUN", and last what follows
// the start (opening the presentation when the settings ask for it).
class StartSequence {
public:
    using Step = std::function<void()>;

    StartSequence(Step settingsLoad, Step slideLoading, Step afterwards = {});

    // One timer tick. While `state` is "START" and the sequence has not run, it
    // runs both steps and sets `state` to "RUN" when both succeeded; then,
    // whether they did or not, `afterwards`.
    void tick(QString& state);

    bool hasRun() const { return m_started; }

private:
    Step m_settingsLoad;
    Step m_slideLoading;
    Step m_afterwards;
    bool m_started = false;
};
