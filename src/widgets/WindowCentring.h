#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Puts a window's frame in the middle of its screen (or of the screen's work
// area) when it is first shown. The window manager reports the frame's size
// only once the window is on screen, so the window is centred again as soon
// as the frame is known; a move by the user ends that.
class WindowCentring : public QObject {
    Q_OBJECT
public:
    enum class Area { Screen, WorkArea };

    WindowCentring(QWidget* window, Area area);

    // Centres the window by the frame known now.
    void centre();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    Area m_area;
    QPoint m_placed;
    bool m_waiting = false;
};
