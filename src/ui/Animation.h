#pragma once
// Animation curves as data. Views declare which curve animates a change; the motion layer
// interprets them (springs by response and damping fraction, eases by duration).
//
// Eases are the platform's cubic Bézier timing curves: ease-in (0.42, 0, 1, 1), ease-out
// (0, 0, 0.58, 1), ease-in-out (0.42, 0, 0.58, 1). A spring moves a unit mass on a spring whose
// undamped period is `response` seconds, damped by `dampingFraction` (1 = critically damped); it
// starts at rest and may overshoot.

#include <cstdint>

namespace lq::ui {

struct Animation {
    enum class Curve : std::uint8_t { linear, easeIn, easeOut, easeInOut, spring };

    Curve curve = Curve::easeInOut;
    double duration = 0.35;       // eases and linear, seconds
    double response = 0;          // springs: period of the undamped spring, seconds
    double dampingFraction = 0;   // springs: 1 = critically damped
    double blendDuration = 0;     // springs

    static constexpr Animation linear(double duration) { return {Curve::linear, duration}; }
    static constexpr Animation easeIn(double duration) { return {Curve::easeIn, duration}; }
    static constexpr Animation easeOut(double duration) { return {Curve::easeOut, duration}; }
    static constexpr Animation easeInOut(double duration) { return {Curve::easeInOut, duration}; }
    static constexpr Animation spring(double response, double dampingFraction, double blendDuration = 0)
    {
        return {Curve::spring, 0, response, dampingFraction, blendDuration};
    }
    /// The platform's default animation.
    static constexpr Animation defaultAnimation() { return easeInOut(0.35); }

    /// The fraction of the change shown `elapsed` seconds after the start: 0 at the start, 1 once
    /// finished (a spring may pass 1 on the way).
    double fraction(double elapsed) const;
    /// Seconds until the change is complete (a spring: until it stays within 0.1 % of its target).
    double settlingDuration() const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

} // namespace lq::ui
