#pragma once
// Panels as windows the compositor's own X window manager manages (KWin, GNOME's mutter), where
// an override-redirect window never gets the keyboard: the compositor keeps its keyboard focus on
// the native window in front when one is clicked, so Xwayland, and the card, would get no keys.
// Managed, the card is activated by the compositor at a press once it accepts focus (it does while
// the pointer rests on it), which hands Xwayland the keyboard; shown, it takes none.
//
// The window is an ordinary top-level one to Qt (a tool window would be transient for our client
// leader, and KWin hides the utility windows of an inactive application's group, our settings
// window's included) that says it is a utility window, on every desktop, out of the taskbar, the
// pager and the window switcher. Window managers drop a window's states when it is withdrawn, so
// these are written again before every mapping. Main thread only; nothing without an X11 display.

#include <Qt>

class QWindow;

namespace lq::managedpanels {

/// Whether this session's compositor manages our panels' windows (KDE Plasma, GNOME).
bool compositorManagesPanels();
/// The Qt flags of a managed panel that takes the keyboard (`takesFocus`) or refuses it.
Qt::WindowFlags flags(bool takesFocus);
/// Before each mapping: the window's type, desktops and states as above.
void prepareForMapping(QWindow& window);
/// After Qt wrote the window's flags anew (it writes the type of an ordinary window then).
void keepUtilityType(QWindow& window);

} // namespace lq::managedpanels
