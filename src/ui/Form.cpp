/*
 * Builds the grouped-form look out of ordinary views. FormSection::body turns its rows into one
 * rounded group with hairline separators, puts the optional header above it and the optional
 * footer below it, and Form::body stacks the sections in a scroll view. All spacing comes from
 * Form's constants, so a section's header, rows, separators and footer share the same horizontal
 * inset.
 */
#include "ui/Form.h"

#include "ui/ScrollView.h"
#include "ui/Views.h"

namespace lq::ui {

namespace {
constexpr double kGroupCornerRadius = 8;
constexpr Color kGroupFill = Color::dynamic({1, 1, 1, 0.55f}, {1, 1, 1, 0.05f});
constexpr Color kGroupEdge = Color::dynamic({0, 0, 0, 0.08f}, {1, 1, 1, 0.08f});
} // namespace

View FormSection::body(ViewContext& ctx) const
{
    std::vector<View> grouped;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Separators go only between rows, so n rows get n − 1 hairlines. Each is one hairline
        // tall and starts at the rows' horizontal inset, so it lines up with the row text rather
        // than with the group's edge.
        if (i > 0)
            grouped.push_back(Rectangle()
                                  .fill(Color::separator())
                                  .frame(std::nullopt, ctx.hairline())
                                  .padding(Edges::leading, Form::kRowHorizontalPadding));
        grouped.push_back(rows[i]
                              .padding(EdgeInsets::symmetric(Form::kRowHorizontalPadding, Form::kRowVerticalPadding))
                              .frame({.maxWidth = infinity, .alignment = Alignment::leading()}));
    }
    std::vector<View> column;
    if (header)
        column.push_back(Text(*header)
                             .font(Font::system(13, FontWeight::semibold))
                             .foregroundColor(Color::primary())
                             .padding(Edges::horizontal, Form::kRowHorizontalPadding)
                             .accessibilityIdentifier(QStringLiteral("sectionHeader")));
    const auto group = RoundedRectangle(kGroupCornerRadius);
    // A section with no rows draws no group at all, only its header and footer.
    if (!grouped.empty())
        column.push_back(VStack(0, HorizontalAlignment::leading(), std::move(grouped))
                             // Drawn only: the rows' controls take the pointer, not the group's fill.
                             .background(group.fill(kGroupFill).allowsHitTesting(false))
                             .overlay(group.strokeBorder(kGroupEdge, ctx.hairline()).allowsHitTesting(false)));
    if (footer) column.push_back(footer->padding(Edges::horizontal, Form::kRowHorizontalPadding));
    // The section fills the width it is offered and keeps its parts at the leading edge, 6 points
    // apart.
    return VStack(6, HorizontalAlignment::leading(), std::move(column)).frame({.maxWidth = infinity, .alignment = Alignment::leading()});
}

View Form::body() const
{
    // The whole column takes the wheel, gaps between sections included; a page longer than the
    // window shows its indicator when it opens.
    return ScrollView(VStack(kSectionSpacing, HorizontalAlignment::leading(), sections)
                          .padding(kPadding)
                          .contentShape(ShapeGeometry::rectangle()))
        .scrollIndicatorsFlash(true)
        .accessibilityIdentifier(QStringLiteral("form"));
}

} // namespace lq::ui
