#include "design/PanelShadowModifier.h"

#include "design/DSColor.h"
#include "design/DSLegacyMaterial.h"

namespace lq {

using namespace ui;

double PanelShadowModifier::ambientOpacity(ColorScheme scheme, bool legacyMaterial)
{
    const double base = scheme == ColorScheme::dark ? 0.28 : 0.18;
    return legacyMaterial ? base : base * 0.6;
}

View PanelShadowModifier::body(const View& content, ViewContext& ctx) const
{
    const double ambient = ambientOpacity(ctx.colorScheme(), isLegacyMaterialOn(ctx.environment()));
    return content.shadow(DSColor::shadow, 8, 0, 2).shadow(Color::black().opacity(ambient), 40, 0, 16);
}

} // namespace lq
