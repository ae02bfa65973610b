// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

// A picture drawn at its own size from the top-left corner, never scaled and
// cut at the widget's edges, with its fading reflection one pixel below it.
class ReflectionPicture : public QWidget {
    Q_OBJECT
public:
    explicit ReflectionPicture(QWidget* parent = nullptr);

    // A null image leaves the area empty.
    void setPicture(const QImage& picture);
    QImage picture() const { return m_picture; }

    void setReflection(int rowCount, int firstOpacity);
    int reflectionFirstOpacity() const { return m_firstOpacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QImage m_reflection;
    int m_rowCount = 60;
    int m_firstOpacity = 150;
};
