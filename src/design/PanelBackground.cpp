#include "design/PanelBackground.h"

#include "design/DSLegacyMaterial.h"
#include "ui/DrawingCache.h"
#include "ui/Views.h"

namespace lq {

using namespace ui;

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

// The glass stand-in: a frosted translucent fill, a soft sheen falling from the top edge and a
// bright inner rim where light catches the edge, one device pixel wide (a fixed point drew a
// heavy white edge round small fields at 1x).
View glassStandIn(double cornerRadius, double hairline)
{
    const ShapeGeometry shape = ShapeGeometry::roundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
    const Color base = Color::dynamic({0.985f, 0.985f, 0.99f, 0.80f}, {0.13f, 0.13f, 0.145f, 0.80f});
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
        return drawingCached(glassStandIn(cornerRadius, hairline), *picture, 0, GlassKey{cornerRadius, hairline});
    }
    const ColorScheme scheme = ctx.colorScheme();
    return ZStack({
               VisualEffectView{legacyMaterial(scheme), VisualEffectBlendingMode::behindWindow},
               Rectangle().fill(legacyTint(scheme)),
           })
        .clipShape(ShapeGeometry::roundedRectangle(cornerRadius, RoundedCornerStyle::continuous));
}

} // namespace lq
