#pragma once
// The scheduler that views use for their own delayed steps (the rim's ignition and unmount, the
// sweep's fade). The host that shows the views installs it; without one those steps never run.
//
//     host.setEnvironment(...); environment.set<lq::DSSchedulerKey>(&scheduler);

#include "base/Scheduler.h"
#include "ui/Environment.h"

namespace lq {

struct DSSchedulerKey {
    using Value = Scheduler*;
    static Value defaultValue() { return nullptr; }
};

} // namespace lq
