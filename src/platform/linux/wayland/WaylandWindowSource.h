#pragma once
// The toplevel windows of a Wayland session as a compositor's protocol lists them (wlroots'
// foreign-toplevel, KDE's plasma window management): what the window list, the front application
// and window pictures are made from.

#include "platform/Availability.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

struct WaylandWindow {
    /// Ours, unique for the session (the compositor's handles have no number).
    std::uint32_t number = 0;
    QString title;
    /// The application's id (its desktop entry's name on well-behaved applications).
    QString appId;
    bool activated = false;
    bool minimized = false;
    /// Where the compositor tells it.
    std::optional<std::int32_t> processIdentifier;
    /// In the compositor's layout (global) coordinates, where it tells them.
    std::optional<QRect> bounds;
    /// The output the window is on and that output's rectangle, where known.
    QString outputName;
    std::optional<QRect> outputBounds;
    /// KWin's name for the window (for its screenshot service).
    QString uuid;
};

class WaylandWindowSource {
public:
    virtual ~WaylandWindowSource() = default;
    /// Missing, with the reason, when the compositor lists no windows to this program.
    virtual Availability availability() const = 0;
    /// The windows, the active one first. May ask the compositor (call it from a worker).
    virtual std::vector<WaylandWindow> windows() const = 0;
    /// The windows as last announced, with what was learnt of them before (processes); never
    /// blocks. The active one first.
    virtual std::vector<WaylandWindow> knownWindows() const = 0;
    /// The active window, from what the compositor last announced; never blocks.
    std::optional<std::uint32_t> activeWindow() const;
    /// The process of a window: as known, else asked for (may block briefly); none when not known.
    std::optional<std::int32_t> processOf(std::uint32_t number) const;
    /// Where the process's window titled `title` (else its front one) is, as last announced;
    /// none when the compositor told no place of one.
    std::optional<QRect> frameOf(std::int32_t processIdentifier, const QString& title) const;
    /// Tells `observer` of each window that becomes the active one, on the compositor's dispatch
    /// thread, where the protocol announces activation (KDE's); elsewhere it is never told. One
    /// observer; it may be called after its owner is gone, so it holds what it needs weakly.
    virtual void observeActivation(std::function<void(const WaylandWindow&)> observer) const { (void)observer; }
};

} // namespace lq
