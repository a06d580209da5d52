/*
 * Builds the cards of the welcome and visibility notices and the window content that hosts them.
 * Each card view collects a title, the three shortcut rows from NoticeShortcuts and a "Got it"
 * NoticePrimaryCTA. The welcome card can show trigger commands in place of the rows. card pads and
 * sizes the children and applies NoticeSurfaceModifier, which adds the background, the shadow and
 * the window margins. NoticeHostingView stacks that card over a transparent catcher, and cardRect
 * works out the card's frame from the same margins the modifier uses.
 */
#include "onboarding/HelpNoticeViews.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/GlassButtonStyle.h"
#include "design/AuroraRim.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/PanelBackground.h"
#include "design/PanelShadowModifier.h"
#include "onboarding/ShortcutKeycapRow.h"
#include "platform/DesktopConventions.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

// Fixed card width in points; the height follows the content.
constexpr double kCardWidth = 320;
constexpr double kCardPadding = 20;
// Shared with the hosting view, so the panel background rounds its corners by the same radius the
// host declares.
constexpr double kCornerRadius = NoticeHostingView::cornerRadius;

View row(const QString& shortcut, const QString& description)
{
    return View(ShortcutKeycapRow{shortcut, std::nullopt, description});
}

View tip(const QString& text)
{
    return Text(text).font(DSFont::footnote).foregroundColor(DSColor::textTertiary);
}

View title(const QString& text)
{
    return Text(text).font(DSFont::callout.weight(FontWeight::semibold)).foregroundColor(DSColor::textPrimary);
}

// Every card stacks its children 16 points apart, aligned to the leading edge, with 20 points of
// padding inside a width of 320.
View card(std::vector<View> children)
{
    return VStack(16, HorizontalAlignment::leading(), std::move(children))
        .padding(kCardPadding)
        .frame(kCardWidth, std::nullopt)
        .modifier(NoticeSurfaceModifier{})
        .accessibilityIdentifier(QStringLiteral("noticeCard"));
}

} // namespace

// Looks up the shortcut in effect for each action and formats it for display. The brace list fills
// ask, explain and transcribe by position, so changing the order of either the list or the struct
// fields mixes up the labels.
NoticeShortcuts NoticeShortcuts::read(const ShortcutsInEffect& shortcuts)
{
    const auto text = [&](ShortcutAction action) {
        return ShortcutConfiguration::displayString(shortcutInEffect(shortcuts, action));
    };
    return {text(ShortcutAction::askAnything), text(ShortcutAction::explainSelection),
            text(ShortcutAction::transcribeOnly)};
}

View NoticePrimaryCTA::body(ViewContext& ctx) const
{
    // With the legacy material on, the title goes straight into the design system's full-width
    // primary style. Otherwise the label is stretched to full width itself, so the glass
    // background spans the card. Both buttons carry the "gotIt" identifier.
    if (isLegacyMaterialOn(ctx.environment())) {
        return Button(title, action)
            .buttonStyle(DSPrimaryButtonStyle{.fullWidth = true})
            .accessibilityIdentifier(QStringLiteral("gotIt"));
    }
    return Button(Text(title).frame({.maxWidth = infinity}), action)
        .buttonStyle(GlassButtonStyle{.prominentTint = DSColor::accent})
        .accessibilityIdentifier(QStringLiteral("gotIt"));
}

View WelcomeHelpView::body(ViewContext&) const
{
    std::vector<View> children = {
        title(desktopText(QStringLiteral("Lumenquill lives in your menu bar"), QStringLiteral("Lumenquill lives in your system tray")))};
    if (triggerCommands) {
        const auto command = [](const char* action) {
            return Text(QStringLiteral("lumenquill --trigger ") + QLatin1String(action)).font(DSFont::footnote).foregroundColor(DSColor::textPrimary);
        };
        // Each command line reads, for example, "lumenquill --trigger ask". fixedSize(false, true)
        // lets the explanation wrap at the card width while keeping its full height.
        children.push_back(VStack(4, HorizontalAlignment::leading(),
                                  {Text(QStringLiteral("Your desktop lets programs set no shortcuts. Bind keys to these commands in its "
                                                       "keyboard settings:"))
                                       .font(DSFont::footnote)
                                       .foregroundColor(DSColor::textSecondary)
                                       .fixedSize(false, true),
                                   command("ask"), command("explain"), command("transcribe")})
                               .accessibilityIdentifier(QStringLiteral("triggerCommands")));
    } else {
        // Without trigger commands, the three keycap rows are listed 8 points apart in the order
        // ask, explain, transcribe.
        children.push_back(VStack(8, HorizontalAlignment::leading(),
                                  {row(shortcuts.ask, QStringLiteral("Ask anything about a selection")),
                                   row(shortcuts.explain, QStringLiteral("Explain selected text")),
                                   row(shortcuts.transcribe, QStringLiteral("Transcribe your speech"))}));
    }
    // Tray icons keep the order the desktop gives them: the reordering tip is macOS's alone.
    if (DesktopConventions::current().isMacOS) children.push_back(tip(QStringLiteral("Tip: Hold ⌘ and drag menu bar icons to reorder them.")));
    // The button always comes last, after any tip, and calls onDismiss when pressed.
    children.push_back(View(NoticePrimaryCTA{QStringLiteral("Got it"), onDismiss}));
    return card(std::move(children));
}

