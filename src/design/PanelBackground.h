#pragma once
// The surface behind a panel's content: fills what it is offered, shaped to a rounded rectangle
// with continuous corners. Normally a translucent stand-in for the platform's glass; with the
// legacy-material switch on, a visual-effect material under a tint.

#include "ui/View.h"

namespace lq {

enum class VisualEffectMaterial { popover, hudWindow, menu, sidebar, windowBackground };
enum class VisualEffectBlendingMode { behindWindow, withinWindow };

/// A visual-effect material. Without a compositor to blur what lies behind the window, the
/// material is drawn as its translucent colour for the appearance (always in its active look).
struct VisualEffectView {
    VisualEffectMaterial material = VisualEffectMaterial::popover;
    VisualEffectBlendingMode blendingMode = VisualEffectBlendingMode::behindWindow;

    ui::View body() const;
    static ui::Color materialColor(VisualEffectMaterial material);
};

struct PanelBackground {
    double cornerRadius = 0;

    ui::View body(ui::ViewContext& ctx) const;

    /// The legacy form's material and tint for a colour scheme.
    static VisualEffectMaterial legacyMaterial(ui::ColorScheme scheme);
    static ui::Color legacyTint(ui::ColorScheme scheme);
};

} // namespace lq
