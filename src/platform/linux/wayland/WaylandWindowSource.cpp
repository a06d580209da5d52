/*
 * Derives the active window, a window's process and a window's frame from the two lists a subclass
 * supplies. knownWindows never blocks and is always tried first; windows may ask the compositor
 * and is used only by processOf.
 */
#include "platform/linux/wayland/WaylandWindowSource.h"

namespace lq {

std::optional<std::uint32_t> WaylandWindowSource::activeWindow() const
{
    for (const WaylandWindow& window : knownWindows())
        if (window.activated) return window.number;
    return std::nullopt;
}

// Only when no known window of that number has a process does this fall back to windows(), which
// may block. That second pass returns the match's process even if it is none.
std::optional<std::int32_t> WaylandWindowSource::processOf(std::uint32_t number) const
{
    for (const WaylandWindow& window : knownWindows())
        if (window.number == number && window.processIdentifier) return window.processIdentifier;
    for (const WaylandWindow& window : windows())
        if (window.number == number) return window.processIdentifier;
    return std::nullopt;
}

// Windows of other processes, without bounds, or minimized are skipped. A title match wins;
// otherwise the first match wins, which is the active window when it qualifies.
std::optional<QRect> WaylandWindowSource::frameOf(std::int32_t processIdentifier, const QString& title) const
{
    std::optional<QRect> front;
    for (const WaylandWindow& window : knownWindows()) {
        if (window.processIdentifier != processIdentifier || !window.bounds || window.minimized) continue;
        if (!title.isEmpty() && window.title == title) return window.bounds;
        if (!front) front = window.bounds;
    }
    return front;
}

} // namespace lq
