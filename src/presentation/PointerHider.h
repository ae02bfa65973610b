// SPDX-License-Identifier: MIT
#pragma once

#include "PointerIdle.h"

#include <QObject>
#include <QTimer>

class QWidget;

// Hides the pointer over a window while the mouse rests (PointerIdle) and
// shows it again at once when the mouse moves.
class PointerHider : public QObject {
    Q_OBJECT
public:
    explicit PointerHider(QWidget* window);

    bool pointerHidden() const { return m_rule.hidden(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(PointerIdle::Action action);

    QWidget* m_window;
    QTimer m_idle;
    PointerIdle m_rule;
    bool m_watchingHandle = false;
};
