/*
 * Keeps the set of busy controllers and tells onChange only when that set turns non-empty or
 * becomes empty.
 */
#include "panel/ActivityLampRelay.h"

#include <atomic>

namespace lq {

ControllerId ControllerId::make()
{
    // The counter is atomic, so ids made on any thread stay distinct; the first id is 1.
    static std::atomic<std::uint64_t> next{1};
    return ControllerId(next.fetch_add(1, std::memory_order_relaxed));
}

void ActivityLampRelay::setBusy(ControllerId controller, bool busy)
{
    const bool wasEmpty = busyControllers_.empty();
    if (busy)
        busyControllers_.insert(controller);
    else
        busyControllers_.erase(controller);
    // Repeated or unknown calls leave the set's emptiness unchanged, so they report nothing.
    if (wasEmpty != busyControllers_.empty() && onChange) onChange(!busyControllers_.empty());
}

} // namespace lq
