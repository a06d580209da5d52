#pragma once
// Monitors of the key-downs other applications receive: they observe and never change or
// swallow anything. A key-down reaches a monitor only when it goes to another application: not
// when this application has the keyboard (its own windows see those), and never a press a
// global shortcut of this application took. Key-downs the keyboard repeats while a key is held
// arrive too, marked isAutoRepeat, so that each monitor decides what a held key means.
//
// The platform may refuse a monitor (keyboard monitoring not allowed or not possible); the
// caller then goes without one. Handlers run on the main thread. Main thread only.

#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lq {

class GlobalKeyMonitors {
public:
    using Handler = std::function<void(const KeyEvent& keyDown)>;

    virtual ~GlobalKeyMonitors() = default;

    /// Calls `handler` for every key-down another application receives from now on, until the
    /// monitor is removed; its token, or none when the platform refuses.
    [[nodiscard]] virtual std::optional<std::uint64_t> addGlobalKeyDownMonitor(Handler handler) = 0;
    /// Ends a monitor; unknown tokens are ignored. No handler of it runs afterwards.
    virtual void removeMonitor(std::uint64_t token) = 0;
};

} // namespace lq
