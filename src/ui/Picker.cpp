/*
 * Builds the picker's view tree in one of two styles, picked in `body`. Menu style keeps an open
 * flag in per-view state: the pop-up button toggles it, and while it is set a column of item
 * buttons is added under the row; choosing an item writes its tag to `selection` and clears the
 * flag. Radio style makes one button per option. Both styles find the chosen option by comparing
 * each tag with the binding's current value, and both name their items through `identifier`.
 */
#include "ui/Picker.h"

#include "ui/AccessibilityValue.h"
#include "ui/BorderedButtonStyle.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Tint.h"
#include "ui/Views.h"

namespace lq::ui {

namespace {

constexpr double kRadioDiameter = 14;
constexpr Color kMenuBackground = Color::dynamic({1, 1, 1, 1}, {0.22f, 0.22f, 0.24f, 1});
constexpr Color kMenuEdge = Color::dynamic({0, 0, 0, 0.14f}, {1, 1, 1, 0.12f});

// With an empty identifier, items get no identifier. For example, identifier "size" and tag "s"
// give "size.s".
QString itemIdentifier(const QString& identifier, const QString& tag)
{
    return identifier.isEmpty() ? QString() : identifier + QLatin1Char('.') + tag;
}

// An empty identifier leaves the view untouched, so no empty identifier is ever set.
View identified(const View& view, const QString& identifier)
{
    return identifier.isEmpty() ? view : view.accessibilityIdentifier(identifier);
}

} // namespace

View Picker::body(ViewContext& ctx) const
{
    return style == PickerStyle::menu ? menu(ctx) : radioGroup(ctx);
}

View Picker::menu(ViewContext& ctx) const
{
    // Kept in view state under "isOpen" so the flag survives re-evaluation of the body; it starts
    // closed.
    const State<bool> isOpen = ctx.state("isOpen", false);
    const QString chosen = selection.get();
    QString chosenTitle;
    // If no tag matches, the title stays empty. If tags repeat, the last match wins.
    for (const PickerOption& o : options)
        if (o.tag == chosen) chosenTitle = o.title;

    const View popUp = identified(
        accessibilityValue(Button(HStack(6, VerticalAlignment::center(),
                                         {Text(chosenTitle), Text(QStringLiteral("⌄")).foregroundColor(Color::secondary())}),
                                  [isOpen] { isOpen.set(!*isOpen); })
                               .buttonStyle(BorderedButtonStyle{})
                               .fixedSize(),
                           QStringLiteral("popUpButton"), chosenTitle),
        identifier);

    // The spacer pushes the pop-up to the trailing edge, with the label (if shown) at the leading
    // edge.
    std::vector<View> row;
    if (!labelHidden) row.push_back(Text(label));
    row.push_back(Spacer());
    row.push_back(popUp);
    std::vector<View> column{HStack(8, VerticalAlignment::center(), std::move(row))};
    // Trailing alignment of the outer column plus the leading spacer place the open menu
    // right-aligned under the pop-up button.
    if (*isOpen) {
        std::vector<View> items;
        for (const PickerOption& o : options) {
            const bool isChosen = o.tag == chosen;
            items.push_back(identified(
                Button(HStack(6, VerticalAlignment::center(),
                              {Image::systemName(QStringLiteral("checkmark")).font(Font::system(10)).opacity(isChosen ? 1 : 0),
                               Text(o.title), Spacer()})
                           .padding(EdgeInsets{3, 8, 3, 12})
                           .frame({.minWidth = 160, .maxWidth = infinity})
                           .contentShape(ShapeGeometry::rectangle()),
                       [isOpen, binding = selection, tag = o.tag] {
                           // The menu closes after the choice is stored.
                           binding.set(tag);
                           isOpen.set(false);
                       })
                    .buttonStyle(PlainButtonStyle{})
                    .accessibilityLabel(o.title),
                itemIdentifier(identifier, o.tag)));
        }
        // One shape serves both the fill and the border, so the outline follows the filled
        // corners.
        const auto menuShape = RoundedRectangle(6);
        column.push_back(HStack(0, VerticalAlignment::center(),
                                {Spacer(),
                                 VStack(0, HorizontalAlignment::leading(), std::move(items))
                                     .padding(EdgeInsets{4, 0, 4, 0})
                                     .fixedSize()
                                     // Drawn only: the items take the pointer.
                                     .background(menuShape.fill(kMenuBackground).allowsHitTesting(false))
                                     .overlay(menuShape.strokeBorder(kMenuEdge, ctx.hairline()).allowsHitTesting(false))
                                     .shadow(Color::black().opacity(0.18), 6, 0, 2)}));
    }
    return VStack(4, HorizontalAlignment::trailing(), std::move(column));
}

View Picker::radioGroup(ViewContext& ctx) const
{
    const QString chosen = selection.get();
    const Color tint = tintColor(ctx.environment());
    std::vector<View> buttons;
    for (const PickerOption& o : options) {
        const bool isChosen = o.tag == chosen;
        // Chosen: a tint-filled disc with a 5-point white dot. Otherwise: a clear disc with a
        // 1-point secondary ring.
        const View circle = ZStack({Circle().fill(isChosen ? tint : Color::clear()),
                                    isChosen ? View(Circle().fill(Color::white()).frame(5, 5))
                                             : View(Circle().strokeBorder(Color::secondary(), 1))})
                                .frame(kRadioDiameter, kRadioDiameter);
        // Without custom content, the radio button shows the option's title.
        const View content = o.content ? *o.content : View(Text(o.title));
        // The circle's baseline guide is set to its height minus 2 (12 for the 14-point circle),
        // so it sits on the text baseline. The accessibility value is "selected" only for the
        // chosen option.
        buttons.push_back(identified(
            accessibilityValue(Button(HStack(6, VerticalAlignment::firstTextBaseline(),
                                             {circle.alignmentGuide(VerticalAlignment::firstTextBaseline(),
                                                                    [](const ViewDimensions& d) { return d.height() - 2; }),
                                              content})
                                          .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                                          .contentShape(ShapeGeometry::rectangle()),
                                      [binding = selection, tag = o.tag] { binding.set(tag); })
                                   .buttonStyle(PlainButtonStyle{}),
                               QStringLiteral("radioButton"), isChosen ? QStringLiteral("selected") : QString()),
            itemIdentifier(identifier, o.tag)));
    }
    View group = VStack(8, HorizontalAlignment::leading(), std::move(buttons));
    if (labelHidden) return group;
    // The zero-length spacer takes the leftover width, so the label and buttons stay at the
    // leading edge.
    return HStack(12, VerticalAlignment::firstTextBaseline(), {Text(label), group, Spacer(0)});
}

} // namespace lq::ui
