/*
 * Fills a host environment with readers for the legacy-material switch, Reduce Motion and Low
 * Power, plus the power-state notifier.
 */
#include "design/DSEnvironment.h"

#include "design/DSLegacyMaterial.h"

namespace lq {

void installDesignEnvironment(ui::Environment& environment, const UserDefaults& defaults, const MotionPreferences* motion)
{
    // The reader captures a pointer, so defaults must outlive the environment. A missing key reads
    // as false.
    const UserDefaults* store = &defaults;
    environment.set<DSLegacyMaterialReader>(
        [store] { return store->boolValue(QString::fromLatin1(kLegacyMaterialDefaultsKey)).value_or(false); });
    if (motion) {
        environment.reduceMotionReader = [motion] { return motion->reduceMotion(); };
        environment.lowPowerModeReader = [motion] { return motion->lowPowerMode(); };
        environment.set<DSPowerStateKey>(&motion->powerStateDidChange);
    } else {
        environment.reduceMotionReader = {};
        environment.lowPowerModeReader = {};
    }
}

} // namespace lq
