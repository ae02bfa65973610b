// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QObject>
#include <QTimer>

#include <optional>

class QWidget;

// Puts a window's frame in the middle of its screen (or of the screen's work
// area). The window manager reports the frame's size only once it has framed
// the shown window, so while no frame is known it is watched for a while,
// and once it appears the window is moved again until its frame is in the
// middle.
class WindowCentring : public QObject {
    Q_OBJECT
public:
    enum class Area { Screen, WorkArea };

    WindowCentring(QWidget* window, Area area);

    // Centres the window by the frame known now, and again once the frame
    // is known if it is not yet or the window did not land there.
    void centre();

private:
    QMargins frame() const;
    // Where the frame's top-left belongs by the frame known now.
    std::optional<QPoint> place() const;
    void lookAtFrame();

    QWidget* m_window;
    Area m_area;
    QTimer m_look;
    int m_looksLeft = 0;
};
