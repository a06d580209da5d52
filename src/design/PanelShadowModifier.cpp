#include "design/PanelShadowModifier.h"

#include "design/DSColor.h"
#include "design/DSLegacyMaterial.h"
#include "design/PanelBackground.h"
#include "ui/DrawingCache.h"
#include "ui/Views.h"

#include <memory>

using namespace lq::ui;

namespace lq {

namespace {

// The tight shadow: radius 8, 2 points down.
View tightShadow(const View& caster, bool castOnly)
{
    return castOnly ? caster.castShadow(DSColor::shadow, 8, 0, 2) : caster.shadow(DSColor::shadow, 8, 0, 2);
}

// The ambient shadow, cast by the caster with its tight shadow: radius 40, 16 points down.
View ambientShadow(const View& caster, double opacity, bool castOnly)
{
    const View withTight = tightShadow(caster, false);
    const Color color = Color::black().opacity(opacity);
    return castOnly ? withTight.castShadow(color, 40, 0, 16) : withTight.shadow(color, 40, 0, 16);
}

// What shapes the shadows' picture besides its size and the drawing conditions.
struct ShadowPictureKey {
    double cornerRadius = 0;
    double ambient = 0;
    bool legacy = false;
    bool operator==(const ShadowPictureKey&) const = default;
};

} // namespace

double PanelShadowModifier::ambientOpacity(ColorScheme scheme, bool legacyMaterial)
{
    const double base = scheme == ColorScheme::dark ? 0.28 : 0.18;
    return legacyMaterial ? base : base * 0.6;
}

View PanelShadowModifier::body(const View& content, ViewContext& ctx) const
{
    const bool legacy = isLegacyMaterialOn(ctx.environment());
    const double ambient = ambientOpacity(ctx.colorScheme(), legacy);
    if (!surfaceCornerRadius) return ambientShadow(content, ambient, false);
    if (!ctx.environment().get<ShadowsShown>()) return content;
    const View surface = View(PanelBackground{*surfaceCornerRadius});
    const View shadows = ZStack({ambientShadow(surface, ambient, true), tightShadow(surface, true)});
    // The state never changes, so keeping the picture causes no evaluation.
    const auto picture = ctx.state<std::shared_ptr<DrawingCache>>("shadowPicture", std::make_shared<DrawingCache>());
    return content.background(
        drawingCached(shadows, *picture, 0, ShadowPictureKey{*surfaceCornerRadius, ambient, legacy}).allowsHitTesting(false));
}

} // namespace lq
