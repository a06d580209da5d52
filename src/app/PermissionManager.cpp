/*
 * Implements the permission checks and requests over the platform services injected in s_, which
 * every method goes through. The constructor logs a diagnostics block and runs the probe once.
 * startMonitoring reports both states at once, then a repeating scheduler timer calls poll, which
 * reports only on change. openSettings opens the settings link, accepts a grant the desktop
 * already made, or explains in an alert why no grant can be made. Microphone answers are deferred
 * to the scheduler and dropped once the destructor has ended the manager's lifetime.
 */
#include "app/PermissionManager.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/DesktopConventions.h"
#include "platform/InstallLocation.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/ScreenCapture.h"
#include "platform/Workspace.h"

#include <variant>

namespace lq {

namespace {

// Pointer to the accessor of the "Permissions" component logger; each log line calls it to get the
// logger.
constexpr auto permissionsLog = &componentLog<"Permissions">;

// Shows a boolean as the word true or false in the diagnostics and change log lines.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

PermissionManager::PermissionManager(PermissionServices services) : s_(std::move(services))
{
    logPermissionDiagnostics();
    // Runs after the diagnostics, so the logged Input Monitoring state is the preflight from
    // before any probe. The probe's answer is discarded, and an empty probe function is skipped.
    if (s_.probeInputMonitoring) s_.probeInputMonitoring();
}

// Ends the lifetime so that microphone answers still queued on the scheduler find the manager gone
// and never call their completion.
PermissionManager::~PermissionManager() { lifetime_.end(); }

void PermissionManager::logPermissionDiagnostics()
{
    const QString path = s_.workspace.mainBundlePath();
    // Read once, so the info line and the error at the end of this block agree.
    const bool installed = isRunningFromApplications();
    permissionsLog().info(QStringLiteral("=== Lumenquill Permission Diagnostics ==="));
    permissionsLog().info(QStringLiteral("Bundle Path: %1").arg(path));
    permissionsLog().info(QStringLiteral("Bundle ID: %1").arg(s_.workspace.mainBundleIdentifier().value_or(QStringLiteral("unknown"))));
    permissionsLog().info(desktopText(QStringLiteral("Running from /Applications: %1"), QStringLiteral("Running from an installed location: %1"))
                      .arg(boolText(installed)));
    permissionsLog().info(QStringLiteral("Accessibility Enabled: %1").arg(boolText(isAccessibilityGranted())));
    permissionsLog().info(QStringLiteral("Input Monitoring Enabled: %1").arg(boolText(isInputMonitoringGranted())));
    permissionsLog().info(QStringLiteral("Microphone Enabled: %1").arg(boolText(isMicrophoneAuthorized())));
    permissionsLog().info(QStringLiteral("Screen Recording Enabled: %1").arg(boolText(isScreenRecordingPreflighted())));
    // The wrong install location is the only diagnostic logged as an error; the permission states
    // stay at info.
    if (!installed)
        permissionsLog().error(desktopText(QStringLiteral("App is NOT running from /Applications - permissions may not work correctly"),
                                   QStringLiteral("App is NOT running from an installed location - permissions may not work correctly")));
}

bool PermissionManager::isAccessibilityGranted() const { return s_.accessibility.isProcessTrusted(); }
// Only the listen-event preflight; the probe tap runs in the constructor and the request paths,
// never here.
bool PermissionManager::isInputMonitoringGranted() const { return s_.keyboardEvents.preflightListenEventAccess(); }
bool PermissionManager::isMicrophoneAuthorized() const
{
    return s_.permissions.microphoneAuthorizationStatus() == AuthorizationStatus::authorized;
}
bool PermissionManager::isScreenRecordingPreflighted() const { return s_.screenCapture.preflightScreenCaptureAccess(); }

void PermissionManager::startMonitoring(std::function<void(bool, bool)> callback)
{
    monitoringCallback_ = std::move(callback);
    // Takes the baseline now, so the callback gets the current state at once and poll reports only
    // later changes. A second call re-reads the baseline and reports again.
    lastAccessibility_ = isAccessibilityGranted();
    lastInputMonitoring_ = isInputMonitoringGranted();
    permissionsLog().info(QStringLiteral("Initial permission status - Accessibility: %1, Input Monitoring: %2")
                      .arg(boolText(lastAccessibility_), boolText(lastInputMonitoring_)));
    if (monitoringCallback_) monitoringCallback_(lastAccessibility_, lastInputMonitoring_);
    // The timer is created only once; a later call swaps the callback and keeps the running timer.
    if (!pollTimer_.isActive()) pollTimer_ = s_.scheduler.every(pollInterval, [this] { poll(); });
}

void PermissionManager::poll()
{
    const bool accessibility = isAccessibilityGranted();
    const bool inputMonitoring = isInputMonitoringGranted();
    // Example: last (true, false), now (true, true). This check passes, only the Input Monitoring
    // change is logged, both values are stored, and the callback gets (true, true).
    if (accessibility == lastAccessibility_ && inputMonitoring == lastInputMonitoring_) return;
    if (inputMonitoring != lastInputMonitoring_)
        permissionsLog().info(QStringLiteral("Input Monitoring permission changed: %1 → %2")
                          .arg(boolText(lastInputMonitoring_), boolText(inputMonitoring)));
    if (accessibility != lastAccessibility_)
        permissionsLog().info(QStringLiteral("Accessibility permission changed: %1 → %2")
                          .arg(boolText(lastAccessibility_), boolText(accessibility)));
    lastAccessibility_ = accessibility;
    lastInputMonitoring_ = inputMonitoring;
    if (monitoringCallback_) monitoringCallback_(accessibility, inputMonitoring);
}

bool PermissionManager::isRunningFromApplications() const
{
    // An injected check wins; without one, isInstalledProgram judges with no explicit path.
    return s_.isInstalled ? s_.isInstalled() : isInstalledProgram(std::nullopt);
}

QString PermissionManager::installQuestionText(const std::optional<InstallPlan>& plan)
{
    QString text = QStringLiteral("Lumenquill needs to be installed for its shortcuts and autostart to persist.");
    // Without a plan, the question gives only the reason and names no destination or Trash.
    if (!plan) return text;
    text += QStringLiteral("\n\nIt is copied to %1 and added to your applications menu.").arg(plan->destination);
    // The Trash sentence appears only when the plan names an original to move there.
    if (plan->trashedOriginal)
        text += QStringLiteral(" The unpacked folder it runs from now, %1, then goes to the Trash.").arg(*plan->trashedOriginal);
    // The first start of the installed copy switches launch at login on.
    return text + QStringLiteral("\n\nLumenquill then starts when you log in; you can change that in Settings › General.");
}

bool PermissionManager::promptMoveToApplicationsIfNeeded()
{
    // Already installed: no prompt, and false tells the caller that nothing was handed over.
    if (isRunningFromApplications()) return false;
    permissionsLog().error(QStringLiteral("App running from non-standard location: %1").arg(s_.workspace.mainBundlePath()));
    activateSelf();
    AlertRequest alert;
    alert.style = AlertStyle::Warning;
    // macOS asks to move into Applications with a warning. Other desktops ask to install with an
    // informational alert, whose text is built from the plan when one is supplied.
    if (DesktopConventions::current().isMacOS) {
        alert.message = QStringLiteral("Move Lumenquill to Applications?");
        alert.informativeText = QStringLiteral("Lumenquill needs to live in Applications for shortcuts and permissions to persist.");
        alert.buttons = {QStringLiteral("Move to Applications"), QStringLiteral("Not Now")};
    } else {
        alert.style = AlertStyle::Informational;
        alert.message = QStringLiteral("Install Lumenquill?");
        alert.informativeText = installQuestionText(s_.installPlan ? s_.installPlan() : std::nullopt);
        alert.buttons = {QStringLiteral("Install"), QStringLiteral("Not Now")};
    }
    // Button 0 is Move or Install; any other answer returns false. The choice also returns false
    // when no move function was given.
    if (s_.alerts.runModal(alert) != 0) return false;
    return s_.moveToApplications && s_.moveToApplications();
}

void PermissionManager::requestAccessibility()
{
    // An already trusted process skips both the settings pane and the trust prompt that follows
    // it.
    if (isAccessibilityGranted()) return;
    activateSelf();
    openAccessibilitySettings();
    s_.accessibility.isProcessTrustedWithOptions(true);
}

void PermissionManager::requestInputMonitoring()
{
    if (isInputMonitoringGranted()) return;
    permissionsLog().info(QStringLiteral("Requesting Input Monitoring permission..."));
    activateSelf();
    // The probe runs before the formal request. The request's answer is only logged, and the
    // settings pane opens whatever it returned.
    if (s_.probeInputMonitoring) s_.probeInputMonitoring();
    const bool answer = s_.keyboardEvents.requestListenEventAccess();
    permissionsLog().info(QStringLiteral("CGRequestListenEventAccess returned: %1").arg(boolText(answer)));
    openInputMonitoringSettings();
}

void PermissionManager::requestScreenRecording()
{
    // Once the preflight passes, neither the request nor the pane happens; otherwise the request
    // comes before the pane.
    if (isScreenRecordingPreflighted()) return;
    permissionsLog().info(QStringLiteral("Requesting Screen Recording permission..."));
    activateSelf();
    s_.screenCapture.requestScreenCaptureAccess();
    openScreenRecordingSettings();
}

void PermissionManager::requestPermission(PermissionStep step)
{
    switch (step) {
    // Unlike requestAccessibility, this step does not first check whether access is already
    // granted.
    case PermissionStep::accessibility:
        activateSelf();
        // A desktop that grants in place (Linux switches accessibility on for the session) makes
        // its whole grant here, in the one press; the others show their own prompt.
        if (s_.permissions.grantsInPlace()) openAccessibilitySettings();
        else s_.accessibility.isProcessTrustedWithOptions(true);
        break;
    // Neither activateSelf nor a settings pane here, only the probe and the request, whose answer
    // is logged.
    case PermissionStep::inputMonitoring: {
        if (s_.probeInputMonitoring) s_.probeInputMonitoring();
        const bool answer = s_.keyboardEvents.requestListenEventAccess();
        permissionsLog().info(QStringLiteral("CGRequestListenEventAccess returned: %1").arg(boolText(answer)));
        break;
    }
    case PermissionStep::screenRecording:
        s_.screenCapture.requestScreenCaptureAccess();
        break;
    // Nothing is requested for the microphone step; microphone access goes through
    // requestMicrophoneAccess, which takes a completion.
    case PermissionStep::microphone:
        break;
    }
}

void PermissionManager::requestMicrophoneAccess(std::function<void(bool)> completion)
{
    const AuthorizationStatus status = s_.permissions.microphoneAuthorizationStatus();
    // Any decided status answers synchronously, before returning: only authorized gives true,
    // while restricted and denied give false.
    if (status != AuthorizationStatus::notDetermined) {
        completion(status == AuthorizationStatus::authorized);
        return;
    }
    // The answer comes on an arbitrary thread, maybe before this call returns: hop to the main
    // thread so the completion always runs later and there.
    Scheduler& scheduler = s_.scheduler;
    // The watch is copied into both lambdas, so the lifetime check happens on the main thread just
    // before the completion would run.
    LifetimeWatch alive = lifetime_.watch();
    s_.permissions.requestMicrophoneAccess([&scheduler, alive, completion = std::move(completion)](bool granted) {
        scheduler.after(Duration(0), [alive, completion, granted] {
            // If the manager was destroyed first, the answer is dropped and the completion is
            // never called.
            if (alive.isAlive()) completion(granted);
        });
    });
}

void PermissionManager::showMicrophonePermissionAlert(std::function<void(bool)> completion)
{
    // Every listed status leads to exactly one completion call. notDetermined defers to
    // requestMicrophoneAccess; the others answer before returning, and only authorized gives true.
    switch (s_.permissions.microphoneAuthorizationStatus()) {
    case AuthorizationStatus::notDetermined:
        requestMicrophoneAccess(std::move(completion));
        return;
    case AuthorizationStatus::restricted: {
        activateSelf();
        AlertRequest alert;
        alert.style = AlertStyle::Warning;
        alert.message = QStringLiteral("Microphone Access Restricted");
        alert.informativeText = QStringLiteral("Microphone access is blocked by a device policy. Contact your administrator.");
        alert.buttons = {QStringLiteral("OK")};
        // The alert's answer is ignored: its single OK button leaves nothing to choose.
        s_.alerts.runModal(alert);
        completion(false);
        return;
    }
    case AuthorizationStatus::denied: {
        activateSelf();
        // A denied status with no microphone available shows the no-microphone alert instead of
        // the permission one.
        if (!s_.permissions.microphoneAvailability()) {
            showNoMicrophoneAlert();
            completion(false);
            return;
        }
        AlertRequest alert;
        alert.style = AlertStyle::Informational;
        alert.message = QStringLiteral("Microphone Permission Required");
        alert.informativeText = QStringLiteral("Lumenquill needs microphone access to transcribe your voice.\n\n"
                                               "Click \"Open System Settings\" to grant permission.");
        alert.buttons = {QStringLiteral("Open System Settings"), QStringLiteral("Later")};
        // Opening settings does not change the answer: the completion gets false whichever button
        // was pressed.
        if (s_.alerts.runModal(alert) == 0) openMicrophoneSettings();
        completion(false);
        return;
    }
    case AuthorizationStatus::authorized:
        completion(true);
        return;
    }
    // Reached only for a status outside the listed cases, which counts as not granted.
    completion(false);
}

bool PermissionManager::hasScreenRecordingPermission()
{
    // A failed preflight skips the probe. A passing preflight followed by a capture error is
    // logged and still counts as no permission.
    if (!isScreenRecordingPreflighted()) return false;
    const auto content = s_.screenCapture.shareableContent(/*excludingDesktopWindows=*/true, /*onScreenWindowsOnly=*/true);
    if (const auto* error = std::get_if<ScreenCaptureError>(&content)) {
        permissionsLog().error(QStringLiteral("Screen capture probe failed post-grant: %1").arg(error->localizedDescription));
        return false;
    }
    return true;
}

// Each opener pairs the desktop's pane identifier with its macOS settings link; openSettings
// decides which one applies.
void PermissionManager::openAccessibilitySettings() { openSettings(PermissionPane::accessibility, kAccessibilityPane); }
void PermissionManager::openInputMonitoringSettings() { openSettings(PermissionPane::inputMonitoring, kInputMonitoringPane); }
void PermissionManager::openMicrophoneSettings() { openSettings(PermissionPane::microphone, kMicrophonePane); }
void PermissionManager::openScreenRecordingSettings() { openSettings(PermissionPane::screenRecording, kScreenRecordingPane); }
void PermissionManager::openAutomationSettings() { openSettings(PermissionPane::automation, kAutomationPane); }

void PermissionManager::openSettings(PermissionPane pane, const QString& settingsLink)
{
    // No grant object means the desktop uses settings panes, so the link is opened. A grant with
    // acted set means the desktop already did what grants it, so nothing more is shown.
    const std::optional<PermissionGrant> grant = s_.permissions.grant(pane);
    if (!grant) {
        s_.workspace.openURL(settingsLink);
        return;
    }
    if (grant->acted) return;
    // Nothing here can grant it: say so, and what the user can do.
    activateSelf();
    AlertRequest alert;
    alert.style = AlertStyle::Informational;
    alert.message = grant->title;
    alert.informativeText = grant->explanation;
    alert.buttons = {QStringLiteral("OK")};
    s_.alerts.runModal(alert);
}

void PermissionManager::showNoMicrophoneAlert()
{
    AlertRequest alert;
    alert.style = AlertStyle::Informational;
    alert.message = kNoMicrophoneTitle;
    alert.informativeText = kNoMicrophoneText;
    alert.buttons = {QStringLiteral("Open Sound Settings"), QStringLiteral("Later")};
    // Button 0 goes through openSettings, so on some desktops it makes a grant or explains one
    // rather than opening a link.
    if (s_.alerts.runModal(alert) == 0) openMicrophoneSettings();
}

// Any availability value that converts to true offers the reset help.
bool PermissionManager::offersPermissionReset() const { return bool(s_.permissions.permissionResetAvailability()); }

QString PermissionManager::resetCommands(const QString& b)
{
    // All three %1 markers take the same identifier. Example: with "x.y", the first line reads
    // tccutil reset Accessibility x.y.
    return QStringLiteral("tccutil reset Accessibility %1\ntccutil reset ListenEvent %1\ntccutil reset ScreenCapture %1").arg(b);
}

void PermissionManager::showResetPermissionsHelp()
{
    // Where there is no permission record, the help is not shown at all.
    if (!offersPermissionReset()) return;
    activateSelf();
    // Falls back to the production identifier when the bundle reports none, so both the alert and
    // the copied commands name a target.
    const QString b = s_.workspace.mainBundleIdentifier().value_or(kFallbackBundleIdentifier);
    AlertRequest alert;
    alert.style = AlertStyle::Informational;
    alert.message = QStringLiteral("Reset Permissions");
    alert.informativeText = QStringLiteral("If permissions aren't working correctly, try these steps:\n\n"
                                           "1. Quit Lumenquill\n"
                                           "2. Open Terminal and run:\n"
                                           "   tccutil reset Accessibility %1\n"
                                           "   tccutil reset ListenEvent %1\n"
                                           "   tccutil reset ScreenCapture %1\n"
                                           "3. Restart Lumenquill from /Applications\n\n"
                                           "This resets the permission database for Lumenquill.")
                                .arg(b);
    alert.buttons = {QStringLiteral("Copy Commands"), QStringLiteral("Close")};
    // Only button 0, Copy Commands, writes to the pasteboard; Close returns here.
    if (s_.alerts.runModal(alert) != 0) return;
    const QString commands = resetCommands(b);
    Pasteboard& pasteboard = s_.pasteboard;
    // The lambda copies the command text and holds the pasteboard by reference, so it stays usable
    // if the arbiter runs it later, provided the pasteboard outlives it.
    auto write = [&pasteboard, commands] {
        pasteboard.clearContents();
        pasteboard.setString(commands);
    };
    // With an arbiter, the write is kept apart from selection reads; without one, it runs at once.
    if (s_.throughCaptureArbiter)
        s_.throughCaptureArbiter(write);
    else
        write();
}

// Brings this process to the front so that the modal alert or system prompt that follows appears
// over other applications.
void PermissionManager::activateSelf() { s_.workspace.activate(s_.workspace.currentProcessIdentifier()); }

} // namespace lq
