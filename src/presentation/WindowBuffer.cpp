// SPDX-License-Identifier: MIT
#include "WindowBuffer.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>

namespace WindowBuffer {

// Brings a hidden window's native handle and backing store into being, then fills the store with
// black, so that its memory is touched before the first paint.
void prepare(QWidget& window, const QSize& size) {
    if (!window.isWindow() || window.isVisible() || size.isEmpty())
        return;
    // Called for its side effect: the native window must exist before its backing store is asked
    // for.
    window.winId();
    QBackingStore* store = window.backingStore();
    if (!store || store->size() == size)
        return;
    store->resize(size);
    // The first paint repaints the whole window over this.
    const QRect all(QPoint(0, 0), size);
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, Qt::black);
    }
    store->endPaint();
}

} // namespace WindowBuffer
