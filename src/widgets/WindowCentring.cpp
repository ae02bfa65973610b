#include "WindowCentring.h"

#include "WindowKinds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
// How often and how long the frame is looked for after showing.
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

void WindowCentring::centre() {
    const QScreen* screen =
        m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = m_area == Area::Screen ? screen->geometry() : screen->availableGeometry();
    const QMargins margins = frame();
    m_window->move(WindowKinds::centredFrame(m_window->size(), margins, area));
    if (margins.isNull() && !m_look.isActive()) {
        m_looksLeft = Looks;
        m_look.start();
    }
}

void WindowCentring::lookAtFrame() {
    if (!frame().isNull()) {
        m_look.stop();
        centre();
    } else if (--m_looksLeft <= 0) {
        m_look.stop();
    }
}
