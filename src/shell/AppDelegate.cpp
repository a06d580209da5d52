#include "shell/AppDelegate.h"

#include "app/DockIconService.h"
#include "app/KeyboardEventTap.h"
#include "app/KeychainHelper.h"
#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutConfiguration.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "app/StatusItemPlacementCoordinator.h"
#include "appviews/ShortcutNoticeCenter.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "base/Log.h"
#include "base/Main.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/CaptureArbiter.h"
#include "capture/TextCaptureService.h"
#include "context/AppleScriptLane.h"
#include "context/AutomationConsentService.h"
#include "context/BrowserContentExtractor.h"
#include "context/BrowserDetector.h"
#include "context/BrowserScriptRunner.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/FetchedPage.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/FlowEnvironment.h"
#include "flows/LumenServices.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "net/HttpTransport.h"
#include "context/DeepCaptureRowModel.h"
#include "onboarding/DemoFlowService.h"
#include "onboarding/InstallerCleanupService.h"
#include "onboarding/NoticeWindows.h"
#include "onboarding/OnboardingCoordinator.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/PermissionWalkthroughModel.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/SharedUpdateService.h"
#include "onboarding/WizardRelaunchAdvisor.h"
#include "panel/ActivityLampRelay.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementStore.h"
#include "platform/InstallLocation.h"
#include "platform/TitledWindow.h"
#include "platform/WizardWindow.h"
#include "settings/AppRestartService.h"
#include "settings/GeneralPreferencesPage.h"
#include "settings/LaunchAtLoginService.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutConflictStore.h"
#include "settings/UpdateService.h"
#include "wizard/InstallWizardView.h"
#include "wizard/PracticeStepView.h"
#include "wizard/PracticeWalkthroughModel.h"
#include "wizard/RecapStepView.h"
#include "wizard/WelcomeStepView.h"
#include "wizard/WizardFinishAdvisor.h"
#include "wizard/WizardPanel.h"

#include <algorithm>

namespace lq {

namespace {

const Logger& delegateLog()
{
    static const Logger logger(QStringLiteral("AppDelegate"));
    return logger;
}

using WeakDelegate = std::weak_ptr<AppDelegate*>;

AppDelegate* alive(const WeakDelegate& weak)
{
    const std::shared_ptr<AppDelegate*> self = weak.lock();
    return self ? *self : nullptr;
}

std::function<std::optional<Shortcut>(ShortcutAction)> configuredShortcuts(const ShortcutConfiguration* configuration)
{
    return [configuration](ShortcutAction action) -> std::optional<Shortcut> {
        const ShortcutMap& shortcuts = configuration->shortcuts();
        const auto found = shortcuts.find(action);
        return found == shortcuts.end() ? std::nullopt : std::optional<Shortcut>(found->second);
    };
}

} // namespace

/// The capture service's helpers, owned with it.
struct AppDelegate::CaptureParts {
    CaptureArbiter arbiter;
    std::unique_ptr<CaptureLimitationRecorder> recorder;
    std::unique_ptr<AXTreeEnhancer> enhancer;
    std::unique_ptr<AppleScriptLane> lane;
    std::unique_ptr<BrowserDetector> detector;
    std::unique_ptr<BrowserScriptRunner> runner;
    std::unique_ptr<AutomationConsentService> consent;
    std::unique_ptr<BrowserAccessAlert> accessAlert;
};

/// What the settings window shows, made at its first opening.
struct AppDelegate::SettingsParts {
    std::unique_ptr<PermissionRowsModel> permissionRows;
    std::unique_ptr<SettingsServices> services;
};

/// The install wizard's window controller and what its screens are made with; the window goes
/// first.
struct AppDelegate::WizardParts {
    std::unique_ptr<RelaunchAdvisorFinish> finish;
    std::unique_ptr<WelcomeServices> welcome;
    std::unique_ptr<InstallWizardServices> services;
    std::unique_ptr<WizardPanel> panel;
};

AppDelegate::AppDelegate(AppEnvironment environment)
    : env_(std::move(environment)), self_(std::make_shared<AppDelegate*>(this))
{
    Platform& p = env_.platform;
    shortcutConfiguration_ = std::make_unique<ShortcutConfiguration>(*p.userDefaults);
    tap_ = std::make_unique<KeyboardEventTap>(*p.keyboardEvents, *p.workspace, *p.scheduler);
    shortcutNotices_ = std::make_unique<ShortcutNoticeCenter>(
        ShortcutNoticeServices{*env_.floatingPanels, *p.screens, *p.scheduler, *shortcutConfiguration_, env_.prepareHost});
    shortcutManager_ = std::make_unique<ShortcutManager>(*tap_, *shortcutConfiguration_, *p.workspace, *p.accessibility,
                                                         *p.scheduler, *shortcutNotices_);
    dock_ = std::make_unique<DockIconService>(*p.activationPolicy);
    onboardingService_ = std::make_unique<OnboardingService>(*p.userDefaults);
    conflictStore_ = std::make_unique<ShortcutConflictStore>();
    activityLamp_ = std::make_unique<ActivityLampRelay>();
}

AppDelegate::~AppDelegate()
{
    // Delayed work and handed-out callbacks see the delegate gone from here on.
    self_.reset();
    observations_.clear();
    sessionObserver_.reset();
    if (overlayManager_) {
        overlayManager_->onRecordingSessionDismissed = nullptr;
        overlayManager_->onFetchDetail = nullptr;
        overlayManager_->onPaste = nullptr;
        overlayManager_->onAskFollowup = nullptr;
        overlayManager_->avoidRectsProvider = nullptr;
    }
    activityLamp_->onChange = nullptr;
    // The coordinators and demos use the services: they go first.
    settingsWindow_.reset();
    placementCoordinator_.reset();
    onboardingCoordinator_.reset();
    // A process-wide advisor outlives this delegate: its watch ends here.
    if (advisor_) advisor_->endSession();
    wizardParts_.reset();
    ownedAdvisor_.reset();
    advisor_ = nullptr;
    statusBarController_.reset();
    shortcutManager_->setStatusBar(nullptr);
    tryItDemos_.reset();
    askCoordinator_.reset();
    transcribeCoordinator_.reset();
    explainCoordinator_.reset();
}

std::function<void()> AppDelegate::weakly(std::function<void(AppDelegate&)> work)
{
    return [weak = WeakDelegate(self_), work = std::move(work)] {
        if (AppDelegate* self = alive(weak)) work(*self);
    };
}

// --- The application's life --------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    Platform& p = env_.platform;
    // 1.
    delegateLog().info(QStringLiteral("App launched - starting initialization"));
    // 2. The update service starts the updater; the installer and the notices are made with it.
    if (env_.onboarding.makeUpdateService) {
        ownedUpdateService_ = env_.onboarding.makeUpdateService(*this);
        updateService_ = ownedUpdateService_.get();
    } else if (env_.processWideServices) {
        updateService_ = &SharedUpdateService::makeShared(*p.updater);
    } else {
        ownedUpdateService_ = std::make_unique<SharedUpdateService>(*p.updater);
        updateService_ = ownedUpdateService_.get();
    }
    installer_ = env_.onboarding.makeInstaller ? env_.onboarding.makeInstaller(*this) : makeInstaller();
    notices_ = env_.onboarding.makeNotices ? env_.onboarding.makeNotices(*this) : makeNotices();
    // 3. The default time-out of every accessibility call this process makes.
    p.accessibility->setMessagingTimeout(p.accessibility->systemWideElement(), kAccessibilityMessagingTimeout);
    // 4.
    Workspace* workspace = p.workspace;
    preferences_ = std::make_unique<PreferencesManager>(*p.userDefaults, *dock_, [workspace] { return workspace->mainBundlePath(); });
    dock_->setUserPrefersDock(preferences_->showInDock());
    // 5.
    if (const std::optional<RunningApplication> front = workspace->frontmostApplication();
        front && front->bundleIdentifier != workspace->mainBundleIdentifier())
        lastActiveAppPID = front->processIdentifier;
    // 6 to 8.
    setupServices();
    setupStatusBar();
    startMonitoring();
    // 9.
    scheduler().after(kOnboardingDelay, weakly([](AppDelegate& self) {
        if (self.onboardingCoordinator_) self.onboardingCoordinator_->handleFirstLaunch();
    }));
}

