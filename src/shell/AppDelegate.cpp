// The start-up and the application's life: the delegate's creation, its nine start-up steps, the
// settings window and the application-level handlers.

#include "shell/AppDelegateInternals.h"

#include "app/DockIconService.h"
#include "app/KeyboardEventTap.h"
#include "app/KeychainHelper.h"
#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "app/StatusItemPlacementCoordinator.h"
#include "appviews/ShortcutNoticeCenter.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "base/ComponentLog.h"
#include "base/Main.h"
#include "design/AuroraRim.h"
#include "capture/TextCaptureService.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/LumenServices.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "net/HttpTransport.h"
#include "onboarding/InstallerCleanupService.h"
#include "onboarding/NoticePresenter.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/SharedUpdateService.h"
#include "onboarding/TryItDemos.h"
#include "onboarding/WizardRelaunchAdvisor.h"
#include "panel/ActivityLampRelay.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementStore.h"
#include "platform/FloatingPanel.h"
#include "platform/InstallLocation.h"
#include "platform/TitledWindow.h"
#include "platform/WizardWindow.h"
#include "settings/AppRestartService.h"
#include "settings/LaunchAtLoginService.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutConflictStore.h"
#include "settings/UpdateService.h"

namespace lq {

// The delegate's logger, under the component name "AppDelegate".
const Logger& delegateLog()
{
    return componentLog<"AppDelegate">();
}

ShortcutsInEffect shortcutsInEffect(const ShortcutConfiguration* configuration)
{
    // The function keeps the raw pointer; the configuration must be non-null and outlive every
    // copy.
    return [configuration](ShortcutAction action) { return configuration->shortcutInEffect(action); };
}

// Builds what exists before launching finishes, in dependency order: the configuration and tap
// come before the notice centre and the shortcut manager that take them by reference. Everything
// else waits for applicationDidFinishLaunching.
AppDelegate::AppDelegate(AppEnvironment environment)
    : env_(std::move(environment))
{
    Platform& p = env_.platform;
    shortcutConfiguration_ = std::make_unique<ShortcutConfiguration>(*p.userDefaults);
    tap_ = std::make_unique<KeyboardEventTap>(*p.keyboardEvents, *p.workspace, *p.scheduler);
    shortcutNotices_ = std::make_unique<ShortcutNoticeCenter>(
        ShortcutNoticeServices{
            .panels = *env_.floatingPanels,
            .screens = *p.screens,
            .scheduler = *p.scheduler,
            .configuration = *shortcutConfiguration_,
            .prepareHost = env_.prepareHost});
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
    lifetime_.end();
    // The wizard's window may go after the panels it would close.
    wizardPresence_.onShownChanged = nullptr;
    // The rims' switch reads the user defaults this delegate was given, which may go with it.
    AuroraRim::setLegacyRimDefaultReader(nullptr);
    // Observations go before the objects they watch are reset below.
    observations_.clear();
    sessionObserver_.reset();
    // The overlay manager's callbacks capture the delegate; clearing them stops calls into a
    // delegate being torn down.
    if (overlayManager_) {
        overlayManager_->onRecordingSessionDismissed = nullptr;
        overlayManager_->onFetchDetail = nullptr;
        overlayManager_->onPaste = nullptr;
        overlayManager_->onAskFollowup = nullptr;
        overlayManager_->avoidRectsProvider = nullptr;
        overlayManager_->ownWindowRectsProvider = nullptr;
    }
    activityLamp_->onChange = nullptr;
    // The coordinators and demos use the services: they go first.
    settingsWindow_.reset();
    placementCoordinator_.reset();
    onboardingCoordinator_.reset();
    // The advisor's watch ends before the services it reads go.
    if (advisor_) advisor_->endSession();
    wizardParts_.reset();
    ownedAdvisor_.reset();
    // Cleared after the owned advisor goes, so nothing later reads it.
    advisor_ = nullptr;
    statusBarController_.reset();
    // The manager outlives this body, so it must not keep the status bar controller just
    // destroyed.
    shortcutManager_->setStatusBar(nullptr);
    tryItDemos_.reset();
    askCoordinator_.reset();
    transcribeCoordinator_.reset();
    explainCoordinator_.reset();
}

// --- The application's life --------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    Platform& p = env_.platform;
    // 1.
    delegateLog().info(QStringLiteral("App launched - starting initialization"));
    // 2. The update service starts the updater; the installer and the notices are made with it.
    if (env_.onboarding.makeUpdateService) {
        // Both branches keep ownership in ownedUpdateService_ and hand out the raw updateService_,
        // so users of the pointer need not know which was made.
        ownedUpdateService_ = env_.onboarding.makeUpdateService(*this);
        updateService_ = ownedUpdateService_.get();
    } else {
        ownedUpdateService_ = std::make_unique<SharedUpdateService>(*p.updater);
        updateService_ = ownedUpdateService_.get();
    }
    // The environment's factories win; otherwise the delegate's own makers are used.
    installer_ = env_.onboarding.makeInstaller ? env_.onboarding.makeInstaller(*this) : makeInstaller();
    notices_ = env_.onboarding.makeNotices ? env_.onboarding.makeNotices(*this) : makeNotices();
    // 3. The default time-out of every accessibility call this process makes.
    p.accessibility->setMessagingTimeout(p.accessibility->systemWideElement(), kAccessibilityMessagingTimeout.count());
    // 4. The rims read their switch once, when the first one draws.
    AuroraRim::setLegacyRimDefaultReader([defaults = p.userDefaults] {
        // An absent value counts as false.
        return defaults->boolValue(QString::fromLatin1(kLegacyAuroraRimDefaultsKey)).value_or(false);
    });
    Workspace* workspace = p.workspace;
    // The manager gets a callback, not a value, so the installed-location check runs whenever it
    // asks.
    preferences_ = std::make_unique<PreferencesManager>(*p.userDefaults, *dock_, [this] { return isRunningFromInstalledLocation(); });
    // The Dock follows the saved preference from the first moment.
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
        // Without a coordinator by then, the first-launch handling is skipped.
        if (self.onboardingCoordinator_) self.onboardingCoordinator_->handleFirstLaunch();
    }));
}

