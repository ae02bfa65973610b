// SPDX-License-Identifier: MIT
#include "PointerIdle.h"

// A small state machine: it keeps the last reported position and whether the pointer is hidden,
// and answers each event with the action to take. Hiding happens in idle(); the other calls end
// it.
PointerIdle::Action PointerIdle::shown(const QPoint& at) {
    m_at = at;
    m_known = true;
    const bool wasHidden = m_hidden;
    m_hidden = false;
    return wasHidden ? Action::Show : Action::Restart;
}

PointerIdle::Action PointerIdle::moved(const QPoint& at) {
    // Without a known position, a first report at (0, 0), the default m_at, still counts as
    // motion.
    if (m_known && at == m_at)
        return Action::None;
    m_at = at;
    m_known = true;
    if (!m_hidden)
        return Action::Restart;
    m_hidden = false;
    return Action::Show;
}

PointerIdle::Action PointerIdle::pressed() {
    if (!m_hidden)
        return Action::Restart;
    m_hidden = false;
    return Action::Show;
}

PointerIdle::Action PointerIdle::idle() {
    if (m_hidden)
        return Action::None;
    m_hidden = true;
    return Action::Hide;
}