void AppDelegate::applicationDidBecomeActive()
{
    tap_->resetRebuildCycle();
    tap_->ensureTapEnabled();
}

void AppDelegate::applicationWillTerminate()
{
    // At once rather than on a later turn: the main loop may not turn again.
    shortcutManager_->stopAll();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    // The copy about to quit for the installed one shows nothing.
    if (installer_ && installer_->isHandingOffToInstalledApp()) return true;
    Main::post(weakly([](AppDelegate& self) { self.openSettingsWindow(); }));
    return true;
}

void AppDelegate::openSettingsWindow()
{
    if (!settingsWindow_) {
        Platform& p = env_.platform;
        settingsParts_ = std::make_unique<SettingsParts>();
        settingsParts_->permissionRows = std::make_unique<PermissionRowsModel>(*permissions_, *p.permissions, scheduler());
        settingsParts_->services = std::make_unique<SettingsServices>(SettingsServices{
            *preferences_, *shortcutConfiguration_, *conflictStore_, *settingsParts_->permissionRows, session_->isReady,
            session_->keychainNotice, *updateService_, AppVersion::compiledIn,
            weakly([](AppDelegate& self) { self.terminateApp(); }), env_.translateKey});
        ShortcutManager* manager = shortcutManager_.get();
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            SettingsWindowEnvironment{*env_.titledWindows, *dock_, *p.workspace,
                                      [manager] { return manager->currentShortcutConflicts(); }, &scheduler(), {}},
            *settingsParts_->services);
    }
    settingsWindow_->openSettingsWindow();
}

void AppDelegate::terminateApp()
{
    if (env_.terminate) env_.terminate();
}

void AppDelegate::restartApp()
{
    if (env_.restartApp) env_.restartApp();
    else if (restartService_) restartService_->restart();
}

void AppDelegate::resumeSetup()
{
    if (onboardingCoordinator_) onboardingCoordinator_->presentInstallWizard(std::nullopt);
}

void AppDelegate::setActivityLamp(bool active)
{
    if (statusBarController_) statusBarController_->setActivityLamp(active);
}

void AppDelegate::handleVisibilityChecked(bool visible)
{
    if (visible) return;
    UserDefaults& defaults = onboardingService_->userDefaults();
    const QString& key = onboardingService_->visibilityWarningKey;
    if (defaults.boolValue(key).value_or(false)) return;
    defaults.setBool(key, true);
    if (notices_) notices_->showVisibilityNotice();
}

void AppDelegate::handlePermissionChange(bool, bool inputMonitoring)
{
    if (statusBarController_) statusBarController_->rebuildMenu(true);
    shortcutManager_->handleInputMonitoringChange(inputMonitoring);
}

void AppDelegate::handleAccountChange()
{
    if (statusBarController_) statusBarController_->rebuildMenu(true);
}

