/*
 * Sets window-manager properties and makes focus and grab requests for this application's own
 * windows on Qt's X connection. Each function gets the Display through Qt's X11 native interface.
 * Without one (no application yet, or a non-xcb platform) each function does nothing or returns 0,
 * false or a message. takeKeyboard returns the previously active window, which returnKeyboard
 * later hands the keyboard back to. freezeInputAtPress sets a synchronous button grab whose frozen
 * events resumeInputAfterPress releases, and grabKeyboard pairs with ungrabKeyboard. Several calls
 * flush right away so that the requests do not wait for Qt's next flush.
 */
#include "platform/linux/x11/X11WindowHints.h"

#include "platform/linux/x11/X11Properties.h"

#include <QGuiApplication>
#include <QString>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace lq::x11hints {

namespace {

Display* displayOf()
{
    // qGuiApp is null before a QGuiApplication exists, and the interface is null on platforms
    // other than xcb.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

::Window activeWindow(Display* display)
{
    const auto active = x11props::cardinals(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The root property is empty when the window manager does not maintain it; then the answer is
    // 0.
    return active.empty() ? 0 : ::Window(active.front());
}

/// Asks the window manager to activate `target`, as a pager (source 2) at `timestamp`.
void requestActivation(Display* display, ::Window target, unsigned long timestamp, ::Window current)
{
    // An EWMH client message: l[0] is the source indication, l[1] the time and l[2] the
    // requester's active window. It goes to the root with the substructure masks so that the
    // window manager receives it.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = long(timestamp);
    event.xclient.data.l[2] = long(current);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

unsigned long takeKeyboard(QWindow& window, unsigned long timestamp)
{
    Display* display = displayOf();
    if (!display) return 0;
    // winId() creates the native window if it does not exist yet.
    const auto id = static_cast<::Window>(window.winId());
    const ::Window previous = activeWindow(display);
    // The existing hints are kept and only the input field changes. XGetWMHints returns an
    // allocation that the caller frees.
    XWMHints* hints = XGetWMHints(display, id);
    XWMHints wanted = hints ? *hints : XWMHints{};
    if (hints) XFree(hints);
    wanted.flags |= InputHint;
    wanted.input = True;
    XSetWMHints(display, id, &wanted);
    requestActivation(display, id, timestamp, previous);
    // Some managers ignore the request from an override or tool window: the press's own time makes
    // the server grant it only if nothing newer moved the focus meanwhile.
    const x11props::IgnoringErrors ignoring(display); // refused when the time is older than the focus's
    XSetInputFocus(display, id, RevertToParent, timestamp ? timestamp : CurrentTime);
    // Answers 0 when this window already was the active one, so that a later returnKeyboard does
    // nothing.
    return previous == id ? 0 : previous;
}

void returnKeyboard(QWindow& window, unsigned long previous)
{
    Display* display = displayOf();
    if (!display || !previous) return;
    const auto id = static_cast<::Window>(window.winId());
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    // The keyboard goes back only when this window still holds it by the server's focus or by the
    // manager's active window; if the user has moved on, nothing changes.
    if (focused != id && activeWindow(display) != id) return;
    requestActivation(display, previous, CurrentTime, id);
    const x11props::IgnoringErrors ignoring(display); // the user's window may be gone
    XSetInputFocus(display, previous, RevertToParent, CurrentTime);
}

void cancelMove(QWindow& window)
{
    Display* display = displayOf();
    if (!display) return;
    // The move is ended through the _NET_WM_MOVERESIZE message; every data field except the
    // direction and the source stays zero.
    constexpr long kMoveResizeCancel = 11;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window.winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[2] = kMoveResizeCancel;
    event.xclient.data.l[4] = 1; // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

unsigned long activeWindow()
{
    Display* display = displayOf();
    return display ? activeWindow(display) : 0;
}

bool grabKeyboard(QWindow& window, unsigned long timestamp)
{
    Display* display = displayOf();
    if (!display) return false;
    // Owner events: our other windows still get their own keys.
    const int status = XGrabKeyboard(display, static_cast<::Window>(window.winId()), True, GrabModeAsync, GrabModeAsync,
                                     timestamp ? timestamp : CurrentTime);
    XFlush(display);
    // Every other status counts as refused.
    return status == GrabSuccess;
}

QString grabKeyboardOrWhyNot(QWindow& window, unsigned long timestamp)
{
    Display* display = displayOf();
    if (!display) return QStringLiteral("no X display");
    const auto id = static_cast<::Window>(window.winId());
    // The first attempt uses the press's time when one is given and CurrentTime for 0.
    int status = XGrabKeyboard(display, id, True, GrabModeAsync, GrabModeAsync, timestamp ? timestamp : CurrentTime);
    // A press older than the last grab (ours or another client's) is refused by its time alone.
    if (status == GrabInvalidTime && timestamp)
        status = XGrabKeyboard(display, id, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
    switch (status) {
    case GrabSuccess: return {};
    case AlreadyGrabbed: return QStringLiteral("another program holds the keyboard");
    case GrabInvalidTime: return QStringLiteral("the server refused the press's time");
    case GrabNotViewable: return QStringLiteral("the card's window is not shown");
    case GrabFrozen: return QStringLiteral("another program froze the keyboard");
    // Statuses not named above are reported as their raw number.
    default: return QStringLiteral("the server answered %1").arg(status);
    }
}

void freezeInputAtPress(QWindow& window)
{
    Display* display = displayOf();
    if (!display) return;
    // Owner events: the press and what follows reach our windows as they would without the grab.
    XGrabButton(display, AnyButton, AnyModifier, static_cast<::Window>(window.winId()), True,
                ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeSync, GrabModeSync, None, None);
    XFlush(display);
}

void resumeInputAfterPress()
{
    Display* display = displayOf();
    if (!display) return;
    // Pointer and keyboard are thawed separately, because the synchronous grab froze each of them.
    XAllowEvents(display, AsyncPointer, CurrentTime);
    XAllowEvents(display, AsyncKeyboard, CurrentTime);
    XFlush(display);
}

void ungrabKeyboard()
{
    Display* display = displayOf();
    if (!display) return;
    // Releases whatever keyboard grab this client holds, even when none is active.
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
}

bool keyboardFocusIsNowhere()
{
    Display* display = displayOf();
    if (!display) return false;
    ::Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // Only None counts; PointerRoot or any window means some focus exists.
    return focus == None;
}

void setNormalWindowType(QWindow& window, bool normal)
{
    Display* display = displayOf();
    if (!display) return;
    // Replaces the whole type property with a single atom.
    const Atom type = XInternAtom(display, normal ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, static_cast<::Window>(window.winId()), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(display);
}

void placeOnEveryDesktop(QWindow& window, bool outOfTaskbar)
{
    Display* display = displayOf();
    if (!display) return;
    const auto id = static_cast<::Window>(window.winId());
    // The all-ones value is what _NET_WM_DESKTOP uses for every desktop, as the header states.
    const unsigned long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    if (outOfTaskbar) {
        // A Qt-side marker, so that other code can tell this window never belongs in the taskbar.
        window.setProperty(kAlwaysOutOfTaskbar, true);
        const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        // The current state atoms are kept; each skip atom is appended only when it is missing, so
        // calling this twice adds no duplicates.
        std::vector<unsigned long> atoms = x11props::cardinals(display, id, state, XA_ATOM);
        for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            const Atom skip = XInternAtom(display, name, False);
            if (std::find(atoms.begin(), atoms.end(), skip) == atoms.end()) atoms.push_back(skip);
        }
        // The property is written back whole with the merged list.
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                        int(atoms.size()));
    }
    XFlush(display);
}

} // namespace lq::x11hints
