/*
 * Runs a transcription from the first press to the pasted text. startRecording passes the
 * microphone gate, then beginRecording anchors a transcribe panel, starts the recorder and marks
 * it as the manager's recording session. stopRecording takes the file and hands it to
 * transcribeRecording, which has sendRecording send it whole or in chunks and collect each answer
 * into a Pass, then enhances the joined text and ends in deliverTranscript or showFailure. The
 * transcribing_ set is shared by each pass's scope guard and the Retry file's deleter, so the
 * deleter never removes a file that a running pass still reads. After each await the coroutines
 * check their lifetime watch, or the absence of sendRecording's result, before touching the
 * coordinator.
 */
#include "flows/TranscribeFlowCoordinator.h"

#include "app/ShortcutConfiguration.h"
#include "flows/AudioCaptureService.h"
#include "flows/AudioChunker.h"
#include "flows/FlowErrorKind.h"
#include "panel/ExplanationViewModel.h"

#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>

#include <variant>

namespace lq {

namespace {

// Shown both when the recorder hands back no file and when the microphone is lost mid-recording,
// always with the plain error kind.
const QString kRecordingFailed = QStringLiteral("Recording failed. Please try again.");
const QString kTranscribing = QStringLiteral("Transcribing...");
const QString kEnhancing = QStringLiteral("Enhancing...");
const QString kNoSpeech = QStringLiteral("No speech detected. Try speaking closer to the microphone.");
// Sent to enhancement when no file gave a result; Pass::language falls back to it.
const QString kDefaultLanguage = QStringLiteral("english");

// The file's bytes, or the reason they cannot be read.
std::variant<QByteArray, QString> readWhole(const QString& path)
{
    QFile file(path);
    // A failed open, such as a path that does not exist, yields the device's error text instead of
    // bytes; sendRecording turns that text into a plain failure.
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    QByteArray data = file.readAll();
    // A read that stops partway is reported the same way, so truncated audio is never sent.
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return data;
}

} // namespace

// The kind decides in showFailure whether the recording is kept (network) or removed (anything
// else, plain by default).
struct TranscribeFlowCoordinator::Failure {
    QString message;
    ErrorKind kind = ErrorKind::plain;
};

struct TranscribeFlowCoordinator::Pass {
    std::vector<TranscriptionResult> results;
    std::optional<Failure> failure;

    /// One file's transcription: its text joins the results, anything else is the pass's failure.
    void take(const TranscriptionOutcome& outcome)
    {
        // A result is appended in file order, and a NetworkError becomes the failure with its own
        // kind. Any third alternative is treated as a cancelled request of network kind, so the
        // recording stays for Retry. A later failure would overwrite an earlier one, but
        // sendRecording stops once one is set.
        if (const auto* result = std::get_if<TranscriptionResult>(&outcome))
            results.push_back(*result);
        else if (const auto* error = std::get_if<NetworkError>(&outcome))
            failure = Failure{error->errorDescription(), errorKind(*error)};
        else
            failure = Failure{NetworkError::networkError(TransportError::url(URLErrorCode::cancelled)).errorDescription(),
                              ErrorKind::network};
    }
    /// The files' texts, a space between two.
    QString joinedText() const
    {
        // For results "Hello" and "world" the loop gives "Hello world"; an empty list gives an
        // empty string, which transcribeRecording reports as no speech.
        QString joined;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (i > 0) joined += QLatin1Char(' ');
            joined += results[i].text;
        }
        return joined;
    }
    // The last file's language stands for the whole recording: with chunks detected as English and
    // then French, French goes to enhancement.
    QString language() const { return results.empty() ? kDefaultLanguage : results.back().language; }
};

TranscribeFlowCoordinator::TranscribeFlowCoordinator(TranscribeFlowServices services) : s_(std::move(services)) {}

TranscribeFlowCoordinator::~TranscribeFlowCoordinator() = default;

bool TranscribeFlowCoordinator::isOpen(const std::weak_ptr<OverlaySession>& session) const
{
    // A destroyed session counts as closed, as does one whose panel the manager no longer shows.
    const auto s = session.lock();
    return s && s_.overlayManager.isOpen(*s);
}

