/*
 * A test hands a RecordingPanels to the flow as its panel manager and a ScriptedTextCapture as its
 * capture, runs the flow, then compares panels.log and the recorded fields with what it expects.
 * Every session the manager creates gets its own RecordingPanel, but all of them write into the
 * manager's single log, so lines from several cards interleave in the order the calls happened.
 * ScriptedTextCapture answers from fields set before the flow runs; with a hold flag on, it
 * returns a pending task that the test completes later through heldSelection or heldPage.
 */
#pragma once
// Recording fakes of the answer panels and of text capture for the flow tests. Every panel
// operation, and every write of the card fields the flows set themselves, becomes one line of a
// shared log, in order; the manager keeps its sessions the way the real one does (closing one
// cancels its stream and clears the recording session).

#include "base/Task.h"
#include "capture/TextCapture.h"
#include "panel/AnswerPanel.h"
#include "panel/ExplanationViewModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

// Readable failure messages for the logs the tests compare.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace lq::testing {


class RecordingPanel final : public AnswerPanel {
public:
    RecordingPanel(QStringList& log, ViewMode mode) : log(log), mode(mode)
    {
        // Each card field the flow writes on the view model arrives at logField through this
        // observation, which is held in subscription_ next to model_.
        subscription_ = model_.observe([this](CardField field) { logField(field); });
    }

    void showLoading(std::optional<QString> message, ViewMode m) override
    {
        // The mode a show call passes must match the one the session was created with, so a card
        // shown in the wrong mode fails the test instead of only being logged.
        EXPECT_EQ(m, mode);
        log << "showLoading: " + message.value_or("-");
    }
    void showRecording(std::optional<QString> message, ViewMode m) override
    {
        EXPECT_EQ(m, mode);
        log << "recording: " + message.value_or("-");
    }
    void showProcessing(std::optional<QString> message) override { log << "processing: " + message.value_or("-"); }
    void showTranscript(const QString& text) override { log << "transcript: " + text; }
    void updateContent(const QString& text, bool isStreaming) override
    {
        // Only streaming updates are expected here; a non-streaming call fails the expectation but
        // is still logged and still replaces content.
        EXPECT_TRUE(isStreaming);
        content = text;
        // Long texts by their length: the log keeps every line.
        log << (text.size() <= 300 ? "content: " + text : QStringLiteral("content: <%1 units>").arg(text.size()));
    }
    void finishContent() override
    {
        log << "finish";
        // The callback runs after "finish" is logged, so anything it logs lands after that line.
        if (onContentFinalized) onContentFinalized();
    }
    void showError(const QString& message, bool autoDismiss, std::optional<ViewMode> m, ErrorKind kind) override
    {
        EXPECT_FALSE(autoDismiss);
        EXPECT_EQ(m, mode);
        // Without a retry action a network error is shown as plain.
        const bool network = kind == ErrorKind::network && onRetry;
        log << QStringLiteral("error(%1): ").arg(network ? "network" : "plain") + message;
    }
    void updateDetail(const QString& text, bool isStreaming) override
    {
        EXPECT_TRUE(isStreaming);
        log << "detail: " + text;
    }
    void beginFollowup() override { log << "beginFollowup"; }
    void updateFollowup(const QString& text, bool isStreaming) override
    {
        EXPECT_TRUE(isStreaming);
        log << "followup: " + text;
    }
    void finishFollowup() override { log << "finishFollowup"; }
    void showFollowupError(const QString& message) override { log << "followupError: " + message; }
    void retry() override
    {
        // Retry logs nothing itself; only what onRetry does shows in the log.
        if (onRetry) onRetry();
    }
    ExplanationViewModel& viewModel() override { return model_; }
    void updateLamp() override { log << "lamp"; }

