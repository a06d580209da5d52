/*
 * Sets up panel windows for compositors that manage them on X11: `flags` gives Qt a frameless,
 * always-on-top top-level window, and `prepareForMapping` writes the window's type, its presence
 * on every desktop and the KDE switcher-skip state before each mapping. The X11 calls run only
 * when Qt is on an X11 display.
 */
#include "platform/linux/qt/ManagedPanelWindows.h"

#include "platform/linux/common/WaylandSession.h"
#include "platform/linux/x11/X11Properties.h"
#include "platform/linux/x11/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace lq::managedpanels {

namespace {

Display* displayOf()
{
    // Qt's X11 native interface gives the Xlib display; it is null with no application object or
    // on a non-X11 platform.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool compositorManagesPanels()
{
    const WaylandSession::Compositor compositor = WaylandSession::detect().compositor;
    return compositor == WaylandSession::Compositor::kde || compositor == WaylandSession::Compositor::gnome;
}

Qt::WindowFlags flags(bool takesFocus)
{
    const Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // A panel that refuses focus adds `WindowDoesNotAcceptFocus` to the shared base flags.
    return takesFocus ? flags : flags | Qt::WindowDoesNotAcceptFocus;
}

void keepUtilityType(QWindow& window)
{
    x11hints::setNormalWindowType(window, false);
}

void prepareForMapping(QWindow& window)
{
    Display* display = displayOf();
    // Without an X11 display nothing is written.
    if (!display) return;
    keepUtilityType(window);
    x11hints::placeOnEveryDesktop(window, true);
    // KWin's own state for the window switcher (Alt+Tab); others ignore it.
    const auto id = static_cast<::Window>(window.winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skipSwitcher = XInternAtom(display, "_KDE_NET_WM_STATE_SKIP_SWITCHER", False);
    const std::vector<unsigned long> atoms = x11props::cardinals(display, id, state, XA_ATOM);
    // The atom is appended only when `_NET_WM_STATE` lacks it, so calling this before every
    // mapping never piles up duplicates.
    if (std::find(atoms.begin(), atoms.end(), skipSwitcher) == atoms.end())
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&skipSwitcher), 1);
    // Flushing sends the property writes to the server before the caller maps the window.
    XFlush(display);
}

} // namespace lq::managedpanels
