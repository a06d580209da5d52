#pragma once
// The tint of a subtree: the colour controls use for their "on" and selected states (a switch that
// is on, the chosen radio button, the selected sidebar row). Absent, controls use the system blue.
//
//     tint(PreferencesView{...}, DSColor::accent)

#include "ui/Color.h"
#include "ui/Environment.h"
#include "ui/View.h"

#include <optional>

namespace lq::ui {

struct TintKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};

/// The tint in effect.
inline Color tintColor(const Environment& environment)
{
    return environment.get<TintKey>().value_or(Color::blue());
}

/// `content` with `color` as its tint.
inline View tint(const View& content, const Color& color)
{
    return content.environment<TintKey>(color);
}

} // namespace lq::ui
