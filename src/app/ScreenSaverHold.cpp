// SPDX-License-Identifier: MIT
#include "ScreenSaverHold.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

// Ties a screen-saver hold to a window's show and hide events. hold() picks a method and either
// suspends the X screen saver at once or sends an asynchronous Inhibit whose reply brings a
// cookie; release() undoes whichever took effect. m_wanted says whether a hold is wanted now,
// while m_pending and m_haveCookie follow the bus request, so a reply that arrives after release()
// can still be given back.
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage screenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
}

bool busOffersInhibit() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(service).value();
}

Display* xDisplay() {
    // Without an application object, or on a platform other than X11, there is no display and the
    // X functions below do nothing.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool xScreenSaverAvailable() {
    Display* display = xDisplay();
    int event = 0;
    int error = 0;
    return display && XScreenSaverQueryExtension(display, &event, &error);
}

void suspendXScreenSaver(bool suspend) {
    if (Display* display = xDisplay()) {
        // The X server counts suspends per client, so each True needs one matching False; m_wanted
        // keeps hold() and release() from repeating theirs.
        XScreenSaverSuspend(display, suspend ? True : False);
        XFlush(display);
    }
}

} // namespace

ScreenSaverHold::Method ScreenSaverHold::methodFor(bool busOffers, bool xScreenSaver) {
    if (busOffers)
        return Method::SessionBus;
    if (xScreenSaver)
        return Method::XScreenSaver;
    return Method::Unavailable;
}

ScreenSaverHold::ScreenSaverHold(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

ScreenSaverHold::~ScreenSaverHold() {
    release();
}

void ScreenSaverHold::hold() {
    if (m_wanted)
        return;
    m_wanted = true;
    m_method = methodFor(busOffersInhibit(), xScreenSaverAvailable());
    if (m_method == Method::XScreenSaver) {
        suspendXScreenSaver(true);
        return;
    }
    // Show, hide and show again before the first reply: m_pending is still set, so no second
    // Inhibit goes out and the first reply's cookie serves the new hold.
    if (m_method != Method::SessionBus || m_haveCookie || m_pending)
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("Kalvora Slide Show") << QStringLiteral("Slide show running");
    // Asynchronous, so that a slow bus cannot hold up the window.
    m_pending = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The service is there but refuses: the X extension may still hold.
            if (m_wanted && xScreenSaverAvailable()) {
                // Recording the switch makes release() lift the suspend, since it goes by
                // m_method.
                m_method = Method::XScreenSaver;
                suspendXScreenSaver(true);
            }
            return;
        }
        // If the window was hidden while the call was under way, nobody wants the cookie any more
        // and it is handed back at once instead of being stored.
        if (m_wanted) {
            m_cookie = reply.value();
            m_haveCookie = true;
        } else {
            uninhibit(reply.value());
        }
    });
}

void ScreenSaverHold::release() {
    if (!m_wanted)
        return;
    m_wanted = false;
    if (m_method == Method::XScreenSaver)
        suspendXScreenSaver(false);
    if (m_haveCookie) {
        m_haveCookie = false;
        uninhibit(m_cookie);
    }
    // A hold still on its way is released when its answer comes.
}

// The cookie is the one Inhibit returned and must go back as a uint, the type the service expects.
// The wait is limited to 2000 ms, and the reply is not looked at.
void ScreenSaverHold::uninhibit(uint cookie) {
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    // Waited for, so that the release is on the bus before the program ends.
    QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

bool ScreenSaverHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Show)
            hold();
        else if (event->type() == QEvent::Hide)
            release();
    }
    return QObject::eventFilter(watched, event);
}
