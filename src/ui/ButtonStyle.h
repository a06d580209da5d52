#pragma once
// What a button hands its style: the label to dress and whether the button is pressed. A style
// is a type with `View makeBody(const ButtonStyleConfiguration&) const`.

#include "ui/View.h"

#include <concepts>

namespace lq::ui {

struct ButtonStyleConfiguration {
    View label;
    bool isPressed = false;
};

template<typename S>
concept ButtonStyle = requires(const S& s, const ButtonStyleConfiguration& c) {
    { s.makeBody(c) } -> std::convertible_to<View>;
};

} // namespace lq::ui