bool AppDelegate::anotherWindowIsKey() const
{
    if (overlayManager_)
        for (const auto& controller : overlayManager_->controllers())
            if (controller->panel() && controller->panel()->isKey()) return true;
    if (const WizardPanel* wizard = wizardPanel(); wizard && wizard->panel() && wizard->panel()->isKey()) return true;
    return settingsWindow_ && settingsWindow_->window() && settingsWindow_->window()->isKey();
}

bool AppDelegate::isRunningFromInstalledLocation() const
{
    if (!env_.bundlePath) return isInstalledLocation(env_.platform.workspace->mainBundlePath());
    const std::optional<QString> bundle = env_.bundlePath();
    return !bundle || isInstalledLocation(*bundle);
}

WizardPanel* AppDelegate::wizardPanel() const
{
    return wizardParts_ ? wizardParts_->panel.get() : nullptr;
}

// --- Onboarding --------------------------------------------------------------------------------

std::unique_ptr<InstallerHandover> AppDelegate::makeInstaller()
{
    Platform& p = env_.platform;
    const WeakDelegate weak = self_;
    const std::function<std::optional<QString>()> bundlePath = env_.bundlePath;
    auto made = std::make_unique<InstallerCleanupService>(InstallerCleanupService::Environment{
        scheduler(), *p.files, *p.processes, *p.alerts, *p.workspace, *env_.diskImages, *onboardingService_,
        [bundlePath] { return bundlePath ? bundlePath() : std::optional<QString>(); },
        [weak] {
            const AppDelegate* self = alive(weak);
            return self && self->isRunningFromInstalledLocation();
        },
        weakly([](AppDelegate& self) { self.terminateApp(); }), {}, QStringLiteral("/opt"), env_.launchArguments});
    installerService_ = made.get();
    return made;
}

