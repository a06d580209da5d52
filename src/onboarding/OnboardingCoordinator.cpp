/*
 * Runs the first-launch decision as a chain of steps. handleFirstLaunch tries a hand-over to a
 * copy installed from a disk image, continueFirstLaunch then offers the move into the installed
 * location, and decideAfterInstallSteps either shows the install wizard or takes the set-up path.
 * The set-up path is spaced out through afterDelay: disk-image clean-up, the Accessibility prompt,
 * the Input Monitoring prompt, and the welcome notice once per version. Every callback handed to a
 * service, the wizard, the notification centre or the scheduler carries a watch from lifetime_, so
 * it does nothing once the coordinator is destroyed. The status-icon glow is lit at each visible
 * moment and cleared by a delayed stopGlow.
 */
#include "onboarding/OnboardingCoordinator.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "onboarding/InstallWizardLauncher.h"
#include "onboarding/NoticePresenter.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "onboarding/WizardRelaunchAdvisor.h"
#include "platform/Alerts.h"
#include "platform/DesktopConventions.h"
#include "platform/UserDefaults.h"
#include <QVariant>

namespace lq {

namespace {

constexpr auto onboardingLog = &componentLog<"Onboarding">;


// Treats an unset std::function as false instead of calling it, which would throw
// std::bad_function_call. A missing service therefore reads as not granted or not installed.
bool call(const std::function<bool()>& f)
{
    return f && f();
}

const QString kOpenSettings = QStringLiteral("Open System Settings");
const QString kLater = QStringLiteral("Later");
const QString kOpenSettingsParagraph = QStringLiteral("Click \"Open System Settings\" to grant permission.");

} // namespace

OnboardingCoordinator::OnboardingCoordinator(Environment environment, Services services, StatusItem statusItem)
    : env_(environment), s_(std::move(services)), statusItem_(std::move(statusItem))
{
}

OnboardingCoordinator::~OnboardingCoordinator() = default;

// The scheduled lambda may still fire after destruction, and the alive check keeps it from
// touching a dead this. The member-function pointer lets every delayed step share this one guard.
void OnboardingCoordinator::afterDelay(Duration delay, void (OnboardingCoordinator::*step)())
{
    env_.scheduler.after(delay, [this, step, alive = lifetime_.watch()] {
        if (alive.isAlive()) (this->*step)();
    });
}

void OnboardingCoordinator::handleFirstLaunch()
{
    const LifetimeWatch alive = lifetime_.watch();
    // A copy that fails to start leaves this process running: its onboarding goes on past the
    // step that stopped it, and no second move is offered in this run.
    auto resumeAfterFailedHandover = [this, alive] {
        if (alive.isAlive()) continueFirstLaunch(false);
    };
    // True means this process is about to end, so nothing further runs here. False means no
    // hand-over was needed, and the move offer follows.
    if (s_.installFromDiskImageIfNeeded && s_.installFromDiskImageIfNeeded(resumeAfterFailedHandover)) {
        onboardingLog().info(QStringLiteral("Auto-installing from DMG — new instance will take over"));
        return;
    }
    continueFirstLaunch(true);
}

void OnboardingCoordinator::continueFirstLaunch(bool offerMove)
{
    UserDefaults& defaults = env_.onboarding.userDefaults();
    // The pending flag is read and removed at once. The relaunch glow therefore happens at most
    // once per recordAutoRelaunch, and the flag is consumed even when the move offer below hands
    // over to another copy.
    const bool resumedFromRelaunch = defaults.boolValue(env_.onboarding.wizardRelaunchPendingKey).value_or(false);
    defaults.remove(env_.onboarding.wizardRelaunchPendingKey);

    if (offerMove) {
        const LifetimeWatch alive = lifetime_.watch();
        // The defaults key is already gone, so a failed move resumes with the relaunch flag
        // captured here.
        auto afterFailedMove = [this, alive, resumedFromRelaunch] {
            if (alive.isAlive()) decideAfterInstallSteps(resumedFromRelaunch);
        };
        if (s_.promptMoveToApplicationsIfNeeded && s_.promptMoveToApplicationsIfNeeded(afterFailedMove)) {
            onboardingLog().info(QStringLiteral("Moving to Applications — new instance will take over"));
            return;
        }
    }
    decideAfterInstallSteps(resumedFromRelaunch);
}

void OnboardingCoordinator::decideAfterInstallSteps(bool resumedFromRelaunch)
{
    const bool shouldShow = env_.onboarding.shouldShowInstallWizard();
    onboardingLog().info(QStringLiteral("First launch flow - shouldShowWizard: %1, resumedFromRelaunch: %2")
                      .arg(QVariant(shouldShow).toString(), QVariant(resumedFromRelaunch).toString()));
    // The wizard takes precedence. While it is pending, this launch runs no permission prompt or
    // welcome notice, and the completion and skip handlers do not start them either.
    if (shouldShow) {
        presentInstallWizard(env_.onboarding.resumeScreen());
        return;
    }
    if (resumedFromRelaunch) glowAfterRelaunch();
    runPostSetupChecks();
}

void OnboardingCoordinator::presentInstallWizard(std::optional<WizardScreen> resume)
{
    // A second presentation while the wizard is up would register a second recap observer
    // and replace nothing: the shown wizard keeps its handlers.
    if (env_.wizardPresence.isShown()) {
        onboardingLog().info(QStringLiteral("Install wizard already shown — nothing to present"));
        return;
    }
    // screen only feeds the log: finishing or none is logged as "welcome", while resume itself
    // reaches the wizard unchanged.
    const QString screen = resume && *resume != WizardScreen::finishing ? OnboardingService::storedName(*resume)
                                                                         : QStringLiteral("welcome");
    onboardingLog().info(QStringLiteral("Showing install wizard (resumingAt: %1)").arg(screen));
    setGlow(true);
    // Each session is ended by whichever of the completion or skip handlers runs.
    env_.advisor.beginSession();
    const LifetimeWatch alive = lifetime_.watch();
    // The observation lives in recapObserver_ until completion or skip resets it; meanwhile
    // isObservingRecap reports true.
    recapObserver_ = env_.notifications.addObserver(wizardNotification::recapShown, [this, alive](const Notification&) {
        if (alive.isAlive()) handleRecapShown();
    });
    env_.wizard.showInstallWizard(
        [this, alive] {
            if (alive.isAlive()) handleWizardCompleted();
        },
        [this, alive] {
            if (alive.isAlive()) handleWizardSkipped();
        },
        resume);
}

void OnboardingCoordinator::handleRecapShown()
{
    setGlow(true);
}

void OnboardingCoordinator::handleWizardCompleted()
{
    env_.advisor.endSession();
    removeRecapObserver();
    // Passing true records this build's version as shown. isNewVersion is then false, so
    // finishOnboarding shows no welcome notice for this version after a completed wizard.
    env_.onboarding.markInstallWizardCompleted(true);
    if (call(s_.isRunningFromApplications) && s_.syncLoginItem) s_.syncLoginItem();
    if (statusItem_.rebuildMenu) statusItem_.rebuildMenu(true);
    // kStepDelay keeps the glow on for 1 s after the wizard closes.
    afterDelay(kStepDelay, &OnboardingCoordinator::stopGlow);
}

void OnboardingCoordinator::handleWizardSkipped()
{
    env_.advisor.endSession();
    removeRecapObserver();
    // Unlike completion, no version is recorded here. A later launch takes the set-up path,
    // because the skipped flag hides the wizard, and can still show the welcome notice.
    env_.onboarding.markInstallWizardSkipped();
    if (statusItem_.rebuildMenu) statusItem_.rebuildMenu(true);
    afterDelay(kStepDelay, &OnboardingCoordinator::stopGlow);
}

void OnboardingCoordinator::removeRecapObserver()
{
    recapObserver_.reset();
}

void OnboardingCoordinator::glowAfterRelaunch()
{
    setGlow(true);
    // kRelaunchGlow keeps the icon lit for 2 s.
    afterDelay(kRelaunchGlow, &OnboardingCoordinator::stopGlow);
}

void OnboardingCoordinator::runPostSetupChecks()
{
    // The clean-up service returns true exactly when running from the installed location, so the
    // login item is synced only there. The Accessibility prompt follows 0.5 s later either way.
    if (call(s_.offerDiskImageCleanupIfNeeded) && s_.syncLoginItem) s_.syncLoginItem();
    afterDelay(kOfferToAccessibility, &OnboardingCoordinator::promptAccessibility);
}

bool OnboardingCoordinator::runPermissionAlert(const QString& message, const QString& firstParagraph)
{
    // Activating first brings the modal alert in front of other applications.
    if (s_.activateApplication) s_.activateApplication();
    AlertRequest alert;
    alert.style = AlertStyle::Informational;
    alert.message = message;
    if (!DesktopConventions::current().isMacOS) {
        // Linux grants here, without a settings application: the button says so.
        alert.informativeText = firstParagraph;
        alert.buttons = {QStringLiteral("Grant"), kLater};
        // Button 0 is the affirmative one on both platforms. Later, or any other index, gives
        // false.
        return env_.alerts.runModal(alert) == 0;
    }
    alert.informativeText = firstParagraph + QStringLiteral("\n\n") + kOpenSettingsParagraph;
    alert.buttons = {kOpenSettings, kLater};
    return env_.alerts.runModal(alert) == 0;
}

void OnboardingCoordinator::promptAccessibility()
{
    // Outside the installed location the chain stops here: neither the Input Monitoring prompt nor
    // the welcome notice follows.
    if (!call(s_.isRunningFromApplications)) {
        onboardingLog().info(QStringLiteral("Outside Applications — skipping permission prompts (move already offered)"));
        return;
    }
    // An already granted permission moves on at once, without the delay.
    if (call(s_.isAccessibilityGranted)) {
        promptInputMonitoring();
        return;
    }
    if (!call(s_.isAccessibilityGranted)) {
        if (runPermissionAlert(QStringLiteral("Enable Text Capture"),
                               QStringLiteral("Lumenquill needs Accessibility permission to read selected text from any application."))
            && s_.requestAccessibility)
            s_.requestAccessibility();
    }
    // The next step runs 1 s later whatever the user chose, including Later.
    afterDelay(kStepDelay, &OnboardingCoordinator::promptInputMonitoring);
}

void OnboardingCoordinator::promptInputMonitoring()
{
    if (call(s_.isInputMonitoringGranted)) {
        finishOnboarding();
        return;
    }
    if (!call(s_.isInputMonitoringGranted)) {
        if (runPermissionAlert(QStringLiteral("Enable Keyboard Shortcuts"),
                               QStringLiteral("Lumenquill needs Input Monitoring permission to capture global keyboard shortcuts."))
            && s_.requestInputMonitoring)
            s_.requestInputMonitoring();
    }
    // As above, finishOnboarding runs whether or not the alert was accepted.
    afterDelay(kStepDelay, &OnboardingCoordinator::finishOnboarding);
}

void OnboardingCoordinator::finishOnboarding()
{
    // Both permissions are checked afresh because either alert may have been declined. If one is
    // still missing, the notice waits for a later launch that reaches this step.
    if (call(s_.isAccessibilityGranted) && call(s_.isInputMonitoringGranted)) {
        // A version already recorded, for example by a completed wizard, ends the chain with the
        // glow unchanged.
        if (!env_.onboarding.isNewVersion()) return;
        // Recorded before the notice shows: it appears at most once per version.
        env_.onboarding.markOnboardingVersionShown();
        setGlow(true);
        // The glow is lit for 1 s before the notice appears and is cleared 2 s after its
        // dismissal.
        afterDelay(kStepDelay, &OnboardingCoordinator::presentWelcomeNotice);
        return;
    }
    onboardingLog().info(QStringLiteral("Skipping onboarding - permissions not ready"));
}

void OnboardingCoordinator::presentWelcomeNotice()
{
    const LifetimeWatch alive = lifetime_.watch();
    env_.notices.showWelcomeNotice([this, alive] {
        if (alive.isAlive()) welcomeNoticeDismissed();
    });
}

void OnboardingCoordinator::welcomeNoticeDismissed()
{
    afterDelay(kNoticeDismissedGlow, &OnboardingCoordinator::stopGlow);
}

void OnboardingCoordinator::setGlow(bool on)
{
    // An unset setter means the status item is gone, and every glow change becomes a no-op.
    if (statusItem_.setGlow) statusItem_.setGlow(on);
}

void OnboardingCoordinator::stopGlow()
{
    setGlow(false);
}

} // namespace lq
