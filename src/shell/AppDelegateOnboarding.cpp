// The onboarding objects the delegate makes unless replaced: the installer, the notices, the try-it
// demos and the first-launch coordinator with the install wizard's window.

#include "shell/AppDelegateParts.h"

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "app/StatusBarController.h"
#include "backend/SessionService.h"
#include "context/DeepCaptureRowModel.h"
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

std::unique_ptr<InstallerHandover> AppDelegate::makeInstaller()
{
    Platform& p = env_.platform;
    const std::function<std::optional<QString>()> bundlePath = env_.bundlePath;
    auto made = std::make_unique<InstallerCleanupService>(InstallerCleanupService::Environment{
        scheduler(), *p.files, *p.processes, *p.alerts, *p.workspace, *env_.diskImages, *onboardingService_,
        [bundlePath] { return bundlePath ? bundlePath() : std::optional<QString>(); },
        weakly(&AppDelegate::isRunningFromInstalledLocation), weakly(&AppDelegate::terminateApp), {}, QStringLiteral("/opt"), env_.launchArguments});
    installerService_ = made.get();
    return made;
}

std::unique_ptr<NoticePresenter> AppDelegate::makeNotices()
{
    Platform& p = env_.platform;
    return std::make_unique<NoticeWindows>(NoticeWindows::Services{
        *env_.floatingPanels, *p.screens, scheduler(), configuredShortcuts(shortcutConfiguration_.get()),
        weakly(&AppDelegate::anotherWindowIsKey), env_.prepareHost});
}

std::unique_ptr<TryItDemos> AppDelegate::makeTryItDemos()
{
    Platform& p = env_.platform;
    Screens* screens = p.screens;
    Scheduler* clockSource = p.scheduler;
    SessionService* session = session_.get();
    return std::make_unique<DemoFlowService>(DemoFlowService::Services{
        *overlayManager_, scheduler(), *p.notificationCenter, wizardPresence_,
        [screens] { return screens->mouseLocation(); }, [clockSource] { return clockSource->clock().wallNow(); },
        [session] { return session->isReady(); }});
}

std::unique_ptr<OnboardingFlow> AppDelegate::makeOnboardingFlow()
{
    Platform& p = env_.platform;
    if (env_.processWideServices) {
        advisor_ = &WizardRelaunchAdvisor::makeShared(scheduler(), *onboardingService_, *permissions_, *restartService_,
                                                      *launchAtLogin_, *installer_);
    } else {
        ownedAdvisor_ = WizardRelaunchAdvisor::makeDefault(scheduler(), *onboardingService_, *permissions_,
                                                           *restartService_, *launchAtLogin_, *installer_);
        advisor_ = ownedAdvisor_.get();
    }

    // The wizard's screens and window.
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
        *shortcutConfiguration_, *defaults,
        [defaults, time, workspace, onboarding, permissions, grants, presence] {
            return std::make_shared<PermissionWalkthroughModel>(PermissionWalkthroughModel::Services{
                *defaults, *time, *workspace, *onboarding, permissions, grants, presence});
        },
        InlinePermissionsServices{
            [capture, workspace, time] {
                return std::make_shared<DeepCaptureRowModel>(*capture->detector, *capture->consent, *capture->lane,
                                                             *workspace, *time);
            },
            env_.applicationPreferences, [permissions] { permissions->openAutomationSettings(); }}});
    WelcomeServices* welcome = w.welcome.get();
    const KeyboardEventTap* tap = tap_.get();
    InstallerCleanupService* cleanup = installerService_;
    w.services = std::make_unique<InstallWizardServices>(InstallWizardServices{
        *onboardingService_, *w.finish,
        [welcome](std::function<void()> onContinue) { return ui::View(WelcomeStepView{std::move(onContinue), welcome}); },
        // The practice runs over the routes set at start-up (PracticeWalkthroughModel's defaults).
        PracticeStepView::screen(PracticeStepServices{
            *time, *p.notificationCenter, *onboardingService_, *shortcutConfiguration_, *grants, *env_.floatingPanels,
            p.globalKeyMonitors, [tap] { return tap->currentStatus(); },
            cleanup ? std::function<Task<>()>([cleanup] { return cleanup->cleanUpDiskImage(); }) : nullptr,
            [permissions] { permissions->openInputMonitoringSettings(); }}),
        RecapStepView::screen(RecapStepServices{*onboardingService_, *shortcutConfiguration_, *p.notificationCenter, *time})});
    const OverlayPanelManager* panels = overlayManager_.get();
    w.panel = std::make_unique<WizardPanel>(
        WizardPanelEnvironment{*env_.wizardWindows, *env_.floatingPanels, *p.screens, *p.workspace, *dock_,
                               *onboardingService_, wizardPresence_, [panels] { return panels->hasSessions(); },
                               p.scheduler, p.userDefaults, p.motionPreferences},
        InstallWizardView::builder(*w.services));

    // The coordinator over the permission service, the installer and the login item.
    OnboardingCoordinator::Services s;
    InstallerCleanupService* installer = installerService_;
    if (installer) {
        s.installFromDiskImageIfNeeded = [installer](std::function<void()> onHandoverFailed) {
            return installer->installFromDiskImageIfNeeded(std::move(onHandoverFailed));
        };
        s.offerDiskImageCleanupIfNeeded = [installer] { return installer->offerDiskImageCleanupIfNeeded(); };
    } else {
        s.offerDiskImageCleanupIfNeeded = [permissions] { return permissions->isRunningFromApplications(); };
    }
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
    s.activateApplication = [workspace] { workspace->activate(workspace->currentProcessIdentifier()); };
    LaunchAtLoginService* login = launchAtLogin_.get();
    s.syncLoginItem = [login] { login->syncWithSystem(); };
    StatusBarController* bar = statusBarController_.get();
    return std::make_unique<OnboardingCoordinator>(
        OnboardingCoordinator::Environment{scheduler(), *onboardingService_, *advisor_, *w.panel, wizardPresence_,
                                           *notices_, *p.notificationCenter, *p.alerts},
        std::move(s),
        OnboardingCoordinator::StatusItem{[bar](bool on) { bar->setGlow(on); },
                                          [bar](bool withAttentionItems) { bar->rebuildMenu(withAttentionItems); }});
}

} // namespace lq
