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
#include <map>
#include <optional>
#include <vector>

namespace lq {

class GlobalKeyMonitors {
public:
    GlobalKeyMonitors(const GlobalKeyMonitors&) = delete;
    GlobalKeyMonitors& operator=(const GlobalKeyMonitors&) = delete;
    using Handler = std::function<void(const KeyEvent& keyDown)>;

    virtual ~GlobalKeyMonitors() = default;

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
            handlers_.emplace(token, std::move(handler));
            return token;
        }
        void remove(std::uint64_t token) { handlers_.erase(token); }
        bool empty() const { return handlers_.empty(); }
        int size() const { return int(handlers_.size()); }
        /// Calls every monitor; a handler may remove monitors (its own included) meanwhile.
        void callAll(const KeyEvent& keyDown) const
        {
            std::vector<std::uint64_t> tokens;
            for (const auto& entry : handlers_) tokens.push_back(entry.first);
            for (const std::uint64_t token : tokens) {
                const auto found = handlers_.find(token);
                if (found == handlers_.end()) continue;
                const Handler handler = found->second;
                handler(keyDown);
            }
        }

    private:
        std::map<std::uint64_t, Handler> handlers_;
        std::uint64_t nextToken_ = 1;
    };

protected:
    GlobalKeyMonitors() = default;
};

} // namespace lq
