#pragma once
// What the request flows, demos and wizard use of the answer panels: a panel controller's
// operations and fields, the sessions and the manager that owns them. `OverlayPanelController`
// and `OverlayPanelManager` implement these; flow tests drive recording fakes.

#include "base/Clock.h"
#include "base/Task.h"
#include "context/PageContext.h"
#include "context/SelectionContext.h"
#include "panel/AnchorContext.h"
#include "panel/ExplanationState.h"
#include "panel/ViewMode.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq {

class ExplanationViewModel;

/// One answer panel, as the flows drive it. Main thread only.
class AnswerPanel {
public:
    virtual ~AnswerPanel() = default;

    virtual void showLoading(std::optional<QString> message, ViewMode mode) = 0;
    virtual void showRecording(std::optional<QString> message, ViewMode mode) = 0;
    virtual void showProcessing(std::optional<QString> message) = 0;
    virtual void showTranscript(const QString& text) = 0;
    /// The whole text so far; each streaming update advances the card's chunk tick.
    virtual void updateContent(const QString& text, bool isStreaming) = 0;
    virtual void finishContent() = 0;
    virtual void showError(const QString& message, bool autoDismiss, std::optional<ViewMode> mode,
                           ErrorKind kind) = 0;
    virtual void updateDetail(const QString& text, bool isStreaming) = 0;
    virtual void beginFollowup() = 0;
    virtual void updateFollowup(const QString& text, bool isStreaming) = 0;
    virtual void finishFollowup() = 0;
    virtual void showFollowupError(const QString& message) = 0;
    virtual void retry() = 0;

    virtual ExplanationViewModel& viewModel() = 0;
    /// Reports the panel to the activity lamp: busy while its rim thinks, streams or records.
    /// The flows call it after writing the card's fields themselves (the detail's loading flag).
    virtual void updateLamp() = 0;

    std::function<void()> onRetry;
    /// Set by the manager to close the session.
    std::function<void()> onDismiss;
    std::function<void()> onContentFinalized;
    /// No keyboard focus when the content is final.
    bool suppressKeyGrab = false;
};

/// One open panel. Shared by the manager and the flows; identity matters.
struct OverlaySession {
    QString id;
    ViewMode mode = ViewMode::explain;
    /// Created with the session and owned by it.
    std::shared_ptr<AnswerPanel> controller;
    std::optional<SelectionContext> selectionContext;
    std::optional<PageContext> pageContext;
    Instant lastInteractionTime;
    /// Streams the panel's answer; set by the flows.
    std::optional<Task<void>> streamTask;
    /// Which stream runs in `streamTask` (a new one replaces it), and how to cut it when another
    /// replaces it while it runs; set by the flows, cleared when that stream ends.
    std::uint64_t streamId = 0;
    std::function<void()> onStreamSuperseded;
};

class AnswerPanelManager {
public:
    virtual ~AnswerPanelManager() = default;

    /// A new session whose panel shows nothing until its first show operation.
    virtual std::shared_ptr<OverlaySession> createSession(ViewMode mode,
                                                          std::optional<SelectionContext> selectionContext,
                                                          std::optional<PageContext> pageContext,
                                                          std::optional<AnchorContext> anchor) = 0;
    /// Cancels the stream, dismisses the panel and forgets the session.
    virtual void closeSession(const std::shared_ptr<OverlaySession>& session) = 0;
    /// Whether the manager still lists the session (not closed by the user, Escape or eviction).
    virtual bool isOpen(const OverlaySession& session) const = 0;
    virtual bool hasSessions() const = 0;

    virtual std::shared_ptr<OverlaySession> recordingSession() const = 0;
    virtual void setRecordingSession(std::shared_ptr<OverlaySession> session) = 0;

    std::function<void()> onRecordingSessionDismissed;
};

} // namespace lq
