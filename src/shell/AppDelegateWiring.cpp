// Service wiring: what the start-up's steps 6 to 8 create, and how their callbacks reach the
// delegate's handlers.

#include "shell/AppDelegateInternals.h"

#include "app/KeyboardEventTap.h"
#include "app/KeychainHelper.h"
#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "app/StatusItemPlacementCoordinator.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "base/BlockingPool.h"
#include "base/Main.h"
#include "capture/TextCaptureService.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/FlowEnvironment.h"
#include "flows/LumenServices.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "net/HttpTransport.h"
#include "onboarding/InstallerHandover.h"
#include "onboarding/NoticePresenter.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/TryItDemos.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementEngine.h"
#include "panel/OverlayPlacementStore.h"
#include "platform/Alerts.h"
#include "platform/WindowList.h"
#include "settings/AppRestartService.h"
#include "settings/LaunchAtLoginService.h"
#include "wizard/PracticeWalkthroughModel.h"

namespace lq {

// Runs work as one arbiter job on a detached task, so it runs in turn with the captures that go
// through the same arbiter. The arbiter is captured by reference and must outlive the queued job.
// The job always reports true.
void runInCaptureTurn(CaptureArbiter& arbiter, std::function<void()> work)
{
    detach([&arbiter, work = std::move(work)]() -> Task<> {
        const Task<bool> done = arbiter.run([work]() -> Task<bool> {
            work();
            co_return true;
        });
        co_await done;
    });
}

// Builds the capture parts in dependency order: recorder and enhancer, then the script lane that
// the detector, runner and consent service sit on, then the access alert. Last comes the
// TextCaptureService, which borrows all of them through raw pointers. captureParts_ must already
// exist and permissions_ must already be set; setupServices creates both before calling
// createRequestServices.
void AppDelegate::createCaptureService()
{
    Platform& p = env_.platform;
    CaptureParts& c = *captureParts_;
    c.recorder = std::make_unique<CaptureLimitationRecorder>(scheduler().clock());
    c.enhancer = std::make_unique<AXTreeEnhancer>(*p.accessibility, *p.workspace, scheduler());
    // Each application activation starts enhancing that application's accessibility tree ahead of
    // any capture. The subscription is stored in the parts, so it lasts as long as they do.
    c.frontApplication = p.workspace->observeDidActivateApplication(
        [enhancer = c.enhancer.get()](const RunningApplication& app) {
            enhancer->enhanceAhead(app.processIdentifier, app.bundleIdentifier);
        });
    c.lane = std::make_unique<AppleScriptLane>(*p.scriptHost);
    c.detector = std::make_unique<BrowserDetector>(*p.workspace, *c.lane, scheduler(), *c.recorder);
    c.runner = std::make_unique<BrowserScriptRunner>(*c.lane, scheduler());
    c.consent = std::make_unique<AutomationConsentService>(*c.lane, *p.userDefaults, scheduler().clock());
    PermissionManager* permissions = permissions_.get();
    c.accessAlert = std::make_unique<BrowserAccessAlert>(BrowserAccessAlert::Services{
        .alerts = *p.alerts,
        .workspace = *p.workspace,
        // The alert waits its turn behind the pasteboard work of any capture in flight.
        .whenNoCaptureInFlight = [arbiter = &c.arbiter](std::function<void()> show) {
            // The arbiter job only posts show to the main thread and then finishes.
            runInCaptureTurn(*arbiter, [show = std::move(show)] { Main::post(show); });
        },
        .openAutomationSettings = [permissions] { permissions->openAutomationSettings(); }});

    PreferencesManager* preferences = preferences_.get();
    BrowserAccessAlert* alert = c.accessAlert.get();
    // HTTP page fetching is enabled only by the environment flag. Without the flag, fetchPage
    // stays empty.
    HttpTransport* transport = env_.fetchPagesOverHTTP ? transport_.get() : nullptr;
    TextCaptureService::Dependencies deps{
        .accessibility = p.accessibility,
        .workspace = p.workspace,
        .screens = p.screens,
        .pasteboard = p.pasteboard,
        .keyboard = p.keyboardEvents,
        .windowList = p.windowList,
        .screenCapture = p.screenCapture,
        .textRecognizer = p.textRecognizer,
        .scheduler = p.scheduler,
        .enhancer = c.enhancer.get(),
        .arbiter = &c.arbiter,
        .recorder = c.recorder.get(),
        .preferences = [preferences] { return preferences->snapshot(); },
        .browserDetector = c.detector.get(),
        .scriptRunner = c.runner.get(),
        .consent = c.consent.get(),
        .defaults = p.userDefaults,
        .presentAccessAlert = [alert](const QString& appName) { alert->show(appName); },
        .adviseBrowserRestart = [alert](const QString& appName) { alert->showRestartNeeded(appName); },
        .fetchPage = {}};
    if (transport) deps.fetchPage = [transport](QString url) { return fetchPageOverHTTP(*transport, std::move(url)); };
    textCapture_ = std::make_unique<TextCaptureService>(deps);
}

// Builds a fresh set of closures on every call, over raw pointers to the delegate's services and
// the platform. Those objects must outlive every coordinator that holds the environment.
// frontWindowFrame stays empty when the platform has no window list.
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
    e.askToUnlockKeyring = [session] { session->requestKeyringUnlock(); };
    // Adapts the bool observer to a handler that takes no arguments. The handler runs on every
    // value isReady publishes, false included, until the returned subscription ends.
    e.observeSessionReady = [session](std::function<void()> handler) {
        return session->isReady.observe([handler = std::move(handler)](const bool&) { handler(); });
    };
    e.mouseLocation = [screens] { return screens->mouseLocation(); };
    e.seesPointer = [screens] { return screens->seesPointer(); };
    if (WindowList* windows = p.windowList) {
        // The window lookup goes through runBlocking, and the caller waits for the frame.
        e.frontWindowFrame = [windows, screens](std::int32_t pid) {
            return runBlocking([windows, screens, pid] { return TextCaptureService::frontWindowFrame(*windows, *screens, pid); });
        };
    }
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
    e.shortcutInEffect = shortcutsInEffect(shortcutConfiguration_.get());
    // Asked as a practice card opens beside the wizard: the wizard first makes room for it.
    e.wizardFrame = [wizard] {
        wizard->makeRoomForCard(OverlayPlacementEngine::cardWidth);
        return wizard->frame();
    };
    return e;
}