std::unique_ptr<NoticePresenter> AppDelegate::makeNotices()
{
    Platform& p = env_.platform;
    const WeakDelegate weak = self_;
    return std::make_unique<NoticeWindows>(NoticeWindows::Services{
        *env_.floatingPanels, *p.screens, scheduler(), configuredShortcuts(shortcutConfiguration_.get()),
        [weak] {
            const AppDelegate* self = alive(weak);
            return self && self->anotherWindowIsKey();
        },
        env_.prepareHost});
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

// --- Service wiring ----------------------------------------------------------------------------

void AppDelegate::createCaptureService()
{
    Platform& p = env_.platform;
    captureParts_ = std::make_unique<CaptureParts>();
    CaptureParts& c = *captureParts_;
    c.recorder = std::make_unique<CaptureLimitationRecorder>(scheduler().clock());
    c.enhancer = std::make_unique<AXTreeEnhancer>(*p.accessibility, *p.workspace, scheduler());
    c.lane = std::make_unique<AppleScriptLane>(*p.scriptHost);
    c.detector = std::make_unique<BrowserDetector>(*p.workspace, *c.lane, scheduler(), *c.recorder);
    c.runner = std::make_unique<BrowserScriptRunner>(*c.lane, scheduler());
    c.consent = std::make_unique<AutomationConsentService>(*c.lane, *p.userDefaults, scheduler().clock());
    PermissionManager* permissions = permissions_.get();
    c.accessAlert = std::make_unique<BrowserAccessAlert>(BrowserAccessAlert::Services{
        *p.alerts, *p.workspace,
        // The alert waits its turn behind the pasteboard work of any capture in flight.
        [arbiter = &c.arbiter](std::function<void()> show) {
            detach([arbiter, show = std::move(show)]() -> Task<> {
                const Task<bool> turn = arbiter->run([]() -> Task<bool> { co_return true; });
                co_await turn;
                Main::post(show);
            });
        },
        [permissions] { permissions->openAutomationSettings(); }});

    TextCaptureService::Dependencies deps;
    deps.accessibility = p.accessibility;
    deps.workspace = p.workspace;
    deps.screens = p.screens;
    deps.pasteboard = p.pasteboard;
    deps.keyboard = p.keyboardEvents;
    deps.windowList = p.windowList;
    deps.screenCapture = p.screenCapture;
    deps.textRecognizer = p.textRecognizer;
    deps.scheduler = p.scheduler;
    deps.enhancer = c.enhancer.get();
    deps.arbiter = &c.arbiter;
    deps.recorder = c.recorder.get();
    PreferencesManager* preferences = preferences_.get();
    deps.preferences = [preferences] { return preferences->snapshot(); };
    deps.browserDetector = c.detector.get();
    deps.scriptRunner = c.runner.get();
    deps.consent = c.consent.get();
    deps.defaults = p.userDefaults;
    BrowserAccessAlert* alert = c.accessAlert.get();
    deps.presentAccessAlert = [alert](const QString& appName) { alert->show(appName); };
    if (env_.fetchPagesOverHTTP) {
        HttpTransport* transport = transport_.get();
        deps.fetchPage = [transport](QString url) { return fetchPageOverHTTP(*transport, std::move(url)); };
    }
    textCapture_ = std::make_unique<TextCaptureService>(deps);
}

FlowEnvironment AppDelegate::flowEnvironment()
{
    Platform& p = env_.platform;
    PermissionManager* permissions = permissions_.get();
    SessionService* session = session_.get();
    Screens* screens = p.screens;
    Scheduler* clockSource = p.scheduler;
    Permissions* grants = p.permissions;
    ShortcutManager* manager = shortcutManager_.get();
    WizardPresence* wizard = &wizardPresence_;

    FlowEnvironment e;
    e.isAccessibilityTrusted = [permissions] { return permissions->isAccessibilityGranted(); };
    e.openAccessibilitySettings = [permissions] { permissions->openAccessibilitySettings(); };
    e.isSessionReady = [session] { return session->isReady(); };
    e.sessionNotice = [session] { return session->keychainNotice(); };
    e.mouseLocation = [screens] { return screens->mouseLocation(); };
    e.now = [clockSource] { return clockSource->clock().wallNow(); };
    e.microphoneStatus = [grants] { return grants->microphoneAuthorizationStatus(); };
    e.showMicrophonePermissionAlert = [permissions](std::function<void(bool)> completion) {
        permissions->showMicrophonePermissionAlert(std::move(completion));
    };
    e.startCancelShortcut = [manager] {
        if (const auto& cancel = manager->cancelShortcutService()) cancel->startMonitoring();
    };
    e.stopCancelShortcut = [manager] {
        if (const auto& cancel = manager->cancelShortcutService()) cancel->stopMonitoring();
    };
    e.configuredShortcut = configuredShortcuts(shortcutConfiguration_.get());
    e.wizardFrame = [wizard] { return wizard->frame(); };
    return e;
}

void AppDelegate::setupServices()
{
    Platform& p = env_.platform;
    const WeakDelegate weak = self_;

    // The shared permission service, which the flows and the status menu ask.
    {
        KeyboardEventTap* tap = tap_.get();
        InstallerHandover* installer = installer_.get();
        permissions_ = std::make_unique<PermissionManager>(PermissionServices{
            *p.accessibility, *p.keyboardEvents, *p.screenCapture, *p.permissions, *p.workspace, *p.alerts,
            *p.pasteboard, scheduler(), [tap] { return tap->hasInputMonitoringAccess(); },
            [weak] {
                const AppDelegate* self = alive(weak);
                return self && self->isRunningFromInstalledLocation();
            },
            [installer] {
                installer->moveToApplications();
                return installer->isHandingOffToInstalledApp();
            },
            [weak](std::function<void()> work) {
                AppDelegate* self = alive(weak);
                if (!self || !self->captureParts_) {
                    work();
                    return;
                }
                detach([arbiter = &self->captureParts_->arbiter, work = std::move(work)]() -> Task<> {
                    const Task<bool> done = arbiter->run([work]() -> Task<bool> {
                        work();
                        co_return true;
                    });
                    co_await done;
                });
            }});
        tap_->setInstalledCheck([permissions = permissions_.get()] { return permissions->isRunningFromApplications(); });
    }

    // 1. The backend client, the capture service, the microphone and the panel manager.
    keychain_ = std::make_unique<KeychainHelper>(*p.keychain);
    identity_ = std::make_unique<DeviceIdentity>(*keychain_);
    endpoint_ = std::make_unique<BackendEndpoint>(*p.userDefaults);
    transport_ = std::make_unique<HttpTransport>(scheduler());
    session_ = std::make_unique<SessionService>(*identity_, *p.userDefaults, *transport_, *endpoint_, scheduler());
    PreferencesManager* preferences = preferences_.get();
    apiClient_ = std::make_unique<LumenAPIClient>(*transport_, *identity_, *endpoint_, scheduler(),
                                                  [preferences] { return preferences->snapshot(); });
    createCaptureService();
    audioCapture_ = std::make_unique<AudioCaptureService>(scheduler(), *env_.microphone, env_.recordingsDirectory);
    placements_ = std::make_unique<OverlayPlacementStore>(*p.userDefaults);
    overlayManager_ = OverlayPanelManager::create(PanelServices{*env_.floatingPanels, *p.screens, scheduler(),
                                                                *p.motionPreferences, *placements_, *activityLamp_,
                                                                captureParts_->arbiter, *p.pasteboard, env_.prepareHost});
    lumenServices_ = std::make_unique<LumenServices>(LumenServices{*apiClient_, *textCapture_, *audioCapture_, *overlayManager_});

    // 2. The four shortcut services; none registered yet.
    shortcutManager_->setupShortcuts(weakly([](AppDelegate& self) { self.onExplainShortcut(); }),
                                     weakly([](AppDelegate& self) { self.onTranscribeShortcut(); }),
                                     weakly([](AppDelegate& self) { self.onAskShortcut(); }),
                                     weakly([](AppDelegate& self) { self.cancelActiveRecording(); }));

    // 3. The coordinators; both recording flows share the one cancel service.
    explainCoordinator_ = std::make_unique<ExplainFlowCoordinator>(*lumenServices_, flowEnvironment());
    {
        const FlowEnvironment e = flowEnvironment();
        TextCaptureService* capture = textCapture_.get();
        transcribeCoordinator_ = std::make_unique<TranscribeFlowCoordinator>(TranscribeFlowServices{
            scheduler(), *apiClient_, *audioCapture_, *overlayManager_,
            [capture](QString text) {
                detach([capture, text = std::move(text)]() -> Task<> {
                    const Task<void> pasting = capture->pasteText(text);
                    co_await pasting;
                });
            },
            e.microphoneStatus, e.showMicrophonePermissionAlert, e.startCancelShortcut, e.stopCancelShortcut,
            [configured = e.configuredShortcut] { return configured(ShortcutAction::cancelTranscription); }});
    }
    askCoordinator_ = std::make_unique<AskFlowCoordinator>(*lumenServices_, flowEnvironment());

    // 4. The practice step's routes, over the demos.
    tryItDemos_ = env_.onboarding.makeTryItDemos ? env_.onboarding.makeTryItDemos(*this) : makeTryItDemos();
    practiceRoutes_ = makePracticeRoutes();
    PracticeWalkthroughModel::setDefaultRoutes(practiceRoutes_);

    // 5. New panels keep clear of the install wizard's window.
    overlayManager_->avoidRectsProvider = [weak]() -> std::vector<QRectF> {
        AppDelegate* self = alive(weak);
        if (!self) return {};
        if (const std::optional<QRectF> frame = self->wizardPresence_.frame()) return {*frame};
        return {};
    };

    // 6. The microphone's callbacks.
    audioCapture_->onMaxDurationReached = weakly([](AppDelegate& self) { self.handleRecordingLimitReached(); });
    audioCapture_->onAudioLevel = [weak](float level) {
        if (AppDelegate* self = alive(weak)) self->forwardAudioLevel(level);
    };
    audioCapture_->onAudioBands = [weak](std::vector<float> bands) {
        if (AppDelegate* self = alive(weak)) self->forwardAudioBands(std::move(bands));
    };
    audioCapture_->onElapsedTime = [weak](int seconds) {
        if (AppDelegate* self = alive(weak)) self->forwardElapsedTime(seconds);
    };

    // 7. The panels' actions.
    overlayManager_->onFetchDetail = [weak](const std::shared_ptr<OverlaySession>& session) {
        if (AppDelegate* self = alive(weak)) self->handleFetchDetail(session);
    };
    overlayManager_->onPaste = [weak](const std::shared_ptr<OverlaySession>& session, const QString& text) {
        if (AppDelegate* self = alive(weak)) self->handlePaste(session, text);
    };
    overlayManager_->onAskFollowup = [weak](const std::shared_ptr<OverlaySession>& session, const QString& question) {
        if (AppDelegate* self = alive(weak)) self->handleFollowup(session, question);
    };
    wireRecordingDismissal();

    // 8. Activation of other applications, for the life of the process.
    const std::int32_t ownPID = p.workspace->currentProcessIdentifier();
    observations_.push_back(p.workspace->observeDidActivateApplication([weak, ownPID](const RunningApplication& application) {
        if (AppDelegate* self = alive(weak)) self->handleAppActivation(application, ownPID);
    }));
}

void AppDelegate::setupStatusBar()
{
    Platform& p = env_.platform;
    const WeakDelegate weak = self_;
    // 1.
    const ShortcutMap& current = shortcutConfiguration_->shortcuts();
    const auto shortcutOf = [&current](ShortcutAction action) {
        const auto found = current.find(action);
        return found == current.end() ? defaultShortcut(action) : found->second;
    };
    // The login item, the restart service: the status menu and the onboarding use them.
    if (p.loginItem) {
        launchAtLogin_ = std::make_unique<LaunchAtLoginService>(*p.loginItem, *preferences_);
        LaunchAtLoginService* login = launchAtLogin_.get();
        preferences_->onSetLoginItemEnabled = [login](bool enabled) { return login->setEnabled(enabled); };
    }
    if (p.processes) {
        std::function<void()> terminate = weakly([](AppDelegate& self) { self.terminateApp(); });
        if (env_.processWideServices) {
            restartService_ = &AppRestartService::makeShared(scheduler(), *p.workspace, *p.processes, {}, std::move(terminate));
        } else {
            ownedRestartService_ =
                std::make_unique<AppRestartService>(scheduler(), *p.workspace, *p.processes, nullptr, std::move(terminate));
            restartService_ = ownedRestartService_.get();
        }
        restartService_->launchArguments = env_.launchArguments;
    }
    // 2.
    OverlayPanelManager* panels = overlayManager_.get();
    MotionPreferences* motion = p.motionPreferences;
    InstallerHandover* installer = installer_.get();
    SessionService* session = session_.get();
    statusBarController_ = std::make_unique<StatusBarController>(
        StatusBarServices{*env_.statusBar, scheduler(), *p.screens, *p.userDefaults, *permissions_, *tap_,
                          [motion] { return motion->reduceMotion(); },
                          [panels] { return int(panels->sessionOrder().size()); },
                          [panels] { panels->closeAll(true); },
                          weakly([](AppDelegate& self) { self.restartApp(); }),
                          [installer] { installer->moveToApplications(); },
                          [session] { return session->keychainNotice(); }},
        shortcutOf(ShortcutAction::explainSelection), shortcutOf(ShortcutAction::transcribeOnly),
        shortcutOf(ShortcutAction::askAnything),
        StatusBarActions{weakly([](AppDelegate& self) { self.onExplainShortcut(); }),
                         weakly([](AppDelegate& self) { self.onTranscribeShortcut(); }),
                         weakly([](AppDelegate& self) { self.onAskShortcut(); }),
                         weakly([](AppDelegate& self) { self.terminateApp(); }),
                         weakly([](AppDelegate& self) { self.openSettingsWindow(); })});
    statusBarController_->setUpStatusItem();
    // 3.
    activityLamp_->onChange = [weak](bool busy) {
        if (AppDelegate* self = alive(weak)) self->setActivityLamp(busy);
    };
    // 4.
    shortcutManager_->setStatusBar(statusBarController_.get());
    shortcutManager_->onOpenPreferences = weakly([](AppDelegate& self) { self.openSettingsWindow(); });
    // 5.
    onboardingCoordinator_ = env_.onboarding.makeOnboardingFlow
                                 ? env_.onboarding.makeOnboardingFlow(*this, *statusBarController_)
                                 : makeOnboardingFlow();
    // 6.
    statusBarController_->onResumeSetupAction = weakly([](AppDelegate& self) { self.resumeSetup(); });
    // 7.
    placementCoordinator_ =
        std::make_unique<StatusItemPlacementCoordinator>(*statusBarController_, *p.userDefaults, *p.workspace, scheduler());
    placementCoordinator_->onVisibilityChecked = [weak](bool visible) {
        if (AppDelegate* self = alive(weak)) self->handleVisibilityChecked(visible);
    };
}

void AppDelegate::startMonitoring()
{
    Platform& p = env_.platform;
    const WeakDelegate weak = self_;
    // 1. The first report comes before this returns: with Input Monitoring granted the
    // shortcuts work as soon as the start-up is done.
    permissions_->startMonitoring([weak](bool accessibility, bool inputMonitoring) {
        if (AppDelegate* self = alive(weak)) self->handlePermissionChange(accessibility, inputMonitoring);
    });
    // 2.
    shortcutManager_->startObservingShortcuts();
    // 3. Every published account, the current one included; the keyring notice shows in the menu too.
    sessionObserver_ = session_->userAccount.observe([weak](const std::optional<UserAccount>&) {
        Main::post([weak] {
            if (AppDelegate* self = alive(weak)) self->handleAccountChange();
        });
    });
    Main::post(weakly([](AppDelegate& self) { self.handleAccountChange(); }));
    observations_.push_back(session_->keychainNotice.observe([weak](const std::optional<QString>&) {
        if (AppDelegate* self = alive(weak)) self->handleAccountChange();
    }));
    // 4. Sleep and locking can leave the tap dead while it still looks valid.
    observations_.push_back(p.workspace->observeDidWake(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kWakeReason); })));
    observations_.push_back(
        p.workspace->observeScreensDidWake(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kScreensWakeReason); })));
    observations_.push_back(
        p.workspace->observeScreenIsUnlocked(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kUnlockReason); })));
    observations_.push_back(p.workspace->observeApplicationDidBecomeActive(weakly([](AppDelegate& self) { self.applicationDidBecomeActive(); })));
}