void TranscribeFlowCoordinator::startRecording(AnchorContext anchor, std::optional<std::int32_t> target)
{
    // Any status but authorized goes through the gate.
    if (s_.microphoneStatus() != AuthorizationStatus::authorized) {
        // Starting until the gate answers, so that no other recording takes the microphone meanwhile.
        isStarting = true;
        s_.showMicrophonePermissionAlert([this, alive = lifetime_.watch(), anchor, target](bool granted) {
            if (!alive.isAlive()) return;
            isStarting = false;
            // After a grant the whole method runs again, so the status is checked afresh; a denial
            // just ends the start. The alive check drops the answer if the coordinator is gone
            // before the user answers.
            if (granted) startRecording(anchor, target);
        });
        return;
    }
    // In practice the hook's anchor replaces the press's anchor.
    if (practiceHooks && practiceHooks->anchor) anchor = practiceHooks->anchor();
    // An unset seesPointer counts as seen, so no window list is asked for.
    const Task<void> starting = beginRecording(anchor, target, !s_.seesPointer || s_.seesPointer());
    (void)starting;
}

Task<void> TranscribeFlowCoordinator::beginRecording(AnchorContext anchor, std::optional<std::int32_t> target,
                                                     bool pointerSeen)
{
    // Starting while the window list is asked, so that a second press neither starts nor stops;
    // where the pointer was seen nothing is asked and the recording starts at once.
    const LifetimeWatch alive = lifetime_.watch();
    isStarting = true;
    anchor = co_await anchorForUnseenPointer(anchor, pointerSeen, target, s_.frontWindowFrame);
    // If the coordinator dies during the wait, the coroutine ends without touching any member.
    if (!alive.isAlive()) co_return;
    isStarting = false;

    AudioCaptureService& recorder = s_.audioCaptureService;
    recorder.maxDuration = kRecordingLimit;
    // Set before each start, so this recording's limit is kRecordingLimit whatever the recorder
    // held before.
    const bool started = recorder.startRecording();
    // The panel is created even when the start failed, so the failure has a panel to show on.
    std::shared_ptr<OverlaySession> session =
        s_.overlayManager.createSession(ViewMode::transcribe, std::nullopt, std::nullopt, anchor);
    AnswerPanel& panel = *session->controller;
    if (!started) {
        // In practice no error card is shown: the panel gives up keyboard focus and the practice's
        // error hook receives the session instead.
        if (practiceHooks) {
            panel.suppressKeyGrab = true;
            if (practiceHooks->onError) practiceHooks->onError(session);
        } else {
            panel.showError(AudioCaptureService::startFailureMessage(recorder.startFailure), false, ViewMode::transcribe, ErrorKind::plain);
        }
        co_return;
    }
    if (practiceHooks) panel.suppressKeyGrab = true;
    // stopRecording and recordingFailed find this panel through the manager's recording session; a
    // panel closed meanwhile leaves them none.
    s_.overlayManager.setRecordingSession(session);
    isRecording = true;
    // Kept for the recording under way, so that stopRecording hands it to the first pass and to
    // Retry.
    target_ = target;
    s_.startCancelShortcut();
    const Shortcut cancel = shortcutInEffect(s_.shortcutInEffect, ShortcutAction::cancelTranscription);
    panel.showRecording(QStringLiteral("Listening... (") + ShortcutConfiguration::displayString(cancel)
                            + QStringLiteral(" to cancel)"),
                        ViewMode::transcribe);
    // kRecordingLimit is a double; 1200 becomes 1200 whole seconds for the recording panel.
    panel.viewModel().recordingMaxDuration = static_cast<int>(kRecordingLimit);
}

void TranscribeFlowCoordinator::recordingFailed()
{
    // With no recording under way (already stopped, or still at the gate) nothing happens, so a
    // late failure report cannot touch a finished panel.
    if (!isRecording) return;
    s_.stopCancelShortcut();
    isRecording = false;
    // A transcript of a cut-off recording would be pasted as if it were all that was said.
    s_.audioCaptureService.cancelRecording();
    std::shared_ptr<OverlaySession> session = s_.overlayManager.recordingSession();
    if (!session) return;
    s_.overlayManager.setRecordingSession(nullptr);
    session->controller->showError(kRecordingFailed, false, ViewMode::transcribe, ErrorKind::plain);
}

