#include "LogoOverlay.h"

LogoOverlay::LogoOverlay(QWidget* parent) : QWidget(parent) {}

void LogoOverlay::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}
