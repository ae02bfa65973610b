// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// Which of Qt's window-system plugins the program asks for. Under Wayland a
// window cannot place itself, and the presentation must sit at the screen's
// top-left corner, so a Wayland session that also offers X (XWayland) runs
// the program on X, unless the user has chosen a platform.
namespace PlatformChoice {

struct Session {
    bool platformArgument = false; // "-platform" on the command line
    QByteArray qpaPlatform;        // QT_QPA_PLATFORM
    QByteArray sessionType;        // XDG_SESSION_TYPE
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    QByteArray display;            // DISPLAY
};

// The session of this process.
Session current(int argc, char** argv);

// "xcb" when the program should ask for X, else empty: Qt's own choice.
QByteArray platformFor(const Session& session);

} // namespace PlatformChoice
