// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <functional>

// The windows are handed to each other once, in the program entry. A window
// that was never handed one it needs is a wiring mistake: the program stops
// at once, naming it, rather than leaving the step out unseen.
template <typename Collaborator> Collaborator& wired(Collaborator* collaborator, const char* what) {
    if (!collaborator)
        qFatal("%s is not wired", what);
    return *collaborator;
}

// The same for a step handed over as a function.
template <typename Signature>
const std::function<Signature>& wired(const std::function<Signature>& step, const char* what) {
    if (!step)
        qFatal("%s is not wired", what);
    return step;
}
