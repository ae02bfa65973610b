// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// Holds off the screen saver and the display's power-off while a window is
// visible: the freedesktop screen-saver inhibit call on the session bus where
// the bus offers it, else the X screen-saver extension's suspend. The hold
// is released when the window is hidden and when the program ends.
class ScreenSaverHold : public QObject {
    Q_OBJECT
public:
    enum class Method { Unavailable, SessionBus, XScreenSaver };

    static Method methodFor(bool busOffersInhibit, bool xScreenSaverAvailable);

    explicit ScreenSaverHold(QWidget* window);
    ~ScreenSaverHold() override;

    void hold();
    void release();
    bool holding() const { return m_wanted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void uninhibit(uint cookie);

    QWidget* m_window;
    bool m_wanted = false;
    Method m_method = Method::Unavailable;
    uint m_cookie = 0;
    bool m_haveCookie = false;
    bool m_pending = false;
};
