// SPDX-License-Identifier: MIT
#include "GradientLabel.h"

#include "CentredTextLayout.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

GradientLabel::GradientLabel(QWidget* parent) : QWidget(parent) {
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setBold(true);
    setFont(labelFont);
    // Clicks go to the widget underneath, as if the label were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

GradientLabel::GradientLabel(const QString& text, const QColor& top, const QColor& bottom,
                             QWidget* parent)
    : GradientLabel(parent) {
    m_text = text;
    m_top = top;
    m_bottom = bottom;
}

void GradientLabel::setText(const QString& text) {
    m_text = text;
    update();
}

void GradientLabel::changeEvent(QEvent* event) {
    // Each paint builds its layout from the current font, so a repaint is all that a font change
    // needs.
    if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void GradientLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(m_text, font());
    const QRectF block = layoutCentred(layout, QRectF(rect()));
    if (block.isEmpty())
        return;

    // The gradient spans the text block, not the widget, so wrapped lines share one run of colour
    // from first to last.
    QLinearGradient fill(block.topLeft(), block.bottomLeft());
    fill.setColorAt(0.0, m_top);
    fill.setColorAt(1.0, m_bottom);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Text is drawn with the pen, so the gradient has to be the pen's brush.
    painter.setPen(QPen(QBrush(fill), 1.0));
    // Drawn at the origin because layoutCentred has already placed the lines in widget
    // coordinates.
    layout.draw(&painter, QPointF(0, 0));
}
