#pragma once
// Animatable custom values. The built-in modifiers animate by themselves (opacity, scaleEffect,
// offset, fixed frames); a view whose drawing depends on numbers of its own names them here, and
// its content is built from the presented values on every frame of an animation:
//
//     Animated({{"progress", *progress}}, [](const AnimatedValues& v) {
//         return Text(text).textRenderer(std::make_shared<Reveal>(v["progress"]));
//     })
//
// Each named value animates separately: changes made under different transactions (or curves)
// keep their own curves, and a new target blends into a running animation.

#include "ui/View.h"

#include <string>
#include <string_view>
#include <vector>

namespace lq::ui {

struct AnimatableValue {
    std::string name;
    double value = 0;
};

/// The values to draw with, by position or by name.
class AnimatedValues {
public:
    AnimatedValues(const std::vector<AnimatableValue>* names, std::vector<double> values)
        : names_(names), values_(std::move(values))
    {
    }
    double operator[](std::size_t index) const { return values_.at(index); }
    double operator[](std::string_view name) const;
    std::size_t size() const { return values_.size(); }

private:
    const std::vector<AnimatableValue>* names_;
    std::vector<double> values_;
};

/// A view built from `values` as they are presented: the targets when nothing animates, the
/// interpolated values while an animation runs.
View Animated(std::vector<AnimatableValue> values, std::function<View(const AnimatedValues&)> content);

} // namespace lq::ui