// --- Shortcut actions and request routing ------------------------------------------------------

std::optional<std::int32_t> AppDelegate::targetProcessID() const
{
    const Workspace& workspace = *env_.platform.workspace;
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    if (!front) return std::nullopt;
    if (front->processIdentifier != workspace.currentProcessIdentifier()) return front->processIdentifier;
    return lastActiveAppPID;
}

AnchorContext AppDelegate::recordingAnchor() const
{
    AnchorContext anchor;
    anchor.mouseAtTrigger = env_.platform.screens->mouseLocation();
    anchor.capturedAt = scheduler().clock().wallNow();
    return anchor;
}

void AppDelegate::flashStatusIcon()
{
    if (statusBarController_) statusBarController_->flash();
}

bool AppDelegate::divertToWizard(ShortcutAction action)
{
    if (!wizardPresence_.isShown()) return false;
    postWizardShortcutFired(*env_.platform.notificationCenter, action);
    return true;
}

void AppDelegate::onExplainShortcut()
{
    flashStatusIcon();
    if (divertToWizard(ShortcutAction::explainSelection)) return;
    if (!explainCoordinator_) return;
    explainCoordinator_->handleExplainShortcut(targetProcessID());
}

void AppDelegate::onTranscribeShortcut()
{
    flashStatusIcon();
    if (divertToWizard(ShortcutAction::transcribeOnly)) return;
    if (askCoordinator_ && (askCoordinator_->isRecording || askCoordinator_->isStarting)) {
        showFinishRecordingFirstNotice(ViewMode::transcribe, ShortcutAction::askAnything);
        return;
    }
    if (!transcribeCoordinator_) return;
    // The gate is still asking: this press neither starts a second recording nor stops one.
    if (transcribeCoordinator_->isStarting) return;
    const AnchorContext anchor = recordingAnchor();
    if (transcribeCoordinator_->isRecording) transcribeCoordinator_->stopRecording();
    else transcribeCoordinator_->startRecording(anchor);
}

