// SPDX-License-Identifier: MIT
#include "SmoothButton.h"

#include "AppFonts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Draws a push button itself and leaves the press and click logic to QAbstractButton. Enter and
// leave events keep m_hovered up to date and ask for a repaint. paintEvent() picks a base colour
// from the enabled, pressed and hovered states and derives the face shading and the outline from
// it.
constexpr qreal cornerRadius = 6.0;
}

SmoothButton::SmoothButton(const QString& caption, const QColor& face, QWidget* parent)
    : QAbstractButton(parent), m_face(face) {
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFont(AppFonts::tahoma(13, true));
}

QSize SmoothButton::sizeHint() const {
    // Measured in the widget's font, which the constructor sets; the additions leave 16 pixels at
    // either side and 9 above and below.
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    return {textSize.width() + 32, textSize.height() + 18};
}

void SmoothButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, cornerRadius, cornerRadius);

    QColor base = m_face;
    // The first match wins, so a pressed button is not also lightened under the pointer. A third
    // of the saturation greys a disabled face but keeps its brightness.
    if (!isEnabled())
        base = QColor::fromHsv(base.hsvHue(), base.hsvSaturation() / 3, base.value());
    else if (isDown())
        base = base.darker(125);
    else if (m_hovered)
        base = base.lighter(112);

    QLinearGradient faceGradient(body.topLeft(), body.bottomLeft());
    faceGradient.setColorAt(0.0, base.lighter(135));
    faceGradient.setColorAt(0.5, base);
    faceGradient.setColorAt(1.0, base.darker(120));
    painter.fillPath(shape, faceGradient);

    // Gloss over the upper half, brighter when not pressed.
    QPainterPath gloss;
    // The bottom edge moves up by half the height to end at the middle; the radius shrinks with
    // the 2-pixel inset to stay parallel to the outline.
    gloss.addRoundedRect(body.adjusted(2, 2, -2, -body.height() / 2), cornerRadius - 2,
                         cornerRadius - 2);
    QLinearGradient glossGradient(body.topLeft(), QPointF(body.left(), body.center().y()));
    glossGradient.setColorAt(0.0, QColor(255, 255, 255, isDown() ? 70 : 150));
    glossGradient.setColorAt(1.0, QColor(255, 255, 255, 20));
    painter.fillPath(gloss, glossGradient);

    painter.setPen(QPen(base.darker(160), 1.0));
    painter.drawPath(shape);

    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(90, 90, 90));
    painter.setFont(font());
    const QRect captionRect = isDown() ? rect().translated(1, 1) : rect();
    painter.drawText(captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QPen focusPen(Qt::black, 1.0, Qt::DotLine);
        painter.setPen(focusPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(3, 3, -3, -3), cornerRadius - 3, cornerRadius - 3);
    }
}

// The keypad modifier is masked out because the keypad's Enter carries it; with Ctrl, Shift or Alt
// the key goes to the base class.
void SmoothButton::keyPressEvent(QKeyEvent* event) {
    // Space is handled by the base class; Enter and Return press the button too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key clicks once; its repeats are still accepted so that they do not travel on to
        // the parent.
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SmoothButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SmoothButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