void TranscribeFlowCoordinator::stopRecording()
{
    // A second stop, or a stop while the gate is open, is ignored.
    if (!isRecording) return;
    s_.stopCancelShortcut();
    isRecording = false;
    const std::optional<QString> url = s_.audioCaptureService.stopRecording();
    std::shared_ptr<OverlaySession> session = s_.overlayManager.recordingSession();
    if (!session) {
        // The panel was closed meanwhile: the recording is dropped. The recorder has handed the
        // file over, so it is removed here, by its own name.
        if (url) QFile::remove(*url);
        return;
    }
    s_.overlayManager.setRecordingSession(nullptr);
    AnswerPanel& panel = *session->controller;
    // No file from the recorder is shown as a recording failure; nothing is sent.
    if (!url) {
        panel.showError(kRecordingFailed, false, ViewMode::transcribe, ErrorKind::plain);
        return;
    }
    panel.showProcessing(kTranscribing);
    const std::weak_ptr<OverlaySession> weakSession = session;
    // The Retry action owns the recording kept after a network failure: when the panel goes,
    // however it is closed, the file goes with it, unless a transcription of it still runs (that
    // one removes it when it ends).
    auto kept = std::shared_ptr<const QString>(new QString(*url),
                                               [running = std::weak_ptr<QSet<QString>>(transcribing_)](const QString* file) {
                                                   // The deleter runs when the last copy of kept goes,
                                                   // which is when the panel drops its Retry callback.
                                                   // A path still in transcribing_ belongs to a running
                                                   // pass, which removes it itself; once the
                                                   // coordinator and its set are gone, the file is
                                                   // always removed.
                                                   const auto set = running.lock();
                                                   if (!set || !set->contains(*file)) QFile::remove(*file);
                                                   delete file;
                                               });
    // Retry reuses the kept path and the target of this recording, and does nothing once the
    // coordinator or the session is gone.
    panel.onRetry = [this, alive = lifetime_.watch(), weakSession, kept = std::move(kept), target = target_] {
        if (!alive.isAlive() || weakSession.expired()) return;
        transcribeRecording(*kept, weakSession, target);
    };
    transcribeRecording(*url, weakSession, target_);
}

Task<void> TranscribeFlowCoordinator::transcribeRecording(QString url, std::weak_ptr<OverlaySession> session,
                                                          std::optional<std::int32_t> target)
{
    const LifetimeWatch alive = lifetime_.watch();
    // The guard removes the path at every exit of the coroutine. It holds its own pointer to the
    // set, so this still works after the coordinator is gone.
    transcribing_->insert(url);
    const auto ended = qScopeGuard([running = transcribing_, url] { running->remove(url); });
    Task<std::optional<Pass>> sending = sendRecording(url, session);
    const std::optional<Pass> pass = co_await sending;
    // No pass means the coordinator is gone; nothing more is done.
    if (!pass) co_return;

    // A panel closed before the outcome: nothing is shown or pasted, and nobody can retry.
    if (!isOpen(session)) {
        cleanUpRecording(false, url);
        co_return;
    }
    // A failure from any file ends the pass without enhancement, and the partial results are
    // dropped.
    if (pass->failure) {
        showFailure(session.lock(), *pass->failure, url);
        co_return;
    }
    const QString joined = pass->joinedText();
    // Whitespace-only text, such as " " joined from two empty chunks, counts as no speech; that
    // failure is plain, so the recording is removed.
    if (joined.trimmed().isEmpty()) {
        showFailure(session.lock(), Failure{kNoSpeech, ErrorKind::plain}, url);
        co_return;
    }

    // No await lies between the isOpen check and this line, so lock() still yields the session.
    session.lock()->controller->viewModel().loadingMessage = kEnhancing;
    Task<TranscriptionOutcome> enhancing = s_.apiClient.enhanceTranscript(joined, pass->language());
    const TranscriptionOutcome enhanced = co_await enhancing;
    if (!alive.isAlive()) co_return;
    // The enhancement is a nicety: when it fails, the plain transcript is delivered as it is.
    const auto* better = std::get_if<TranscriptionResult>(&enhanced);
    const QString finalText = better ? better->text : joined;

    // The panel may have closed during enhancement; then nothing is pasted.
    if (!isOpen(session)) {
        cleanUpRecording(false, url);
        co_return;
    }
    deliverTranscript(session.lock(), finalText, target);
    cleanUpRecording(false, url);
}

