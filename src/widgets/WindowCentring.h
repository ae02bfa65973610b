#pragma once

#include <QMargins>
#include <QObject>
#include <QTimer>

class QWidget;

// Puts a window's frame in the middle of its screen (or of the screen's work
// area). The window manager reports the frame's size only once it has framed
// the shown window, so while no frame is known it is looked for a short
// while, and the window is centred again when it appears.
class WindowCentring : public QObject {
    Q_OBJECT
public:
    enum class Area { Screen, WorkArea };

    WindowCentring(QWidget* window, Area area);

    // Centres the window by the frame known now, and again once the frame
    // is known if it is not yet.
    void centre();

private:
    QMargins frame() const;
    void lookAtFrame();

    QWidget* m_window;
    Area m_area;
    QTimer m_look;
    int m_looksLeft = 0;
};
