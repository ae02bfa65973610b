// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSpinBox>
#include <functional>

// The whole-number field of the rotation interval: a text field with up and
// down buttons that takes digits and signs only. Its value rules are
// IntervalValue's; the text is what the field holds.
class IntervalEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit IntervalEdit(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The value by the reading rule (0 when empty).
    int value() const;
    // Sets a value by the setting rule.
    void setValue(qint64 value);

    // Brings a non-empty value outside 1 to 999 into the range; the field
    // does this itself when the focus moves to another control.
    void applyRange();

    // The sound of a refused key (the system beep unless replaced).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> m_beep;
};
