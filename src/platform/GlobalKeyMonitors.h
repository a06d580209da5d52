#pragma once
// Monitors of the key-downs other applications receive: they observe and never change or
// swallow anything. A key-down reaches a monitor only when it goes to another application: not
// when this application has the keyboard (its own windows see those), and never a press a
// global shortcut of this application took. Key-downs the keyboard repeats while a key is held
// arrive too, marked isAutoRepeat, so that each monitor decides what a held key means.
//
// Where the desktop offers no keyboard monitoring at all, availability() says why; a monitor
// may still be refused when it is not allowed. The caller then goes without one. Handlers run
// on the main thread. Main thread only.

#include "base/Notifier.h"
#include "platform/Availability.h"
#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace lq {

class GlobalKeyMonitors {
public:
    GlobalKeyMonitors(const GlobalKeyMonitors&) = delete;
    GlobalKeyMonitors& operator=(const GlobalKeyMonitors&) = delete;
    using Handler = std::function<void(const KeyEvent& keyDown)>;

    virtual ~GlobalKeyMonitors() = default;

    /// Whether this desktop lets an application see other applications' keys at all.
    virtual Availability availability() const { return Availability::here(); }
    /// Calls `handler` for every key-down another application receives from now on, until the
    /// monitor is removed; its token, or none when the platform refuses.
    [[nodiscard]] virtual std::optional<std::uint64_t> addGlobalKeyDownMonitor(Handler handler) = 0;
    /// Ends a monitor; unknown tokens are ignored. No handler of it runs afterwards.
    virtual void removeMonitor(std::uint64_t token) = 0;

protected:
    /// The monitors an implementation keeps, by token.
    class Handlers {
    public:
        std::uint64_t add(Handler handler)
        {
            const std::uint64_t token = nextToken_++;
            monitors_.emplace(token, keyDown_.observe(std::move(handler)));
            return token;
        }
        void remove(std::uint64_t token) { monitors_.erase(token); }
        bool empty() const { return monitors_.empty(); }
        int size() const { return int(monitors_.size()); }
        /// Calls every monitor; a handler may remove monitors (its own included) meanwhile.
        void callAll(const KeyEvent& keyDown) { keyDown_.notify(keyDown); }

    private:
        Notifier<KeyEvent> keyDown_;
        std::map<std::uint64_t, Subscription> monitors_;
        std::uint64_t nextToken_ = 1;
    };

protected:
    GlobalKeyMonitors() = default;
};

} // namespace lq
