#pragma once
// The install wizard's demonstrations in real answer panels: the try-it demo (a sample selection
// explained live beside the wizard, or the canned code sample when the device session is not ready
// or the request fails), the canned reveal of a sample answer, and the simulated dictation.
//
// Each demo lives only as long as its panel: once the panel is closed (close button, Escape,
// eviction) its timers stop and nothing of it runs any more; the try-it demo's finalization and
// dismissal touch `isRunningTryItDemo` and the callbacks of their own run only. Main thread only.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "onboarding/TryItDemos.h"

#include <QDateTime>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace lq {

class AnswerPanelManager;
class NotificationCenter;
class WizardPresence;

class DemoFlowService final : public TryItDemos {
public:
    static constexpr Duration firstChunkDelay{1.2};
    static constexpr Duration chunkPeriod{0.08};
    static constexpr int charactersPerChunk = 12;
    static constexpr Duration levelPeriod{0.1};
    static constexpr float minimumLevel = 0.2f;
    static constexpr float maximumLevel = 0.95f;
    static constexpr Duration clockPeriod{1.0};
    static constexpr Duration recordingPhase{4.0};
    static constexpr Duration processingPhase{1.5};
    static constexpr Duration characterPeriod{0.04};
    /// How often a running try-it demo looks whether its panel was closed by Escape or eviction,
    /// which do not go through the panel's own dismissal.
    static constexpr Duration closeWatchPeriod{0.1};
    static inline const QString listening = QStringLiteral("Listening…");
    static inline const QString transcribing = QStringLiteral("Transcribing…");

    struct Services {
        AnswerPanelManager& panels;
        Scheduler& scheduler;
        NotificationCenter& notifications;
        /// Demos anchor beside the wizard's window while it is shown.
        const WizardPresence& wizard;
        std::function<QPointF()> mouseLocation;
        std::function<QDateTime()> now;
        /// The device session's readiness.
        std::function<bool()> isSessionReady;
        /// Seeds the voice demo's levels, so a run can be repeated.
        std::uint32_t levelSeed = std::random_device{}();
    };

    explicit DemoFlowService(Services services);
    ~DemoFlowService() override;
    DemoFlowService(const DemoFlowService&) = delete;
    DemoFlowService& operator=(const DemoFlowService&) = delete;

    /// The try-it demo's sample selection ("Lumenquill Setup", nothing else known).
    static SelectionContext sampleSelection();

    /// A try-it demo is on screen; another is refused meanwhile.
    bool isRunningTryItDemo() const;

    void runTryItDemo(ExplainFlowCoordinator& coordinator, std::function<void()> onFellBackToSimulated,
                      std::function<void()> onFinished, std::function<void()> onCancelled) override;
    std::shared_ptr<OverlaySession> makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection) override;
    void streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text,
                            std::function<void()> onFinished) override;
    void showExplainSample(OverlaySession& session) override;
    /// The code sample with `preview` in the context chip and the sample footer.
    void showCodeSample(OverlaySession& session, const QString& preview);
    void runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                      std::function<void(const QString&)> onTranscript, std::function<void()> onFinished) override;

private:
    struct Liveness;
    struct TryItRun;
    std::shared_ptr<Liveness> livenessOf(const std::shared_ptr<AnswerPanel>& panel);
    void showSample(OverlaySession& session, const QString& text, const QString& preview);
    void finalize(const std::shared_ptr<TryItRun>& run);
    void endRun(const std::shared_ptr<TryItRun>& run, bool cancelled);

    Services services_;
    std::mt19937 levels_;
    /// The sessions this service opened, to learn when one of their panels was closed.
    std::vector<std::weak_ptr<OverlaySession>> demoSessions_;
    std::shared_ptr<TryItRun> currentRun_;
    Lifetime lifetime_;
};

} // namespace lq
