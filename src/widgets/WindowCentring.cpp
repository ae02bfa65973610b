// SPDX-License-Identifier: MIT
#include "WindowCentring.h"

#include "WindowKinds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
// How often and how long the frame is watched after centring without one.
constexpr int LookMs = 50;
// Long enough for a window manager on a busy machine.
constexpr int Looks = 200;
} // namespace

WindowCentring::WindowCentring(QWidget* window, Area area)
    : QObject(window), m_window(window), m_area(area) {
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &WindowCentring::lookAtFrame);
}

QMargins WindowCentring::frame() const {
    const QWindow* handle = m_window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

std::optional<QPoint> WindowCentring::place() const {
    const QScreen* screen =
        m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QRect area = m_area == Area::Screen ? screen->geometry() : screen->availableGeometry();
    return WindowKinds::centredFrame(m_window->size(), frame(), area);
}

void WindowCentring::centre() {
    const std::optional<QPoint> at = place();
    if (!at)
        return;
    m_window->move(*at);
    if (frame().isNull() && !m_look.isActive()) {
        m_looksLeft = Looks;
        m_look.start();
    }
}

// A move asked for while the window manager frames the window can land the
// window itself, not its frame, where the frame should be: the move is asked
// again until the frame is where it belongs.
void WindowCentring::lookAtFrame() {
    const std::optional<QPoint> at = place();
    if (at && !frame().isNull()) {
        if (m_window->frameGeometry().topLeft() == *at) {
            m_look.stop();
            return;
        }
        m_window->move(*at);
    }
    if (--m_looksLeft <= 0)
        m_look.stop();
}
