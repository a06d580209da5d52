#pragma once
// The application delegate: the composition root. It creates every long-lived service and
// coordinator in a fixed order, wires their callbacks to its own handlers, routes the global
// shortcuts and the menu's actions to the request flows, starts the permission polling and the
// system observers, and hands the first launch to onboarding 0.3 s after start-up. It owns the
// settings window and the install wizard's presence.
//
// Where it is written: the start-up, the settings window and the application's life ->
// AppDelegate.cpp; what the start-up creates and wires -> AppDelegateWiring.cpp (the onboarding
// objects: AppDelegateOnboarding.cpp); what each shortcut and callback does ->
// AppDelegateRouting.cpp; the install wizard's practice routes -> AppDelegatePracticeRoutes.cpp.
//
// Everything here runs on the main thread. Delayed work and the callbacks it hands out hold the
// delegate weakly, all through one guard (weakly), and do nothing once it is gone.

#include "app/ShortcutAction.h"
#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/Notifier.h"
#include "base/Observable.h"
#include "onboarding/WizardPresence.h"
#include "panel/ViewMode.h"
#include "platform/Platform.h"
#include "wizard/PracticeRoutes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class AppDelegate;
class AppRestartService;
class ApplicationPreferences;
class DesktopShortcuts;
class DiskImages;
class InstallerCleanupService;
class LaunchAtLoginService;
class WizardPanel;
class WizardRelaunchAdvisor;
class WizardWindows;
class AskFlowCoordinator;
class AudioCaptureService;
class AudioInput;
class BackendEndpoint;
class DeviceIdentity;
class DockIconService;
class ExplainFlowCoordinator;
class FloatingPanels;
class HttpTransport;
class InstallerHandover;
class KeyboardEventTap;
class KeychainHelper;
class LumenAPIClient;
class NoticePresenter;
class OnboardingFlow;
class OnboardingService;
class OverlayPanelManager;
class OverlayPlacementStore;
class PermissionManager;
class PermissionRowsModel;
class PreferencesManager;
class SessionService;
class SettingsWindowController;
class ShortcutConfiguration;
class ShortcutConflictStore;
class ShortcutManager;
class ShortcutNoticeCenter;
class StatusBar;
class StatusBarController;
class StatusItemPlacementCoordinator;
class TextCaptureService;
class TitledWindows;
class TranscribeFlowCoordinator;
class TryItDemos;
class UpdateService;
class ActivityLampRelay;
class AXTreeEnhancer;
class AppleScriptLane;
class AutomationConsentService;
class BrowserDetector;
class BrowserScriptRunner;
class CaptureArbiter;
class CaptureLimitationRecorder;
struct AnchorContext;
struct FlowEnvironment;
struct LumenServices;
struct OverlaySession;
struct RunningApplication;
struct KeyEvent;

namespace ui {
class ViewHost;
struct KeyEvent;
} // namespace ui

/// Replacements for what onboarding and the install wizard provide (tests). Each factory is
/// called once, at the start-up step that needs the object; an unset one gives the real object,
/// made by the delegate from its environment. The delegate keeps what they return for its whole
/// life.
struct OnboardingSeams {
    /// Step 2 of the start-up: creating it starts the updater.
    std::function<std::unique_ptr<UpdateService>(AppDelegate&)> makeUpdateService;
    /// The installer's hand-over to the installed copy (reopen, status menu, permission prompt).
    std::function<std::unique_ptr<InstallerHandover>(AppDelegate&)> makeInstaller;
    /// The visibility notice (and the welcome notice onboarding shows itself).
    std::function<std::unique_ptr<NoticePresenter>(AppDelegate&)> makeNotices;
    /// The try-it demos the practice routes use; made once the services exist.
    std::function<std::unique_ptr<TryItDemos>(AppDelegate&)> makeTryItDemos;
    /// The first-launch coordinator, made with the status-bar controller.
    std::function<std::unique_ptr<OnboardingFlow>(AppDelegate&, StatusBarController&)> makeOnboardingFlow;
};

