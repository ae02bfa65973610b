// SPDX-License-Identifier: MIT
#include "PointerHider.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// Turns window events into calls on the m_rule state machine and carries out the answers in
// apply(). A filter on the widget sees Show and Hide; a second one on its native window handle
// sees motion and presses. Answers that show the pointer or restart the idle time start the
// single-shot m_idle timer, whose timeout asks the rule whether to hide.
PointerHider::PointerHider(QWidget* window) : QObject(window), m_window(window) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(PointerIdle::IdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { apply(m_rule.idle()); });
    window->installEventFilter(this);
}

bool PointerHider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Show) {
            // The window's own native window sees every motion over it, also
            // over children that track no mouse.
            if (!m_watchingHandle && m_window->windowHandle()) {
                m_window->windowHandle()->installEventFilter(this);
                // The handle may not exist until the first Show, and the flag keeps later Shows
                // from installing the filter again.
                m_watchingHandle = true;
            }
            apply(m_rule.shown(QCursor::pos()));
        } else if (event->type() == QEvent::Hide) {
            // Hidden, the window starts afresh with the pointer shown.
            m_idle.stop();
            // The returned action is dropped on purpose: passing it to apply() is not needed, as
            // no idle time should run for a hidden window.
            m_rule.shown(QCursor::pos());
            m_window->unsetCursor();
        }
    } else {
        switch (event->type()) {
        case QEvent::MouseMove:
            apply(m_rule.moved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
            break;
        case QEvent::MouseButtonPress:
            apply(m_rule.pressed());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PointerHider::apply(PointerIdle::Action action) {
    switch (action) {
    case PointerIdle::Action::None:
        return;
    case PointerIdle::Action::Hide:
        m_window->setCursor(Qt::BlankCursor);
        return;
    case PointerIdle::Action::Show:
        m_window->unsetCursor();
        break;
    case PointerIdle::Action::Restart:
        break;
    }
    if (m_window->isVisible())
        m_idle.start();
}