void AppDelegate::applicationDidBecomeActive()
{
    // Each activation restarts the tap's rebuild cycle and turns the tap back on if it was off.
    tap_->resetRebuildCycle();
    tap_->ensureTapEnabled();
}

void AppDelegate::applicationWillTerminate()
{
    // At once rather than on a later turn: the main loop may not turn again.
    shortcutManager_->stopAll();
    // Desktop shortcuts are unbound only where the environment supplies them.
    if (env_.desktopShortcuts) env_.desktopShortcuts->unbindAll();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    // The copy about to quit for the installed one shows nothing.
    if (installer_ && installer_->isHandingOffToInstalledApp()) return true;
    // Posted to a later turn rather than run inline; the reopen is reported handled either way.
    Main::post(weakly(&AppDelegate::openSettingsWindow));
    return true;
}

void AppDelegate::openSettingsWindow()
{
    // Built on the first call only, so values copied here, such as shortcutsNote and
    // globalShortcuts, stay fixed for the rest of the process.
    if (!settingsWindow_) {
        Platform& p = env_.platform;
        settingsParts_ = std::make_unique<SettingsParts>();
        settingsParts_->permissionRows = std::make_unique<PermissionRowsModel>(*permissions_, *p.permissions, scheduler());
        // The controller holds these services by reference, so settingsParts_ must stay alive as
        // long as it.
        settingsParts_->services = std::make_unique<SettingsServices>(SettingsServices{
            .preferences = *preferences_,
            .shortcuts = *shortcutConfiguration_,
            .conflicts = *conflictStore_,
            .permissionRows = *settingsParts_->permissionRows,
            .sessionReady = session_->isReady,
            .keychainNotice = session_->keychainNotice,
            .updates = *updateService_,
            .version = AppVersion::compiledIn,
            .quit = weakly(&AppDelegate::terminateApp),
            .translateKey = env_.translateKey,
            .editingModifier = p.keyboardEvents->editingModifier(),
            .globalShortcuts = env_.globalShortcuts,
            .shortcutsNote = env_.shortcutsNote,
            .unlockKeyring = [session = session_.get()] { session->requestKeyringUnlock(); },
            .sessionRegistered = &session_->isRegistered,
            .sessionError = &session_->sessionError});
        ShortcutManager* manager = shortcutManager_.get();
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            SettingsWindowEnvironment{
                .windows = *env_.titledWindows,
                .dock = *dock_,
                .workspace = *p.workspace,
                .currentShortcutConflicts =
                    [manager, desktop = env_.desktopShortcuts, config = shortcutConfiguration_.get()] {
                        // The menu scan is joined by the desktop's own conflicts. Each desktop
                        // conflict whose action maps to a shortcut action shows that action's
                        // shortcut in effect, the holder as the program, and heldByDesktop set. A
                        // desktop conflict with no mapped action is dropped.
                        std::vector<MenuShortcutConflict> conflicts = manager->currentShortcutConflicts();
                        if (desktop) {
                            for (const DesktopShortcuts::Conflict& c : desktop->conflicts())
                                if (const auto action = desktopShortcutAction(c.action))
                                    conflicts.push_back({config->shortcutInEffect(*action), c.holder, {}, true});
                        }
                        return conflicts;
                    },
                .scheduler = &scheduler(),
                .openURL = {}},
            *settingsParts_->services);
    }
    settingsWindow_->openSettingsWindow();
}

