#include "ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lq::ui {

namespace {

// A cubic Bézier timing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2).
class UnitBezier {
public:
    UnitBezier(double x1, double y1, double x2, double y2)
        : cx_(3 * x1), bx_(3 * (x2 - x1) - 3 * x1), ax_(1 - 3 * x1 - (3 * (x2 - x1) - 3 * x1)), cy_(3 * y1),
          by_(3 * (y2 - y1) - 3 * y1), ay_(1 - 3 * y1 - (3 * (y2 - y1) - 3 * y1))
    {
    }

    double solve(double x) const { return sampleY(solveForT(x)); }

private:
    double sampleX(double t) const { return ((ax_ * t + bx_) * t + cx_) * t; }
    double sampleY(double t) const { return ((ay_ * t + by_) * t + cy_) * t; }
    double slopeX(double t) const { return (3 * ax_ * t + 2 * bx_) * t + cx_; }

    double solveForT(double x) const
    {
        double t = x;
        for (int i = 0; i < 8; ++i) {
            const double err = sampleX(t) - x;
            if (std::abs(err) < 1e-9) return t;
            const double d = slopeX(t);
            if (std::abs(d) < 1e-9) break;
            t -= err / d;
        }
        // Newton did not converge: bisect.
        double lo = 0, hi = 1;
        t = x;
        for (int i = 0; i < 60 && lo < hi; ++i) {
            const double v = sampleX(t);
            if (std::abs(v - x) < 1e-9) break;
            (v < x ? lo : hi) = t;
            t = (lo + hi) / 2;
        }
        return t;
    }

    double cx_, bx_, ax_, cy_, by_, ay_;
};

const UnitBezier& bezierFor(Animation::Curve curve)
{
    static const UnitBezier easeIn(0.42, 0, 1, 1);
    static const UnitBezier easeOut(0, 0, 0.58, 1);
    static const UnitBezier easeInOut(0.42, 0, 0.58, 1);
    switch (curve) {
    case Animation::Curve::easeIn: return easeIn;
    case Animation::Curve::easeOut: return easeOut;
    default: return easeInOut;
    }
}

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
    if (curve == Curve::linear) return x;
    return bezierFor(curve).solve(x);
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