void AppDelegate::onAskShortcut()
{
    flashStatusIcon();
    if (divertToWizard(ShortcutAction::askAnything)) return;
    if (transcribeCoordinator_ && (transcribeCoordinator_->isRecording || transcribeCoordinator_->isStarting)) {
        showFinishRecordingFirstNotice(ViewMode::ask, ShortcutAction::transcribeOnly);
        return;
    }
    if (!askCoordinator_) return;
    const std::optional<std::int32_t> target = targetProcessID();
    const AnchorContext anchor = recordingAnchor();
    if (askCoordinator_->isRecording) askCoordinator_->finishAsk();
    else if (!askCoordinator_->isStarting) askCoordinator_->startAsk(target, anchor);
}

void AppDelegate::showFinishRecordingFirstNotice(ViewMode mode, ShortcutAction action)
{
    if (!overlayManager_) return;
    const ShortcutMap& shortcuts = shortcutConfiguration_->shortcuts();
    const auto found = shortcuts.find(action);
    const Shortcut shortcut = found == shortcuts.end() ? defaultShortcut(action) : found->second;
    const std::shared_ptr<OverlaySession> session = overlayManager_->createSession(mode, std::nullopt, std::nullopt, std::nullopt);
    session->controller->showError(QStringLiteral("Finish the current recording first — press ")
                                       + ShortcutConfiguration::displayString(shortcut) + QStringLiteral(" to stop."),
                                   true, mode, ErrorKind::plain);
}

void AppDelegate::cancelActiveRecording()
{
    const bool transcribing = transcribeCoordinator_ && transcribeCoordinator_->isRecording;
    const bool asking = !transcribing && askCoordinator_ && askCoordinator_->isRecording;
    if (!transcribing && !asking) return;
    if (const auto& cancel = shortcutManager_->cancelShortcutService()) cancel->stopMonitoring();
    if (transcribing && transcribeCoordinator_->isRecording) {
        audioCapture_->cancelRecording();
        transcribeCoordinator_->isRecording = false;
    } else if (asking && askCoordinator_->isRecording) {
        audioCapture_->cancelRecording();
        askCoordinator_->isRecording = false;
    }
    // Closing it calls back here through the dismissal, which then finds nothing recording.
    if (const std::shared_ptr<OverlaySession> session = overlayManager_->recordingSession())
        overlayManager_->closeSession(session);
}

