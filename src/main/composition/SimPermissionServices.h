#pragma once
// The permission service's bundle over the simulated desktop, for the settings previews and the
// tests of what sits on the permission service: the desktop's facilities, Input Monitoring reachable, the program
// installed, no hand-over to an installed copy, and no capture in flight (work runs at once).
// Main thread; everything passed outlives the bundle's user.

#include "app/PermissionManager.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"

namespace lq {

/// `permissions`: the permission facility in use; none: the desktop's.
inline PermissionServices simPermissionServices(SimDesktop& desktop, Alerts& alerts, Scheduler& scheduler,
                                                Permissions* permissions = nullptr)
{
    return {.accessibility = desktop.accessibility(),
            .keyboardEvents = desktop.keyboardEvents(),
            .screenCapture = desktop.screenCapture(),
            .permissions = permissions ? *permissions : desktop.permissions(),
            .workspace = desktop.workspace(),
            .alerts = alerts,
            .pasteboard = desktop.pasteboard(),
            .scheduler = scheduler,
            .probeInputMonitoring = [] { return true; },
            .isInstalled = [] { return true; },
            .moveToApplications = [] { return false; },
            .throughCaptureArbiter = [](std::function<void()> work) { work(); }};
}

} // namespace lq
