#pragma once
// Stand-ins for the platform's glass button styles and glass-effect container, which Qt does not
// have: a translucent capsule with a hairline rim (prominent: filled with its tint, white label),
// smaller at the small control size. The container groups glass buttons and draws nothing.

#include "ui/ButtonStyle.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <optional>

namespace lq {

struct GlassButtonBody {
    ui::ButtonStyleConfiguration configuration;
    std::optional<ui::Color> prominentTint;
    ui::View body(ui::ViewContext& ctx) const;
};

struct GlassButtonStyle {
    /// Set: the prominent glass style tinted with this colour.
    std::optional<ui::Color> prominentTint;
    ui::View makeBody(const ui::ButtonStyleConfiguration& configuration) const
    {
        return GlassButtonBody{configuration, prominentTint};
    }
};

struct GlassEffectContainer {
    ui::View content;
    ui::View body() const { return content; }
};

} // namespace lq
