// SPDX-License-Identifier: MIT
#include "ReflectionPicture.h"

#include "Reflection.h"

#include <QPainter>

// Keeps a picture with its ready-made reflection: either setter rebuilds the reflection from the
// stored picture and settings before asking for a repaint, so they can come in any order and
// paintEvent() only draws.
ReflectionPicture::ReflectionPicture(QWidget* parent) : QWidget(parent) {}

void ReflectionPicture::setPicture(const QImage& picture) {
    m_picture = picture;
    m_reflection = Reflection::of(m_picture, m_rowCount, m_firstOpacity);
    update();
}

void ReflectionPicture::setReflection(int rowCount, int firstOpacity) {
    m_rowCount = rowCount;
    m_firstOpacity = firstOpacity;
    m_reflection = Reflection::of(m_picture, m_rowCount, m_firstOpacity);
    update();
}

void ReflectionPicture::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
    if (!m_reflection.isNull())
        painter.drawImage(0, m_picture.height() + 1, m_reflection);
}
