// SPDX-License-Identifier: MIT
#include "RoundedPanel.h"

#include "PanelShadow.h"

#include <QPainter>
#include <QPainterPath>

// Paints a panel in layers: a cached shadow of the full widget size, then an opaque gradient face
// that covers it except for a strip on the right and at the bottom, then the border.
RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::resizeEvent(QResizeEvent* event) {
    m_shadow = PanelShadow::image(size());
    QWidget::resizeEvent(event);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The cache is made again if its size does not match, so painting does not depend on a resize
    // event having come first.
    if (m_shadow.size() != size())
        m_shadow = PanelShadow::image(size());
    painter.drawImage(0, 0, m_shadow);

    // Fill and border leave the shadow's band free on the right and at the bottom.
    const QRectF face(0, 0, width() - PanelShadow::band, height() - PanelShadow::band);
    if (face.width() <= 0 || face.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0.0, QColor(233, 241, 250));
    fill.setColorAt(0.5, QColor(199, 216, 237));
    fill.setColorAt(1.0, QColor(231, 242, 255));
    QPainterPath shape;
    shape.addRoundedRect(face, PanelShadow::radius, PanelShadow::radius);
    painter.fillPath(shape, fill);

    painter.setPen(QPen(QColor(141, 178, 227), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on pixel centres and keeps the line inside the
    // face.
    painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), PanelShadow::radius - 0.5,
                            PanelShadow::radius - 0.5);
}
