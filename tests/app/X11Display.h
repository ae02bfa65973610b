// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

// The tests' view of a real X display: its managed windows as the window
// manager lists them, their properties, and a mouse driven through XTest.
class X11Display {
public:
    explicit X11Display(const QByteArray& name);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // A window manager has announced itself on the root window.
    bool managed() const;

    // The managed client window with this title, or 0.
    quint32 client(const QString& title) const;
    // Managed clients from bottom to top.
    QList<quint32> stacking() const;
    bool viewable(quint32 window) const;

    // The client area in root coordinates.
    QRect geometry(quint32 window) const;
    QMargins frameExtents(quint32 window) const;
    QRect workArea() const;
    QSize screenSize() const;

    // An atom-list property (such as _NET_WM_STATE) as atom names.
    QStringList atomNames(quint32 window, const char* property) const;
    quint32 transientFor(quint32 window) const;
    // WM_NORMAL_HINTS: the minimum and maximum size, empty when not given.
    QSize minimumSize(quint32 window) const;
    QSize maximumSize(quint32 window) const;
    // _MOTIF_WM_HINTS: its functions field, or -1 when absent.
    long motifFunctions(quint32 window) const;

    void moveMouse(const QPoint& at);
    void click(const QPoint& at);
    // Asks the window manager to close the window, as its close box does.
    void close(quint32 window);
    // Asks for the client area at `at` in root coordinates, as a move by the user.
    void move(quint32 window, const QPoint& at);
    // The pointer's current image is fully transparent.
    bool pointerBlank() const;

    // The root window's resources (RESOURCE_MANAGER), read by programs at start.
    void setResources(const QByteArray& resources);

private:
    unsigned long atom(const char* name) const;
    QList<unsigned long> longs(quint32 window, const char* property, unsigned long type) const;

    struct _XDisplay* m_display = nullptr;
};
