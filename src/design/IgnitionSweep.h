#pragma once
// A one-shot light sweep along a rounded outline: a segment of the rim's gradient, 0.18 of the
// outline long, runs once round and leaves. Under Reduce Motion the whole outline shows at 0.7 for
// a second and fades. It plays each time it is placed anew.

#include "ui/View.h"

namespace lq {

struct IgnitionSweep {
    static constexpr double segment = 0.18;
    static constexpr double end = 1.18;

    double cornerRadius = 10;
    double lineWidth = 2;

    /// The part of the outline lit at `progress`: [max(0, p − 0.18), min(p, 1)].
    static std::pair<double, double> trimAt(double progress);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
