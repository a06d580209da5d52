// Request routing: what each shortcut press and each panel, microphone and system callback does.

#include "shell/AppDelegateInternals.h"

#include "app/KeyboardEventTap.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "backend/LumenAPIClient.h"
#include "base/Main.h"
#include "capture/TextCaptureService.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"

namespace lq {

namespace {

/// Where each global shortcut goes; the status menu's items for the first three go the same way.
constexpr std::pair<ShortcutAction, void (AppDelegate::*)()> kShortcutRoutes[] = {
    {ShortcutAction::explainSelection, &AppDelegate::onExplainShortcut},
    {ShortcutAction::transcribeOnly, &AppDelegate::onTranscribeShortcut},
    {ShortcutAction::askAnything, &AppDelegate::onAskShortcut},
    {ShortcutAction::cancelTranscription, &AppDelegate::cancelActiveRecording},
};

} // namespace

// Searches the four-entry table linearly and returns the matching handler wrapped by weakly. Any
// action not in the table gives an empty function, which callers test before calling.
std::function<void()> AppDelegate::shortcutRoute(ShortcutAction action)
{
    for (const auto& [routed, handler] : kShortcutRoutes)
        if (routed == action) return weakly(handler);
    return {};
}

void AppDelegate::triggerShortcutAction(ShortcutAction action)
{
    if (const auto route = shortcutRoute(action)) route();
}

// The frontmost application is the target unless it is this process itself, in which case the last
// other application seen activating is used. When there is no frontmost application at all, the
// result is nullopt even if a last PID is known.
std::optional<std::int32_t> AppDelegate::targetProcessID() const
{
    const Workspace& workspace = *env_.platform.workspace;
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    if (!front) return std::nullopt;
    if (front->processIdentifier != workspace.currentProcessIdentifier()) return front->processIdentifier;
    return lastActiveAppPID;
}

// Fills only the pointer position and the wall-clock time of the press. Every other anchor field
// keeps its default.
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

// While the install wizard is shown, every shortcut is posted to it as a notification instead of
// running its real flow. A true result tells the caller to stop.
bool AppDelegate::divertToWizard(ShortcutAction action)
{
    if (!wizardPresence_.isShown()) return false;
    postWizardShortcutFired(*env_.platform.notificationCenter, action);
    return true;
}

// The status icon flashes before any check, so even a diverted or ignored press gives visible
// feedback.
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
    // Ask and transcribe share the microphone. While ask is recording or starting, this press only
    // opens a notice naming the ask shortcut, which is the key that ends that recording.
    if (askCoordinator_ && (askCoordinator_->isRecording || askCoordinator_->isStarting)) {
        showFinishRecordingFirstNotice(ViewMode::transcribe, ShortcutAction::askAnything);
        return;
    }
    if (!transcribeCoordinator_) return;
    // The gate is still asking: this press neither starts a second recording nor stops one.
    if (transcribeCoordinator_->isStarting) return;
    const AnchorContext anchor = recordingAnchor();
    // A press during a recording stops it. Otherwise a new recording starts at the pointer and is
    // aimed at targetProcessID.
    if (transcribeCoordinator_->isRecording) transcribeCoordinator_->stopRecording();
    else transcribeCoordinator_->startRecording(anchor, targetProcessID());
}

void AppDelegate::onAskShortcut()
{
    flashStatusIcon();
    if (divertToWizard(ShortcutAction::askAnything)) return;
    // Mirrors the transcribe check: while transcribe is recording or starting, the notice names
    // the transcribe shortcut instead.
    if (transcribeCoordinator_ && (transcribeCoordinator_->isRecording || transcribeCoordinator_->isStarting)) {
        showFinishRecordingFirstNotice(ViewMode::ask, ShortcutAction::transcribeOnly);
        return;
    }
    if (!askCoordinator_) return;
    const std::optional<std::int32_t> target = targetProcessID();
    const AnchorContext anchor = recordingAnchor();
    // A press during an ask recording finishes it. A press while ask is still starting is dropped,
    // so no second ask begins.
    if (askCoordinator_->isRecording) askCoordinator_->finishAsk();
    else if (!askCoordinator_->isStarting) askCoordinator_->startAsk(target, anchor);
}

