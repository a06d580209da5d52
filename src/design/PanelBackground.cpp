#include "design/PanelBackground.h"

#include "design/DSLegacyMaterial.h"
#include "ui/DrawingCache.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

Color VisualEffectView::materialColor(VisualEffectMaterial material)
{
    switch (material) {
    case VisualEffectMaterial::hudWindow:
        return Color::dynamic({0.88f, 0.88f, 0.89f, 0.86f}, {0.11f, 0.11f, 0.12f, 0.86f});
    case VisualEffectMaterial::popover:
        return Color::dynamic({0.96f, 0.96f, 0.96f, 0.92f}, {0.17f, 0.17f, 0.18f, 0.92f});
    case VisualEffectMaterial::menu:
        return Color::dynamic({0.94f, 0.94f, 0.94f, 0.90f}, {0.15f, 0.15f, 0.16f, 0.90f});
    case VisualEffectMaterial::sidebar:
        return Color::dynamic({0.91f, 0.91f, 0.92f, 0.84f}, {0.14f, 0.14f, 0.15f, 0.84f});
    case VisualEffectMaterial::windowBackground:
        return Color::windowBackground();
    }
    return Color::windowBackground();
}

View VisualEffectView::body() const { return Rectangle().fill(materialColor(material)); }

VisualEffectMaterial PanelBackground::legacyMaterial(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? VisualEffectMaterial::hudWindow : VisualEffectMaterial::popover;
}

Color PanelBackground::legacyTint(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? Color::black().opacity(0.2) : Color::white().opacity(0.28);
}

namespace {

// Text behind the card shows at 3% of its contrast at most: below notice next to the card's own.
constexpr float kUnblurredGlassAlpha = 0.97f;

// The glass stand-in: a frosted translucent fill, a soft sheen falling from the top edge and a
// bright inner rim where light catches the edge, one device pixel wide (a fixed point drew a
// heavy white edge round small fields at 1x). Over an unblurred backdrop the fill is nearly opaque.
View glassStandIn(double cornerRadius, double hairline, bool unblurred)
{
    const ShapeGeometry shape = ShapeGeometry::roundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
    const float alpha = unblurred ? kUnblurredGlassAlpha : 0.80f;
    const Color base = Color::dynamic({0.985f, 0.985f, 0.99f, alpha}, {0.13f, 0.13f, 0.145f, alpha});
    const Color sheenTop = Color::dynamic({1, 1, 1, 0.35f}, {1, 1, 1, 0.07f});
    const Color rim = Color::dynamic({1, 1, 1, 0.70f}, {1, 1, 1, 0.14f});
    return ZStack({
        Shape(shape).fill(base),
        Shape(shape).fill(LinearGradient{{{{sheenTop, 0}, {Color::white().opacity(0), 0.45}}},
                                         UnitPoint::top(), UnitPoint::bottom()}),
        Shape(shape).strokeBorder(rim, hairline),
    });
}

} // namespace

namespace {

// What shapes the glass's picture besides its size and the drawing conditions.
struct GlassKey {
    double cornerRadius = 0;
    double hairline = 0;
    bool unblurred = false;
    bool operator==(const GlassKey&) const = default;
};

} // namespace

View PanelBackground::body(ViewContext& ctx) const
{
    if (!isLegacyMaterialOn(ctx.environment())) {
        // The glass fills the whole card, hundreds of rows of fills and a gradient, and stays the
        // same while the rim, the shine or the text moves over it: one picture per size, composited
        // each frame. The state never changes, so keeping the picture causes no evaluation.
        const auto picture = ctx.state<std::shared_ptr<DrawingCache>>("glassPicture", std::make_shared<DrawingCache>());
        const double hairline = ctx.hairline();
        const bool unblurred = ctx.environment().get<UnblurredBackdrop>();
        return drawingCached(glassStandIn(cornerRadius, hairline, unblurred), *picture, 0,
                             GlassKey{cornerRadius, hairline, unblurred});
    }
    const ColorScheme scheme = ctx.colorScheme();
    // The material's colour is a stand-in for a blur too: unblurred, an opaque layer of it goes under.
    const VisualEffectMaterial material = legacyMaterial(scheme);
    return ZStack({
               ctx.environment().get<UnblurredBackdrop>()
                   ? View(Rectangle().fill(VisualEffectView::materialColor(material).opacity(kUnblurredGlassAlpha)))
                   : View(),
               VisualEffectView{material, VisualEffectBlendingMode::behindWindow},
               Rectangle().fill(legacyTint(scheme)),
           })
        .clipShape(ShapeGeometry::roundedRectangle(cornerRadius, RoundedCornerStyle::continuous));
}

} // namespace lq
