/*
 * Builds the install wizard's root view, a fixed-size panel that shows the welcome, practice,
 * recap or finishing screen, slides between them and can lay a skip confirmation and a celebratory
 * sweep over them. body keeps each window's state (screen, direction, sweep, finish flag and a
 * lifetime) in ctx state and gathers it into a Wizard value, which each screen's callbacks capture
 * by copy. Screen callbacks move on through advanceFrom, which acts only while their screen is
 * still shown; advance records the resume screen, resizes the panel and animates the change.
 * Recap's Finish goes through finishSetup, which runs completeOrRelaunch once per window as a
 * detached task. That task asks the finish advisor whether to relaunch, waiting on the finishing
 * screen while it still probes, then either arms the relaunch or calls onComplete.
 */
#include "wizard/InstallWizardView.h"

#include "appviews/GlassButtonStyle.h"
#include "base/Lifetime.h"
#include "design/DSButtonStyles.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSMotion.h"
#include "design/IgnitionSweep.h"
#include "onboarding/OnboardingService.h"
#include "platform/DesktopConventions.h"
#include "ui/Button.h"
#include "ui/ControlSize.h"
#include "ui/ProgressView.h"
#include "ui/ScrollView.h"
#include "ui/Transition.h"
#include "ui/Views.h"
#include "wizard/WizardFinishAdvisor.h"

#include <memory>

using namespace lq::ui;

namespace lq {

namespace {

// What the root view's operations work on: its state and what it was given. Copied into
// callbacks and the finish task; `alive` ends with the window's views.
struct Wizard {
    // The screen shown; body switches on it and also uses it as the content's id, so a change
    // replaces the view with a transition.
    State<WizardScreen> screen;
    // Direction of the last move, read by screenTransition to choose the side screens enter from
    // and leave to.
    State<bool> goingForward;
    // Lit by the practice and recap celebrate callbacks; body then overlays an IgnitionSweep.
    State<bool> windowSweep;
    // Set by finishSetup so only one completion decision runs per window.
    State<bool> finishStarted;
    WizardRootInputs inputs;
    InstallWizardServices* services = nullptr;
    MotionSettings motion;
    // Checked by callbacks and the finish task before they touch state, since they can outlive the
    // window's views.
    LifetimeWatch alive;

    void advance(WizardScreen to, bool forward) const
    {
        // Resizing the window renders it again, which may destroy the callback holding `this`.
        const Wizard w = *this;
        // Set without animation and before the screen changes, so the render of the new screen
        // already builds its transition with the new direction.
        withAnimation(std::nullopt, [&] { w.goingForward.set(forward); });
        // Finishing is never recorded as the resume screen, so a later resume reopens on a real
        // screen.
        if (to != WizardScreen::finishing) w.services->onboarding.setResumeScreen(to);
        if (w.inputs.panel) {
            // For example, welcome to practice resizes the panel to kWidth by kTallHeight, since
            // practice is a tall screen.
            const QSizeF size = InstallWizardView::panelSize(to);
            w.inputs.panel->resizeWizardPanel(size.width(), size.height());
        }
        // With reduce motion the screen changes with no animation; otherwise with the spring.
        const std::optional<Animation> animation =
            w.motion.reduceMotion() ? std::nullopt : std::optional<Animation>(DSMotion::spring);
        withAnimation(animation, [&] { w.screen.set(to); });
    }

    /// A screen's callback: acts only while that screen is still the one shown.
    void advanceFrom(WizardScreen from, WizardScreen to, bool forward) const
    {
        // A late click from a screen already left is dropped: practice's Back after the move to
        // recap finds recap, not practice, and does nothing.
        if (!alive.isAlive() || *screen != from) return;
        advance(to, forward);
    }

    /// Finishing screen, Escape and the close button off, relaunch armed; a relaunch that does not
    /// happen completes in place.
    void commitRelaunch() const
    {
        const Wizard w = *this; // advancing may destroy the callback holding `this`
        // The probing path of completeOrRelaunch has already advanced here; skipping avoids a
        // second move to the same screen.
        if (*w.screen != WizardScreen::finishing) w.advance(WizardScreen::finishing, true);
        if (w.inputs.panel) w.inputs.panel->setFinishing(true);
        // The callback holds the watch and onComplete by value, not `this`, and completes only if
        // the window's views still exist.
        w.services->advisor.armRelaunch([alive = w.alive, complete = w.inputs.onComplete] {
            if (alive.isAlive() && complete) complete();
        });
    }