Task<std::optional<TranscribeFlowCoordinator::Pass>> TranscribeFlowCoordinator::sendRecording(
    QString url, std::weak_ptr<OverlaySession> session)
{
    const LifetimeWatch alive = lifetime_.watch();
    Pass pass;
    const QFileInfo info(url);
    // Files smaller than kChunkingThreshold go in one request: 3,500,000 bytes is sent whole,
    // 3,500,001 is split. A missing file also takes this branch, where readWhole reports it as a
    // plain failure.
    if (!info.exists() || info.size() < kChunkingThreshold) {
        const auto audio = readWhole(url);
        if (const auto* why = std::get_if<QString>(&audio)) {
            pass.failure = Failure{*why};
            co_return pass;
        }
        Task<TranscriptionOutcome> sending = s_.apiClient.transcribeAudio(std::get<QByteArray>(audio));
        const TranscriptionOutcome outcome = co_await sending;
        if (!alive.isAlive()) co_return std::nullopt;
        pass.take(outcome);
        co_return pass;
    }

    Task<ChunkSplitOutcome> splitting = AudioChunker::split(url, kChunkDuration.count());
    const ChunkSplitOutcome split = co_await splitting;
    if (!alive.isAlive()) co_return std::nullopt;
    if (const auto* error = std::get_if<ChunkError>(&split)) {
        pass.failure = Failure{error->localizedDescription()};
        co_return pass;
    }
    if (const auto* error = std::get_if<AudioLoadError>(&split)) {
        pass.failure = Failure{error->localizedDescription};
        co_return pass;
    }
    const auto& chunks = std::get<std::vector<QString>>(split);
    const auto n = chunks.size();
    // Chunks are sent one at a time and in order, so the results keep the spoken order. The loop
    // stops at the first failure or once the panel is closed, keeping what it collected.
    for (std::size_t i = 0; i < n && !pass.failure; ++i) {
        if (!isOpen(session)) break;
        // Progress counts from one: the second of five chunks shows "Transcribing... (2/5)".
        session.lock()->controller->viewModel().loadingMessage = QStringLiteral("Transcribing... (%1/%2)").arg(i + 1).arg(n);
        const auto audio = readWhole(chunks[i]);
        if (const auto* why = std::get_if<QString>(&audio)) {
            pass.failure = Failure{*why};
            break;
        }
        Task<TranscriptionOutcome> sending = s_.apiClient.transcribeAudio(std::get<QByteArray>(audio));
        const TranscriptionOutcome outcome = co_await sending;
        if (!alive.isAlive()) co_return std::nullopt;
        pass.take(outcome);
    }
    // The list of a short recording is the recording itself, which stays for Retry.
    AudioChunker::removeChunks(chunks, url);
    // A pass cut short by a closed panel returns without a failure; transcribeRecording then sees
    // the closed panel and removes the file.
    co_return pass;
}

void TranscribeFlowCoordinator::showFailure(const std::shared_ptr<OverlaySession>& session, const Failure& failure,
                                            const QString& url)
{
    bool keep = false;
    // In practice the error goes to the hook instead of the card and keep stays false, so even a
    // network failure removes the file.
    if (practiceHooks) {
        if (practiceHooks->onError) practiceHooks->onError(session);
    } else {
        // A network failure keeps the recording for Retry.
        keep = failure.kind == ErrorKind::network;
        session->controller->showError(failure.message, false, ViewMode::transcribe, failure.kind);
    }
    cleanUpRecording(keep, url);
}

void TranscribeFlowCoordinator::deliverTranscript(const std::shared_ptr<OverlaySession>& session, const QString& text,
                                                  std::optional<std::int32_t> target)
{
    AnswerPanel& panel = *session->controller;
    // Practice shows and reports the transcript but never pastes, and closes after
    // kPracticeDismissDelay (3 s).
    if (practiceHooks) {
        if (practiceHooks->onTranscript) practiceHooks->onTranscript(text);
        panel.showTranscript(text);
        dismissLater(session, kPracticeDismissDelay);
        return;
    }
    // The paste runs kPasteDelay (0.15 s) later into the target taken when the recording began. It
    // is skipped if the coordinator is gone by then or pasteText is unset.
    lifetime_.afterIfAlive(s_.scheduler, kPasteDelay, [this, text, target] {
        if (s_.pasteText) s_.pasteText(text, target);
    });
    panel.showTranscript(text);
    dismissLater(session, kDismissDelay);
}

void TranscribeFlowCoordinator::cleanUpRecording(bool keep, const QString& url)
{
    // A kept file stays for Retry until the Retry file's deleter removes it along with the panel.
    if (!keep) QFile::remove(url);
}

void TranscribeFlowCoordinator::dismissLater(std::weak_ptr<OverlaySession> session, Duration delay)
{
    // The session is held weakly, so a panel the user already closed is not kept alive; if it is
    // gone by then, nothing happens.
    lifetime_.afterIfAlive(s_.scheduler, delay, [this, session] {
        if (auto s = session.lock()) s_.overlayManager.closeSession(s);
    });
}

} // namespace lq
