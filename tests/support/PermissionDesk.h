#pragma once
// The simulated desktop with the keyboard tap and the permission service over it: what the
// status item's tests stand on. A fixture derives from it. Main thread.

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "base/ManualScheduler.h"
#include "main/composition/SimPermissionServices.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"

namespace lq::testing {

struct PermissionDesk {
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimAlerts alerts;
    MemoryUserDefaults defaults;
    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
    PermissionManager permissions{simPermissionServices(desktop, alerts, scheduler)};
};

} // namespace lq::testing
