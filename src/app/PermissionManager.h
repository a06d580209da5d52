#pragma once
// The privacy permissions the system needs: Accessibility, Input Monitoring, Microphone and
// Screen Recording (Automation only opens its settings pane). Checks, one-shot requests, the
// settings panes, the 2.0 s polling of Accessibility and Input Monitoring that starts and stops
// the global shortcuts, the move-to-installed-location prompt, the microphone gate and the
// reset-permissions help. Where the desktop grants without settings panes (Linux), "open the
// settings" does what grants it there, or says plainly why it can't. Main thread only; the dialogs
// are modal.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "platform/InstallLocation.h"
#include "platform/Permissions.h"

#include <QString>

#include <functional>
#include <memory>

namespace lq {

class Accessibility;
class Alerts;
class KeyboardEvents;
class Pasteboard;
class ScreenCapture;
class Workspace;

/// The permission walkthrough's steps, in their order.
enum class PermissionStep { accessibility, inputMonitoring, screenRecording, microphone };

/// What the composition root hands in of the facilities and services above this layer.
struct PermissionServices {
    Accessibility& accessibility;
    KeyboardEvents& keyboardEvents;
    ScreenCapture& screenCapture;
    Permissions& permissions;
    Workspace& workspace;
    Alerts& alerts;
    Pasteboard& pasteboard;
    Scheduler& scheduler;
    /// The event tap's Input Monitoring check with its probe tap.
    std::function<bool()> probeInputMonitoring;
    /// Whether the program runs installed (isInstalledProgram, as the composition root judges
    /// it for every reader); unset, it is no bundle, which counts as installed.
    std::function<bool()> isInstalled;
    /// The installer moves the program to its installed location; true when it hands over to the
    /// installed copy (this process is about to quit).
    std::function<bool()> moveToApplications;
    /// Where the installer would put the program and the started copy it would move to the
    /// Trash, for the install question; unset or none: the question names neither.
    std::function<std::optional<InstallPlan>()> installPlan = {};
    /// Runs pasteboard work through the capture arbiter, so it never interleaves with a
    /// selection read.
    std::function<void(std::function<void()>)> throughCaptureArbiter;
};

class PermissionManager {
public:
    static constexpr Duration pollInterval{2.0};
    static inline const QString kFallbackBundleIdentifier = QStringLiteral("com.lumenquill.app.production");

    static inline const QString kAccessibilityPane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    static inline const QString kInputMonitoringPane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
    static inline const QString kMicrophonePane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    static inline const QString kScreenRecordingPane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    static inline const QString kAutomationPane =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");

    /// The microphone gate when the desktop has no microphone at all (nothing refused it).
    static inline const QString kNoMicrophoneTitle = QStringLiteral("No Microphone Found");
    static inline const QString kNoMicrophoneText =
        QStringLiteral("Lumenquill found no microphone to transcribe your voice.\n\n"
                       "Connect one, or choose an input in your sound settings.");

    /// Logs the diagnostics block, then runs the Input Monitoring probe once (its answer is not kept).
    explicit PermissionManager(PermissionServices services);
    ~PermissionManager();
    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

    void logPermissionDiagnostics();

    bool isAccessibilityGranted() const;
    /// The listen-event preflight only (no probe tap).
    bool isInputMonitoringGranted() const;
    bool isMicrophoneAuthorized() const;
    bool isScreenRecordingPreflighted() const;

    /// Reports both states at once, then every 2.0 s only when either changed. Starts once;
    /// later calls replace the callback.
    void startMonitoring(std::function<void(bool accessibility, bool inputMonitoring)> callback);

    bool isRunningFromApplications() const;
    /// True only when the user chose to move and the installer hands over to the installed copy.
    bool promptMoveToApplicationsIfNeeded();
    /// The install question's text on Linux: why, and, when the plan is known, where the program
    /// goes, the unpacked folder that goes to the Trash and the start at login that follows.
    static QString installQuestionText(const std::optional<InstallPlan>& plan);

    void requestAccessibility();
    void requestInputMonitoring();
    void requestScreenRecording();
    /// One system request, without opening a settings pane.
    void requestPermission(PermissionStep step);
    /// Asks when never decided (answer on the main thread, later); otherwise answers at once.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion);
    /// The gate before every recording.
    void showMicrophonePermissionAlert(std::function<void(bool granted)> completion);
    /// The preflight, then a shareable-content probe. Blocks while the probe runs: call it off the
    /// main thread.
    bool hasScreenRecordingPermission();

    void openAccessibilitySettings();
    void openInputMonitoringSettings();
    void openMicrophoneSettings();
    void openScreenRecordingSettings();
    void openAutomationSettings();

    /// Whether the desktop has a permission record to reset: the reset help is offered only then.
    bool offersPermissionReset() const;
    /// Nothing where `offersPermissionReset` is false.
    void showResetPermissionsHelp();
    /// The three reset commands for `bundleIdentifier`, one a line.
    static QString resetCommands(const QString& bundleIdentifier);

private:
    void activateSelf();
    void poll();
    /// The desktop's own grant for `pane`; where it has settings panes, `settingsLink` is opened.
    /// A grant the desktop cannot make is explained in an alert.
    void openSettings(PermissionPane pane, const QString& settingsLink);
    void showNoMicrophoneAlert();

    PermissionServices s_;
    std::function<void(bool, bool)> monitoringCallback_;
    bool lastAccessibility_ = false;
    bool lastInputMonitoring_ = false;
    ScopedTimer pollTimer_;
    /// Lets the microphone answer, which arrives later on another thread, see that the manager is gone.
    Lifetime lifetime_;
};

} // namespace lq
