/*
 * Builds the bodies of the primary, secondary and ghost button styles from one shared recipe. Each
 * look factory returns the values that set a style apart. Each body's body() passes its
 * configuration and look to bodyWithHover, which keeps a per-identity hover flag in view state and
 * hands it, with the pressed flag and the hover curve, to dsButtonBody. Only the primary body
 * passes its fullWidth through; the other two always pass false.
 */
#include "design/DSButtonStyles.h"

#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSMotion.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

DSButtonLook DSButtonLook::primary()
{
    // Values follow DSButtonLook's field order: weight, foreground, horizontal padding, vertical
    // padding, background, hovered background, pressed opacity. The accent colours convert to
    // Color here, against the bundled catalogue.
    return {FontWeight::semibold, Color::white(), 12, 6, DSColor::accent, DSColor::accentHover, 0.8};
}

DSButtonLook DSButtonLook::secondary()
{
    return {DSFont::button.weight(), DSColor::textPrimary, 12, 6, DSColor::fillSubtle, DSColor::surfaceHover, 0.7};
}

DSButtonLook DSButtonLook::ghost()
{
    // A clear resting background means only the label shows until hover, with tighter padding of 8
    // by 4.
    return {DSFont::button.weight(), DSColor::textSecondary, 8, 4, Color::clear(), DSColor::fillSubtle, 0.7};
}

std::optional<Animation> dsHoverAnimation(bool reduceMotion)
{
    if (reduceMotion) return std::nullopt;
    return DSMotion::hover;
}

View dsButtonBody(const View& label, const DSButtonLook& look, bool isPressed, bool isHovered, bool fullWidth,
                  std::optional<Animation> hoverAnimation)
{
    View v = label.font(DSFont::button.weight(look.weight))
                 .foregroundColor(look.foreground)
                 .padding(Edges::horizontal, look.horizontalPadding)
                 .padding(Edges::vertical, look.verticalPadding);
    // Set before the background, so the fill and the clip span the full offered width.
    if (fullWidth) v = v.frame({.maxWidth = infinity});
    return v.background(isHovered ? look.hoveredBackground : look.background)
        .clipShape(ShapeGeometry::roundedRectangle(7, RoundedCornerStyle::continuous))
        .opacity(isPressed ? look.pressedOpacity : 1.0)
        .animation(hoverAnimation, isHovered ? 1 : 0);
}

namespace {
View bodyWithHover(ViewContext& ctx, const ButtonStyleConfiguration& c, const DSButtonLook& look, bool fullWidth)
{
    // Follows the pointer over the button; starts false for a new identity.
    const State<bool> isHovered = ctx.state("isHovered", false);
    // The closure captures the state handle by value and keeps writing the same per-identity flag.
    return dsButtonBody(c.label, look, c.isPressed, *isHovered, fullWidth, dsHoverAnimation(ctx.reduceMotion()))
        .onHover([isHovered](bool inside) { isHovered.set(inside); });
}
} // namespace

View DSPrimaryButtonBody::body(ViewContext& ctx) const
{
    return bodyWithHover(ctx, configuration, DSButtonLook::primary(), fullWidth);
}

View DSSecondaryButtonBody::body(ViewContext& ctx) const
{
    return bodyWithHover(ctx, configuration, DSButtonLook::secondary(), false);
}

View DSGhostButtonBody::body(ViewContext& ctx) const
{
    return bodyWithHover(ctx, configuration, DSButtonLook::ghost(), false);
}

} // namespace lq
