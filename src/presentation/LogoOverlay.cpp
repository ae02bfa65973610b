// SPDX-License-Identifier: MIT
#include "LogoOverlay.h"

#include <QPainter>

// Keeps one picture and, on each repaint, draws it unscaled and centred, clipped to the widget.
LogoOverlay::LogoOverlay(QWidget* parent) : QWidget(parent) {}

void LogoOverlay::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

// Negative when the picture is larger: width 201 in a box of 100 gives -101 / 2 = -50.
QPoint LogoOverlay::pictureOffset(const QSize& box, const QSize& picture) {
    return QPoint((box.width() - picture.width()) / 2, (box.height() - picture.height()) / 2);
}

void LogoOverlay::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(pictureOffset(size(), m_picture.size()), m_picture);
}
