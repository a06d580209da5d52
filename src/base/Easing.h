#pragma once
// The platform's cubic Bézier timing curves, the one definition every animation uses: ease-in
// (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1), ease-in-out (0.42, 0, 0.58, 1). Each maps the
// share of the time passed (clamped to 0...1) to the share of the way travelled. Any thread.

namespace lq::easing {

double easeIn(double progress);
double easeOut(double progress);
double easeInOut(double progress);

} // namespace lq::easing
