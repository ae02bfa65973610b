// SPDX-License-Identifier: MIT
#include "IntervalEdit.h"

#include "IntervalValue.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
// Holds the interval as text in the spin box's line edit and leaves its conversion to
// IntervalValue. The character rule is applied twice: keyPressEvent refuses a typed character with
// a beep, and validate refuses it in text entered another way, such as by pasting. Neither looks
// at the range, so the text can be empty or too large until a step, a setValue or a loss of focus
// settles it.
bool allowed(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}
} // namespace

IntervalEdit::IntervalEdit(QWidget* parent)
    : QAbstractSpinBox(parent), m_beep([] { QApplication::beep(); }) {
    setValue(6);
}

void IntervalEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

int IntervalEdit::value() const {
    return IntervalValue::read(text());
}

void IntervalEdit::setValue(qint64 value) {
    setText(IntervalValue::textFor(value));
}

void IntervalEdit::applyRange() {
    const QString settled = IntervalValue::afterFocusLoss(text());
    if (settled != text())
        setText(settled);
}

void IntervalEdit::stepBy(int steps) {
    setText(IntervalValue::stepped(text(), steps));
}

QValidator::State IntervalEdit::validate(QString& input, int&) const {
    for (const QChar c : input) {
        if (!allowed(c))
            return QValidator::Invalid;
    }
    // Unfinished text such as "" or "+-" is acceptable as well; read gives it a value.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled IntervalEdit::stepEnabled() const {
    // Both buttons stay enabled at the limits, where a step up from 999 just sets 999 again.
    return StepUpEnabled | StepDownEnabled;
}

void IntervalEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool shortcut =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && typed.size() == 1 && typed.front().isPrint() && !allowed(typed.front())) {
        m_beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void IntervalEdit::focusOutEvent(QFocusEvent* event) {
    // Only a move to another control of the window counts, not a change of window.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        applyRange();
    QAbstractSpinBox::focusOutEvent(event);
}
