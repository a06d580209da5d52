#pragma once
// The one fake of the answer panels for tests: every panel operation, and every write of the
// card fields the flows and demos set, becomes one line of a shared log, in order (each line
// after a stamp, such as the virtual time, when the test gives one); audio levels are kept
// aside. The manager keeps its sessions the way the real one does (closing one cancels its
// stream and clears the recording session).

#include "panel/AnswerPanel.h"
#include "panel/ExplanationViewModel.h"

#include <gtest/gtest.h>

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

/// A panel line's stamp (the virtual time, say); none: lines go unstamped.
using LogStamp = std::function<QString()>;

class RecordingPanel final : public AnswerPanel {
public:
    RecordingPanel(QStringList& log, ViewMode mode, LogStamp stamp = {}) : log(log), mode(mode), stamp_(std::move(stamp))
    {
        subscription_ = model_.observe([this](CardField field) { logField(field); });
    }

    void showLoading(std::optional<QString> message, ViewMode m) override
    {
        EXPECT_EQ(m, mode);
        add("showLoading: " + message.value_or("-"));
    }
    void showRecording(std::optional<QString> message, ViewMode m) override
    {
        EXPECT_EQ(m, mode);
        add("recording: " + message.value_or("-"));
    }
    void showProcessing(std::optional<QString> message) override { add("processing: " + message.value_or("-")); }
    void showTranscript(const QString& text) override
    {
        content = text;
        add("transcript: " + text);
    }
    void updateContent(const QString& text, bool isStreaming) override
    {
        content = text;
        // Long texts by their length: the log keeps every line.
        add((text.size() <= 300 ? "content: " + text : QStringLiteral("content: <%1 units>").arg(text.size()))
            + (isStreaming ? QString() : QStringLiteral(" (final)")));
    }
    void finishContent() override
    {
        add("finish");
        if (onContentFinalized) onContentFinalized();
    }
    void showError(const QString& message, bool autoDismiss, std::optional<ViewMode> m, ErrorKind kind) override
    {
        EXPECT_FALSE(autoDismiss);
        EXPECT_EQ(m, mode);
        // Without a retry action a network error is shown as plain.
        const bool network = kind == ErrorKind::network && onRetry;
        add(QStringLiteral("error(%1): ").arg(network ? "network" : "plain") + message);
    }
    void updateDetail(const QString& text, bool isStreaming) override
    {
        EXPECT_TRUE(isStreaming);
        add("detail: " + text);
    }
    void beginFollowup() override { add("beginFollowup"); }
    void updateFollowup(const QString& text, bool isStreaming) override
    {
        EXPECT_TRUE(isStreaming);
        add("followup: " + text);
    }
    void finishFollowup() override { add("finishFollowup"); }
    void showFollowupError(const QString& message) override { add("followupError: " + message); }
    void retry() override
    {
        if (onRetry) onRetry();
    }
    ExplanationViewModel& viewModel() override { return model_; }
    void updateLamp() override { add("lamp"); }

    QStringList& log;
    const ViewMode mode;
    /// The last text handed to updateContent or showTranscript.
    QString content;
    /// Every audio level the card was given, in order.
    std::vector<float> levels;

private:
    void add(const QString& line) { log << (stamp_ ? stamp_() + " " + line : line); }

    void logField(CardField field)
    {
        switch (field) {
        case CardField::loadingMessage: add("loading: " + model_.loadingMessage().value_or("-")); break;
        case CardField::recordingMaxDuration: add(QStringLiteral("limit: %1").arg(model_.recordingMaxDuration())); break;
        case CardField::recordingElapsed: add(QStringLiteral("elapsed: %1").arg(model_.recordingElapsed())); break;
        case CardField::audioLevel: levels.push_back(model_.audioLevel()); break;
        case CardField::isLoadingDetail: add(QStringLiteral("isLoadingDetail: %1").arg(model_.isLoadingDetail() ? "true" : "false")); break;
        case CardField::isStreaming: add(QStringLiteral("isStreaming: %1").arg(model_.isStreaming() ? "true" : "false")); break;
        case CardField::contextDisplay: {
            const ContextDisplayType chip = model_.contextDisplay();
            if (chip.kind == ContextDisplayType::Kind::selection) add("chip: selection(" + chip.preview + ")");
            else if (chip.kind == ContextDisplayType::Kind::page) add("chip: page(" + chip.title.value_or("-") + ")");
            else add("chip: none");
            break;
        }
        case CardField::contextURL: add("url: " + model_.contextURL().value_or("-")); break;
        default: break;
        }
    }

    LogStamp stamp_;
    ExplanationViewModel model_;
    Subscription subscription_;
};

class RecordingPanels final : public AnswerPanelManager {
public:
    explicit RecordingPanels(LogStamp stamp = {}) : stamp_(std::move(stamp)) {}

    std::shared_ptr<OverlaySession> createSession(ViewMode mode, std::optional<SelectionContext> selectionContext,
                                                  std::optional<PageContext> pageContext,
                                                  std::optional<AnchorContext> anchor) override
    {
        auto session = std::make_shared<OverlaySession>();
        session->id = QString::number(++created);
        session->mode = mode;
        session->controller = std::make_shared<RecordingPanel>(log, mode, stamp_);
        session->selectionContext = std::move(selectionContext);
        session->pageContext = std::move(pageContext);
        // The manager's own dismissal: the panel's close button or Escape.
        session->controller->onDismiss = [this, weak = std::weak_ptr<OverlaySession>(session)] {
            if (auto s = weak.lock()) closeSession(s);
        };
        anchors.push_back(anchor.value_or(AnchorContext{}));
        open.push_back(session);
        return session;
    }
    void closeSession(const std::shared_ptr<OverlaySession>& given) override
    {
        const std::shared_ptr<OverlaySession> session = given; // `given` may be `recording` itself
        if (session->streamTask) session->streamTask->cancel();
        std::erase(open, session);
        log << (stamp_ ? stamp_() + " closed" : QStringLiteral("closed"));
        if (recording == session) {
            recording.reset();
            if (onRecordingSessionDismissed) onRecordingSessionDismissed();
        }
    }
    bool isOpen(const OverlaySession& session) const override
    {
        return std::any_of(open.begin(), open.end(), [&](const auto& s) { return s.get() == &session; });
    }
    bool hasSessions() const override { return !open.empty(); }
    std::shared_ptr<OverlaySession> recordingSession() const override { return recording; }
    void setRecordingSession(std::shared_ptr<OverlaySession> session) override { recording = std::move(session); }

    /// The user closes the panel (its onDismiss, as the close button does).
    void dismiss(const std::shared_ptr<OverlaySession>& session) { session->controller->onDismiss(); }

    RecordingPanel& panel(const std::shared_ptr<OverlaySession>& session)
    {
        return static_cast<RecordingPanel&>(*session->controller);
    }
    RecordingPanel& last() { return panel(open.back()); }

    QStringList log;
    std::vector<std::shared_ptr<OverlaySession>> open;
    std::shared_ptr<OverlaySession> recording;
    std::vector<AnchorContext> anchors;
    /// Sessions created so far.
    int created = 0;

private:
    LogStamp stamp_;
};

} // namespace lq::testing
