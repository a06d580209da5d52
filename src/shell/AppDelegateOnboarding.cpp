// The onboarding objects the delegate makes unless replaced: the installer, the notices, the try-it
// demos and the first-launch coordinator with the install wizard's window.

#include "shell/AppDelegateInternals.h"

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "app/StatusBarController.h"
#include "backend/SessionService.h"
#include "context/browser/DeepCaptureRowModel.h"
#include "onboarding/DemoFlowService.h"
#include "onboarding/InstallerCleanupService.h"
#include "onboarding/NoticeWindows.h"
#include "onboarding/OnboardingCoordinator.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/PermissionWalkthroughModel.h"
#include "onboarding/WizardRelaunchAdvisor.h"
#include "panel/OverlayPanelManager.h"
#include "settings/LaunchAtLoginService.h"
#include "wizard/PracticeStepView.h"
#include "wizard/PracticeWalkthroughModel.h"
#include "wizard/RecapStepView.h"

namespace lq {

// Requires `env_.diskImages` and the onboarding service to be set, since both are dereferenced
// here. The raw `installerService_` pointer is recorded only on this path. When the
// `makeInstaller` seam replaces the installer, the pointer stays null, so the coordinator services
// and the wizard's disk-image clean-up treat the installer as absent.
std::unique_ptr<InstallerHandover> AppDelegate::makeInstaller()
{
    Platform& p = env_.platform;
    // A copy of the environment's function is captured, not `env_`. If it is unset, the
    // installer's lambda answers no bundle path, which the environment treats as a build tree.
    const std::function<std::optional<QString>()> bundlePath = env_.bundlePath;
    auto made = std::make_unique<InstallerCleanupService>(InstallerCleanupService::Environment{
        .scheduler = scheduler(),
        .files = *p.files,
        .processes = *p.processes,
        .alerts = *p.alerts,
        .workspace = *p.workspace,
        .diskImages = *env_.diskImages,
        .onboarding = *onboardingService_,
        .bundlePath = [bundlePath] { return bundlePath ? bundlePath() : std::optional<QString>(); },
        .isRunningFromApplications = weakly(&AppDelegate::isRunningFromInstalledLocation),
        .terminateApplication = weakly(&AppDelegate::terminateApp),
        .showFolder = {},
        .systemApplicationsFolder = QStringLiteral("/opt"),
        .launchArguments = env_.launchArguments});
    // The pointer stays valid while the delegate keeps the returned object, which it does for its
    // whole life.
    installerService_ = made.get();
    return made;
}

// `shortcutInEffect` is taken from the configuration once, here at creation. Trigger commands are
// offered to the notices when the environment's global shortcuts are not available, as in the
// Shortcuts settings.
std::unique_ptr<NoticePresenter> AppDelegate::makeNotices()
{
    Platform& p = env_.platform;
    return std::make_unique<NoticeWindows>(NoticeWindows::Services{
        .panels = *env_.floatingPanels,
        .screens = *p.screens,
        .scheduler = scheduler(),
        .shortcutInEffect = shortcutsInEffect(shortcutConfiguration_.get()),
        .anotherWindowIsKey = weakly(&AppDelegate::anotherWindowIsKey),
        .prepareHost = env_.prepareHost,
        .offersTriggerCommands = !env_.globalShortcuts});
}

namespace {

/// What the onboarding coordinator asks of the permission service, the installer (none where the
/// delegate did not make it) and the login item.
OnboardingCoordinator::Services coordinatorServices(PermissionManager* permissions, Workspace* workspace,
                                                    InstallerCleanupService* installer, LaunchAtLoginService* login)
{
    // Each field forwards to one object captured by pointer. Those objects must outlive the
    // coordinator.
    OnboardingCoordinator::Services s;
    // Without the delegate's installer, `installFromDiskImageIfNeeded` stays unset. The disk-image
    // clean-up step then just answers whether the program runs installed.
    if (installer) {
        s.installFromDiskImageIfNeeded = [installer](std::function<void()> onHandoverFailed) {
            return installer->installFromDiskImageIfNeeded(std::move(onHandoverFailed));
        };
        s.offerDiskImageCleanupIfNeeded = [installer] { return installer->offerDiskImageCleanupIfNeeded(); };
    } else {
        s.offerDiskImageCleanupIfNeeded = [permissions] { return permissions->isRunningFromApplications(); };
    }
    // The failure handler is handed to the installer before the prompt, because the prompt reaches
    // the installer through the permission service and passes no handler itself. If the prompt
    // does not start a hand-over, the handler is cleared so it cannot fire on a later launch.
    s.promptMoveToApplicationsIfNeeded = [installer, permissions](std::function<void()> onHandoverFailed) {
        // The prompt reaches the installer through the permission service, without a handler.
        if (installer) installer->setNextLaunchFailureHandler(std::move(onHandoverFailed));
        const bool handingOver = permissions->promptMoveToApplicationsIfNeeded();
        if (!handingOver && installer) installer->setNextLaunchFailureHandler({});
        return handingOver;
    };
    s.isRunningFromApplications = [permissions] { return permissions->isRunningFromApplications(); };
    s.isAccessibilityGranted = [permissions] { return permissions->isAccessibilityGranted(); };
    s.isInputMonitoringGranted = [permissions] { return permissions->isInputMonitoringGranted(); };
    s.requestAccessibility = [permissions] { permissions->requestAccessibility(); };
    s.requestInputMonitoring = [permissions] { permissions->requestInputMonitoring(); };
    // Brings this process's own application to the front.
    s.activateApplication = [workspace] { workspace->activate(workspace->currentProcessIdentifier()); };
    s.syncLoginItem = [login] { login->syncWithSystem(); };
    return s;
}

} // namespace

// Must run after the overlay manager and the session service exist, since both are used without a
// null check. The lambdas capture the screens, the scheduler and the session directly, not the
// delegate.
std::unique_ptr<TryItDemos> AppDelegate::makeTryItDemos()
{
    Platform& p = env_.platform;
    Screens* screens = p.screens;
    // The clock is read at each call, so `now` gives the current wall time, not the time of
    // creation.
    Scheduler* clockSource = p.scheduler;
    SessionService* session = session_.get();
    return std::make_unique<DemoFlowService>(DemoFlowService::Services{
        .panels = *overlayManager_,
        .scheduler = scheduler(),
        .notifications = *p.notificationCenter,
        .wizard = wizardPresence_,
        .mouseLocation = [screens] { return screens->mouseLocation(); },
        .now = [clockSource] { return clockSource->clock().wallNow(); },
        .isSessionReady = [session] { return session->isReady(); }});
}

// Dereferences the onboarding service, the permissions, the restart service, the login item and
// the installer. All of them must already be made, and the installer may be the seam's
// replacement.
void AppDelegate::makeRelaunchAdvisor()
{
    ownedAdvisor_ = WizardRelaunchAdvisor::makeDefault(scheduler(), *onboardingService_, *permissions_,
                                                       *restartService_, *launchAtLogin_, *installer_);
    advisor_ = ownedAdvisor_.get();
}

// Must follow `makeRelaunchAdvisor`, because `finish` wraps `*advisor_`. Every factory below
// captures objects by pointer rather than the delegate. They rely on the delegate keeping those
// objects while the wizard parts live.
void AppDelegate::makeWizardParts()
{
    Platform& p = env_.platform;
    wizardParts_ = std::make_unique<WizardParts>();
    WizardParts& w = *wizardParts_;
    w.finish = std::make_unique<RelaunchAdvisorFinish>(*advisor_);
    PermissionManager* permissions = permissions_.get();
    CaptureParts* capture = captureParts_.get();
    Workspace* workspace = p.workspace;
    Scheduler* time = p.scheduler;
    UserDefaults* defaults = p.userDefaults;
    Permissions* grants = p.permissions;
    const OnboardingService* onboarding = onboardingService_.get();
    const WizardPresence* presence = &wizardPresence_;
    w.welcome = std::make_unique<WelcomeServices>(WelcomeServices{
        .shortcuts = *shortcutConfiguration_,
        .defaults = *defaults,
        .makeWalkthrough = [defaults, time, workspace, onboarding, permissions, grants, presence] {
            // A fresh walkthrough model is made at each call of the factory, not shared between
            // openings.
            return std::make_shared<PermissionWalkthroughModel>(PermissionWalkthroughModel::Services{
                .defaults = *defaults,
                .scheduler = *time,
                .workspace = *workspace,
                .onboarding = *onboarding,
                .permissions = permissions,
                .microphone = grants,
                .wizard = presence});
        },
        .permissions = InlinePermissionsServices{
            .makeDeepCapture = [capture, workspace, time] {
                // The capture parts' detector, consent service and AppleScript lane are
                // dereferenced when a row is made. They must exist by then.
                return std::make_shared<DeepCaptureRowModel>(*capture->detector, *capture->consent, *capture->lane,
                                                             *workspace, *time);
            },
            .applicationPreferences = env_.applicationPreferences,
            .openAutomationSettings = [permissions] { permissions->openAutomationSettings(); }}});
    // Taken after `w.welcome` is set, so the welcome screen's lambda points at the stored
    // services, not a temporary.
    WelcomeServices* welcome = w.welcome.get();
    const KeyboardEventTap* tap = tap_.get();
    InstallerCleanupService* cleanup = installerService_;
    w.services = std::make_unique<InstallWizardServices>(InstallWizardServices{
        .onboarding = *onboardingService_,
        .advisor = *w.finish,
        .welcome = [welcome](std::function<void()> onContinue) { return ui::View(WelcomeStepView{std::move(onContinue), welcome}); },
        // The practice runs over the routes set at start-up (PracticeWalkthroughModel's defaults).
        .practice = PracticeStepView::screen(PracticeStepServices{
            .scheduler = *time,
            .notifications = *p.notificationCenter,
            .onboarding = *onboardingService_,
            .shortcuts = *shortcutConfiguration_,
            .permissions = *grants,
            .panels = *env_.floatingPanels,
            .globalMonitors = *p.globalKeyMonitors,
            .shortcutStatus = [tap] { return tap->currentStatus(); },
            .cleanUpDiskImage = cleanup ? std::function<Task<>()>([cleanup] { return cleanup->cleanUpDiskImage(); }) : nullptr,
            .openInputMonitoringSettings = [permissions] { permissions->openInputMonitoringSettings(); }}),
        .recap = RecapStepView::screen(RecapStepServices{
            .onboarding = *onboardingService_,
            .shortcuts = *shortcutConfiguration_,
            .notifications = *p.notificationCenter,
            .scheduler = *time})});
    const OverlayPanelManager* panels = overlayManager_.get();
    // The panel is built last. It is declared last in `WizardParts`, so it is destroyed before the
    // services its screens were built from.
    w.panel = std::make_unique<WizardPanel>(
        WizardPanelEnvironment{
            .windows = *env_.wizardWindows,
            .panels = *env_.floatingPanels,
            .screens = *p.screens,
            .workspace = *p.workspace,
            .dock = *dock_,
            .onboarding = *onboardingService_,
            .presence = wizardPresence_,
            .hasOpenAnswerPanels = [panels] { return panels->hasSessions(); },
            .scheduler = p.scheduler,
            .defaults = p.userDefaults,
            .motion = p.motionPreferences},
        InstallWizardView::builder(*w.services));
}

// The order matters. The advisor first, because the wizard parts wrap it. Then the wizard parts,
// because the coordinator takes `*wizardParts_->panel`. The status-bar controller, the notices and
// the permission service must already exist, since they are dereferenced without a check.
std::unique_ptr<OnboardingFlow> AppDelegate::makeOnboardingFlow()
{
    Platform& p = env_.platform;
    makeRelaunchAdvisor();
    makeWizardParts();
    // The status item's glow and menu rebuild forward straight to this controller, captured by
    // pointer.
    StatusBarController* bar = statusBarController_.get();
    return std::make_unique<OnboardingCoordinator>(
        OnboardingCoordinator::Environment{
            .scheduler = scheduler(),
            .onboarding = *onboardingService_,
            .advisor = *advisor_,
            .wizard = *wizardParts_->panel,
            .wizardPresence = wizardPresence_,
            .notices = *notices_,
            .notifications = *p.notificationCenter,
            .alerts = *p.alerts},
        coordinatorServices(permissions_.get(), p.workspace, installerService_, launchAtLogin_.get()),
        OnboardingCoordinator::StatusItem{
            .setGlow = [bar](bool on) { bar->setGlow(on); },
            .rebuildMenu = [bar](bool withAttentionItems) { bar->rebuildMenu(withAttentionItems); }});
}

} // namespace lq