View VisibilityHelpView::body(ViewContext&) const
{
    // The title row puts a warning triangle before the title. The triangle is hidden from
    // accessibility because the title already says the same thing.
    std::vector<View> children = {HStack(8, VerticalAlignment::center(),
                        {Image::systemName(QStringLiteral("exclamationmark.triangle"))
                             .font(Font::system(12, FontWeight::medium))
                             .foregroundColor(DSColor::warning)
                             .accessibilityHidden(),
                         title(desktopText(QStringLiteral("Menu bar icon may be hidden"), QStringLiteral("Tray icon may be hidden")))}),
                 VStack(8, HorizontalAlignment::leading(),
                        {Text(QStringLiteral("Your shortcuts still work:"))
                             .font(DSFont::footnote)
                             .foregroundColor(DSColor::textSecondary),
                         row(shortcuts.ask, QStringLiteral("Ask anything")),
                         row(shortcuts.explain, QStringLiteral("Explain selection")),
                         row(shortcuts.transcribe, QStringLiteral("Transcribe voice"))})};
    // Same macOS-only tip as the welcome card, in a shorter wording.
    if (DesktopConventions::current().isMacOS) children.push_back(tip(QStringLiteral("Tip: Hold ⌘ and drag menu bar icons to reorder.")));
    children.push_back(View(NoticePrimaryCTA{QStringLiteral("Got it"), onDismiss}));
    return card(std::move(children));
}

View NoticeSurfaceModifier::body(const View& content, ViewContext& ctx) const
{
    // The background goes on before the shadow, so the shadow follows the rounded panel. With the
    // legacy material the rim goes on top and lets presses pass through to the card.
    View surfaced = content.background(PanelBackground{kCornerRadius}).modifier(PanelShadowModifier{});
    if (isLegacyMaterialOn(ctx.environment()))
        surfaced = surfaced.overlay(View(AuroraRim{RimState::idle, 0, kCornerRadius}).allowsHitTesting(false));
    // The padding uses the same 40/40/64 margins that cardRect subtracts. The unbounded frame pins
    // the card to the top of the window whatever its height.
    return surfaced
        .accessibilityIdentifier(QStringLiteral("noticeSurface"))
        .padding({.top = NoticeHostingView::topMargin, .leading = NoticeHostingView::sideMargin,
                  .bottom = NoticeHostingView::bottomMargin, .trailing = NoticeHostingView::sideMargin})
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()});
}

View NoticeHostingView::body(ViewContext&) const
{
    // Below the card, across the whole window: a press here is taken (never a window drag) and
    // does nothing itself; the notice's mouse-down monitor closes the notice.
    View marginCatcher = View(Color::clear())
                             .contentShape(ShapeGeometry::rectangle())
                             .onTapGesture([] {})
                             .accessibilityHidden()
                             .accessibilityIdentifier(QStringLiteral("marginCatcher"));
    // The catcher comes first in the ZStack, so the card draws above it and takes its own presses;
    // the catcher gets only presses outside the card.
    return ZStack(Alignment::top(), {marginCatcher, card});
}

// Example: bounds of 400 × 300 give width 320 and height 196. The origin is (40, 40) when flipped
// and (40, 64) otherwise, because the 64-point bottom margin sits at y 0 in an unflipped view.
QRectF NoticeHostingView::cardRect(QSizeF bounds, bool flipped)
{
    const double width = bounds.width() - 2 * sideMargin;
    const double height = bounds.height() - topMargin - bottomMargin;
    return QRectF(sideMargin, flipped ? topMargin : bottomMargin, width, height);
}

} // namespace lq
