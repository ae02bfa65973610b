// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

// A caption-less panel: a rounded rectangle with a light blue two-part gradient
// and a thin blue border, over a soft grey shadow along its right and bottom
// edges. Outside its shape the parent shows through.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_shadow;
};