    QStringList& log;
    const ViewMode mode;
    /// The last text handed to updateContent.
    QString content;

private:
    void logField(CardField field)
    {
        switch (field) {
        // value_or("-") makes a cleared message log as "loading: -", so clearing and setting stay
        // distinguishable.
        case CardField::loadingMessage: log << "loading: " + model_.loadingMessage().value_or("-"); break;
        case CardField::recordingMaxDuration: log << QStringLiteral("limit: %1").arg(model_.recordingMaxDuration()); break;
        case CardField::isLoadingDetail: log << QStringLiteral("isLoadingDetail: %1").arg(model_.isLoadingDetail() ? "true" : "false"); break;
        case CardField::isStreaming: log << QStringLiteral("isStreaming: %1").arg(model_.isStreaming() ? "true" : "false"); break;
        case CardField::contextDisplay: {
            const ContextDisplayType chip = model_.contextDisplay();
            if (chip.kind == ContextDisplayType::Kind::selection) log << "chip: selection(" + chip.preview + ")";
            else if (chip.kind == ContextDisplayType::Kind::page) log << "chip: page(" + chip.title.value_or("-") + ")";
            else log << "chip: none";
            break;
        }
        case CardField::contextURL: log << "url: " + model_.contextURL().value_or("-"); break;
        // Any other field changes without a log line, so writes to it never show up in log
        // comparisons.
        default: break;
        }
    }

    ExplanationViewModel model_;
    Subscription subscription_;
};

class RecordingPanels final : public AnswerPanelManager {
public:
    // Sessions get ids "1", "2", … in creation order, and a call without an anchor still appends a
    // default AnchorContext, so anchors holds exactly one entry per created session.
    std::shared_ptr<OverlaySession> createSession(ViewMode mode, std::optional<SelectionContext> selectionContext,
                                                  std::optional<PageContext> pageContext,
                                                  std::optional<AnchorContext> anchor) override
    {
        auto session = std::make_shared<OverlaySession>();
        session->id = QString::number(++created_);
        session->mode = mode;
        session->controller = std::make_shared<RecordingPanel>(log, mode);
        session->selectionContext = std::move(selectionContext);
        session->pageContext = std::move(pageContext);
        // The manager's own dismissal: the panel's close button or Escape.
        session->controller->onDismiss = [this, weak = std::weak_ptr<OverlaySession>(session)] {
            // The callback holds the session only weakly, so the panel's own onDismiss does not
            // keep its session alive; once the session is gone, dismissing does nothing.
            if (auto s = weak.lock()) closeSession(s);
        };
        anchors.push_back(anchor.value_or(AnchorContext{}));
        open.push_back(session);
        return session;
    }
    void closeSession(const std::shared_ptr<OverlaySession>& given) override
    {
        // Copying first keeps the session alive: if `given` is a reference to `recording`, the
        // reset below would otherwise destroy the object it refers to mid-call.
        const std::shared_ptr<OverlaySession> session = given; // `given` may be `recording` itself
        // The stream is cancelled before the session leaves `open`, so nothing it streams
        // afterwards belongs to an open card.
        if (session->streamTask) session->streamTask->cancel();
        // Erasing a session that is not open changes nothing, but "closed" is still logged for
        // every call.
        std::erase(open, session);
        log << "closed";
        // Only closing the recording session clears it and fires onRecordingSessionDismissed;
        // closing any other card leaves recording as it was.
        if (recording == session) {
            recording.reset();
            if (onRecordingSessionDismissed) onRecordingSessionDismissed();
        }
    }
    bool isOpen(const OverlaySession& session) const override
    {
        // Sessions are matched by address, not by id.
        return std::any_of(open.begin(), open.end(), [&](const auto& s) { return s.get() == &session; });
    }
    bool hasSessions() const override { return !open.empty(); }
    std::shared_ptr<OverlaySession> recordingSession() const override { return recording; }
    // Setting the recording session does not add it to `open`; only createSession does that.
    void setRecordingSession(std::shared_ptr<OverlaySession> session) override { recording = std::move(session); }

