/*
 * Draws a shortcut label in small monospaced type on a rounded cap with a hairline border. For
 * accessibility it forms a single element, spoken with a prefix before the label.
 */
#include "design/KeycapBadge.h"

#include "design/DSColor.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

View KeycapBadge::body(ViewContext& ctx) const
{
    // One geometry is shared by the clip and the border overlay, so both follow the same 6-point
    // corners.
    const ShapeGeometry cap = ShapeGeometry::roundedRectangle(6, RoundedCornerStyle::continuous);
    return Text(label)
        .font(Font::system(11, FontWeight::semibold, FontDesign::monospaced))
        .foregroundColor(DSColor::textSecondary)
        .padding(Edges::horizontal, 6)
        .padding(Edges::vertical, 3)
        .frame({.minWidth = 28, .minHeight = 20})
        .background(DSColor::fillSubtle)
        .clipShape(cap)
        .overlay(Shape(cap).strokeBorder(DSColor::hairline, ctx.hairline()))
        .accessibilityElementIgnoringChildren()
        .accessibilityLabel(QStringLiteral("Keyboard shortcut ") + label);
}

} // namespace lq
