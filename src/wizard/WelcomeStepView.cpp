/*
 * Builds the welcome screen's view tree: a title block over the mesh band, a scrolling stack of
 * the three shortcuts and the inline permission rows, and a footer whose rows follow the
 * permission walkthrough's phase. body keeps the walkthrough model in view state, creating it
 * through makeWalkthrough only while that state is empty, and observes both the shortcut map and
 * the model's phase so that a change to either reaches the screen. footerState turns the phase
 * into one of three footer states, and footerRows turns that state into buttons wired to the
 * model's start or reopenSettings, or to onContinue.
 */
#include "wizard/WelcomeStepView.h"

#include "app/ShortcutConfiguration.h"
#include "appviews/GlassButtonStyle.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/ShortcutKeycapRow.h"
#include "platform/DesktopConventions.h"
#include "platform/UserDefaults.h"
#include "ui/Button.h"
#include "ui/DefaultAction.h"
#include "ui/ModelObservation.h"
#include "ui/ScrollView.h"
#include "ui/Views.h"
#include "wizard/HeroMeshBand.h"

using namespace lq::ui;

namespace lq {

namespace {

// One row of the shortcut list: the action picks the key shown and ends the row's accessibility
// identifier through rawValue; label and description are UTF-8 literals converted with
// QString::fromUtf8 when the list is built.
struct Feature {
    ShortcutAction action;
    const char* label;
    const char* description;
};

// Ask, Explain, Transcribe.
constexpr Feature kFeatures[] = {
    {ShortcutAction::askAnything, "Ask", "Ask anything about a selection"},
    {ShortcutAction::explainSelection, "Explain", "Select text for an instant explanation"},
    {ShortcutAction::transcribeOnly, "Transcribe", "Speak and insert text anywhere"},
};

// Under legacy material the button keeps the design system's primary style at its natural width;
// otherwise its title is stretched to full width inside a glass button tinted with the accent
// colour. The identifier is set before defaultAction wraps the button, and of the callers in this
// file only the continueForward footer passes isDefault as true.
View primaryButton(const QString& title, const QString& identifier, bool isDefault, std::function<void()> action, bool legacy)
{
    View button;
    if (legacy) {
        button = Button(title, std::move(action)).buttonStyle(DSPrimaryButtonStyle{true});
    } else {
        button = Button(Text(title).frame({.maxWidth = infinity}), std::move(action))
                     .buttonStyle(GlassButtonStyle{Color(DSColor::accent)});
    }
    button = button.accessibilityIdentifier(identifier);
    return isDefault ? defaultAction(button) : button;
}

// The secondary way forward in the grantAccess and openSettings footers: it calls onContinue
// directly and, unlike the Continue button, leaves the walkthrough's stored flag in place.
View continueAnyway(const std::function<void()>& onContinue)
{
    return Button(Text("Continue anyway").frame({.maxWidth = infinity}), onContinue)
        .buttonStyle(DSGhostButtonStyle{})
        .accessibilityIdentifier(QStringLiteral("welcome.continueAnyway"));
}

} // namespace

QString WelcomeStepView::settingsButtonTitle(PermissionStep step)
{
    // On macOS every step gets the same title, so the switch below only decides Linux titles.
    if (DesktopConventions::current().isMacOS) return QStringLiteral("Open System Settings");
    // Linux grants here: each button names what it does for the awaited permission.
    switch (step) {
    case PermissionStep::accessibility: return QStringLiteral("Turn On Accessibility");
    case PermissionStep::microphone: return QStringLiteral("Open Sound Settings");
    case PermissionStep::inputMonitoring:
    case PermissionStep::screenRecording: return QStringLiteral("Show What's Needed");
    }
    // Reached only for a value outside the listed enumerators, since every case above returns.
    return QStringLiteral("Show What's Needed");
}

QString WelcomeStepView::settingsFooterLine(PermissionStep step)
{
    // Only Linux's accessibility step gets its own wording; macOS and the other Linux steps share
    // the line that desktopText picks from its two variants.
    if (DesktopConventions::current().isMacOS || step != PermissionStep::accessibility)
        return desktopText(QStringLiteral("Turn on Lumenquill — setup continues by itself."),
                           QStringLiteral("Setup continues by itself once it's granted."));
    return QStringLiteral("Turn on accessibility — setup continues by itself.");
}

WelcomeStepView::FooterState WelcomeStepView::footerState(const PermissionWalkthroughModel::Phase& phase)
{
    using Kind = PermissionWalkthroughModel::Phase::Kind;
    // idle maps to grantAccess, waiting to openSettings, and both offering and settled to
    // continueForward.
    switch (phase.kind) {
    case Kind::idle: return FooterState::grantAccess;
    case Kind::waiting: return FooterState::openSettings;
    case Kind::offering:
    case Kind::settled: return FooterState::continueForward;
    }
    return FooterState::grantAccess;
}

namespace {

View titleBlock()
{
    // The band is padded with negative insets so it spreads past the block's own frame into the
    // screen's padding.
    return VStack(4, HorizontalAlignment::leading(),
                  {Text("Lumenquill").font(DSFont::callout).fontWeight(FontWeight::semibold).foregroundColor(DSColor::textSecondary),
                   Text("Understand anything on your screen.").font(DSFont::title).foregroundColor(DSColor::textPrimary)})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .accessibilityIdentifier(QStringLiteral("welcome.title"))
        .background(View(HeroMeshBand{}).padding(EdgeInsets{-24, -24, -16, -24}));
}

/// The three shortcuts, each with the key in effect.
View featureList(const ShortcutConfiguration& shortcuts)
{
    std::vector<View> features;
    for (const Feature& f : kFeatures) {
        // The shortcut in effect, not a default, so a key the user remapped is the one shown.
        const Shortcut shortcut = shortcuts.shortcutInEffect(f.action);
        features.push_back(View(ShortcutKeycapRow{ShortcutConfiguration::displayString(shortcut), QString::fromUtf8(f.label),
                                                  QString::fromUtf8(f.description)})
                               .accessibilityIdentifier(QStringLiteral("welcome.feature.") + rawValue(f.action)));
    }
    return VStack(8, HorizontalAlignment::leading(), std::move(features));
}

View permissionsSection(const std::shared_ptr<PermissionWalkthroughModel>& walkthrough, InlinePermissionsServices& services)
{
    // The heading is uppercased at runtime; the permission rows get a pointer to services, which
    // the header says outlive the wizard.
    return VStack(8, HorizontalAlignment::leading(),
                  {Text(QStringLiteral("Permissions").toUpper()).font(DSFont::eyebrow).tracking(0.6).foregroundColor(DSColor::textSecondary),
                   InlinePermissionsView{walkthrough, &services, 8}});
}

/// The footer's rows in its state: start the walkthrough, reopen the awaited grant, or go on.
std::vector<View> footerRows(WelcomeStepView::FooterState footer, const std::shared_ptr<PermissionWalkthroughModel>& walkthrough,
                             UserDefaults* defaults, const std::function<void()>& onContinue, bool legacy)
{
    switch (footer) {
    case WelcomeStepView::FooterState::grantAccess:
        // Grant access is not the default button; it only starts the walkthrough, after which the
        // phase observation moves the footer on.
        return {primaryButton(QStringLiteral("Grant access"), QStringLiteral("welcome.grantAccess"), false,
                              [walkthrough] { walkthrough->start(); }, legacy),
                continueAnyway(onContinue)};
    case WelcomeStepView::FooterState::openSettings: {
        // Only reached with a model: body falls back to grantAccess when the walkthrough is null,
        // so openSettings implies one exists.
        const PermissionStep step = walkthrough->phase().step;
        return {Text(WelcomeStepView::settingsFooterLine(step))
                    .font(DSFont::footnote)
                    .foregroundColor(DSColor::textSecondary)
                    .multilineTextAlignment(TextAlignment::center)
                    .frame({.maxWidth = infinity}),
                primaryButton(WelcomeStepView::settingsButtonTitle(step), QStringLiteral("welcome.openSettings"), false,
                              [walkthrough] { walkthrough->reopenSettings(); }, legacy),
                continueAnyway(onContinue)};
    }
    case WelcomeStepView::FooterState::continueForward: {
        // "Continue" ends the walkthrough's bookkeeping; "Continue anyway" leaves it as it is.
        auto continueSetup = [defaults, onContinue] {
            // The flag is removed before onContinue runs, so it is already gone by the time the
            // wizard moves on; onContinue is called only when set.
            defaults->remove(QStringLiteral("installWizardWalkthroughActive"));
            if (onContinue) onContinue();
        };
        return {primaryButton(QStringLiteral("Continue"), QStringLiteral("welcome.continue"), true, continueSetup, legacy)};
    }
    }
    // Unreachable for the listed enumerators, since every case returns.
    return {};
}

/// With the footer's hint or the browser's instructions the sections are taller than the window
/// leaves them: they scroll between the title and the footer, a hairline marking the edge that
/// more content lies beyond, so that the screen keeps its paddings and the footer stays in view.
View scrollingSections(View features, View permissions)
{
    const View sectionStack = VStack(20, HorizontalAlignment::leading(), {std::move(features), std::move(permissions)})
                                  .frame({.maxWidth = infinity, .alignment = Alignment::leading()});
    // The reader's proxy is passed into the stack's environment under PermissionsScrollKey for the
    // views inside to read; the hard edge effect draws the hairline and the indicators flash to
    // show more content.
    return ScrollViewReader([sectionStack](const ScrollViewProxy& proxy) {
               return View(ScrollView(sectionStack.environment<PermissionsScrollKey>(proxy))
                               .scrollEdgeEffect(ScrollEdgeEffect::hard)
                               .scrollIndicatorsFlash(true));
           })
        .accessibilityIdentifier(QStringLiteral("welcome.sections"));
}

} // namespace

View WelcomeStepView::body(ViewContext& ctx) const
{
    const State<std::shared_ptr<PermissionWalkthroughModel>> walkthroughState =
        ctx.state("walkthrough", std::shared_ptr<PermissionWalkthroughModel>());
    // The model is made once and kept in the "walkthrough" state across evaluations; with no
    // makeWalkthrough it stays null and the screen shows the grantAccess footer.
    if (!*walkthroughState && services->makeWalkthrough) walkthroughState.set(services->makeWalkthrough());
    const std::shared_ptr<PermissionWalkthroughModel> walkthrough = *walkthroughState;
    ShortcutConfiguration* shortcuts = &services->shortcuts;
    // Subscriptions are grouped under "welcome"; the phase is observed only when a model exists,
    // and every published change calls changed.
    observeModels(ctx, "welcome", [&](ModelSubscriptions& subs, const std::function<void()>& changed) {
        subs.push_back(shortcuts->shortcuts.observe([changed](const ShortcutMap&) { changed(); }));
        if (walkthrough)
            subs.push_back(walkthrough->phase.observe([changed](const PermissionWalkthroughModel::Phase&) { changed(); }));
    });
    const bool legacy = isLegacyMaterialOn(ctx.environment());

    // Without a model the footer shows grantAccess.
    const FooterState footer = walkthrough ? footerState(walkthrough->phase()) : FooterState::grantAccess;
    // Reduce Motion turns the footer's fade off entirely.
    const std::optional<Animation> footerAnimation = ctx.reduceMotion() ? std::nullopt : std::optional<Animation>(DSMotion::fade);
    // The animation is keyed to the footer state as an integer, so the fade runs when the state
    // changes, not on every evaluation.
    const View footerView = VStack(8, HorizontalAlignment::center(), footerRows(footer, walkthrough, &services->defaults, onContinue, legacy))
                                .animation(footerAnimation, std::uint64_t(footer))
                                .accessibilityIdentifier(QStringLiteral("welcome.footer"));

    const View sections = scrollingSections(featureList(*shortcuts), permissionsSection(walkthrough, services->permissions));
    // The zero-minimum spacer takes the leftover height, pushing the footer to the bottom of the
    // padded screen.
    View content = VStack(20, HorizontalAlignment::leading(), {titleBlock(), sections, Spacer(0), footerView}).padding(24);
    // The glass container wraps the content only when legacy material is off.
    if (!legacy) content = GlassEffectContainer{content};
    return content
        .onAppear([walkthrough] {
            if (walkthrough) walkthrough->startPolling();
        })
        .onDisappear([walkthrough] {
            if (walkthrough) walkthrough->stopPolling();
        });
}

} // namespace lq
