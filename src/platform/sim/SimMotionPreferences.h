#pragma once
// The simulated desktop's motion settings: both off until a test or scenario turns them on.

#include "platform/MotionPreferences.h"

namespace lq {

class SimMotionPreferences final : public MotionPreferences {
public:
    bool reduceMotion() const override { return reduceMotion_; }
    bool lowPowerMode() const override { return lowPowerMode_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    /// Changes Low Power Mode and posts the power-state notification, as the system does.
    void setLowPowerMode(bool on)
    {
        lowPowerMode_ = on;
        powerStateDidChange.notify();
    }

private:
    bool reduceMotion_ = false;
    bool lowPowerMode_ = false;
};

} // namespace lq