/// What the application is built from. Every pointer refers to an object owned by the caller
/// that outlives the delegate.
struct AppEnvironment {
    /// The desktop and the application's own stores (user defaults, keychain, notification
    /// centre...); its scheduler is the time of everything the delegate creates. The backend's
    /// address is the endpoint stored in the user defaults (BackendEndpoint).
    Platform platform;
    /// Facilities the bundle does not carry.
    FloatingPanels* floatingPanels = nullptr;
    StatusBar* statusBar = nullptr;
    TitledWindows* titledWindows = nullptr;
    AudioInput* microphone = nullptr;
    /// Where recordings and their chunks are written.
    QString recordingsDirectory;
    /// Asks the process to end (the status menu's and the settings window's quit). Unset: nothing.
    std::function<void()> terminate;
    /// Restarts the application (the status menu's attention item). Unset: the restart service.
    std::function<void()> restartApp;
    /// Readies the view host of every panel, notice and window the delegate creates (colour
    /// scheme, display scale). May be empty.
    std::function<void(ui::ViewHost&)> prepareHost;
    /// The shortcut recorders' key translation (the platform's key codes). May be empty.
    std::function<std::optional<KeyEvent>(const ui::KeyEvent&)> translateKey;
    /// The plain HTTP fetch of a page as the last document fallback; the simulated desktop's
    /// pages are not on the web, so it is off unless asked for.
    bool fetchPagesOverHTTP = false;
    OnboardingSeams onboarding;

    // What the real onboarding needs besides the platform.
    /// The install wizard's window; required unless `onboarding.makeOnboardingFlow` is set.
    WizardWindows* wizardWindows = nullptr;
    /// The disk images the installer cleans up after; required unless `onboarding.makeInstaller`
    /// is set (as are the platform's files and processes).
    DiskImages* diskImages = nullptr;
    /// Other applications' preferences (the wizard's browser row); none where the desktop has no
    /// reader.
    const ApplicationPreferences* applicationPreferences = nullptr;
    /// The folder of the bundle the program runs from; unset or none: a build tree, which is
    /// treated as installed and is never moved.
    std::function<std::optional<QString>()> bundlePath;
    /// What a new copy of the program (a restart, the installed copy) is started with before its
    /// successor option: the desktop in use.
    QStringList launchArguments;
    /// Whether the desktop lets the application set global shortcuts of its own; where it does
    /// not, the settings offer the command a shortcut of the desktop's own runs instead.
    Availability globalShortcuts = Availability::here();
    /// What holds the global shortcuts on this desktop, for the Shortcuts settings; may be empty.
    QString shortcutsNote;
    /// Shortcuts the desktop keeps and runs itself (GNOME's custom shortcuts), kept equal to the
    /// user's while the application runs and taken back when it quits; null where there are none.
    DesktopShortcuts* desktopShortcuts = nullptr;
};

class AppDelegate {
public:
    static constexpr Duration kAccessibilityMessagingTimeout{1.0};
    static constexpr Duration kOnboardingDelay{0.3};
    static constexpr Duration kPasteDelay{0.1};
    static constexpr Duration kTapRebuildDelay{0.5};
    static inline const QString kWakeReason = QStringLiteral("System woke from sleep — rebuilding event tap");
    static inline const QString kScreensWakeReason = QStringLiteral("Screens woke — rebuilding event tap");
    static inline const QString kUnlockReason = QStringLiteral("Screen unlocked — rebuilding event tap");

