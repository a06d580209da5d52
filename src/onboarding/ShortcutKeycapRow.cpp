/*
 * Builds the row as a horizontal stack: the keycap badge first, then the label when one is set,
 * then the description, each text carrying its own accessibility identifier and the whole row one
 * more.
 */
#include "onboarding/ShortcutKeycapRow.h"

#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/KeycapBadge.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

View ShortcutKeycapRow::body(ViewContext&) const
{
    std::vector<View> parts;
    parts.push_back(View(KeycapBadge{shortcut}));
    // Without a label the row holds only the badge and the description, so the description then
    // takes the primary colour.
    if (label) {
        parts.push_back(Text(*label)
                            .font(DSFont::callout.weight(FontWeight::medium))
                            .foregroundColor(DSColor::textPrimary)
                            .accessibilityIdentifier(QStringLiteral("shortcutLabel")));
    }
    // After a label the description is the quieter line; alone it is the row's text.
    parts.push_back(Text(description)
                        .font(DSFont::footnote)
                        .foregroundColor(label ? DSColor::textSecondary : DSColor::textPrimary)
                        .accessibilityIdentifier(QStringLiteral("shortcutDescription")));
    // Spacing 8 with first-text-baseline alignment keeps the badge's first line level with the
    // label's, or with the description's when there is no label.
    return HStack(8, VerticalAlignment::firstTextBaseline(), std::move(parts))
        .accessibilityIdentifier(QStringLiteral("shortcutKeycapRow"));
}

} // namespace lq
