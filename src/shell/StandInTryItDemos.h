#pragma once
// The try-it demos with their canned texts only, in real answer panels: the stand-in until the
// onboarding demo service is wired. No live request is made: the explain demo always shows the
// canned sample. Each demo holds its panel weakly; once the panel is gone nothing of it runs.
// Main thread only.

#include "base/Scheduler.h"
#include "onboarding/TryItDemos.h"

#include <QPointF>

namespace lq {

class AnswerPanelManager;
class WizardPresence;

class StandInTryItDemos final : public TryItDemos {
public:
    static constexpr Duration kRevealDelay{1.2};
    static constexpr Duration kRevealStep{0.08};
    static constexpr int kRevealCharacters = 12;
    static constexpr Duration kTranscribingAfter{4.0};
    static constexpr Duration kTranscriptStep{0.04};
    static inline const QString kTranscribing = QStringLiteral("Transcribing…");

    /// Everything must outlive the demos.
    StandInTryItDemos(AnswerPanelManager& panels, Scheduler& scheduler, const WizardPresence& wizard,
                      std::function<QPointF()> mouseLocation);
    ~StandInTryItDemos() override;

    void runTryItDemo(ExplainFlowCoordinator& coordinator, std::function<void()> onFellBackToSimulated,
                      std::function<void()> onFinished, std::function<void()> onCancelled) override;
    std::shared_ptr<OverlaySession> makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection) override;
    void streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text,
                            std::function<void()> onFinished) override;
    void showExplainSample(OverlaySession& session) override;
    void runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                      std::function<void(const QString&)> onTranscript, std::function<void()> onFinished) override;

private:
    void keep(TimerHandle timer);
    /// Whether the panel is still on screen: a demo panel whose session the manager closed is
    /// not, even while someone still holds it.
    bool isLive(const AnswerPanel& panel) const;
    void revealStep(std::weak_ptr<AnswerPanel> panel, QString text, int shown, int step, Duration interval,
                    std::function<void()> onDone);

    AnswerPanelManager& panels_;
    Scheduler& scheduler_;
    const WizardPresence& wizard_;
    std::function<QPointF()> mouseLocation_;
    std::vector<TimerHandle> timers_;
    /// The demo panels made here, with their sessions.
    std::vector<std::pair<std::weak_ptr<AnswerPanel>, std::weak_ptr<OverlaySession>>> made_;
};

} // namespace lq