void AppDelegate::handleRecordingPanelDismissed()
{
    cancelActiveRecording();
}

void AppDelegate::wireRecordingDismissal()
{
    overlayManager_->onRecordingSessionDismissed = weakly([](AppDelegate& self) {
        self.handleRecordingPanelDismissed();
        // A snapshot of the ids: an observer may end its own or another observation meanwhile,
        // and one that ended is not told.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, handler] : self.recordingDismissedObservers_) ids.push_back(id);
        const WeakDelegate weak = self.self_;
        for (const std::uint64_t id : ids) {
            AppDelegate* still = alive(weak);
            if (!still) return;
            const auto& observers = still->recordingDismissedObservers_;
            const auto found = std::find_if(observers.begin(), observers.end(), [id](const auto& e) { return e.first == id; });
            if (found == observers.end()) continue;
            const std::function<void()> handler = found->second;
            if (handler) handler();
        }
    });
}

std::uint64_t AppDelegate::addRecordingDismissedObserver(std::function<void()> handler)
{
    const std::uint64_t id = nextObserverId_++;
    recordingDismissedObservers_.emplace_back(id, std::move(handler));
    return id;
}

void AppDelegate::removeRecordingDismissedObserver(std::uint64_t id)
{
    std::erase_if(recordingDismissedObservers_, [id](const auto& e) { return e.first == id; });
}

void AppDelegate::handleRecordingLimitReached()
{
    Main::post(weakly([](AppDelegate& self) {
        if (self.transcribeCoordinator_ && self.transcribeCoordinator_->isRecording) self.transcribeCoordinator_->stopRecording();
        else if (self.askCoordinator_ && self.askCoordinator_->isRecording) self.askCoordinator_->finishAsk();
    }));
}

void AppDelegate::forwardAudioLevel(float level)
{
    Main::post(weakly([level](AppDelegate& self) {
        if (const auto session = self.overlayManager_->recordingSession()) session->controller->viewModel().audioLevel = level;
    }));
}

void AppDelegate::forwardAudioBands(std::vector<float> bands)
{
    Main::post(weakly([bands = std::move(bands)](AppDelegate& self) {
        if (const auto session = self.overlayManager_->recordingSession()) session->controller->viewModel().audioBands = bands;
    }));
}

void AppDelegate::forwardElapsedTime(int seconds)
{
    Main::post(weakly([seconds](AppDelegate& self) {
        if (const auto session = self.overlayManager_->recordingSession())
            session->controller->viewModel().recordingElapsed = seconds;
    }));
}

void AppDelegate::handleFetchDetail(const std::shared_ptr<OverlaySession>& session)
{
    Main::post(weakly([session](AppDelegate& self) {
        if (!self.explainCoordinator_) return;
        const Task<void> fetching = self.explainCoordinator_->fetchDetail(session);
        (void)fetching;
    }));
}

void AppDelegate::handlePaste(const std::shared_ptr<OverlaySession>& session, const QString& text)
{
    // The answer goes to the application the session answered about, whatever is in front by then.
    std::optional<std::int32_t> target;
    if (session) {
        if (session->selectionContext && session->selectionContext->activeApplication)
            target = session->selectionContext->activeApplication->processIdentifier;
        else if (session->pageContext && session->pageContext->activeApplication)
            target = session->pageContext->activeApplication->processIdentifier;
    }
    if (!target) target = lastActiveAppPID;
    if (session) overlayManager_->closeSession(session);
    scheduler().after(kPasteDelay, weakly([text, target](AppDelegate& self) { self.pasteIntoTarget(text, target); }));
}

void AppDelegate::pasteIntoTarget(QString text, std::optional<std::int32_t> target)
{
    TextCaptureService* capture = textCapture_.get();
    if (!target) {
        // Nobody to paste into: typing would go to whatever happens to be in front. The pasteboard
        // is written in turn with the captures, which save and restore it.
        Pasteboard* pasteboard = env_.platform.pasteboard;
        CaptureArbiter* arbiter = &captureParts_->arbiter;
        detach([arbiter, pasteboard, text = std::move(text)]() -> Task<> {
            const Task<bool> written = arbiter->run([pasteboard, text]() -> Task<bool> {
                pasteboard->clearContents();
                pasteboard->setString(text);
                co_return true;
            });
            co_await written;
        });
        delegateLog().notice(QStringLiteral("Paste: no target application; the text was left on the pasteboard"));
        return;
    }
    detach([capture, text = std::move(text), pid = *target]() -> Task<> {
        const Task<PasteOutcome> pasting = capture->pasteText(text, pid);
        co_await pasting;
    });
}

void AppDelegate::handleFollowup(const std::shared_ptr<OverlaySession>& session, const QString& question)
{
    Main::post(weakly([session, question](AppDelegate& self) {
        if (!session) return;
        const LumenAPIClient* client = nullptr;
        switch (session->mode) {
        case ViewMode::explain:
            if (self.explainCoordinator_) client = &self.explainCoordinator_->services.apiClient;
            break;
        case ViewMode::ask:
            if (self.askCoordinator_) client = &self.askCoordinator_->services.apiClient;
            break;
        case ViewMode::transcribe: break;
        }
        if (!client) return;
        const Task<void> answering = askFollowup(question, session, *client);
        (void)answering;
    }));
}

void AppDelegate::handleAppActivation(const RunningApplication& application, std::int32_t ownProcessID)
{
    if (application.processIdentifier == ownProcessID) return;
    Main::post(weakly([application](AppDelegate& self) {
        self.lastActiveAppPID = application.processIdentifier;
        self.tap_->verifyAndRecover();
        self.shortcutManager_->scheduleBurstChecks();
        self.shortcutManager_->checkMenuConflicts(application);
    }));
}

