// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

// Text whose letters are filled with a vertical gradient from the top of the
// text block to its bottom. Word-wrapped, lines centred, block centred in the
// widget, transparent background.
class GradientLabel : public QWidget {
    Q_OBJECT
public:
    explicit GradientLabel(QWidget* parent = nullptr);
    GradientLabel(const QString& text, const QColor& top, const QColor& bottom,
                  QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor topColour() const { return m_top; }
    QColor bottomColour() const { return m_bottom; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_top{Qt::white};
    QColor m_bottom{Qt::white};
};