// The shortcut services receive their routes before any coordinator exists. Each route looks up
// its coordinator only when it fires, so a press before step 3 finds none and returns. tryItDemos_
// must be set before makePracticeRoutes, because the explain route checks it.
void AppDelegate::setupServices()
{
    // The arbiter first: the permission service's alerts wait their turn on it too.
    captureParts_ = std::make_unique<CaptureParts>();
    // createPermissionService reads tap_ and installer_, and captureParts_ must already exist for
    // its arbiter.
    createPermissionService();

    // 1. The backend client, the capture service, the microphone and the panel manager.
    createRequestServices();

    // 2. The four shortcut services; none registered yet.
    shortcutManager_->setupShortcuts(shortcutRoute(ShortcutAction::explainSelection),
                                     shortcutRoute(ShortcutAction::transcribeOnly),
                                     shortcutRoute(ShortcutAction::askAnything),
                                     shortcutRoute(ShortcutAction::cancelTranscription));

    // 3. The coordinators; both recording flows share the one cancel service.
    createFlowCoordinators();

    // 4. The practice step's routes, over the demos.
    tryItDemos_ = env_.onboarding.makeTryItDemos ? env_.onboarding.makeTryItDemos(*this) : makeTryItDemos();
    // The routes are stored on the delegate and also installed as the walkthrough model's default
    // routes.
    practiceRoutes_ = makePracticeRoutes();
    PracticeWalkthroughModel::setDefaultRoutes(practiceRoutes_);

    wireServiceCallbacks();
}

