// SPDX-License-Identifier: MIT
#include "OwnedWindowState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>

namespace {

// Adds two state atoms to a widget's X window whenever the widget gets a show event. The
// constructor installs the object as the widget's event filter; the filter takes Qt's own X
// connection and the window's id and passes them to addSkipStates, which looks up the atoms, reads
// the present list and appends what is missing. Each atom lookup waits for the server's answer and
// gives XCB_ATOM_NONE when there is none.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window manager reads _NET_WM_STATE when the window is mapped; Qt adds
// its own states to what is there.
void addSkipStates(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t states[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE)
        return;
    // Reads without deleting, from the start, at most 1024 units of 32 bits, that is 1024 atoms.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &free);
    const xcb_atom_t* present = nullptr;
    int count = 0;
    // An unset property comes back with format 0, so the list stays empty and both states are
    // appended. The value length is in bytes: 8 bytes are 2 atoms.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        present = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    }
    for (const xcb_atom_t wanted : states) {
        // Shown a second time, the window may still carry the states; the search keeps them from
        // being listed twice.
        if (wanted == XCB_ATOM_NONE ||
            std::find(present, present + count, wanted) != present + count)
            continue;
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1,
                            &wanted);
    }
    // xcb buffers requests; the flush sends the changes without waiting for an answer.
    xcb_flush(connection);
}

} // namespace

OwnedWindowState::OwnedWindowState(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

bool OwnedWindowState::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes after the native window exists and before it is
    // mapped.
    if (watched == m_window && event->type() == QEvent::Show) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // internalWinId() gives 0 when there is no native window, whereas winId() would create
        // one.
        if (x11 && x11->connection() && m_window->internalWinId())
            addSkipStates(x11->connection(), xcb_window_t(m_window->internalWinId()));
    }
    return QObject::eventFilter(watched, event);
}
