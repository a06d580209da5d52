/*
 * Runs a spoken-question press from its checks to a streamed answer. startAsk checks
 * accessibility, session readiness and microphone access, and shows a refusal card when one fails;
 * otherwise it posts captureAndRecord. That opens a panel, captures a non-blank selection or else
 * the page, and starts the recorder. finishAsk or recordingFailed then ends the recording of
 * whichever session the panel manager holds as recording. finishAsk posts answerSpokenQuestion,
 * which transcribes the audio and streams the answer, and leaves a Retry that reruns it with the
 * same audio. isStarting and isRecording are shared with startPracticeAsk, which refuses while
 * either is set.
 */
#include "flows/AskFlowCoordinator.h"

#include "app/ShortcutConfiguration.h"
#include "backend/LumenAPIClient.h"
#include "base/Main.h"
#include "base/Text.h"
#include "base/UrlText.h"
#include "capture/TextCapture.h"
#include "flows/AnswerCallbacks.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/FlowErrorKind.h"
#include "panel/ExplanationViewModel.h"

namespace lq {

namespace {

// Waits for the settled capture and puts it in place of the fast context, merging what missed
// the deadlines later. Holds the coordinator and the session weakly.
Task<void> adoptWhenSettled(Task<SettledSelectionCapture> settling, LifetimeWatch alive,
                            std::weak_ptr<OverlaySession> session)
{
    // The settled capture is awaited first; the coordinator and the session may both be gone by
    // the time it arrives, hence the checks that follow.
    const SettledSelectionCapture settled = co_await settling;
    const std::shared_ptr<OverlaySession> live = session.lock();
    // A session whose selection context was never set, or was cleared, stays that way: the settled
    // capture never creates one.
    if (!alive.isAlive() || !live || !live->selectionContext) co_return;
    live->selectionContext = settled.context;
    // The late parts are applied after the replacement above, so whatever they change in the
    // session is not overwritten by it.
    if (settled.lateDeepDocument) applyLateDeepDocument(*settled.lateDeepDocument, session);
    if (settled.lateScreenContext) applyLateScreenContext(*settled.lateScreenContext, session);
}

} // namespace

AskFlowCoordinator::AskFlowCoordinator(LumenServices services, FlowEnvironment environment)
    : services(services), environment_(std::move(environment))
{
}

AskFlowCoordinator::~AskFlowCoordinator() = default;

Shortcut AskFlowCoordinator::shortcutFor(ShortcutAction action) const
{
    // Resolves the action through the environment's effective shortcuts, so the status texts name
    // whatever key is in effect at the time.
    return shortcutInEffect(environment_.shortcutInEffect, action);
}

QString AskFlowCoordinator::selectionStatusText() const
{
    // Names the cancel shortcut; the page text has the same shape, while the practice text names
    // the ask shortcut, because a second press of it finishes.
    return QStringLiteral("Ask about selection... (")
        + ShortcutConfiguration::displayString(shortcutFor(ShortcutAction::cancelTranscription))
        + QStringLiteral(" to cancel)");
}

QString AskFlowCoordinator::pageStatusText() const
{
    return QStringLiteral("Ask about this page... (")
        + ShortcutConfiguration::displayString(shortcutFor(ShortcutAction::cancelTranscription))
        + QStringLiteral(" to cancel)");
}

QString AskFlowCoordinator::practiceStatusText() const
{
    return QStringLiteral("Ask out loud… (")
        + ShortcutConfiguration::displayString(shortcutFor(ShortcutAction::askAnything))
        + QStringLiteral(" again to finish)");
}

void AskFlowCoordinator::startAsk(std::optional<std::int32_t> targetPID, AnchorContext anchor)
{
    // Read once at the press and passed on, so every card of this press anchors where the pointer
    // was then; without a seesPointer probe the pointer counts as seen.
    const bool pointerSeen = !environment_.seesPointer || environment_.seesPointer();
    // Accessibility is checked before session readiness, so a user missing both sees only the
    // accessibility card; each refusal ends the press without touching the microphone.
    if (!environment_.isAccessibilityTrusted()) {
        showRefusal(targetPID, anchor, pointerSeen, accessibilityRequiredMessage(), environment_.openAccessibilitySettings);
        return;
    }
    if (!environment_.isSessionReady()) {
        showRefusal(targetPID, anchor, pointerSeen, sessionNotReadyMessage(environment_), environment_.askToUnlockKeyring);
        return;
    }
    const LifetimeWatch alive = lifetime_.watch();
    // The watch is taken before the alert, so a reply that arrives after the coordinator is
    // destroyed does nothing.
    if (environment_.microphoneStatus() != AuthorizationStatus::authorized) {
        // Starting while the gate asks, so that no other recording takes the microphone meanwhile.
        isStarting = true;
        environment_.showMicrophonePermissionAlert([this, alive, targetPID, anchor](bool granted) {
            if (!alive.isAlive()) return;
            isStarting = false;
            resumeAfterMicrophonePermission(granted, targetPID, anchor);
        });
        return;
    }
    // Set before the post, so startPracticeAsk refuses while captureAndRecord is still pending;
    // the capture runs in a later main-thread turn, and only if the coordinator still lives.
    isStarting = true;
    alive.post([this, targetPID, anchor, pointerSeen] {
        captureAndRecord(targetPID, anchor, pointerSeen);
    });
}

Task<void> AskFlowCoordinator::showRefusal(std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen,
                                           QString message, std::function<void()> then)
{
    // The card opens where every other card of a press opens; the pointer is read at the press.
    const LifetimeWatch alive = lifetime_.watch();
    const AnchorContext cardAnchor = co_await anchorForUnseenPointer(anchor, pointerSeen, targetPID, environment_.frontWindowFrame);
    if (!alive.isAlive()) co_return;
    // The refusal card gets a fresh ask session with no selection and no page.
    const auto session = services.overlayManager.createSession(ViewMode::ask, std::nullopt, std::nullopt, cardAnchor);
    session->controller->showError(message, false, ViewMode::ask, ErrorKind::plain);
    // The offered step runs once the card is up, for example opening the accessibility settings
    // after the first refusal.
    if (then) then();
}

void AskFlowCoordinator::resumeAfterMicrophonePermission(bool granted, std::optional<std::int32_t> targetPID,
                                                         AnchorContext anchor)
{
    // A denial ends the press silently; a grant restarts from the top, so accessibility, session
    // readiness and microphone status are all read again before capturing.
    if (granted) startAsk(targetPID, anchor);
}

void AskFlowCoordinator::failStart(AnswerPanel& panel, const QString& message)
{
    panel.showError(message, false, ViewMode::ask, ErrorKind::plain);
    // Clears isStarting so the next press is not refused; the panel stays open and shows the
    // error.
    isStarting = false;
}

Task<void> AskFlowCoordinator::captureAndRecord(std::optional<std::int32_t> targetPID, AnchorContext anchor,
                                                bool pointerSeen)
{
    const LifetimeWatch alive = lifetime_.watch();
    AnswerPanelManager& manager = services.overlayManager;
    const AnchorContext panelAnchor =
        co_await anchorForUnseenPointer(anchor, pointerSeen, targetPID, environment_.frontWindowFrame);
    if (!alive.isAlive()) co_return;
    const std::shared_ptr<OverlaySession> session =
        manager.createSession(ViewMode::ask, std::nullopt, std::nullopt, panelAnchor);
    AnswerPanel& panel = *session->controller;
    panel.showLoading(kCapturingPage, ViewMode::ask);

    Task<SelectionCaptureOutcome> capturing = services.textCaptureService.captureSelection(targetPID);
    const SelectionCaptureOutcome outcome = co_await capturing;
    if (!alive.isAlive()) co_return;
    // A panel closed during the capture: the press ends there, and the microphone stays off.
    if (!manager.isOpen(*session)) {
        isStarting = false;
        co_return;
    }
    std::optional<SelectionContext> selection;
    // A fast context whose text is "  \n" trims to empty and counts as no selection, so the page
    // is captured instead.
    if (outcome.fastContext && !text::trimmed(outcome.fastContext->selectedText).isEmpty()) selection = outcome.fastContext;

    std::optional<PageContext> page;
    if (!selection) {
        // The page capture reuses the explain flow's scroll count, scroll budget and overlap
        // threshold.
        Task<std::optional<PageContext>> pageCapturing = services.textCaptureService.capturePageContext(
            targetPID, ExplainFlowCoordinator::kPageScrollIterations, true, ExplainFlowCoordinator::kPageScrollBudget,
            ExplainFlowCoordinator::kPageOverlapThreshold);
        page = co_await pageCapturing;
        if (!alive.isAlive()) co_return;
        if (!manager.isOpen(*session)) {
            isStarting = false;
            co_return;
        }
        if (!isUsablePage(page)) {
            // As on the explain road: a hung application is named, the user not blamed.
            failStart(panel, outcome.unansweredApplication
                                 ? ExplainFlowCoordinator::didNotAnswer(*outcome.unansweredApplication)
                                 : kNoContentOnPage);
            co_return;
        }
    }

    AudioCaptureService& recorder = services.audioCaptureService;
    // Set on each start because the shared recorder keeps whatever limit the previous caller left.
    recorder.maxDuration = kRecordingLimit;
    if (!recorder.startRecording()) {
        failStart(panel, AudioCaptureService::startFailureMessage(recorder.startFailure));
        co_return;
    }
    // The context is stored only once the microphone runs, so a failed start leaves the session
    // without one.
    if (selection) {
        session->selectionContext = selection;
        // Only a selection has a settled stage to adopt; a page capture is used as captured.
        adoptSettledCapture(outcome.settled, session);
    } else {
        session->pageContext = page;
    }
    // finishAsk and recordingFailed find this session through the manager, not through this
    // coroutine.
    manager.setRecordingSession(session);
    isRecording = true;
    environment_.startCancelShortcut();
    panel.showRecording(selection ? selectionStatusText() : pageStatusText(), ViewMode::ask);
    if (selection) {
        panel.viewModel().contextDisplay = ContextDisplayType::selection(selectionPreview(selection->selectedText));
        panel.viewModel().contextURL = withoutUserInfo(selection->url);
    } else {
        panel.viewModel().contextDisplay = ContextDisplayType::page(page->windowTitle);
        panel.viewModel().contextURL = withoutUserInfo(page->url);
    }
    // Cleared last, after the panel shows the recording; the early returns for a closed panel
    // clear it themselves.
    isStarting = false;
}

void AskFlowCoordinator::adoptSettledCapture(std::optional<Task<SettledSelectionCapture>> settled,
                                             const std::shared_ptr<OverlaySession>& session)
{
    // With no settled stage pending, the fast context stays as it is.
    if (!settled) return;
    // Started without being awaited; its own watch and weak session stop it from acting on a
    // coordinator or session that is gone.
    adoptWhenSettled(*settled, lifetime_.watch(), session);
}

void AskFlowCoordinator::finishAsk()
{
    // Guards a repeated finish, such as the limit firing after the second press, and a finish
    // after recordingFailed has already ended the recording.
    if (!isRecording) return;
    environment_.stopCancelShortcut();
    isRecording = false;
    // The recorder reads the file into memory and deletes it; only the bytes survive.
    const std::optional<QByteArray> audio = services.audioCaptureService.stopRecordingAndReadData();
    AnswerPanelManager& manager = services.overlayManager;
    const std::shared_ptr<OverlaySession> session = manager.recordingSession();
    // With no recording session, the audio read above is dropped; its file is already removed.
    if (!session) return;
    manager.setRecordingSession(nullptr);
    AnswerPanel& panel = *session->controller;
    // Missing audio is checked before missing context, so a failed read always shows the recording
    // error.
    if (!audio) {
        panel.showError(kRecordingFailed, false, ViewMode::ask, ErrorKind::plain);
        return;
    }
    if (!session->selectionContext && !session->pageContext) {
        panel.showError(kContentNoLongerAvailableMessage, false, ViewMode::ask, ErrorKind::plain);
        return;
    }
    panel.showLoading(kProcessing, ViewMode::ask);
    // Retry is set before the first attempt, so a failed transcription can be retried with the
    // same bytes without recording again.
    panel.onRetry = retryQuestion(*audio, session);
    // The answer starts in a later turn, and only while the coordinator lives; the closure holds
    // its own copy of the bytes.
    lifetime_.post([this, bytes = *audio, session] {
        answerSpokenQuestion(bytes, session);
    });
}

void AskFlowCoordinator::recordingFailed()
{
    if (!isRecording) return;
    environment_.stopCancelShortcut();
    isRecording = false;
    // What reached the file before the loss is no question anyone finished asking.
    services.audioCaptureService.cancelRecording();
    AnswerPanelManager& manager = services.overlayManager;
    const std::shared_ptr<OverlaySession> session = manager.recordingSession();
    if (!session) return;
    manager.setRecordingSession(nullptr);
    session->controller->showError(kRecordingFailed, false, ViewMode::ask, ErrorKind::plain);
}

void AskFlowCoordinator::showFailure(const std::shared_ptr<OverlaySession>& session, const QString& message,
                                     ErrorKind kind)
{
    // With a practice handler set, the handler receives the session, and the message and kind go
    // unused.
    if (practiceErrorHandler) practiceErrorHandler(session);
    else session->controller->showError(message, false, ViewMode::ask, kind);
}

Task<void> AskFlowCoordinator::answerSpokenQuestion(QByteArray audio, std::shared_ptr<OverlaySession> session)
{
    const LifetimeWatch alive = lifetime_.watch();
    Task<TranscriptionOutcome> transcribing = services.apiClient.transcribeAudio(audio);
    const TranscriptionOutcome outcome = co_await transcribing;
    if (!alive.isAlive()) co_return;
    // Closed while the question was processed: the audio is dropped and nothing is asked.
    if (!services.overlayManager.isOpen(*session)) co_return;

    // The outcome holds a network error, a transcription, or neither; only a transcription goes on
    // to the answer.
    if (const auto* error = std::get_if<NetworkError>(&outcome)) {
        showFailure(session, error->errorDescription(), errorKind(*error));
        co_return;
    }
    if (!std::holds_alternative<TranscriptionResult>(outcome)) {
        // Only a cancelled wait between attempts gets here; nobody cancels this task, so it reads
        // as the cancelled transfer it stands for.
        const NetworkError cancelled = NetworkError::networkError(TransportError::url(URLErrorCode::cancelled));
        showFailure(session, cancelled.errorDescription(), ErrorKind::network);
        co_return;
    }
    // Only an empty transcript is no speech: white space is sent as the question.
    const QString question = std::get<TranscriptionResult>(outcome).text;
    if (question.isEmpty()) {
        showFailure(session, kNoSpeech, ErrorKind::plain);
        co_return;
    }
    AnswerStream stream;
    // A selection wins over a page when both are set.
    if (session->selectionContext) {
        stream = services.apiClient.streamExplanation(*session->selectionContext, question, false, true);
    } else if (session->pageContext) {
        stream = services.apiClient.streamPageAnswer(*session->pageContext, question);
    } else {
        showFailure(session, kContentNoLongerAvailableMessage, ErrorKind::plain);
        co_return;
    }
    // Streams into the same session's panel with the ask-mode callbacks; this task ends when the
    // stream does.
    Task<void> streaming = runAnswerStream(std::move(stream), session, answerCallbacks(session, ViewMode::ask));
    co_await streaming;
}

std::function<void()> AskFlowCoordinator::retryQuestion(QByteArray audio, const std::shared_ptr<OverlaySession>& session)
{
    // The session is held weakly, so this closure, kept by the session's panel, does not keep the
    // session alive; once the coordinator or the session is gone, Retry does nothing.
    return [this, alive = lifetime_.watch(), weakSession = std::weak_ptr<OverlaySession>(session), audio] {
        const std::shared_ptr<OverlaySession> live = weakSession.lock();
        if (!alive.isAlive() || !live) return;
        // Runs in a later turn, like the first attempt, and holds the session strongly for that
        // run.
        alive.post([this, live, audio] {
            answerSpokenQuestion(audio, live);
        });
    };
}

void AskFlowCoordinator::startPracticeAsk(SelectionContext context, std::function<void()> onFinished,
                                          std::function<void()> onCancelled)
{
    // Refused while a press is starting or recording, since the service has a single recorder;
    // this path runs no accessibility or microphone checks.
    if (isRecording || isStarting) return;
    // Anchored at the pointer's current spot, with no selection or window frame unless the wizard
    // supplies one.
    AnchorContext anchor{std::nullopt, std::nullopt, environment_.mouseLocation(), environment_.now()};
    // Beside the wizard while it is on screen.
    if (const std::optional<QRectF> wizard = environment_.wizardFrame ? environment_.wizardFrame() : std::nullopt) {
        anchor.selectionRect = wizard;
        anchor.focusedWindowFrame = wizard;
    }
    AnswerPanelManager& manager = services.overlayManager;
    const std::shared_ptr<OverlaySession> session = manager.createSession(ViewMode::ask, context, std::nullopt, anchor);
    AnswerPanel& panel = *session->controller;
    panel.suppressKeyGrab = true;

    // Each wrapper copies what it needs before calling on: closing the session may destroy the
    // panel, and with it the very function that is running.
    const auto received = std::make_shared<bool>(false);
    // Chains after any handler already set; in both wrappers the earlier handler runs first.
    panel.onContentFinalized = [previous = panel.onContentFinalized, received, onFinished] {
        const auto before = previous;
        const auto finished = onFinished;
        const auto seen = received;
        if (before) before();
        *seen = true;
        if (finished) finished();
    };
    panel.onDismiss = [previous = panel.onDismiss, received, onCancelled] {
        const auto before = previous;
        const auto cancelled = onCancelled;
        const auto seen = received;
        if (before) before();
        // If the panel is dismissed while transcribing, seen is false and onCancelled runs; if it
        // is dismissed after the answer, onFinished has already run and onCancelled does not.
        if (!*seen && cancelled) cancelled();
    };

    AudioCaptureService& recorder = services.audioCaptureService;
    recorder.maxDuration = kRecordingLimit;
    if (!recorder.startRecording()) {
        // On failure the session stays open and isRecording stays false; neither practice callback
        // runs until the panel is finalized or dismissed.
        showFailure(session, AudioCaptureService::startFailureMessage(recorder.startFailure), ErrorKind::plain);
        return;
    }
    manager.setRecordingSession(session);
    isRecording = true;
    environment_.startCancelShortcut();
    panel.showRecording(practiceStatusText(), ViewMode::ask);
    panel.viewModel().contextDisplay = ContextDisplayType::selection(selectionPreview(context.selectedText));
    // The practice card shows no source URL.
    panel.viewModel().contextURL = std::nullopt;
}

} // namespace lq