/// The shared permission service, which the flows and the status menu ask.
void AppDelegate::createPermissionService()
{
    Platform& p = env_.platform;
    KeyboardEventTap* tap = tap_.get();
    InstallerHandover* installer = installer_.get();
    // The callbacks capture tap_, installer_ and the arbiter as raw pointers taken now, so all
    // three must exist already and outlive the permission manager. moveToApplications reports
    // whether the installer is now handing off to the installed copy.
    permissions_ = std::make_unique<PermissionManager>(PermissionServices{
        .accessibility = *p.accessibility,
        .keyboardEvents = *p.keyboardEvents,
        .screenCapture = *p.screenCapture,
        .permissions = *p.permissions,
        .workspace = *p.workspace,
        .alerts = *p.alerts,
        .pasteboard = *p.pasteboard,
        .scheduler = scheduler(),
        .probeInputMonitoring = [tap] { return tap->hasInputMonitoringAccess(); },
        .isInstalled = weakly(&AppDelegate::isRunningFromInstalledLocation),
        .moveToApplications = [installer] {
            installer->moveToApplications();
            return installer->isHandingOffToInstalledApp();
        },
        .installPlan = [installer] { return installer->installPlan(); },
        .throughCaptureArbiter = [arbiter = &captureParts_->arbiter](std::function<void()> work) { runInCaptureTurn(*arbiter, std::move(work)); }});
    // The tap asks the new permission manager where the app is running from, so this link can only
    // be made after permissions_ is set.
    tap_->setInstalledCheck([permissions = permissions_.get()] { return permissions->isRunningFromApplications(); });
}

// Builds the backend chain first: keychain, identity, endpoint, transport, session and API client.
// Then it builds capture, microphone, placements and the panel manager. LumenServices holds
// references to four of these and is therefore built last.
void AppDelegate::createRequestServices()
{
    Platform& p = env_.platform;
    keychain_ = std::make_unique<KeychainHelper>(*p.keychain);
    identity_ = std::make_unique<DeviceIdentity>(*keychain_);
    endpoint_ = std::make_unique<BackendEndpoint>(*p.userDefaults);
    transport_ = std::make_unique<HttpTransport>(scheduler());
    session_ = std::make_unique<SessionService>(*identity_, *p.userDefaults, *transport_, *endpoint_, scheduler());
    PreferencesManager* preferences = preferences_.get();
    apiClient_ = std::make_unique<LumenAPIClient>(*transport_, *identity_, *endpoint_, scheduler(),
                                                  [preferences] { return preferences->snapshot(); });
    // Lets the API client ask the session service to register again. It is set after construction
    // because the client and the session are built separately.
    apiClient_->setReregistration([session = session_.get()] { return session->registerAgain(); });
    createCaptureService();
    audioCapture_ = std::make_unique<AudioCaptureService>(scheduler(), *env_.microphone, env_.recordingsDirectory);
    placements_ = std::make_unique<OverlayPlacementStore>(*p.userDefaults);
    // activityLamp_ and env_.floatingPanels are dereferenced here, so both must be set before
    // setupServices runs.
    overlayManager_ = OverlayPanelManager::create(PanelServices{
        .panels = *env_.floatingPanels,
        .screens = *p.screens,
        .scheduler = scheduler(),
        .motion = *p.motionPreferences,
        .placements = *placements_,
        .lamp = *activityLamp_,
        .arbiter = captureParts_->arbiter,
        .pasteboard = *p.pasteboard,
        .prepareHost = env_.prepareHost});
    lumenServices_ = std::make_unique<LumenServices>(LumenServices{
        .apiClient = *apiClient_,
        .textCaptureService = *textCapture_,
        .audioCaptureService = *audioCapture_,
        .overlayManager = *overlayManager_});
}

