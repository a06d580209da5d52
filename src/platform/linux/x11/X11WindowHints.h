#pragma once
// Window-manager hints our own frameless windows set on X11 before they are first mapped.

class QWindow;
class QString;

namespace lq::x11hints {

/// Joins every desktop (_NET_WM_DESKTOP 0xFFFFFFFF); with `outOfTaskbar`, also stays out of the
/// taskbar and pager, whatever the application's activation policy (the window is marked with
/// kAlwaysOutOfTaskbar). Before a mapping: window managers drop the states of a withdrawn window,
/// so a window shown again needs them again. Nothing without an X11 display.
void placeOnEveryDesktop(QWindow& window, bool outOfTaskbar);
/// The QWindow property (true) of a window that never appears in the taskbar or pager.
inline constexpr char kAlwaysOutOfTaskbar[] = "lqAlwaysOutOfTaskbar";

/// Gives `window` the keyboard after the user pressed in it at server time `timestamp`: WM_HINTS
/// input True, a _NET_ACTIVE_WINDOW request with that time (as a pager asks, which window managers
/// grant without focus-stealing checks), and XSetInputFocus last, for a manager that ignores the
/// request. Returns the window that had the keyboard before (0 when unknown).
unsigned long takeKeyboard(QWindow& window, unsigned long timestamp);
/// Hands the keyboard back to `previous` (a window of another client) when `window` still has it.
void returnKeyboard(QWindow& window, unsigned long previous);
/// The window the window manager calls active (0 when unknown, or without an X11 display).
unsigned long activeWindow();

/// Xwayland: the keys the compositor hands to our windows go to `window` after the user pressed
/// in it at server time `timestamp`, whatever the X focus (the compositor's X window manager sets
/// that back for a window it does not manage). Whether the server granted it.
bool grabKeyboard(QWindow& window, unsigned long timestamp);
void ungrabKeyboard();
/// Xwayland: whether no X window has the focus (the compositor's X window manager sets it to
/// none while a native Wayland window has the keyboard); the keys Xwayland is handed are then
/// dropped unless a grab takes them. False without an X11 display.
bool keyboardFocusIsNowhere();
/// Ends a window-manager move of `window` that may still be starting (_NET_WM_MOVERESIZE_CANCEL),
/// for a button released before the manager took the pointer. Nothing without an X11 display.
void cancelMove(QWindow& window);
/// Xwayland: what kind of window `window` says it is: a normal one (`normal`), which the
/// compositor hands the keyboard at a press, or a utility one, which it never does.
void setNormalWindowType(QWindow& window, bool normal);

/// Xwayland: a press on `window` freezes the X server's pointer and keyboard for this client
/// (a passive button grab, synchronous both ways) until resumeInputAfterPress(): the keys typed
/// right after the press wait in the server for the grab the press asks for, however late our
/// main thread comes to it, instead of going to the X window that has the focus.
void freezeInputAtPress(QWindow& window);
/// Lets the events a press froze go on, to whatever grabs them by then. Harmless when none are.
void resumeInputAfterPress();
/// grabKeyboard with the server's answer: empty when it granted the grab, else why not (for the
/// log). A press time the server calls invalid is tried once more with the current time.
QString grabKeyboardOrWhyNot(QWindow& window, unsigned long timestamp);

} // namespace lq::x11hints
