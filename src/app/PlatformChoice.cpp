// SPDX-License-Identifier: MIT
#include "PlatformChoice.h"

#include <QtGlobal>

#include <cstring>

namespace PlatformChoice {

// Records the platform argument and four environment variables in a Session, so that platformFor
// decides from that record alone. It needs no QApplication, which main creates only afterwards.
Session current(int argc, char** argv) {
    Session session;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            session.platformArgument = true;
    }
    session.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    session.sessionType = qgetenv("XDG_SESSION_TYPE");
    session.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    session.display = qgetenv("DISPLAY");
    return session;
}

QByteArray platformFor(const Session& session) {
    if (session.platformArgument || !session.qpaPlatform.isEmpty())
        return {};
    const bool wayland =
        session.sessionType.toLower() == "wayland" || !session.waylandDisplay.isEmpty();
    // Session type "Wayland" with display ":0" gives "xcb"; with an empty display the result is
    // empty.
    if (wayland && !session.display.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

} // namespace PlatformChoice
