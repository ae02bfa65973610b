// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>

// A rounded, softly shaded push button with a coloured face and a bold caption.
// It takes the focus when pressed with the mouse; Space, Enter and Return press
// it while it has the focus.
class SmoothButton : public QAbstractButton {
    Q_OBJECT
public:
    SmoothButton(const QString& caption, const QColor& face, QWidget* parent = nullptr);

    QColor face() const { return m_face; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_face;
    bool m_hovered = false;
};
