#pragma once
// The panel's two-layer shadow: a tight one close under the edge, then a wide ambient one around
// the result. The ambient layer is stronger in the dark scheme and with the legacy material.
//
// Given the panel surface's corner radius, the shadows are cast by that surface alone (not by the
// text and controls over it, which would change them every frame while an answer streams) and
// kept as one picture per size, composited behind the content: an animating card then pays one
// image draw per frame for them instead of two blurred repaints of itself. Where shadows are not
// shown (an X11 window without a compositor) nothing is drawn for them.

#include "ui/View.h"

#include <optional>

namespace lq {

struct PanelShadowModifier {
    /// The corner radius of the PanelBackground the shadows are cast by; absent: the content casts
    /// them, drawn afresh with it.
    std::optional<double> surfaceCornerRadius;

    ui::View body(const ui::View& content, ui::ViewContext& ctx) const;

    static double ambientOpacity(ui::ColorScheme scheme, bool legacyMaterial);
};

} // namespace lq
