// SPDX-License-Identifier: MIT
#include "WindowKinds.h"

#include <algorithm>

namespace WindowKinds {

namespace {
// A caption bar with a close box and nothing else.
constexpr Qt::WindowFlags closeBoxOnly =
    Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
} // namespace

Qt::WindowFlags startWindow() {
    return Qt::Window | closeBoxOnly | Qt::MSWindowsFixedSizeDialogHint;
}

Qt::WindowFlags settingsWindow() {
    return Qt::Tool | Qt::WindowStaysOnTopHint | closeBoxOnly | Qt::MSWindowsFixedSizeDialogHint;
}

Qt::WindowFlags presentation(bool borderless) {
    // A dialog is what the window systems call an owned window: it stays in
    // front of its owner and has no task-bar button.
    if (borderless)
        return Qt::Dialog | Qt::FramelessWindowHint;
    return Qt::Dialog | closeBoxOnly;
}

Qt::WindowFlags errorReport() {
    return Qt::Dialog | closeBoxOnly | Qt::MSWindowsFixedSizeDialogHint;
}

QPoint centredFrame(const QSize& client, const QMargins& frame, const QRect& area) {
    const int width = client.width() + frame.left() + frame.right();
    const int height = client.height() + frame.top() + frame.bottom();
    return {area.x() + std::max(0, (area.width() - width) / 2),
            area.y() + std::max(0, (area.height() - height) / 2)};
}

} // namespace WindowKinds
