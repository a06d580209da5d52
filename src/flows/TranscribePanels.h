#pragma once
// What the transcribe flow uses of the answer panels: a session per transcription, its panel's
// recording, processing, transcript and error states, and the manager's single recording
// session. The answer-panel manager implements these; tests use a recording fake.

#include "panel/AnchorContext.h"
#include "panel/ExplanationState.h"
#include "panel/ViewMode.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

/// One answer panel's controller, as the flow drives it.
class TranscribePanel {
public:
    virtual ~TranscribePanel() = default;
    virtual void showRecording(const QString& message, ViewMode mode) = 0;
    virtual void showProcessing(const QString& message) = 0;
    virtual void showTranscript(const QString& text) = 0;
    virtual void showError(const QString& message, bool autoDismiss, std::optional<ViewMode> mode, ErrorKind kind) = 0;
    /// The card's loading message (the view model's `loadingMessage`).
    virtual void setLoadingMessage(std::optional<QString> message) = 0;
    /// The recording panel's limit in whole seconds (`recordingMaxDuration`).
    virtual void setRecordingMaxDuration(int seconds) = 0;
    /// No keyboard focus for the panel when its content is final.
    virtual void setSuppressKeyGrab(bool suppress) = 0;
    /// The card's Retry; kept for the life of the session.
    virtual void setOnRetry(std::function<void()> retry) = 0;
};

class PanelSession {
public:
    virtual ~PanelSession() = default;
    virtual TranscribePanel& controller() = 0;
};

class TranscribePanelManager {
public:
    virtual ~TranscribePanelManager() = default;
    /// A new session whose panel shows nothing until its first show operation.
    virtual std::shared_ptr<PanelSession> createSession(ViewMode mode, const AnchorContext& anchor) = 0;
    /// Closes the panel and forgets the session (also the recording session).
    virtual void closeSession(const std::shared_ptr<PanelSession>& session) = 0;
    virtual std::shared_ptr<PanelSession> recordingSession() const = 0;
    virtual void setRecordingSession(std::shared_ptr<PanelSession> session) = 0;
    /// Whether the session's panel is still open (not closed by the user or the manager).
    virtual bool isOpen(const PanelSession& session) const = 0;
};

} // namespace lq
