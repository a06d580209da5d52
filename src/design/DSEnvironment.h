#pragma once
// What every view host of the application reads from the system, installed in its environment:
// the "lumenquill.legacyMaterial" switch from the user defaults and the Reduce Motion and Low
// Power settings, each read afresh at every evaluation (a change shows at the next one, without
// a restart). Every host the application creates is set up through this:
//
//     ui::Environment e;
//     installDesignEnvironment(e, *platform.userDefaults, platform.motionPreferences);
//     host.setEnvironment(e);

#include "base/Notifier.h"
#include "platform/MotionPreferences.h"
#include "platform/UserDefaults.h"
#include "ui/Environment.h"

namespace lq {

/// The power-state notification of the motion settings (absent: none is posted).
struct DSPowerStateKey {
    using Value = Notifier<>*;
    static Value defaultValue() { return nullptr; }
};

/// The readers hold references: `defaults` and `motion` outlive the host. Absent motion settings
/// read as off.
void installDesignEnvironment(ui::Environment& environment, const UserDefaults& defaults,
                              const MotionPreferences* motion);

} // namespace lq
