#pragma once

#include <QImage>
#include <QWidget>

// The logo laid over the presentation.
class LogoOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LogoOverlay(QWidget* parent = nullptr);

    // A null image means no picture.
    void setPicture(const QImage& picture);
    QImage picture() const { return m_picture; }

private:
    QImage m_picture;
};
