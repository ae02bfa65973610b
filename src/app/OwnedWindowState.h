// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// Marks an owned window for the X window manager each time it is shown:
// no task-bar and no pager entry of its own (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), so that only the main window has a button.
// Other platforms leave owned windows off the task bar by themselves.
class OwnedWindowState : public QObject {
    Q_OBJECT
public:
    explicit OwnedWindowState(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};