// Opens a fresh panel in the blocked mode only to carry the error. The text shows the shortcut
// currently configured for the busy flow; for example, pressing transcribe during an ask names the
// ask shortcut.
void AppDelegate::showFinishRecordingFirstNotice(ViewMode mode, ShortcutAction action)
{
    if (!overlayManager_) return;
    const Shortcut shortcut = shortcutConfiguration_->shortcutInEffect(action);
    const std::shared_ptr<OverlaySession> session = overlayManager_->createSession(mode, std::nullopt, std::nullopt, std::nullopt);
    session->controller->showError(QStringLiteral("Finish the current recording first — press ")
                                       + ShortcutConfiguration::displayString(shortcut) + QStringLiteral(" to stop."),
                                   true, mode, ErrorKind::plain);
}

// Cancels at most one recording, preferring transcribe when both report recording. The cancel
// shortcut is stopped first. Then the audio is dropped and the coordinator's flag is cleared
// directly, without calling stopRecording or finishAsk.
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

// Dismissing the recording panel is handled exactly like the cancel shortcut.
void AppDelegate::handleRecordingPanelDismissed()
{
    cancelActiveRecording();
}

// A dismissal cancels first and only then notifies recordingDismissed_ observers, such as the
// practice step's observer. Those observers therefore find the recording already cancelled.
void AppDelegate::wireRecordingDismissal()
{
    overlayManager_->onRecordingSessionDismissed = weakly([](AppDelegate& self) {
        self.handleRecordingPanelDismissed();
        self.recordingDismissed_.notify();
    });
}

// Posted to the main thread. Unlike a cancel, this ends the recording through stopRecording or
// finishAsk, the same paths a second shortcut press takes. Transcribe is checked before ask.
void AppDelegate::handleRecordingLimitReached()
{
    Main::post(weakly([](AppDelegate& self) {
        if (self.transcribeCoordinator_ && self.transcribeCoordinator_->isRecording) self.transcribeCoordinator_->stopRecording();
        else if (self.askCoordinator_ && self.askCoordinator_->isRecording) self.askCoordinator_->finishAsk();
    }));
}

// Uses the same main-thread dispatch and transcribe-first order, but each coordinator is told that
// the recording failed.
void AppDelegate::handleRecordingFailed()
{
    Main::post(weakly([](AppDelegate& self) {
        if (self.transcribeCoordinator_ && self.transcribeCoordinator_->isRecording) self.transcribeCoordinator_->recordingFailed();
        else if (self.askCoordinator_ && self.askCoordinator_->isRecording) self.askCoordinator_->recordingFailed();
    }));
}

// Level, bands and elapsed seconds are each posted to the main thread. They land on whichever
// session is the recording one at that moment; if none is open, the value is dropped.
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

// The fetch task is kept only in a local and is not awaited, so this handler never waits for the
// detail.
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
    // Targets are tried in order: the selection's application, then the page's application, then
    // lastActiveAppPID. The session closes at once, and the paste itself waits kPasteDelay.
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

// With a target, pasteText runs on a detached task; its outcome is awaited but not inspected. The
// task holds a raw pointer to the capture service, so the service must outlive it.
void AppDelegate::pasteIntoTarget(QString text, std::optional<std::int32_t> target)
{
    TextCaptureService* capture = textCapture_.get();
    if (!target) {
        // Nobody to paste into: typing would go to whatever happens to be in front. The pasteboard
        // is written in turn with the captures, which save and restore it.
        runInCaptureTurn(captureParts_->arbiter, [pasteboard = env_.platform.pasteboard, text = std::move(text)] {
            pasteboard->clearContents();
            pasteboard->setString(text);
        });
        delegateLog().notice(QStringLiteral("Paste: no target application; the text was left on the pasteboard"));
        return;
    }
    detach([capture, text = std::move(text), pid = *target]() -> Task<> {
        const Task<PasteOutcome> pasting = capture->pasteText(text, pid);
        co_await pasting;
    });
}

// Picks the API client of the coordinator that owns the session's mode. Transcribe sessions get no
// follow-up, and neither does a mode whose coordinator is missing.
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

// Activations of this process are dropped, so lastActiveAppPID always names another application;
// targetProcessID and handlePaste fall back on it. Every other activation also re-verifies the
// event tap and checks for shortcut conflicts.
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

// Waits kTapRebuildDelay, logs the reason, and resets the attempt count, so each wake or unlock
// starts a fresh series of rebuild attempts.
void AppDelegate::scheduleTapRebuild(QString reason)
{
    scheduler().after(kTapRebuildDelay, weakly([reason](AppDelegate& self) {
        delegateLog().info(reason);
        self.tap_->resetRebuildAttempts();
        self.tap_->rebuildEventTap();
    }));
}

} // namespace lq
