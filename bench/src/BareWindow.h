// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

// The yardstick of the presentation's first frame: a bare top-level window
// that fills itself with one colour, shown as ViewBench shows the view.
namespace BareWindow {

// From the show, after the same pauses as ViewBench::firstPicture(), to
// the end of the window's first paint: "bare_window_first_paint_ms".
void firstPaint(const QSize& size);

} // namespace BareWindow