    void complete() const
    {
        // Completing closes the window, which may destroy the callback holding `this`.
        const std::function<void()> done = inputs.onComplete;
        if (done) done();
    }
};

Task<> completeOrRelaunch(Wizard w)
{
    WizardFinishAdvisor& advisor = w.services->advisor;
    // When the advisor is not probing, this first answer is final and no waiting happens.
    const bool relaunch = advisor.shouldRelaunch();
    if (!advisor.isProbing()) {
        if (relaunch) w.commitRelaunch();
        else w.complete();
        co_return;
    }
    // While probing, the finishing screen shows for up to kVerdictWait.
    w.advance(WizardScreen::finishing, true);
    Task<bool> wait = advisor.waitForVerdict(InstallWizardView::kVerdictWait);
    // False means no verdict arrived in time; the wizard then completes rather than relaunching.
    const bool known = co_await wait;
    // The window closed during the wait: nothing is left to complete or relaunch.
    if (!w.alive.isAlive()) co_return;
    // Asked again because the verdict just received can change the answer read before the wait.
    if (known && advisor.shouldRelaunch()) w.commitRelaunch();
    else w.complete();
}

void finishSetup(const Wizard& w)
{
    // One decision per window: a second Finish (Return twice, a click during the wait) is ignored.
    if (!w.alive.isAlive() || *w.finishStarted) return;
    // Set before the task starts, so a Return pressed in the same moment is already ignored.
    w.finishStarted.set(true);
    // The task captures w by value, keeping its state handles and watch after body's render has
    // returned.
    detach([w]() -> Task<> {
        Task<> decision = completeOrRelaunch(w);
        co_await decision;
    });
}

Transition screenTransition(bool goingForward)
{
    // A full panel width: going forward the new screen enters from the right (+kWidth) while the
    // old one leaves left; going back mirrors both.
    const double shift = InstallWizardView::kWidth;
    const Transition in = Transition::offset(goingForward ? shift : -shift, 0).combined(Transition::opacity());
    const Transition out = Transition::offset(goingForward ? -shift : shift, 0).combined(Transition::opacity());
    return Transition::asymmetric(in, out);
}

} // namespace

View InstallWizardView::finishingContent()
{
    // A small spinner over the finishing text, centred in the whole panel.
    return VStack(12, HorizontalAlignment::center(),
                  {ProgressView().controlSize(ControlSize::small),
                   Text(InstallWizardView::kFinishingText)
                       .font(DSFont::callout)
                       .fontWeight(FontWeight::semibold)
                       .foregroundColor(DSColor::textPrimary)})
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .accessibilityIdentifier(QStringLiteral("wizard.finishing"));
}

namespace {

View standInButton(const QString& title, const QString& identifier, std::function<void()> action)
{
    return Button(title, std::move(action)).buttonStyle(DSSecondaryButtonStyle{}).accessibilityIdentifier(identifier);
}

View standInScreen(const QString& title, std::vector<View> buttons)
{
    // Title, a zero spacer, then the buttons in one row.
    std::vector<View> rows{Text(title).font(DSFont::title).foregroundColor(DSColor::textPrimary), Spacer(0)};
    rows.push_back(HStack(8, VerticalAlignment::center(), std::move(buttons)));
    return VStack(20, HorizontalAlignment::leading(), std::move(rows))
        .padding(24)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

} // namespace

bool InstallWizardView::isTallScreen(WizardScreen screen)
{
    // Only practice and recap are tall; welcome and finishing use kShortHeight.
    return screen == WizardScreen::practice || screen == WizardScreen::recap;
}

QSizeF InstallWizardView::panelSize(WizardScreen screen)
{
    return {kWidth, isTallScreen(screen) ? kTallHeight : kShortHeight};
}

WizardPanel::RootBuilder InstallWizardView::builder(InstallWizardServices& services)
{
    // services is captured by reference, so it must outlive every root view the panel builds.
    return [&services](const WizardRootInputs& inputs) { return View(InstallWizardView{inputs, &services}); };
}

View InstallWizardView::practiceStandIn(const PracticeScreenCallbacks& callbacks)
{
    // Plain buttons used when no practice screen is supplied, each with its own accessibility
    // identifier.
    return standInScreen(QStringLiteral("Practice"),
                         {standInButton(QStringLiteral("Back"), QStringLiteral("practice.back"), callbacks.onBack),
                          standInButton(QStringLiteral("Try it"), QStringLiteral("practice.detected"), callbacks.onShortcutDetected),
                          standInButton(QStringLiteral("Next"), QStringLiteral("practice.finish"), callbacks.onFinish)});
}

View InstallWizardView::recapStandIn(const RecapScreenCallbacks& callbacks)
{
    return standInScreen(QStringLiteral("You're all set"),
                         {standInButton(QStringLiteral("Celebrate"), QStringLiteral("recap.celebrate"), callbacks.onCelebrate),
                          standInButton(QStringLiteral("Finish"), QStringLiteral("recap.finish"), callbacks.onFinish)});
}

View InstallWizardView::body(ViewContext& ctx) const
{
    // The state keys keep these values across renders; the Lifetime lives in state too, so each
    // render watches the same one.
    Wizard w{ctx.state("screen", inputs.initialScreen),
             ctx.state("goingForward", true),
             ctx.state("windowSweep", false),
             ctx.state("finishStarted", false),
             inputs,
             services,
             ctx.motion(),
             (*ctx.state("alive", std::make_shared<const Lifetime>()))->watch()};
    const WizardScreen screen = *w.screen;
    // False when there is no skip-confirm model.
    const bool presented = inputs.skipConfirm && inputs.skipConfirm->isPresented();

    View content;
    switch (screen) {
    case WizardScreen::welcome: {
        auto onContinue = [w] { w.advanceFrom(WizardScreen::welcome, WizardScreen::practice, true); };
        content = services->welcome ? services->welcome(onContinue) : View(Text("Welcome"));
        break;
    }
    case WizardScreen::practice: {
        PracticeScreenCallbacks callbacks{
            [w] { w.advanceFrom(WizardScreen::practice, WizardScreen::welcome, false); },
            [w] { w.advanceFrom(WizardScreen::practice, WizardScreen::recap, true); },
            [w] {
                // Celebrate only lights the sweep; it does not change screens.
                if (w.alive.isAlive()) w.windowSweep.set(true);
            }};
        content = services->practice ? services->practice(callbacks) : practiceStandIn(callbacks);
        break;
    }
    case WizardScreen::recap: {
        RecapScreenCallbacks callbacks{[w] {
                                           // Finish counts only while recap is still shown;
                                           // finishSetup then checks the lifetime and the one-time
                                           // flag.
                                           if (*w.screen == WizardScreen::recap) finishSetup(w);
                                       },
                                       [w] {
                                           if (w.alive.isAlive()) w.windowSweep.set(true);
                                       }};
        content = services->recap ? services->recap(callbacks) : recapStandIn(callbacks);
        break;
    }
    case WizardScreen::finishing: content = finishingContent(); break;
    }

    const std::optional<Animation> confirmAnimation =
        ctx.reduceMotion() ? std::nullopt : std::optional<Animation>(DSMotion::hover);
    View confirm;
    // The confirmation is never laid over the finishing screen, where skipping no longer applies.
    if (presented && screen != WizardScreen::finishing) {
        const auto model = inputs.skipConfirm;
        // Continue Setup only dismisses the overlay; Skip for Now hands over to onSkipConfirmed.
        confirm = View(SkipConfirmView{[model] { model->isPresented.set(false); }, inputs.onSkipConfirmed})
                      .transition(Transition::opacity());
    }
    const QSizeF size = panelSize(screen);
    // The confirm sits in its own stack animated on presented (1 or 0), so only its appearance
    // uses the hover animation while screens keep their own transition.
    View root = ZStack({View(content).id(std::int64_t(screen)).transition(screenTransition(*w.goingForward)),
                        ZStack({confirm}).animation(confirmAnimation, presented ? 1 : 0)})
                    .frame(size.width(), size.height())
                    .clipped();
    // The overlay is always there, so that lighting the sweep does not rebuild the current screen
    // (and lose its state) under a new place in the tree.
    root = root.overlay(*w.windowSweep ? View(IgnitionSweep{10, 2}) : View());
    // Sizes the panel for the screen shown at first appearance, e.g. a wizard resumed on practice
    // gets the tall height.
    root = root.onAppear([w] {
        const QSizeF s = panelSize(*w.screen);
        if (w.inputs.panel) w.inputs.panel->resizeWizardPanel(s.width(), s.height());
    });
    // A work area smaller than the screen's size (a tall screen at 2x on a 1080-pixel display)
    // gets a smaller window: the screen scrolls in it rather than being cut.
    if (inputs.panel && inputs.panel->isCutToWorkArea(size)) return ScrollView(root);
    return root;
}

View SkipConfirmView::body(ViewContext& ctx) const
{
    // Legacy material gets the secondary style for Continue Setup; otherwise the glass style.
    const bool legacy = isLegacyMaterialOn(ctx.environment());
    View continueButton = Button(QStringLiteral("Continue Setup"), onContinueSetup)
                              .accessibilityIdentifier(QStringLiteral("skipConfirm.continue"));
    continueButton = legacy ? continueButton.buttonStyle(DSSecondaryButtonStyle{}) : continueButton.buttonStyle(GlassButtonStyle{});
    const View skipButton =
        Button(QStringLiteral("Skip for Now"), onSkip).buttonStyle(DSGhostButtonStyle{}).accessibilityIdentifier(QStringLiteral("skipConfirm.skip"));
    const View message =
        VStack(8, HorizontalAlignment::center(),
               {Text("Skip setup?").font(DSFont::callout).fontWeight(FontWeight::semibold).foregroundColor(DSColor::textPrimary),
                Text(desktopText(QStringLiteral("Lumenquill needs Accessibility and Input Monitoring permissions to work. You "
                                                "can finish setup anytime from the menu bar icon."),
                                 QStringLiteral("Lumenquill needs accessibility and its keyboard shortcuts to work. You "
                                                "can finish setup anytime from the tray icon.")))
                    .font(DSFont::footnote)
                    .foregroundColor(DSColor::textSecondary)
                    .multilineTextAlignment(TextAlignment::center)
                    .lineSpacing(3)});
    // The background at 0.92 opacity nearly hides the screen under the confirmation.
    return ZStack({View(DSColor::windowBackground.opacity(0.92)),
                   VStack(16, HorizontalAlignment::center(), {message, HStack(8, VerticalAlignment::center(), {continueButton, skipButton})})
                       .padding(24)})
        .accessibilityIdentifier(QStringLiteral("skipConfirm"));
}

} // namespace lq
