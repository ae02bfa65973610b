#include "WindowCentring.h"

#include "WindowKinds.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WindowCentring::WindowCentring(QWidget* window, Area area)
    : QObject(window), m_window(window), m_area(area) {
    window->installEventFilter(this);
}

void WindowCentring::centre() {
    const QScreen* screen =
        m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = m_area == Area::Screen ? screen->geometry() : screen->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    m_placed = WindowKinds::centredFrame(client.size(), margins, area);
    m_window->move(m_placed);
    m_waiting = margins.isNull();
}

bool WindowCentring::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && m_waiting && event->type() == QEvent::Move) {
        if (m_window->frameGeometry() != m_window->geometry())
            centre();
        else if (m_window->pos() != m_placed)
            m_waiting = false;
    }
    return QObject::eventFilter(watched, event);
}
