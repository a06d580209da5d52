#pragma once
// Window-manager hints our own frameless windows set on X11 before they are first mapped.

class QWindow;

namespace lq::x11hints {

/// Joins every desktop (_NET_WM_DESKTOP 0xFFFFFFFF); with `outOfTaskbar`, also stays out of the
/// taskbar and pager. Nothing without an X11 display.
void placeOnEveryDesktop(QWindow& window, bool outOfTaskbar);

} // namespace lq::x11hints
