#pragma once
// Speech to typed text. The first press of the transcribe shortcut records (after the microphone
// gate) into a transcribe panel; the second press, or the recording limit, stops it. The
// recording goes to the backend whole or, when large, in 180 s chunks; the joined transcript is
// enhanced, shown, pasted 0.15 s later into the application that was in front when the recording
// began (never into whatever is in front by then), and the panel closes 4 s
// after (3 s in practice, where nothing is pasted). A network-kind failure keeps the recording
// for the panel's Retry; every other ending removes it. Main thread only.

#include "app/ShortcutAction.h"
#include "backend/LumenAPIClient.h"
#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "flows/PressAnchor.h"
#include "panel/AnswerPanel.h"
#include "platform/Permissions.h"
#include "platform/VirtualKeys.h"

#include <QSet>
#include <QString>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class AudioCaptureService;

/// What the coordinator works with; every reference outlives it.
struct TranscribeFlowServices {
    Scheduler& scheduler;
    LumenAPIClient& apiClient;
    AudioCaptureService& audioCaptureService;
    AnswerPanelManager& overlayManager;
    /// The text-capture service's paste into `target`, the application in front when the
    /// recording began; none when there was none.
    std::function<void(QString text, std::optional<std::int32_t> target)> pasteText;
    /// The microphone's authorization, and the permission service's gate (request or alert).
    std::function<AuthorizationStatus()> microphoneStatus;
    std::function<void(std::function<void(bool granted)>)> showMicrophonePermissionAlert;
    /// The cancel shortcut's global service: registered only while this flow records.
    std::function<void()> startCancelShortcut;
    std::function<void()> stopCancelShortcut;
    /// The shortcut in effect for an action (this flow shows the cancel one).
    ShortcutsInEffect shortcutInEffect;
    /// Whether the desktop sees the pointer at a press (unset: always), and the target's front
    /// window that stands for it where it does not (unset: none).
    std::function<bool()> seesPointer = {};
    FrontWindowFrame frontWindowFrame = {};
};

class TranscribeFlowCoordinator {
public:
    static constexpr double kRecordingLimit = 1200;
    static constexpr qint64 kChunkingThreshold = 3'500'001;
    static constexpr Duration kChunkDuration{180};
    static constexpr Duration kPasteDelay{0.15};
    static constexpr Duration kDismissDelay{4.0};
    static constexpr Duration kPracticeDismissDelay{3.0};

    struct PracticeHooks {
        std::function<AnchorContext()> anchor;
        std::function<void(QString)> onTranscript;
        std::function<void(std::shared_ptr<OverlaySession>)> onError;
    };

    explicit TranscribeFlowCoordinator(TranscribeFlowServices services);
    ~TranscribeFlowCoordinator();

    /// `target`: the application the transcript is pasted into (none: nobody to paste into).
    void startRecording(AnchorContext anchor, std::optional<std::int32_t> target = std::nullopt);
    void stopRecording();
    /// The microphone was lost mid-recording: the recording ends with its error and no file.
    void recordingFailed();

    bool isRecording = false;
    /// The microphone gate is open (the user is being asked): the recording has not begun yet.
    bool isStarting = false;
    std::optional<PracticeHooks> practiceHooks;

    /// One transcription pass over the recording at `url` for `session`.
    Task<void> transcribeRecording(QString url, std::weak_ptr<OverlaySession> session,
                                   std::optional<std::int32_t> target = std::nullopt);

private:
    /// The recording and its panel, over the target's front window where the pointer was not seen.
    Task<void> beginRecording(AnchorContext anchor, std::optional<std::int32_t> target, bool pointerSeen);
    struct Failure;
    /// What one pass over a recording's files gave: each file's text in order, or the failure.
    struct Pass;
    /// Sends the recording to be transcribed (in chunks when it is large); none once this
    /// coordinator is gone.
    Task<std::optional<Pass>> sendRecording(QString url, std::weak_ptr<OverlaySession> session);
    /// The failure on the panel (or the practice's error hook); the recording is kept for Retry
    /// after a network failure only.
    void showFailure(const std::shared_ptr<OverlaySession>& session, const Failure& failure, const QString& url);
    /// The transcript on the panel, pasted into `target` a moment later (not in practice), then
    /// the panel's dismissal.
    void deliverTranscript(const std::shared_ptr<OverlaySession>& session, const QString& text,
                           std::optional<std::int32_t> target);
    void cleanUpRecording(bool keep, const QString& url);
    void dismissLater(std::weak_ptr<OverlaySession> session, Duration delay);
    bool isOpen(const std::weak_ptr<OverlaySession>& session) const;

    TranscribeFlowServices s_;
    /// The application of the recording under way.
    std::optional<std::int32_t> target_;
    Lifetime lifetime_;
    /// The recordings being transcribed right now; main thread only.
    std::shared_ptr<QSet<QString>> transcribing_ = std::make_shared<QSet<QString>>();
};

} // namespace lq
