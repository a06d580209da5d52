/*
 * Sets extended window-manager properties directly on a Qt window's X11 id through Qt's native X11
 * display, and does nothing when the application has no X11 display.
 */
#include "platform/linux/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lq::x11hints {

void placeOnEveryDesktop(QWindow& window, bool outOfTaskbar)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    // winId() creates the native window if it does not exist yet, so the properties land on the id
    // the window will be mapped with.
    const auto id = static_cast<::Window>(window.winId());
    const unsigned long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    if (outOfTaskbar) {
        const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                               XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
        // Appended, not replaced, so states already on the window survive; the two atoms go in as
        // two 32-bit items.
        XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(states), 2);
    }
    // Sends the requests to the server now instead of waiting for the next flush.
    XFlush(display);
}

} // namespace lq::x11hints