// Each coordinator gets its own FlowEnvironment. Transcribe copies only the fields it uses from
// one environment, while explain and ask take the shared lumenServices_ plus a whole environment
// each.
void AppDelegate::createFlowCoordinators()
{
    explainCoordinator_ = std::make_unique<ExplainFlowCoordinator>(*lumenServices_, flowEnvironment());
    {
        const FlowEnvironment e = flowEnvironment();
        transcribeCoordinator_ = std::make_unique<TranscribeFlowCoordinator>(TranscribeFlowServices{
            .scheduler = scheduler(),
            .apiClient = *apiClient_,
            .audioCaptureService = *audioCapture_,
            .overlayManager = *overlayManager_,
            // Server text is typed only into the recording's application, never into whatever
            // happens to be in front when it arrives.
            .pasteText = weakly(&AppDelegate::pasteIntoTarget),
            .microphoneStatus = e.microphoneStatus,
            .showMicrophonePermissionAlert = e.showMicrophonePermissionAlert,
            .startCancelShortcut = e.startCancelShortcut,
            .stopCancelShortcut = e.stopCancelShortcut,
            .shortcutInEffect = e.shortcutInEffect,
            .seesPointer = e.seesPointer,
            .frontWindowFrame = e.frontWindowFrame});
    }
    askCoordinator_ = std::make_unique<AskFlowCoordinator>(*lumenServices_, flowEnvironment());
}

// While the wizard is shown, records which cards were open. When it hides, closes every card
// opened since then, matched by id, and forgets the record. Example: A and B are open, the wizard
// opens, and practice opens C; on hide, C closes while A and B stay.
void AppDelegate::wizardShownChanged(bool shown)
{
    OverlayPanelManager& panels = *overlayManager_;
    if (shown) {
        cardsBeforeWizard_ = panels.sessionOrder();
        return;
    }
    const std::vector<QString> open = panels.sessionOrder();
    for (const QString& id : open)
        if (std::ranges::find(cardsBeforeWizard_, id) == cardsBeforeWizard_.end())
            if (const std::shared_ptr<OverlaySession> card = panels.session(id)) panels.closeSession(card);
    cardsBeforeWizard_.clear();
}

void AppDelegate::wireServiceCallbacks()
{
    Platform& p = env_.platform;
    // 5. New panels keep clear of the install wizard's window.
    overlayManager_->avoidRectsProvider = weakly([](const AppDelegate& self) -> std::vector<QRectF> {
        // With no wizard frame the list is empty, and placement avoids nothing on the wizard's
        // account.
        if (const std::optional<QRectF> frame = self.wizardPresence_.frame()) return {*frame};
        return {};
    });
    // Captures this directly instead of going through weakly. wizardPresence_ is a member, so it
    // ends together with the delegate.
    wizardPresence_.onShownChanged = [this](bool shown) { wizardShownChanged(shown); };
    // ... and of our notices and alerts, whose buttons a card would hide.
    overlayManager_->ownWindowRectsProvider = weakly([](const AppDelegate& self) -> std::vector<QRectF> {
        // Collects the frames of shown notice cards and any shown platform alerts. A missing
        // notice presenter or alerts object contributes nothing.
        std::vector<QRectF> shown = self.notices_ ? self.notices_->shownCards() : std::vector<QRectF>{};
        if (const Alerts* alerts = self.env_.platform.alerts) std::ranges::copy(alerts->shownFrames(), std::back_inserter(shown));
        return shown;
    });

    // 6. The microphone's callbacks.
    audioCapture_->onMaxDurationReached = weakly(&AppDelegate::handleRecordingLimitReached);
    // Each forwarder posts to the main thread itself before touching a panel.
    audioCapture_->onAudioLevel = weakly(&AppDelegate::forwardAudioLevel);
    audioCapture_->onAudioBands = weakly(&AppDelegate::forwardAudioBands);
    audioCapture_->onElapsedTime = weakly(&AppDelegate::forwardElapsedTime);
    // The failure text is dropped; the coordinators learn only that the recording failed.
    audioCapture_->onRecordingFailed = weakly([](AppDelegate& self, const QString&) { self.handleRecordingFailed(); });

    // 7. The panels' actions.
    overlayManager_->onFetchDetail = weakly(&AppDelegate::handleFetchDetail);
    overlayManager_->onPaste = weakly(&AppDelegate::handlePaste);
    overlayManager_->onAskFollowup = weakly(&AppDelegate::handleFollowup);
    wireRecordingDismissal();

    // 8. Activation of other applications, for the life of the process.
    observations_.push_back(p.workspace->observeDidActivateApplication(
        weakly([ownPID = p.workspace->currentProcessIdentifier()](AppDelegate& self, const RunningApplication& application) {
            // The process's own PID is read once at wiring time and passed along with each
            // activation, so handleAppActivation can drop activations of this process.
            self.handleAppActivation(application, ownPID);
        })));
}

