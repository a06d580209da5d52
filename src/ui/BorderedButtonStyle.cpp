/*
 * Builds the bordered button's body: the label is padded and at least 22 points high, over a
 * rounded bezel filled by pressed state, with a hairline edge, and dimmed to 0.45 when disabled.
 */
#include "ui/BorderedButtonStyle.h"

#include "ui/Views.h"

namespace lq::ui {

namespace {
constexpr double kCornerRadius = 5;
constexpr Color kBezel = Color::dynamic({1, 1, 1, 1}, {0.40f, 0.40f, 0.42f, 1});
constexpr Color kPressedBezel = Color::dynamic({0.86f, 0.86f, 0.87f, 1}, {0.50f, 0.50f, 0.52f, 1});
constexpr Color kEdge = Color::dynamic({0, 0, 0, 0.16f}, {1, 1, 1, 0.10f});
} // namespace

View BorderedButtonBody::body(ViewContext& ctx) const
{
    // The same rounded shape gives both the fill behind and the edge over it, so the two share
    // corners.
    const auto bezel = RoundedRectangle(kCornerRadius);
    return configuration.label.font(Font::system(13))
        .foregroundColor(Color::primary())
        .lineLimit(1)
        .padding(EdgeInsets{3, 10, 3, 10})
        .frame({.minHeight = 22})
        .background(bezel.fill(configuration.isPressed ? kPressedBezel : kBezel))
        .overlay(bezel.strokeBorder(kEdge, ctx.hairline()))
        .opacity(configuration.isEnabled ? 1.0 : 0.45);
}

} // namespace lq::ui
