/*
 * Builds the sidebar as a column: a scroll view of buttons, one per item, with bottomInset below
 * it. The highlight of each row comes from the selection value read once at the top of body. Each
 * button writes its tag back through the binding.
 */
#include "ui/SidebarList.h"

#include "ui/AccessibilityValue.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ScrollView.h"
#include "ui/Tint.h"
#include "ui/Views.h"

namespace lq::ui {

View SidebarList::body(ViewContext& ctx) const
{
    const std::optional<QString> selected = selection.get();
    const Color tint = tintColor(ctx.environment());
    std::vector<View> rows;
    for (const SidebarItem& item : items) {
        // An empty selection equals no tag, so no row is highlighted. If two items share a tag,
        // both are highlighted.
        const bool isSelected = selected == item.tag;
        const Color foreground = isSelected ? Color::white() : Color::primary();
        // The symbol is tinted on plain rows and white over the tinted fill. Its fixed 18-point
        // width lines titles up across rows. The rectangular content shape makes the whole padded
        // row respond, not only the icon and the text.
        const View label = HStack(7, VerticalAlignment::center(),
                                  {Image::systemName(item.symbol)
                                       .font(Font::system(13))
                                       .foregroundColor(isSelected ? Color::white() : tint)
                                       .frame(18, std::nullopt),
                                   Text(item.title).foregroundColor(foreground).lineLimit(1)})
                               .padding(EdgeInsets{4, 8, 4, 8})
                               .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                               .background(RoundedRectangle(6).fill(isSelected ? tint : Color::clear()))
                               .contentShape(ShapeGeometry::rectangle());
        // The action captures copies of the binding and the tag, so it keeps working after this
        // loop ends. The accessibility value is "selected" for the selected row and empty for the
        // others.
        rows.push_back(accessibilityValue(Button(label, [binding = selection, tag = item.tag] { binding.set(tag); })
                                              .buttonStyle(PlainButtonStyle{}),
                                          QStringLiteral("row"), isSelected ? QStringLiteral("selected") : QString())
                           .accessibilityIdentifier(QStringLiteral("sidebar.") + item.tag)
                           // The row reads as its title, not its symbol's name.
                           .accessibilityLabel(item.title));
    }
    // The outer spacing of 0 keeps bottomInset directly under the scroll view, outside the
    // scrolling rows.
    return VStack(0, HorizontalAlignment::leading(),
                  {ScrollView(VStack(2, HorizontalAlignment::leading(), std::move(rows)).padding(EdgeInsets{8, 10, 8, 10}))
                       .accessibilityIdentifier(QStringLiteral("sidebarList")),
                   bottomInset});
}

} // namespace lq::ui
