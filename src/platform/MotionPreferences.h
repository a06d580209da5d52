#pragma once
// The system's motion settings, read afresh at every call: Reduce Motion (the accessibility
// display setting) and Low Power Mode. Views read them when they animate, through the readers
// the host's environment carries (DSEnvironment installs them).

namespace lq {

class MotionPreferences {
public:
    virtual ~MotionPreferences() = default;
    virtual bool reduceMotion() const = 0;
    virtual bool lowPowerMode() const = 0;
};

} // namespace lq