void AppDelegate::scheduleTapRebuild(QString reason)
{
    scheduler().after(kTapRebuildDelay, weakly([reason](AppDelegate& self) {
        delegateLog().info(reason);
        self.tap_->resetRebuildAttempts();
        self.tap_->rebuildEventTap();
    }));
}

// --- Practice routes ---------------------------------------------------------------------------

PracticeRoutes AppDelegate::makePracticeRoutes()
{
    const WeakDelegate weak = self_;
    PracticeRoutes routes;

    routes.startExplain = [weak](PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->explainCoordinator_ || !self->tryItDemos_) return;
        self->tryItDemos_->runTryItDemo(*self->explainCoordinator_, events.onFellBackToSimulated, events.onFinished,
                                        events.onCancelled);
    };

    routes.startAsk = [weak](SelectionContext context, PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->askCoordinator_) return;
        self->askCoordinator_->practiceErrorHandler = [weak, fellBack = events.onFellBackToSimulated](
                                                          std::shared_ptr<OverlaySession> session) {
            if (fellBack) fellBack();
            AppDelegate* still = alive(weak);
            if (still && still->tryItDemos_ && session) still->tryItDemos_->showExplainSample(*session);
        };
        self->askCoordinator_->startPracticeAsk(std::move(context), events.onFinished, events.onCancelled);
    };

    routes.finishAsk = [weak] {
        AppDelegate* self = alive(weak);
        if (self && self->askCoordinator_) self->askCoordinator_->finishAsk();
    };

    routes.startTranscribe = [weak](PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->transcribeCoordinator_) return;
        TranscribeFlowCoordinator::PracticeHooks hooks;
        hooks.anchor = [weak] {
            AppDelegate* still = alive(weak);
            if (!still) return AnchorContext{};
            AnchorContext anchor = still->recordingAnchor();
            if (const std::optional<QRectF> frame = still->wizardPresence_.frame()) {
                anchor.selectionRect = *frame;
                anchor.focusedWindowFrame = *frame;
            }
            return anchor;
        };
        hooks.onTranscript = [onTranscript = events.onTranscript](QString text) {
            if (onTranscript) onTranscript(text);
        };
        hooks.onError = [weak, events](std::shared_ptr<OverlaySession> session) {
            if (events.onFellBackToSimulated) events.onFellBackToSimulated();
            AppDelegate* still = alive(weak);
            if (!still || !still->tryItDemos_ || !session) return;
            still->tryItDemos_->runVoiceDemo(session->controller, practiceSample::transcript(), events.onTranscript,
                                             events.onFinished);
        };
        TranscribeFlowCoordinator& transcribe = *self->transcribeCoordinator_;
        transcribe.practiceHooks = std::move(hooks);
        const AnchorContext anchor = self->recordingAnchor();
        if (transcribe.isRecording) transcribe.stopRecording();
        else transcribe.startRecording(anchor);
    };

    routes.finishTranscribe = [weak] {
        AppDelegate* self = alive(weak);
        if (self && self->transcribeCoordinator_) self->transcribeCoordinator_->stopRecording();
    };

    routes.playPreview = [weak](PracticeExercise exercise, PracticeRunEvents events) {
        if (AppDelegate* self = alive(weak)) self->playPracticePreview(exercise, std::move(events));
    };

    Permissions* grants = env_.platform.permissions;
    routes.micStatus = [grants] { return grants->microphoneAuthorizationStatus(); };

    routes.requestMicrophone = [weak](std::function<void(bool)> completion) {
        AppDelegate* self = alive(weak);
        if (!self || !self->permissions_) return;
        self->permissions_->showMicrophonePermissionAlert(std::move(completion));
    };

    routes.observeRecordingDismissed = [weak](std::function<void()> handler) -> std::function<void()> {
        AppDelegate* self = alive(weak);
        if (!self) return [] {};
        const std::uint64_t id = self->addRecordingDismissedObserver(std::move(handler));
        return [weak, id] {
            if (AppDelegate* still = alive(weak)) still->removeRecordingDismissedObserver(id);
        };
    };

    routes.teardown = [weak] {
        AppDelegate* self = alive(weak);
        if (!self) return;
        if (self->askCoordinator_) self->askCoordinator_->practiceErrorHandler = nullptr;
        if (self->transcribeCoordinator_) self->transcribeCoordinator_->practiceHooks.reset();
    };
    return routes;
}

void AppDelegate::playPracticePreview(PracticeExercise exercise, PracticeRunEvents events)
{
    if (!tryItDemos_) return;
    if (exercise == PracticeExercise::transcribe) {
        const std::shared_ptr<OverlaySession> session = tryItDemos_->makeDemoPanel(ViewMode::transcribe, std::nullopt);
        tryItDemos_->runVoiceDemo(session->controller, practiceSample::transcript(), events.onTranscript, events.onFinished);
        return;
    }
    const bool ask = exercise == PracticeExercise::ask;
    const std::shared_ptr<OverlaySession> session = tryItDemos_->makeDemoPanel(ask ? ViewMode::ask : ViewMode::explain, std::nullopt);
    tryItDemos_->streamCannedAnswer(session->controller, ask ? practiceSample::askAnswer() : practiceSample::explainAnswer(),
                                    events.onFinished);
    ExplanationViewModel& model = session->controller->viewModel();
    model.contextDisplay = ContextDisplayType::selection(practiceSample::chipPreview());
    model.contextURL = std::nullopt;
    model.telemetry = practiceSample::footer();
}

} // namespace lq
