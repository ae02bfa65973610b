// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

// The window flags of the program's windows and the placement of a centred
// window, kept apart from the windows so that they can be checked directly.
namespace WindowKinds {

// The start window: a normal window (it carries the task-bar button) with a
// caption bar that holds only a close box.
Qt::WindowFlags startWindow();

// The settings window: a tool window owned by the start window, on top of
// the presentation, with only a close box.
Qt::WindowFlags settingsWindow();

// The presentation: owned by the start window, so that it stays in front of
// it and gets no task-bar button; `borderless` once it has been opened.
Qt::WindowFlags presentation(bool borderless);

// The error report: a dialog with only a close box.
Qt::WindowFlags errorReport();

// The top-left corner of the frame that puts a window of this client size and
// frame in the middle of `area`, each half taken towards zero. A window larger
// than the area keeps its caption bar inside the area's top-left corner.
QPoint centredFrame(const QSize& client, const QMargins& frame, const QRect& area);

} // namespace WindowKinds
