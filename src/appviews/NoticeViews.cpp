/*
 * Builds the conflict notice and the dominance toast from shared pieces: a header row with symbol,
 * upper-cased title and close button, a fixed-width padded stack, and tertiary footnote text. The
 * conflict notice lists one keycap row per conflict, explains the effect, and offers buttons whose
 * styles switch between legacy and glass looks depending on the environment's legacy-material
 * setting. The toast shows the rebound action beside its new shortcut.
 */
#include "appviews/NoticeViews.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/GlassButtonStyle.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/KeycapBadge.h"
#include "ui/ControlSize.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

// Both notices share the outer stack and the header row.
constexpr double kSpacing = 12;
// Padding and width apply to the whole stack, so content is 320 wide inside the 360 frame.
constexpr double kPadding = 20;
constexpr double kWidth = 360;

// The close button sits at the trailing edge because the spacer takes all room left after the
// symbol and the fixed-size title.
View header(const QString& symbol, const Color& symbolColor, const QString& title, std::function<void()> onDismiss)
{
    return HStack(8, VerticalAlignment::center(),
                  {Image::systemName(symbol)
                       .font(Font::system(12, FontWeight::medium))
                       .foregroundColor(symbolColor)
                       .accessibilityHidden(),
                   Text(title.toUpper())
                       .font(DSFont::eyebrow)
                       .tracking(0.6)
                       .foregroundColor(DSColor::textSecondary)
                       .fixedSize(), // the title keeps to one line; the space gives way
                   Spacer(), View(NoticeCloseButton{std::move(onDismiss)})})
        .accessibilityIdentifier(QStringLiteral("noticeHeader"));
}

View noticeStack(std::vector<View> children)
{
    // As tall as its content whatever height the panel offers: the notice stands at the panel's
    // centre and never stretches its rows.
    return VStack(kSpacing, HorizontalAlignment::leading(), std::move(children))
        .fixedSize(false, true)
        .padding(kPadding)
        .frame(kWidth, std::nullopt)
        .accessibilityIdentifier(QStringLiteral("notice"));
}

// Used for the explanatory line under each notice's main content.
View footnoteText(const QString& text)
{
    return Text(text).font(DSFont::button).foregroundColor(DSColor::textTertiary).lineSpacing(3);
}

} // namespace

// The same title serves as hover help and accessibility label.
View NoticeCloseButton::body(ViewContext&) const
{
    return Button(Image::systemName(QStringLiteral("xmark")), action)
        .buttonStyle(DSGhostButtonStyle{})
        .help(QStringLiteral("Dismiss"))
        .accessibilityLabel(QStringLiteral("Dismiss"))
        .accessibilityIdentifier(QStringLiteral("dismiss"));
}

// Only the first conflict's application is named; an empty list reads "This app".
QString ConflictNotificationView::explanation(const std::vector<MenuShortcutConflict>& conflicts)
{
    return QStringLiteral("Lumenquill stays dominant while open. ")
        + (conflicts.empty() ? QStringLiteral("This app") : conflicts.front().appName)
        + QStringLiteral(" won't receive this shortcut unless you change Lumenquill's binding.");
}

View ConflictNotificationView::body(ViewContext& ctx) const
{
    std::vector<View> rows;
    for (const MenuShortcutConflict& conflict : conflicts) {
        // Each row is identified by its menu path, so two conflicts from the same application stay
        // distinct rows.
        rows.push_back(HStack(8, VerticalAlignment::center(),
                              {View(KeycapBadge{ShortcutConfiguration::displayString(conflict.shortcut)}),
                               Text(QStringLiteral("also used by ") + conflict.appName)
                                   .font(DSFont::footnote)
                                   .foregroundColor(DSColor::textSecondary)})
                           .id(conflict.menuPath)
                           .accessibilityIdentifier(QStringLiteral("conflictRow")));
    }

    // Legacy material swaps every glass style below for the design system's primary and secondary
    // styles and leaves the row without a glass container.
    const bool legacy = isLegacyMaterialOn(ctx.environment());
    std::vector<View> buttons;
    // No suggestion means no "Use" button, leaving Change Shortcut first in the row.
    if (suggestedAlternative) {
        View use = Button(QStringLiteral("Use ") + ShortcutConfiguration::displayString(*suggestedAlternative),
                          onApplySuggestion)
                       .accessibilityIdentifier(QStringLiteral("useSuggestion"));
        buttons.push_back((legacy ? use.buttonStyle(DSPrimaryButtonStyle{})
                                  : use.buttonStyle(GlassButtonStyle{.prominentTint = DSColor::accent})
                                        .controlSize(ControlSize::small))
                              .fixedSize());
    }
    View change = Button(QStringLiteral("Change Shortcut…"), onChangeShortcut)
                      .accessibilityIdentifier(QStringLiteral("changeShortcut"));
    // Button titles keep to one line; the flexible space gives way first.
    buttons.push_back((legacy ? change.buttonStyle(DSSecondaryButtonStyle{})
                              : change.buttonStyle(GlassButtonStyle{}).controlSize(ControlSize::small))
                          .fixedSize());
    // A zero-minimum spacer pushes Keep Dominant to the trailing edge and is the first thing to
    // shrink when space runs short.
    buttons.push_back(Spacer(0));
    buttons.push_back(Button(QStringLiteral("Keep Dominant"), onKeepLumenquill)
                          .buttonStyle(DSGhostButtonStyle{})
                          .fixedSize()
                          .accessibilityIdentifier(QStringLiteral("keepDominant")));
    View buttonRow = HStack(8, VerticalAlignment::center(), std::move(buttons));
    if (!legacy) buttonRow = View(GlassEffectContainer{buttonRow});

    return noticeStack({header(QStringLiteral("exclamationmark.triangle"), DSColor::warning,
                               QStringLiteral("Shortcut Conflict"), onDismiss),
                        Group(std::move(rows)), footnoteText(explanation(conflicts)),
                        buttonRow.accessibilityIdentifier(QStringLiteral("buttonRow"))});
}

// Unlike the conflict notice, the toast has no buttons besides the close button in its header.
View ShortcutDominanceToastView::body(ViewContext&) const
{
    return noticeStack(
        {header(QStringLiteral("checkmark.circle.fill"), DSColor::success, QStringLiteral("Shortcut Updated"), onDismiss),
         HStack(8, VerticalAlignment::center(),
                {Text(actionName).font(DSFont::callout).foregroundColor(DSColor::textPrimary),
                 View(KeycapBadge{ShortcutConfiguration::displayString(shortcut)})}),
         footnoteText(QStringLiteral(
             "Lumenquill is now dominant for this shortcut across apps while Lumenquill is open."))});
}

} // namespace lq
