#pragma once
// The system's motion settings, read afresh at every call: Reduce Motion (the accessibility
// display setting) and Low Power Mode. Views read them when they animate, through the readers
// the host's environment carries (DSEnvironment installs them).

#include "base/Notifier.h"

namespace lq {

class MotionPreferences {
public:
    MotionPreferences(const MotionPreferences&) = delete;
    MotionPreferences& operator=(const MotionPreferences&) = delete;
    virtual ~MotionPreferences() = default;
    virtual bool reduceMotion() const = 0;
    virtual bool lowPowerMode() const = 0;

    /// The power state changed (Low Power Mode turned on or off), on the main thread. Views that
    /// keep a reading of the settings take it again here; Reduce Motion alone posts nothing.
    mutable Notifier<> powerStateDidChange;

protected:
    MotionPreferences() = default;
};

} // namespace lq