// Creates the login and restart services only when the platform offers them. Without p.processes,
// restartService_ is left as it was. Then it builds the status bar, lamp link, onboarding and
// placement coordinator.
void AppDelegate::setupStatusBar()
{
    Platform& p = env_.platform;
    // 1.
    const ShortcutConfiguration& shortcuts = *shortcutConfiguration_;
    const auto shortcutOf = [&shortcuts](ShortcutAction action) { return shortcuts.shortcutInEffect(action); };
    // The login item, the restart service: the status menu and the onboarding use them.
    if (p.loginItem) {
        launchAtLogin_ = std::make_unique<LaunchAtLoginService>(*p.loginItem, *preferences_);
        LaunchAtLoginService* login = launchAtLogin_.get();
        // The preferences manager's login-item toggle goes straight to the login service and
        // receives its result.
        preferences_->onSetLoginItemEnabled = [login](bool enabled) { return login->setEnabled(enabled); };
    }
    if (p.processes) {
        std::function<void()> terminate = weakly(&AppDelegate::terminateApp);
        ownedRestartService_ =
            std::make_unique<AppRestartService>(scheduler(), *p.workspace, *p.processes, nullptr, std::move(terminate));
        restartService_ = ownedRestartService_.get();
        restartService_->launchArguments = env_.launchArguments;
    }
    // 2.
    OverlayPanelManager* panels = overlayManager_.get();
    MotionPreferences* motion = p.motionPreferences;
    InstallerHandover* installer = installer_.get();
    SessionService* session = session_.get();
    // The menu's explain, transcribe and ask items use the same routes as the global shortcuts. A
    // click therefore goes through the same wizard diversion and busy-recording checks. The panel
    // count and close-all read the panel manager at the time of use.
    statusBarController_ = std::make_unique<StatusBarController>(
        StatusBarServices{
            .statusBar = *env_.statusBar,
            .scheduler = scheduler(),
            .screens = *p.screens,
            .defaults = *p.userDefaults,
            .permissions = *permissions_,
            .tap = *tap_,
            .reduceMotion = [motion] { return motion->reduceMotion(); },
            .answerPanelCount = [panels] { return int(panels->sessionOrder().size()); },
            .closeAllPanels = [panels] { panels->closeAll(true); },
            .restartApp = weakly(&AppDelegate::restartApp),
            .moveToApplications = [installer] { installer->moveToApplications(); },
            .sessionNotice = [session] { return session->keychainNotice(); }},
        shortcutOf(ShortcutAction::explainSelection), shortcutOf(ShortcutAction::transcribeOnly),
        shortcutOf(ShortcutAction::askAnything),
        StatusBarActions{
            .onExplain = shortcutRoute(ShortcutAction::explainSelection),
            .onTranscribe = shortcutRoute(ShortcutAction::transcribeOnly),
            .onAsk = shortcutRoute(ShortcutAction::askAnything),
            .onQuit = weakly(&AppDelegate::terminateApp),
            .onPreferences = weakly(&AppDelegate::openSettingsWindow)});
    statusBarController_->setUpStatusItem();
    // 3.
    activityLamp_->onChange = weakly(&AppDelegate::setActivityLamp);
    // 4.
    shortcutManager_->setStatusBar(statusBarController_.get());
    shortcutManager_->onOpenPreferences = weakly(&AppDelegate::openSettingsWindow);
    // 5.
    onboardingCoordinator_ = env_.onboarding.makeOnboardingFlow
                                 ? env_.onboarding.makeOnboardingFlow(*this, *statusBarController_)
                                 : makeOnboardingFlow();
    // 6.
    statusBarController_->onResumeSetupAction = weakly(&AppDelegate::resumeSetup);
    // 7.
    placementCoordinator_ =
        std::make_unique<StatusItemPlacementCoordinator>(*statusBarController_, *p.userDefaults, *p.workspace, scheduler());
    placementCoordinator_->onVisibilityChecked = weakly(&AppDelegate::handleVisibilityChecked);
}

