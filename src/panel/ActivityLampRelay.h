#pragma once
// The one set of busy answer panels behind the status item's activity lamp. Panels report after
// every change of their card; the listener hears only when the set turns empty or non-empty.
//
// Panels are keyed by an id each controller takes once at creation, never reused in the process:
// an object address could be reused by a later controller after one died while busy, and the set
// would then confuse the two. Main thread only.

#include <cstdint>
#include <functional>
#include <set>

namespace lq {

/// Identifies one panel controller for the life of the process.
class ControllerId {
public:
    /// A new id, distinct from every id handed out before.
    static ControllerId make();

    std::uint64_t value() const { return value_; }
    friend auto operator<=>(const ControllerId&, const ControllerId&) = default;

private:
    explicit ControllerId(std::uint64_t value) : value_(value) {}
    std::uint64_t value_;
};

class ActivityLampRelay {
public:
    /// Called with true when the first panel becomes busy, false when the last one becomes idle.
    std::function<void(bool)> onChange;

    void setBusy(ControllerId controller, bool busy);
    bool isAnyBusy() const { return !busyControllers_.empty(); }

private:
    std::set<ControllerId> busyControllers_;
};

} // namespace lq
