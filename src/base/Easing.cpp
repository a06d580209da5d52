/*
 * Maps animation progress to eased progress with cubic Bézier timing curves. Each public function
 * clamps progress to [0, 1], finds the curve parameter t whose x equals that progress, and returns
 * the curve's y at t.
 */
#include "base/Easing.h"

#include <algorithm>
#include <cmath>

namespace lq::easing {

namespace {

// A cubic Bézier timing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2).
class UnitBezier {
public:
    // Coefficients for Horner form x(t) = ((ax·t + bx)·t + cx)·t, with cx = 3·x1, bx = 3·(x2 − x1)
    // − cx, ax = 1 − cx − bx; for easeIn, 1.26, 0.48 and −0.74, which sum to 1, so x(1) = 1.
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
        // Newton's method from t = x, at most 8 steps, done once x(t) is within 1e-9; a near-zero
        // slope would divide badly, so it hands over to bisection.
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

} // namespace

double easeIn(double progress)
{
    // Built once on first call; later calls reuse the coefficients.
    static const UnitBezier curve(0.42, 0, 1, 1);
    return curve.solve(std::clamp(progress, 0.0, 1.0));
}

double easeOut(double progress)
{
    static const UnitBezier curve(0, 0, 0.58, 1);
    return curve.solve(std::clamp(progress, 0.0, 1.0));
}

double easeInOut(double progress)
{
    static const UnitBezier curve(0.42, 0, 0.58, 1);
    return curve.solve(std::clamp(progress, 0.0, 1.0));
}

} // namespace lq::easing