    /// The user closes the panel (its onDismiss, as the close button does).
    void dismiss(const std::shared_ptr<OverlaySession>& session) { session->controller->onDismiss(); }

    RecordingPanel& panel(const std::shared_ptr<OverlaySession>& session)
    {
        // Precondition: the session came from createSession here, so its controller really is a
        // RecordingPanel; the static_cast does not check this.
        return static_cast<RecordingPanel&>(*session->controller);
    }
    // Requires at least one open session; it reads the most recently created one still open.
    RecordingPanel& last() { return panel(open.back()); }

    QStringList log;
    std::vector<std::shared_ptr<OverlaySession>> open;
    std::shared_ptr<OverlaySession> recording;
    std::vector<AnchorContext> anchors;

private:
    // The counter never goes back, so ids are not reused after a session closes.
    int created_ = 0;
};

/// Text capture that answers what the test put in place, at once or when the test releases it.
class ScriptedTextCapture final : public TextCapture {
public:
    Task<SelectionCaptureOutcome> captureSelection(std::optional<std::int32_t> targetPID) override
    {
        // Every call is recorded, held or answered at once, so tests can check which process each
        // capture was aimed at.
        selectionTargets.push_back(targetPID);
        if (holdSelection) {
            // Each held call makes a fresh completion, so heldSelection always refers to the
            // latest pending capture.
            heldSelection.emplace();
            return heldSelection->task();
        }
        return Task<SelectionCaptureOutcome>::fromValue(selection);
    }
    Task<std::optional<PageContext>> capturePageContext(std::optional<std::int32_t> targetPID, int maxScrollIterations,
                                                        bool restoreScrollPosition, Duration scrollTimeBudget,
                                                        double overlapThreshold) override
    {
        // Every argument is recorded, with the scroll budget kept as the Duration's raw count.
        pageCalls.push_back({targetPID, maxScrollIterations, restoreScrollPosition, scrollTimeBudget.count(), overlapThreshold});
        if (holdPage) {
            heldPage.emplace();
            return heldPage->task();
        }
        return Task<std::optional<PageContext>>::fromValue(page);
    }
    void recordPanelShown(Instant hotkeyTime) override { panelShown.push_back(hotkeyTime); }
    Task<void> pasteText(QString text) override
    {
        pasted << text;
        return Task<void>::finished();
    }

    // One entry per capturePageContext call, field for field as the flow passed its arguments.
    struct PageCall {
        std::optional<std::int32_t> targetPID;
        int maxScrollIterations;
        bool restoreScrollPosition;
        double scrollTimeBudget;
        double overlapThreshold;
    };

    SelectionCaptureOutcome selection;
    std::optional<PageContext> page;
    bool holdSelection = false;
    bool holdPage = false;
    std::optional<TaskCompletion<SelectionCaptureOutcome>> heldSelection;
    std::optional<TaskCompletion<std::optional<PageContext>>> heldPage;

    std::vector<std::optional<std::int32_t>> selectionTargets;
    std::vector<PageCall> pageCalls;
    std::vector<Instant> panelShown;
    QStringList pasted;
};

/// The microphone goes away mid-recording; what that leaves: the recording error on its panel,
/// no recording session, and no file.
template<typename Microphone, typename VirtualTime>
void loseMicrophoneAndExpectTheRecordingError(Microphone& microphone, VirtualTime& scheduler,
                                              const RecordingPanels& panels, const QString& file)
{
    microphone.loseDevice(QStringLiteral("unplugged"));
    // A short step of virtual time lets the flow react to the lost device before the checks.
    scheduler.advance(Duration(0.05));
    // The error must be the very last log line: nothing may be logged after it, not even a close.
    EXPECT_EQ(panels.log.back(), "error(plain): Recording failed. Please try again.");
    EXPECT_EQ(panels.recording, nullptr);
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace lq::testing