    /// Creates the shortcut manager (with its tap) and nothing else; the rest is made by
    /// applicationDidFinishLaunching.
    explicit AppDelegate(AppEnvironment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- The application's life ----------------------------------------------------------------
    /// The start-up in its nine steps; the onboarding flow runs 0.3 s after it returns.
    void applicationDidFinishLaunching();
    /// A fresh rebuild cycle for the event tap, then makes sure it is enabled.
    void applicationDidBecomeActive();
    /// Stops every shortcut service and takes the desktop's shortcuts of ours back.
    void applicationWillTerminate();
    /// A second launch or a click on the application: the settings window, unless this process
    /// is handing over to the installed copy. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// Runs `action` as its global shortcut would (a desktop's own shortcut running
    /// `lumenquill --trigger`).
    void triggerShortcutAction(ShortcutAction action);

    /// The settings window: created once (640 x 460, "Lumenquill Settings"), holding one
    /// temporary Dock show while on screen, with the shortcut conflicts copied at every opening.
    void openSettingsWindow();
    void terminateApp();
    /// The status menu's restart: the environment's, else the restart service's.
    void restartApp();
    /// The status menu's "resume set-up": the wizard from its beginning.
    void resumeSetup();
    void setActivityLamp(bool active);
    /// The status item was found off screen (false): the visibility notice, once ever.
    void handleVisibilityChecked(bool visible);
    void handlePermissionChange(bool accessibility, bool inputMonitoring);
    void handleAccountChange();
    /// Whether one of our windows other than the notices is key: an answer panel, the install
    /// wizard or the settings window.
    bool anotherWindowIsKey() const;
    /// Whether the program runs installed (isInstalledProgram on the bundle it runs from); the
    /// one check every reader is handed: permissions, event tap, preferences, installer.
    bool isRunningFromInstalledLocation() const;

    // --- Start-up steps 6 to 8 ----------------------------------------------------------------
    void setupServices();
    void setupStatusBar();
    void startMonitoring();
    /// Writes the user's shortcuts as the desktop's own (where it keeps them), now and at every change.
    void bindDesktopShortcuts();

    // --- Shortcut actions and request routing --------------------------------------------------
    void onExplainShortcut();
    void onTranscribeShortcut();
    void onAskShortcut();
    /// Escape while a recording runs (also the recording panel closed by hand).
    void cancelActiveRecording();
    /// The application a press is for: the one in front unless it is this one, then the last
    /// other active one; none when there is neither.
    std::optional<std::int32_t> targetProcessID() const;
    /// A plain error panel in `mode` telling to stop the other recording with `action`'s shortcut.
    void showFinishRecordingFirstNotice(ViewMode mode, ShortcutAction action);

    void handleRecordingLimitReached();
    void handleRecordingFailed();
    void forwardAudioLevel(float level);
    void forwardAudioBands(std::vector<float> bands);
    void forwardElapsedTime(int seconds);
    void handleRecordingPanelDismissed();
    void handleFetchDetail(const std::shared_ptr<OverlaySession>& session);
    /// Closes the panel and, 0.1 s later, pastes into the session's application.
    void handlePaste(const std::shared_ptr<OverlaySession>& session, const QString& text);
    void handleFollowup(const std::shared_ptr<OverlaySession>& session, const QString& question);
    void handleAppActivation(const RunningApplication& application, std::int32_t ownProcessID);
    /// Rebuilds the event tap 0.5 s later, logging `reason` then.
    void scheduleTapRebuild(QString reason);

    /// The ten routes of the install wizard's practice step.
    PracticeRoutes makePracticeRoutes();

    // --- What the delegate holds (null until the start-up step that makes it) -------------------
    std::optional<std::int32_t> lastActiveAppPID;

    const AppEnvironment& environment() const { return env_; }
    ShortcutManager& shortcutManager() const { return *shortcutManager_; }
    SessionService* sessionService() const { return session_.get(); }
    OverlayPanelManager* overlayManager() const { return overlayManager_.get(); }

    /// For tests: the rest of what the delegate holds.
    /// One instance for the process; the wizard window sets and clears it.
    WizardPresence& wizardPresence() { return wizardPresence_; }
    /// The routes the practice step uses, once setupServices made them.
    const PracticeRoutes& practiceRoutes() const { return practiceRoutes_; }
    KeyboardEventTap& keyboardEventTap() const { return *tap_; }
    DockIconService& dockIconService() const { return *dock_; }
    OnboardingService& onboardingService() const { return *onboardingService_; }
    HttpTransport* transport() const { return transport_.get(); }
    AudioCaptureService* audioCaptureService() const { return audioCapture_.get(); }
    TranscribeFlowCoordinator* transcribeCoordinator() const { return transcribeCoordinator_.get(); }
    AskFlowCoordinator* askCoordinator() const { return askCoordinator_.get(); }
    StatusBarController* statusBarController() const { return statusBarController_.get(); }
    NoticePresenter* notices() const { return notices_.get(); }
    TryItDemos* tryItDemos() const { return tryItDemos_.get(); }

private:
    struct CaptureParts;
    struct SettingsParts;
    struct WizardParts;

    Scheduler& scheduler() const { return *env_.platform.scheduler; }
    /// The install wizard's window controller, once the real onboarding is made.
    WizardPanel* wizardPanel() const;

    /// The one guard of every callback the delegate hands out or delays: `work` (a callable
    /// taking the delegate and then the callback's arguments, or a member function) runs only
    /// while the delegate exists; once it is gone the callback does nothing and answers a
    /// default value (false, empty).
    template<typename Work>
    auto weakly(Work work)
    {
        return lifetime_.guard(*this, std::move(work));
    }
    /// The handler of `action`'s shortcut (the routing table), held weakly; none for an action
    /// without a global shortcut.
    std::function<void()> shortcutRoute(ShortcutAction action);
    void createPermissionService();
    /// The backend client, the capture service, the microphone and the panel manager.
    void createRequestServices();
    void createCaptureService();
    /// The explain, transcribe and ask coordinators.
    void createFlowCoordinators();
    /// The delegate's handlers on the panels, the microphone and the workspace.
    void wireServiceCallbacks();
    std::unique_ptr<InstallerHandover> makeInstaller();
    std::unique_ptr<NoticePresenter> makeNotices();
    std::unique_ptr<TryItDemos> makeTryItDemos();
    /// The coordinator with its relaunch advisor and the install wizard's window.
    std::unique_ptr<OnboardingFlow> makeOnboardingFlow();
    /// The delegate's relaunch advisor.
    void makeRelaunchAdvisor();
    /// The wizard's screens over the delegate's services, and its window.
    void makeWizardParts();
    void wireRecordingDismissal();
    void pasteIntoTarget(QString text, std::optional<std::int32_t> target);
    void playPracticePreview(PracticeExercise exercise, PracticeRunEvents events);
    /// A practice question over the ask flow; a failure falls back to the explain sample.
    void startPracticeAsk(SelectionContext context, PracticeRunEvents events);
    /// A practice dictation (or its end, when one records); a failure falls back to the voice demo.
    void startPracticeTranscribe(PracticeRunEvents events);
    /// Where a practice recording's panel goes: the recording anchor within the wizard's window.
    AnchorContext practiceAnchor() const;
    FlowEnvironment flowEnvironment();
    /// Where a recording's panel goes: the mouse, now, no rectangles.
    AnchorContext recordingAnchor() const;
    void flashStatusIcon();
    /// While the install wizard is on screen a press only tells it; true when it did.
    bool divertToWizard(ShortcutAction action);

    /// The cards the wizard opens (its demos and practice presses) go with it.
    void wizardShownChanged(bool shown);

    AppEnvironment env_;
    Lifetime lifetime_;
    WizardPresence wizardPresence_;
    /// The answer cards open when the wizard came up: every other card is the wizard's.
    std::vector<QString> cardsBeforeWizard_;
    PracticeRoutes practiceRoutes_;

    // Created by the initializer.
    std::unique_ptr<ShortcutConfiguration> shortcutConfiguration_;
    std::unique_ptr<KeyboardEventTap> tap_;
    std::unique_ptr<ShortcutNoticeCenter> shortcutNotices_;
    std::unique_ptr<ShortcutManager> shortcutManager_;
    std::unique_ptr<DockIconService> dock_;
    std::unique_ptr<OnboardingService> onboardingService_;
    std::unique_ptr<ShortcutConflictStore> conflictStore_;
    std::unique_ptr<ActivityLampRelay> activityLamp_;

    // The start-up's.
    std::unique_ptr<UpdateService> ownedUpdateService_;
    UpdateService* updateService_ = nullptr;
    std::unique_ptr<InstallerHandover> installer_;
    /// The installer when the delegate made it (not replaced).
    InstallerCleanupService* installerService_ = nullptr;
    std::unique_ptr<NoticePresenter> notices_;
    std::unique_ptr<PreferencesManager> preferences_;
    std::unique_ptr<PermissionManager> permissions_;
    std::unique_ptr<KeychainHelper> keychain_;
    std::unique_ptr<DeviceIdentity> identity_;
    std::unique_ptr<BackendEndpoint> endpoint_;
    std::unique_ptr<HttpTransport> transport_;
    std::unique_ptr<SessionService> session_;
    std::unique_ptr<LumenAPIClient> apiClient_;
    std::unique_ptr<CaptureParts> captureParts_;
    std::unique_ptr<TextCaptureService> textCapture_;
    std::unique_ptr<AudioCaptureService> audioCapture_;
    std::unique_ptr<OverlayPlacementStore> placements_;
    std::shared_ptr<OverlayPanelManager> overlayManager_;
    std::unique_ptr<LumenServices> lumenServices_;
    std::unique_ptr<ExplainFlowCoordinator> explainCoordinator_;
    std::unique_ptr<TranscribeFlowCoordinator> transcribeCoordinator_;
    std::unique_ptr<AskFlowCoordinator> askCoordinator_;
    std::unique_ptr<TryItDemos> tryItDemos_;
    std::unique_ptr<StatusBarController> statusBarController_;
    std::unique_ptr<LaunchAtLoginService> launchAtLogin_;
    std::unique_ptr<AppRestartService> ownedRestartService_;
    AppRestartService* restartService_ = nullptr;
    std::unique_ptr<WizardRelaunchAdvisor> ownedAdvisor_;
    WizardRelaunchAdvisor* advisor_ = nullptr;
    std::unique_ptr<WizardParts> wizardParts_;
    std::unique_ptr<OnboardingFlow> onboardingCoordinator_;
    std::unique_ptr<StatusItemPlacementCoordinator> placementCoordinator_;
    std::unique_ptr<SettingsParts> settingsParts_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;

    /// The practice step's observers of the recording panel's closing, in the order they began.
    Notifier<> recordingDismissed_;
    std::vector<Subscription> observations_;
    Subscription sessionObserver_;
};

} // namespace lq
