#pragma once
// The install wizard's demonstrations in real answer panels, as the practice routes use them.
// Main thread only. A demo holds its panel weakly: once the panel closes, nothing of it runs.

#include "context/SelectionContext.h"
#include "panel/ViewMode.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class AnswerPanel;
class ExplainFlowCoordinator;
struct OverlaySession;

class TryItDemos {
public:
    virtual ~TryItDemos() = default;
    /// A sample selection explained in a real panel: live when the device session is ready, else
    /// (or when the request fails) the canned sample after `onFellBackToSimulated`.
    virtual void runTryItDemo(ExplainFlowCoordinator& coordinator, std::function<void()> onFellBackToSimulated,
                              std::function<void()> onFinished, std::function<void()> onCancelled) = 0;
    /// A session anchored beside the install wizard's window, else at the mouse.
    virtual std::shared_ptr<OverlaySession> makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection) = 0;
    /// Clears the panel, reveals `text` as if streamed (after 1.2 s, 12 characters every 0.08 s),
    /// then finishes the panel and calls `onFinished`.
    virtual void streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text, std::function<void()> onFinished) = 0;
    /// The canned explain sample with the sample footer, in the session's panel.
    virtual void showExplainSample(OverlaySession& session) = 0;
    /// A simulated recording, "Transcribing…" after 4 s, then `transcript` revealed.
    virtual void runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                              std::function<void(const QString&)> onTranscript, std::function<void()> onFinished) = 0;
};

} // namespace lq