void AppDelegate::startMonitoring()
{
    Platform& p = env_.platform;
    // 1. The first report comes before this returns: with Input Monitoring granted the
    // shortcuts work as soon as the start-up is done.
    permissions_->startMonitoring(weakly(&AppDelegate::handlePermissionChange));
    // 2.
    shortcutManager_->startObservingShortcuts();
    bindDesktopShortcuts();
    // 3. Every published account, the current one included; the keyring notice shows in the menu too.
    sessionObserver_ = session_->userAccount.observe(
        weakly([](AppDelegate& self, const std::optional<UserAccount>&) { Main::post(self.weakly(&AppDelegate::handleAccountChange)); }));
    Main::post(weakly(&AppDelegate::handleAccountChange));
    // A keychain notice change calls handleAccountChange inline. Account changes, by contrast, are
    // posted to the main thread first.
    observations_.push_back(session_->keychainNotice.observe(
        weakly([](AppDelegate& self, const std::optional<QString>&) { self.handleAccountChange(); })));
    // 4. Sleep and locking can leave the tap dead while it still looks valid.
    observations_.push_back(p.workspace->observeDidWake(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kWakeReason); })));
    observations_.push_back(
        p.workspace->observeScreensDidWake(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kScreensWakeReason); })));
    observations_.push_back(
        p.workspace->observeScreenIsUnlocked(weakly([](AppDelegate& self) { self.scheduleTapRebuild(kUnlockReason); })));
    observations_.push_back(p.workspace->observeApplicationDidBecomeActive(weakly(&AppDelegate::applicationDidBecomeActive)));
}

// Registers the three request shortcuts with the platform's desktop shortcut service, when there
// is one. It re-registers them on the main thread whenever the shortcut map publishes a change.
void AppDelegate::bindDesktopShortcuts()
{
    DesktopShortcuts* desktop = env_.desktopShortcuts;
    if (!desktop) return;
    const auto bind = [desktop, config = shortcutConfiguration_.get()] {
        std::vector<DesktopShortcuts::Binding> bindings;
        // Escape, the cancel key, would be taken from every application while Lumenquill runs.
        for (const ShortcutAction action :
             {ShortcutAction::explainSelection, ShortcutAction::transcribeOnly, ShortcutAction::askAnything}) {
            const Shortcut keys = config->shortcutInEffect(action);
            // Converts modifier bits one by one. For example, Command+Shift gives maskCommand |
            // maskShift, and a shortcut without modifiers gives 0.
            std::uint64_t flags = 0;
            if (keys.modifiers & Shortcut::kCommand) flags |= EventFlags::maskCommand;
            if (keys.modifiers & Shortcut::kControl) flags |= EventFlags::maskControl;
            if (keys.modifiers & Shortcut::kOption) flags |= EventFlags::maskAlternate;
            if (keys.modifiers & Shortcut::kShift) flags |= EventFlags::maskShift;
            // The label prefixes the action's display name, and the key code is narrowed to 16
            // bits.
            bindings.push_back({desktopTriggerName(action), QStringLiteral("Lumenquill: ") + ShortcutManager::displayName(action),
                                std::uint16_t(keys.keyCode), flags});
        }
        desktop->bind(std::move(bindings));
    };
    observations_.push_back(shortcutConfiguration_->shortcuts.observe(
        weakly([bind](AppDelegate&, const ShortcutMap&) { Main::post(bind); })));
    // bind also runs directly, so the bindings exist without waiting for a change to be published.
    bind();
}

} // namespace lq
