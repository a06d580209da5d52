#pragma once
// A question spoken about what is on screen. The first press of the ask shortcut captures the
// selection (or the page in front) under a "Capturing page..." panel and then records the
// microphone; the second press, or the 120 s limit, stops the recording, transcribes it and
// streams the answer to the spoken question into the same panel. A practice variant asks about
// a prepared selection for the install wizard.
//
// A press goes on after each wait only while the panel manager still lists its session: the
// microphone never starts for a closed panel, and the audio of a panel closed while the
// question is processed is dropped. Main thread only.

#include "app/Shortcut.h"
#include "base/Lifetime.h"
#include "base/Task.h"
#include "capture/SelectionCaptureOutcome.h"
#include "flows/FlowEnvironment.h"
#include "flows/LumenServices.h"
#include "panel/AnchorContext.h"
#include "panel/AnswerPanel.h"
#include "platform/VirtualKeys.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq {

class AskFlowCoordinator {
public:
    static constexpr double kRecordingLimit = 120;
    static inline const QString kCapturingPage = QStringLiteral("Capturing page...");
    static inline const QString kProcessing = QStringLiteral("Processing...");
    static inline const QString kNoContentOnPage = QStringLiteral(
        "No content found on page. Try selecting text first, or wait for the page to fully load.");
    static inline const QString kFailedToStart = QStringLiteral("Failed to start recording");
    static inline const QString kRecordingFailed = QStringLiteral("Recording failed. Please try again.");
    static inline const QString kNoSpeech = QStringLiteral("No speech detected. Try speaking closer to the microphone.");

    AskFlowCoordinator(LumenServices services, FlowEnvironment environment);
    ~AskFlowCoordinator();
    AskFlowCoordinator(const AskFlowCoordinator&) = delete;
    AskFlowCoordinator& operator=(const AskFlowCoordinator&) = delete;

    /// The first press: the checks, then (after a granted microphone request, with the same
    /// target and anchor) the capture and the recording in a task of their own.
    void startAsk(std::optional<std::int32_t> targetPID, AnchorContext anchor);
    /// `pointerSeen`: whether the anchor's mouse location was where the pointer was.
    Task<void> captureAndRecord(std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen = true);
    /// The second press, the recording limit, or the practice's finish.
    void finishAsk();
    /// The microphone was lost mid-recording: the recording ends with its error and no audio.
    void recordingFailed();
    /// Transcribes the audio and streams the answer to it into the session's panel.
    Task<void> answerSpokenQuestion(QByteArray audio, std::shared_ptr<OverlaySession> session);
    /// The panel's Retry: the kept audio is transcribed and asked again.
    std::function<void()> retryQuestion(QByteArray audio, const std::shared_ptr<OverlaySession>& session);
    /// Replaces the fast context by the settled one when it arrives, in the background.
    void adoptSettledCapture(std::optional<Task<SettledSelectionCapture>> settled,
                             const std::shared_ptr<OverlaySession>& session);
    void resumeAfterMicrophonePermission(bool granted, std::optional<std::int32_t> targetPID, AnchorContext anchor);
    /// The practice exercise: records a question about `context` at once.
    void startPracticeAsk(SelectionContext context, std::function<void()> onFinished, std::function<void()> onCancelled);

    /// "Ask about selection... (⎋ to cancel)" and the like, with the shortcuts' display strings.
    QString selectionStatusText() const;
    QString pageStatusText() const;
    QString practiceStatusText() const;

    LumenServices services;
    bool isRecording = false;
    bool isStarting = false;
    /// Set by the practice route: takes the session instead of an error message.
    std::function<void(std::shared_ptr<OverlaySession>)> practiceErrorHandler;

private:
    void failStart(AnswerPanel& panel, const QString& message);
    /// A card saying why the press cannot go on, then `then` (the step the user is offered).
    Task<void> showRefusal(std::optional<std::int32_t> targetPID, AnchorContext anchor, bool pointerSeen, QString message,
                           std::function<void()> then);
    void showFailure(const std::shared_ptr<OverlaySession>& session, const QString& message, ErrorKind kind);
    Shortcut shortcutFor(ShortcutAction action) const;

    FlowEnvironment environment_;
    Lifetime lifetime_;
};

} // namespace lq
