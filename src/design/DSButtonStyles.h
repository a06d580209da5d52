#pragma once
// The three shared button styles. Each body dresses the button's label in the same order (font,
// colour, padding, width, background by hover, corner clip, pressed opacity) and differs in the
// values. The hover state lives in the body per identity; its changes animate with DSMotion.hover,
// or without animation under Reduce Motion, read at each evaluation.

#include "ui/ButtonStyle.h"
#include "ui/View.h"

namespace lq {

/// The values that tell the three styles apart.
struct DSButtonLook {
    ui::FontWeight weight;
    ui::Color foreground;
    double horizontalPadding;
    double verticalPadding;
    ui::Color background;
    ui::Color hoveredBackground;
    double pressedOpacity;

    static DSButtonLook primary();
    static DSButtonLook secondary();
    static DSButtonLook ghost();
};

/// The dressed label; `hoverAnimation` is the curve declared for hover changes.
ui::View dsButtonBody(const ui::View& label, const DSButtonLook& look, bool isPressed, bool isHovered, bool fullWidth,
                      std::optional<ui::Animation> hoverAnimation);

/// DSMotion.hover, or none while Reduce Motion is on.
std::optional<ui::Animation> dsHoverAnimation(bool reduceMotion);

struct DSPrimaryButtonBody {
    ui::ButtonStyleConfiguration configuration;
    bool fullWidth = false;
    ui::View body(ui::ViewContext& ctx) const;
};

struct DSSecondaryButtonBody {
    ui::ButtonStyleConfiguration configuration;
    ui::View body(ui::ViewContext& ctx) const;
};

struct DSGhostButtonBody {
    ui::ButtonStyleConfiguration configuration;
    ui::View body(ui::ViewContext& ctx) const;
};

struct DSPrimaryButtonStyle {
    bool fullWidth = false;
    ui::View makeBody(const ui::ButtonStyleConfiguration& configuration) const
    {
        return DSPrimaryButtonBody{configuration, fullWidth};
    }
};

struct DSSecondaryButtonStyle {
    ui::View makeBody(const ui::ButtonStyleConfiguration& configuration) const
    {
        return DSSecondaryButtonBody{configuration};
    }
};

struct DSGhostButtonStyle {
    ui::View makeBody(const ui::ButtonStyleConfiguration& configuration) const { return DSGhostButtonBody{configuration}; }
};

} // namespace lq
