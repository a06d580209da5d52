#pragma once
// Animation curves as data. Views declare which curve animates a change; the motion layer
// interprets them (springs by response and damping fraction, eases by duration).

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

    friend bool operator==(const Animation&, const Animation&) = default;
};

} // namespace lq::ui
