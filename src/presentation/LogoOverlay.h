// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

// The logo laid over the presentation: the picture at its own size, centred
// in the box and cut to it, drawn with its transparency.
class LogoOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LogoOverlay(QWidget* parent = nullptr);

    // A null image means no picture.
    void setPicture(const QImage& picture);
    QImage picture() const { return m_picture; }

    // The picture's top-left corner in a box of `box`, each half taken
    // towards zero.
    static QPoint pictureOffset(const QSize& box, const QSize& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};
