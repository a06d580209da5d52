/*
 * Lays out the error card: the icon and message in a column that shakes, then a row of actions
 * beneath it. The shake is driven by a counter kept in view state, which onAppear and each change
 * of message bump. With Reduce Motion on, the counter never moves, so the change effect never
 * fires. Retry appears only when offersRetry allows it, in a style chosen from the environment at
 * each evaluation.
 */
#include "panel/CenteredErrorView.h"

#include "appviews/GlassButtonStyle.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "ui/Button.h"
#include "ui/ControlSize.h"
#include "ui/Image.h"
#include "ui/Transition.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

QString CenteredErrorView::iconSymbol(ErrorKind kind)
{
    // Only a network failure gets the connection icon; every other kind shares the warning
    // triangle. The symbol name also serves as the icon's accessibility identifier, so tests can
    // tell the two apart.
    return kind == ErrorKind::network ? QStringLiteral("wifi.exclamationmark") : QStringLiteral("exclamationmark.triangle");
}

View CenteredErrorView::body(ViewContext& ctx) const
{
    // Kept across evaluations; the shake change effect below fires whenever this value changes.
    const State<int> shakeTrigger = ctx.state("shakeTrigger", 0);
    const MotionSettings motion = ctx.motion();
    // Captures the State handle rather than its value, so a later call from onAppear or onChange
    // bumps the live counter.
    auto triggerShake = [shakeTrigger, motion] {
        if (!motion.reduceMotion()) shakeTrigger.set(*shakeTrigger + 1);
    };
    const View shaking = VStack(12, HorizontalAlignment::leading(),
                                {
                                    Image::systemName(iconSymbol(kind))
                                        .font(Font::system(16, FontWeight::medium))
                                        .foregroundColor(DSColor::warning)
                                        .accessibilityHidden()
                                        .accessibilityIdentifier(iconSymbol(kind)),
                                    Text(message)
                                        .font(DSFont::footnote)
                                        .foregroundColor(DSColor::textPrimary)
                                        .multilineTextAlignment(TextAlignment::leading)
                                        .lineSpacing(4)
                                        .fixedSize(false, true)
                                        .accessibilityIdentifier(QStringLiteral("errorMessage")),
                                })
                             .changeEffect(ChangeEffect::shake(), std::uint64_t(*shakeTrigger))
                             .accessibilityIdentifier(QStringLiteral("errorShake"));
    // The callback is copied into the closure and checked at press time, so a missing onDismiss
    // makes the button do nothing.
    const View dismiss = Button(QStringLiteral("Dismiss"), [f = onDismiss] { if (f) f(); })
                             .buttonStyle(DSGhostButtonStyle{})
                             .accessibilityIdentifier(QStringLiteral("errorDismiss"));
    View actions;
    if (offersRetry(kind)) {
        // The look is read at every evaluation, so a change of the switch shows at once.
        View retry = Button(QStringLiteral("Retry"), [f = onRetry] { if (f) f(); }).help(QStringLiteral("Retry the request"));
        // With the legacy material switch on, the secondary style is used; otherwise the glass
        // style at small control size. Each branch sets its own identifier, so the chosen style
        // can be read from outside.
        retry = isLegacyMaterialOn(ctx.environment())
                    ? retry.buttonStyle(DSSecondaryButtonStyle{}).accessibilityIdentifier(QStringLiteral("retrySecondary"))
                    : retry.buttonStyle(GlassButtonStyle{}).controlSize(ControlSize::small)
                          .accessibilityIdentifier(QStringLiteral("retryGlass"));
        actions = HStack(8, VerticalAlignment::center(), {retry.accessibilityLabel(QStringLiteral("Retry")), dismiss})
                      .padding(Edges::top, 4);
    } else {
        // A ghost button draws no pill: its title, not its padding, lines up with the message.
        actions = dismiss.offset(-DSButtonLook::ghost().horizontalPadding, 0).padding(Edges::top, 4);
    }
    // The outer column fills the available width with leading alignment, so the message wraps
    // against the card's padding rather than shrinking to its own text.
    return VStack(12, HorizontalAlignment::leading(), {shaking, actions})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .padding(18)
        .onAppear(triggerShake)
        .onChange(message, triggerShake)
        .accessibilityIdentifier(QStringLiteral("errorView"));
}

} // namespace lq
