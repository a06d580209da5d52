#pragma once
// What a button hands its style: the label to dress, whether the button is pressed (held down with
// the pointer inside) and whether it is enabled. A style is a type with
// `View makeBody(const ButtonStyleConfiguration&) const`, installed with view.buttonStyle(style)
// for the buttons of a subtree. Hover is the body's own: it tracks the pointer with onHover.

#include "ui/View.h"

#include <concepts>
#include <memory>

namespace lq::ui {

struct ButtonStyleConfiguration {
    View label;
    bool isPressed = false;
    bool isEnabled = true;
};

template<typename S>
concept ButtonStyle = requires(const S& s, const ButtonStyleConfiguration& c) {
    { s.makeBody(c) } -> std::convertible_to<View>;
};

/// The label as it is, dimmed while pressed (the platform's plain style: no bezel, no background).
struct PlainButtonStyle {
    View makeBody(const ButtonStyleConfiguration& configuration) const;
};

namespace internal {
/// The button style of a subtree (absent: the plain style).
struct ButtonStyleKey {
    using Value = std::shared_ptr<const ErasedButtonStyle>;
    static Value defaultValue() { return {}; }
};
} // namespace internal

template<typename S>
View View::buttonStyle(S style) const
{
    static_assert(ButtonStyle<S>, "a button style has View makeBody(const ButtonStyleConfiguration&) const");
    auto erased = std::make_shared<const internal::ErasedButtonStyle>(
        [style = std::move(style)](const ButtonStyleConfiguration& c) { return View(style.makeBody(c)); });
    return buttonStyleErased(std::move(erased));
}

} // namespace lq::ui
