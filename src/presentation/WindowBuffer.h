// SPDX-License-Identifier: MIT
#pragma once

class QSize;
class QWidget;

// The buffer a hidden top-level window paints its frames into, made ahead.
// Qt makes it at the first paint, and the first write to each of its fresh
// pages costs a fault, which for a screen-sized buffer takes longer than
// the rest of the frame. Made while the window is hidden, the first frame
// only paints.
namespace WindowBuffer {

// Creates the native window of `window` (hidden, top-level) with the flags
// it has now, sizes its buffer to `size` and writes every page of it once.
// Nothing where the window is shown already or the platform gives no buffer.
void prepare(QWidget& window, const QSize& size);

} // namespace WindowBuffer
