// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>

// A check box that a click anywhere on it switches, drawn over its parent.
class PanelCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit PanelCheckBox(const QString& caption, QWidget* parent = nullptr)
        : QCheckBox(caption, parent) {
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
