#pragma once
// Simulated global key monitors: they see the key-downs the desktop delivers to applications
// other than this program, after the event taps (a key a tap swallowed reaches no one). A
// monitor is refused while Input Monitoring is not granted, or when a test says so.

#include "base/Observable.h"
#include "platform/GlobalKeyMonitors.h"

namespace lq {

class SimDesktop;

class SimGlobalKeyMonitors final : public GlobalKeyMonitors {
public:
    /// The desktop must outlive the monitors.
    explicit SimGlobalKeyMonitors(SimDesktop& desktop);
    ~SimGlobalKeyMonitors() override;
    SimGlobalKeyMonitors(const SimGlobalKeyMonitors&) = delete;
    SimGlobalKeyMonitors& operator=(const SimGlobalKeyMonitors&) = delete;

    std::optional<std::uint64_t> addGlobalKeyDownMonitor(Handler handler) override;
    void removeMonitor(std::uint64_t token) override;

    // --- Scripting --------------------------------------------------------------------------
    /// The platform refuses new monitors although Input Monitoring is granted.
    void setRefused(bool refused) { refused_ = refused; }
    int monitorCount() const { return handlers_.size(); }

private:
    void delivered(const KeyEvent& event, std::int32_t pid);

    SimDesktop& desktop_;
    Handlers handlers_;
    bool refused_ = false;
    Subscription observer_;
};

} // namespace lq
