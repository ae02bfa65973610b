// SPDX-License-Identifier: MIT
#include "X11Display.h"

#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace {
// Windows come and go while the tests look at them; a request about one that
// has gone is no failure of the test.
int ignoreError(Display*, XErrorEvent*) {
    // Xlib ignores the returned value; what counts is returning at all, since its default handler
    // ends the process.
    return 0;
}
} // namespace

// A display that cannot be opened leaves m_display null. Callers must ask isOpen() first, as the
// other methods hand the pointer to Xlib unchecked.
X11Display::X11Display(const QByteArray& name) : m_display(XOpenDisplay(name.constData())) {
    // The handler applies to the whole process, not just to this connection, and stays installed
    // after this object is gone.
    XSetErrorHandler(ignoreError);
}

X11Display::~X11Display() {
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11Display::atom(const char* name) const {
    // False lets the server create an atom that does not exist yet, so a name no program has used
    // still gives a valid atom.
    return XInternAtom(m_display, name, False);
}

// Reads a property of 32-bit items from its start, at most 4096 of them. A window that is gone, a
// missing property and one of another type or format give the same empty list, so callers can
// judge by the size alone.
QList<unsigned long> X11Display::longs(quint32 window, const char* property,
                                       unsigned long type) const {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(m_display, window, atom(property), 0, 4096, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands over format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, so
        // the items must not be read as quint32.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.append(items[i]);
    }
    if (data)
        XFree(data);
    return values;
}

bool X11Display::managed() const {
    return !longs(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
}

// Clients are tried in list order, and the first match wins when titles repeat. A client without a
// UTF-8 _NET_WM_NAME counts as having an empty title.
quint32 X11Display::client(const QString& title) const {
    const Atom utf8 = atom("UTF8_STRING");
    for (const unsigned long window :
         longs(DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        QString name;
        if (XGetWindowProperty(m_display, window, atom("_NET_WM_NAME"), 0, 1024, False, utf8,
                               &actualType, &format, &count, &after, &data) == Success &&
            data)
            name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        if (data)
            XFree(data);
        if (name == title)
            return quint32(window);
    }
    return 0;
}

QList<quint32> X11Display::stacking() const {
    QList<quint32> windows;
    for (const unsigned long window :
         longs(DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        windows.append(quint32(window));
    return windows;
}

bool X11Display::viewable(quint32 window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

QRect X11Display::geometry(quint32 window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which is the frame once a window
    // manager has reparented the window. Translating the window's corner 0,0 gives root
    // coordinates instead.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

QMargins X11Display::frameExtents(quint32 window) const {
    const QList<unsigned long> e = longs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (e.size() != 4)
        return {};
    // The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom:
    // 1, 2, 24, 3 becomes QMargins(1, 24, 2, 3).
    return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
}

QRect X11Display::workArea() const {
    const QList<unsigned long> a =
        longs(DefaultRootWindow(m_display), "_NET_WORKAREA", XA_CARDINAL);
    // The property holds four numbers per desktop; with several desktops, the first one's area is
    // returned.
    if (a.size() < 4)
        return {};
    return QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3]));
}

QSize X11Display::screenSize() const {
    return {DisplayWidth(m_display, DefaultScreen(m_display)),
            DisplayHeight(m_display, DefaultScreen(m_display))};
}

QStringList X11Display::atomNames(quint32 window, const char* property) const {
    QStringList names;
    for (const unsigned long item : longs(window, property, XA_ATOM)) {
        char* name = XGetAtomName(m_display, item);
        names.append(QString::fromLatin1(name));
        XFree(name);
    }
    return names;
}

quint32 X11Display::transientFor(quint32 window) const {
    Window owner = 0;
    return XGetTransientForHint(m_display, window, &owner) ? quint32(owner) : 0;
}

QSize X11Display::minimumSize(quint32 window) const {
    XSizeHints hints;
    long supplied = 0;
    // Success says that the hints exist; the flag tells whether min_width and min_height were
    // filled in.
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return {};
    return {hints.min_width, hints.min_height};
}

QSize X11Display::maximumSize(quint32 window) const {
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMaxSize))
        return {};
    return {hints.max_width, hints.max_height};
}

// Hints of 1, 44, 0 give 44. Hints of 2, 0, 1 have bit 0 clear and give -1, although a functions
// field is present.
long X11Display::motifFunctions(quint32 window) const {
    const Atom motif = atom("_MOTIF_WM_HINTS");
    const QList<unsigned long> hints = longs(window, "_MOTIF_WM_HINTS", motif);
    // flags, functions, decorations, input mode, status; bit 0 of flags: functions given.
    if (hints.size() < 2 || !(hints[0] & 1))
        return -1;
    return long(hints[1]);
}

void X11Display::moveMouse(const QPoint& at) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x(), at.y(), CurrentTime);
    XFlush(m_display);
}

void X11Display::click(const QPoint& at) {
    // XTest button events carry no position and act where the pointer is, so the move has to come
    // first.
    moveMouse(at);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
}

// The message goes to the root window, where the window manager receives it through the two
// substructure masks. The window may still be open when this returns, so a test has to wait for
// the effect.
void X11Display::close(quint32 window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // sent on behalf of the user's pager
    XSendEvent(m_display, DefaultRootWindow(m_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

// Bits 10 and 11, for width and height, stay clear, so no new size is asked for. StaticGravity is
// 10, which makes the first number 10 + 256 + 512 + 8192 = 8970.
void X11Display::move(quint32 window, const QPoint& at) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_MOVERESIZE_WINDOW");
    event.xclient.format = 32;
    // Static gravity (the client's own corner), x and y given, from a pager.
    event.xclient.data.l[0] = StaticGravity | (1L << 8) | (1L << 9) | (2L << 12);
    event.xclient.data.l[1] = at.x();
    event.xclient.data.l[2] = at.y();
    XSendEvent(m_display, DefaultRootWindow(m_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

bool X11Display::pointerBlank() const {
    XFixesCursorImage* image = XFixesGetCursorImage(m_display);
    if (!image)
        return false;
    bool blank = true;
    for (int i = 0; i < image->width * image->height; ++i) {
        // Alpha is the top byte of the 32-bit pixel: 0x01000000 makes the pointer count as
        // visible, 0x00ffffff does not.
        if (image->pixels[i] & 0xff000000UL) {
            blank = false;
            break;
        }
    }
    XFree(image);
    return blank;
}

void X11Display::setResources(const QByteArray& resources) {
    XChangeProperty(m_display, DefaultRootWindow(m_display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.constData()),
                    int(resources.size()));
    // XSync waits until the server has handled the change, where XFlush would merely send it, so a
    // program started right afterwards reads the new resources.
    XSync(m_display, False);
}
