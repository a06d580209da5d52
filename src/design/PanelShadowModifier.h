#pragma once
// The panel's two-layer shadow: a tight one close under the edge, then a wide ambient one around
// the result. The ambient layer is stronger in the dark scheme and with the legacy material.

#include "ui/View.h"

namespace lq {

struct PanelShadowModifier {
    ui::View body(const ui::View& content, ui::ViewContext& ctx) const;

    static double ambientOpacity(ui::ColorScheme scheme, bool legacyMaterial);
};

} // namespace lq
