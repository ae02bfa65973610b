// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>

// When the pointer over the presentation hides and shows again: it hides
// after `IdleMs` without motion and shows at once when the mouse moves or a
// button is pressed. An event that reports the pointer where it already was
// (sent when a window appears or changes under a still pointer) is no motion.
class PointerIdle {
public:
    static constexpr int IdleMs = 3000;

    enum class Action {
        None,    // nothing changes
        Restart, // restart the idle time
        Show,    // show the pointer and restart the idle time
        Hide,    // hide the pointer
    };

    // The window was shown with the pointer at `at`.
    Action shown(const QPoint& at);
    Action moved(const QPoint& at);
    Action pressed();
    // The idle time has run out.
    Action idle();

    bool hidden() const { return m_hidden; }

private:
    QPoint m_at;
    bool m_known = false;
    bool m_hidden = false;
};
