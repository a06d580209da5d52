/*
 * Draws a glass button as a capsule whose fill, padding, rim and opacity follow the prominent
 * tint, the control size, hover and press; hover lives in view state that the onHover handler
 * updates.
 */
#include "appviews/GlassButtonStyle.h"

#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/ControlSize.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

View GlassButtonBody::body(ViewContext& ctx) const
{
    const State<bool> isHovered = ctx.state("isHovered", false);
    const bool small = ctx.environment().get<ControlSizeKey>() == ControlSize::small;
    // Without a tint the fill is faint primary: 0.06 at rest, 0.1 while hovered.
    const Color fill = prominentTint ? *prominentTint : Color::primary().opacity(*isHovered ? 0.1 : 0.06);
    const ShapeGeometry capsule = ShapeGeometry::capsule();
    // Pressed opacity 0.8 takes precedence; only a hovered prominent button dims to 0.92.
    return configuration.label.font(DSFont::button.weight(prominentTint ? FontWeight::semibold : FontWeight::medium))
        .foregroundColor(prominentTint ? Color::white() : DSColor::textPrimary)
        .padding(Edges::horizontal, small ? 10 : 14)
        .padding(Edges::vertical, small ? 4 : 7)
        .background(fill, capsule)
        .overlay(Shape(capsule).strokeBorder(Color::white().opacity(prominentTint ? 0.25 : 0.35), ctx.hairline()))
        .opacity(configuration.isPressed ? 0.8 : (prominentTint && *isHovered ? 0.92 : 1.0))
        .animation(dsHoverAnimation(ctx.reduceMotion()), *isHovered ? 1 : 0)
        .onHover([isHovered](bool inside) { isHovered.set(inside); });
}

} // namespace lq
