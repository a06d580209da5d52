#include "ui/Animation.h"

#include "base/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lq::ui {

namespace {

// Displacement from the target (1 at rest at the start) of a spring released from rest.
double springOffset(double response, double zeta, double t)
{
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
    }
    if (zeta == 1) return std::exp(-w0 * t) * (1 + w0 * t);
    const double s = std::sqrt(zeta * zeta - 1);
    const double r1 = -w0 * (zeta - s), r2 = -w0 * (zeta + s);
    return (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

constexpr double kSettleTolerance = 1e-3;

} // namespace

double Animation::fraction(double elapsed) const
{
    if (curve == Curve::spring) {
        if (elapsed <= 0) return 0;
        if (elapsed >= settlingDuration()) return 1;
        return 1 - springOffset(response, std::max(0.0, dampingFraction), elapsed);
    }
    if (duration <= 0 || elapsed >= duration) return 1;
    if (elapsed <= 0) return 0;
    const double x = elapsed / duration;
    switch (curve) {
    case Curve::linear: return x;
    case Curve::easeIn: return easing::easeIn(x);
    case Curve::easeOut: return easing::easeOut(x);
    default: return easing::easeInOut(x);
    }
}

double Animation::settlingDuration() const
{
    if (curve != Curve::spring) return std::max(0.0, duration);
    const double zeta = std::max(0.0, dampingFraction);
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    // An undamped spring never settles: it stops after ten periods.
    if (zeta < 1e-3) return 10 * std::max(response, 1e-3);
    if (zeta < 1) {
        // The displacement stays inside its envelope.
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double amplitude = std::sqrt(1 + (zeta * w0 / wd) * (zeta * w0 / wd));
        return std::log(amplitude / kSettleTolerance) / (zeta * w0);
    }
    // Critically and over-damped springs approach monotonically: step until close enough.
    double t = 0;
    const double step = 1.0 / (w0 * 8);
    while (springOffset(response, zeta, t) > kSettleTolerance && t < 60) t += step;
    return t;
}

} // namespace lq::ui