void AppDelegate::terminateApp()
{
    // Without a terminate function the quit button does nothing.
    if (env_.terminate) env_.terminate();
}

void AppDelegate::restartApp()
{
    // The environment's restart is preferred, then the restart service; with neither, nothing
    // happens.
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
    // The notice shows once per user defaults: the key is set before showing. A first hidden check
    // sets it and shows; every later one returns at the key check.
    if (visible) return;
    UserDefaults& defaults = onboardingService_->userDefaults();
    const QString& key = onboardingService_->visibilityWarningKey;
    if (defaults.boolValue(key).value_or(false)) return;
    defaults.setBool(key, true);
    if (notices_) notices_->showVisibilityNotice();
}

void AppDelegate::handlePermissionChange(bool, bool inputMonitoring)
{
    // The first flag is ignored; the menu is rebuilt and only the input-monitoring state reaches
    // the shortcut manager.
    if (statusBarController_) statusBarController_->rebuildMenu(true);
    shortcutManager_->handleInputMonitoringChange(inputMonitoring);
}

void AppDelegate::handleAccountChange()
{
    if (statusBarController_) statusBarController_->rebuildMenu(true);
}

bool AppDelegate::anotherWindowIsKey() const
{
    // A key overlay panel, the wizard panel or the settings window each count.
    if (overlayManager_)
        for (const auto& controller : overlayManager_->controllers())
            if (controller->panel() && controller->panel()->isKey()) return true;
    if (const WizardPanel* wizard = wizardPanel(); wizard && wizard->panel() && wizard->panel()->isKey()) return true;
    return settingsWindow_ && settingsWindow_->window() && settingsWindow_->window()->isKey();
}

bool AppDelegate::isRunningFromInstalledLocation() const
{
    // Without the environment's answer, the workspace's own bundle (the simulated desktop's).
    if (!env_.bundlePath) return isInstalledProgram(env_.platform.workspace->mainBundlePath());
    // With the environment's bundle path, that path is the one checked.
    return isInstalledProgram(env_.bundlePath());
}

WizardPanel* AppDelegate::wizardPanel() const
{
    return wizardParts_ ? wizardParts_->panel.get() : nullptr;
}

} // namespace lq
