/*
 * Runs the wizard's demos in answer panels opened beside the wizard's window. A try-it run holds
 * the single demo slot (currentRun_) until it is finalized or its panel closes, and it learns of
 * the close through the panel's dismissal or by polling the session. The canned reveal and the
 * voice demo keep their state in shared structs owned by their pending timers. Each timer tick
 * asks a Liveness whether its panel may still be touched, and stops once it may not.
 */
#include "onboarding/DemoFlowService.h"

#include "panel/OverlayPlacementEngine.h"

#include "flows/AnswerCallbacks.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/LumenServices.h"
#include "backend/LumenAPIClient.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/WizardPresence.h"
#include "panel/AnswerPanel.h"
#include "panel/ExplanationViewModel.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace lq {

/// Whether a demo may still touch its panel: not stopped, the panel not released and, for a
/// panel of a session this service opened, that session still open.
struct DemoFlowService::Liveness {
    // Held weakly so that a liveness never keeps a panel or session open.
    std::weak_ptr<AnswerPanel> panel;
    std::weak_ptr<OverlaySession> session;
    // False for a panel this service did not open; such a panel is alive for as long as it exists.
    bool hasSession = false;
    const AnswerPanelManager* panels = nullptr;
    bool stopped = false;

    bool alive() const
    {
        if (stopped || panel.expired()) return false;
        if (!hasSession) return true;
        const std::shared_ptr<OverlaySession> s = session.lock();
        // A session that still exists but that the manager no longer counts as open is treated as
        // closed.
        return s && panels->isOpen(*s);
    }
};

/// One try-it demo, from its start to its finalization or the closing of its panel.
struct DemoFlowService::TryItRun {
    // Weak, so a run never keeps its session alive; a closed session reads as null here.
    std::weak_ptr<OverlaySession> session;
    std::function<void()> onFellBackToSimulated;
    std::function<void()> onFinished;
    std::function<void()> onCancelled;
    // finalized and ended are each set once and shut each other out: finalize skips an ended run,
    // and endRun reports no cancellation for a finalized one.
    bool finalized = false;
    bool ended = false;
    // Polls for a close that bypasses the panel's dismissal; it is cancelled by finalize and
    // endRun.
    ScopedTimer closeWatch;
};

DemoFlowService::DemoFlowService(Services services)
    : services_(std::move(services))
    , levels_(services_.levelSeed)
{
}

DemoFlowService::~DemoFlowService() = default;

SelectionContext DemoFlowService::sampleSelection()
{
    SelectionContext context;
    context.selectedText = practiceSample::selectionText();
    context.windowTitle = QStringLiteral("Lumenquill Setup");
    return context;
}

bool DemoFlowService::isRunningTryItDemo() const
{
    // True from the start of runTryItDemo until finalize or the first pass of endRun clears the
    // slot.
    return currentRun_ != nullptr;
}

std::shared_ptr<DemoFlowService::Liveness> DemoFlowService::livenessOf(const std::shared_ptr<AnswerPanel>& panel)
{
    auto live = std::make_shared<Liveness>();
    live->panel = panel;
    live->panels = &services_.panels;
    // Prunes closed sessions first, so the list only grows with sessions that are still alive.
    std::erase_if(demoSessions_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : demoSessions_) {
        // Finds the session whose controller is this panel; when none matches, liveness depends on
        // the panel alone.
        if (auto s = weak.lock(); s && s->controller == panel) {
            live->session = s;
            live->hasSession = true;
        }
    }
    return live;
}

std::shared_ptr<OverlaySession> DemoFlowService::makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection)
{
    AnchorContext anchor;
    // Without a mouse or clock source the anchor gets a null point and a null time.
    anchor.mouseAtTrigger = services_.mouseLocation ? services_.mouseLocation() : QPointF();
    anchor.capturedAt = services_.now ? services_.now() : QDateTime();
    // The wizard's window stands in for the selection, so the panel opens beside it, where the
    // wizard first makes room for it.
    services_.wizard.makeRoomForCard(OverlayPlacementEngine::cardWidth);
    // With no wizard frame the anchor has no selection rectangle, and the panel is placed from the
    // mouse point alone.
    if (const std::optional<QRectF> frame = services_.wizard.frame()) {
        anchor.selectionRect = frame;
        anchor.focusedWindowFrame = frame;
    }
    std::shared_ptr<OverlaySession> session =
        services_.panels.createSession(mode, std::move(selection), std::nullopt, anchor);
    session->controller->suppressKeyGrab = true;
    // Recorded so that livenessOf can tie a panel back to this session.
    demoSessions_.push_back(session);
    return session;
}

void DemoFlowService::runTryItDemo(ExplainFlowCoordinator& coordinator, std::function<void()> onFellBackToSimulated,
                                   std::function<void()> onFinished, std::function<void()> onCancelled)
{
    // A second call while a run is active is ignored, and none of its callbacks is ever called.
    if (currentRun_) return;
    auto run = std::make_shared<TryItRun>();
    run->onFellBackToSimulated = std::move(onFellBackToSimulated);
    run->onFinished = std::move(onFinished);
    run->onCancelled = std::move(onCancelled);
    currentRun_ = run;

    const SelectionContext sample = sampleSelection();
    const QString preview = sample.selectedText.left(practiceSample::chipPreviewLength);
    std::shared_ptr<OverlaySession> session = makeDemoPanel(ViewMode::explain, sample);
    run->session = session;
    AnswerPanel& panel = *session->controller;
    // The alive watch guards against this service being gone; the weak run lets a finalized or
    // ended run be released even while these handlers live on.
    const LifetimeWatch alive = lifetime_.watch();
    const std::weak_ptr<TryItRun> weakRun = run;

    // Content reaching its final state finishes the run, unless the run already ended.
    panel.onContentFinalized = [this, alive, weakRun] {
        auto r = weakRun.lock();
        if (alive && r) finalize(r);
    };
    // The previous dismiss handler is chained. endRun(false) frees the demo slot before the
    // manager closes the panel, and endRun(true) reports cancellation afterwards.
    panel.onDismiss = [this, alive, weakRun, previous = std::move(panel.onDismiss)] {
        // The run stays alive across the manager's close, which may release the session; the close
        // may also release this handler, so nothing captured is read after it.
        const std::shared_ptr<TryItRun> r = weakRun.lock();
        const LifetimeWatch live = alive;
        DemoFlowService* const service = this;
        if (live && r) service->endRun(r, false);
        if (previous) previous();
        if (live && r) service->endRun(r, true);
    };
    // Escape and eviction close the session without the panel's own dismissal.
    run->closeWatch = services_.scheduler.every(closeWatchPeriod, [this, alive, weakRun, &panels = services_.panels] {
        auto r = weakRun.lock();
        if (!alive || !r) return;
        const std::shared_ptr<OverlaySession> s = r->session.lock();
        // Escape or eviction ends the run as cancelled in a single pass, because no dismissal
        // handler runs for them.
        if (!s || !panels.isOpen(*s)) endRun(r, true);
    });

    panel.showLoading(ExplainFlowCoordinator::kExplaining, ViewMode::explain);
    // The context chip shows the first chipPreviewLength characters of the sample, and no URL is
    // shown.
    panel.viewModel().contextDisplay = ContextDisplayType::selection(preview);
    panel.viewModel().contextURL = std::nullopt;

    // Does nothing once the run has ended or its panel has closed; otherwise it tells the caller
    // and reveals the canned code sample in place of a live answer.
    const auto fallBack = [this, alive, weakRun, preview] {
        auto r = weakRun.lock();
        if (!alive || !r || r->ended) return;
        const std::shared_ptr<OverlaySession> s = r->session.lock();
        if (!s || !services_.panels.isOpen(*s)) return;
        if (r->onFellBackToSimulated) r->onFellBackToSimulated();
        showCodeSample(*s, preview);
    };

    // A missing readiness check counts as not ready, so the demo goes straight to the canned
    // sample.
    const bool ready = services_.isSessionReady && services_.isSessionReady();
    if (!ready || !session->selectionContext) {
        fallBack();
        return;
    }
    AnswerStream stream = coordinator.services.apiClient.streamExplanation(*session->selectionContext, std::nullopt,
                                                                           false, false);
    AnswerCallbacks callbacks = coordinator.demoStreamCallbacks(std::make_shared<bool>(false), session);
    // A stream error and an empty answer both fall back to the canned sample.
    callbacks.onError = [fallBack](const NetworkError&) { fallBack(); };
    callbacks.onEmpty = fallBack;
    // The session's stream slot keeps the task; closing the session cancels it.
    Task<void> streaming = runAnswerStream(std::move(stream), session, std::move(callbacks));
    (void)streaming;
}

void DemoFlowService::finalize(const std::shared_ptr<TryItRun>& run)
{
    // Runs at most once, and never for a run that already ended through a cancellation.
    if (run->ended || run->finalized) return;
    run->finalized = true;
    run->closeWatch.cancel();
    if (currentRun_ == run) currentRun_.reset();
    // The wizard is notified before onFinished runs.
    services_.notifications.post(wizardNotification::demoExplainFinalized);
    if (run->onFinished) run->onFinished();
}

void DemoFlowService::endRun(const std::shared_ptr<TryItRun>& run, bool cancelled)
{
    // First pass (before the manager closes the panel): the run lets go of the demo slot. Second
    // pass: an unfinished run reports its cancellation, once.
    run->closeWatch.cancel();
    if (currentRun_ == run) currentRun_.reset();
    // The first pass, or any call after the run has ended, stops here once the slot is free, so
    // onCancelled fires at most once.
    if (!cancelled || run->ended) return;
    run->ended = true;
    // A run already finalized ends without reporting a cancellation.
    if (!run->finalized && run->onCancelled) run->onCancelled();
}

void DemoFlowService::streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text,
                                         std::function<void()> onFinished)
{
    struct Reveal {
        QString text;
        qsizetype position = 0;
        ScopedTimer start;
        ScopedTimer ticks;
        std::function<void()> onFinished;
    };
    // Built before showLoading, so a panel that is already closed makes the reveal stop at its
    // first tick.
    const std::shared_ptr<Liveness> live = livenessOf(panel);
    auto reveal = std::make_shared<Reveal>();
    reveal->text = text;
    reveal->onFinished = std::move(onFinished);
    panel->showLoading(std::nullopt, ViewMode::explain);

    Scheduler& scheduler = services_.scheduler;
    // The pending step owns the reveal: first the start, then the ticks, until they are cancelled.
    reveal->start = scheduler.after(firstChunkDelay, [live, reveal, &scheduler] {
        if (!live->alive()) return;
        reveal->ticks = scheduler.every(chunkPeriod, [live, reveal] {
            const std::shared_ptr<AnswerPanel> p = live->panel.lock();
            if (!p || !live->alive()) {
                reveal->ticks.cancel();
                return;
            }
            Reveal& r = *reveal;
            // For a 30-character text, positions go 12, then 24, then 30; the third tick shows the
            // whole text as final and calls onFinished.
            r.position = std::min<qsizetype>(r.position + charactersPerChunk, r.text.size());
            // Never end a chunk between the halves of a surrogate pair.
            if (r.position < r.text.size() && r.text.at(r.position - 1).isHighSurrogate()) ++r.position;
            if (r.position < r.text.size()) {
                p->updateContent(r.text.left(r.position), true);
                return;
            }
            const std::shared_ptr<Reveal> keep = reveal; // cancelling may release this closure
            keep->ticks.cancel();
            p->updateContent(keep->text, false);
            p->finishContent();
            // onFinished runs only if the panel is still alive after finishing its content.
            if (keep->onFinished && live->alive()) keep->onFinished();
        });
    });
}

// The canned reveal starts first, because its showLoading call comes before the chip, URL and
// footer are set on the view model; no completion callback is passed.
void DemoFlowService::showSample(OverlaySession& session, const QString& text, const QString& preview)
{
    streamCannedAnswer(session.controller, text, nullptr);
    ExplanationViewModel& model = session.controller->viewModel();
    model.contextDisplay = ContextDisplayType::selection(preview);
    model.contextURL = std::nullopt;
    model.telemetry = practiceSample::footer();
}

void DemoFlowService::showExplainSample(OverlaySession& session)
{
    // The ask answer is shown with the sample's own chip preview, while showCodeSample shows the
    // explain answer with the caller's preview.
    showSample(session, practiceSample::askAnswer(), practiceSample::chipPreview());
}

void DemoFlowService::showCodeSample(OverlaySession& session, const QString& preview)
{
    showSample(session, practiceSample::explainAnswer(), preview);
}

void DemoFlowService::runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                                   std::function<void(const QString&)> onTranscript, std::function<void()> onFinished)
{
    struct Voice {
        QString transcript;
        std::function<void(const QString&)> onCharacter;
        std::function<void()> onFinished;
        int seconds = 0;
        qsizetype position = 0;
        ScopedTimer level;
        ScopedTimer clock;
        ScopedTimer processing;
        ScopedTimer reveal;
        ScopedTimer characters;
        // Cancels all five timers; a closed panel noticed at any step ends the whole demo this
        // way.
        void stop()
        {
            level.cancel();
            clock.cancel();
            processing.cancel();
            reveal.cancel();
            characters.cancel();
        }
    };
    const std::shared_ptr<Liveness> live = livenessOf(panel);
    auto voice = std::make_shared<Voice>();
    voice->transcript = transcript;
    voice->onCharacter = std::move(onTranscript);
    voice->onFinished = std::move(onFinished);
    panel->showRecording(listening, ViewMode::transcribe);

    Scheduler& scheduler = services_.scheduler;
    const std::weak_ptr<Voice> weak = voice;
    const LifetimeWatch alive = lifetime_.watch();
    // Each step first checks that its panel is still open; a closed one stops the whole demo.
    const auto step = [live, weak](auto&& work) {
        return [live, weak, work = std::forward<decltype(work)>(work)]() mutable {
            const std::shared_ptr<Voice> v = weak.lock();
            if (!v) return;
            const std::shared_ptr<AnswerPanel> p = live->panel.lock();
            if (!p || !live->alive()) {
                v->stop();
                return;
            }
            work(*v, *p);
        };
    };
    voice->level = scheduler.every(levelPeriod, step([this, alive](Voice&, AnswerPanel& p) {
        // Reads levels_, so it needs this service to still exist.
        if (!alive) return;
        // uniform_real_distribution excludes its upper bound, so nextafter lets the level reach
        // 0.95 itself.
        std::uniform_real_distribution<float> level(minimumLevel, std::nextafter(maximumLevel, 1.0f));
        p.viewModel().audioLevel = level(levels_);
    }));
    voice->clock = scheduler.every(clockPeriod, step([](Voice& v, AnswerPanel& p) {
        // Counts whole seconds of the simulated recording, one per clockPeriod tick.
        p.viewModel().recordingElapsed = ++v.seconds;
    }));
    // The one-shot steps own the demo's state between the timers.
    voice->processing = scheduler.after(recordingPhase, step([voice, &scheduler, step](Voice& v, AnswerPanel& p) {
        v.level.cancel();
        v.clock.cancel();
        p.showProcessing(transcribing);
        // The reveal starts 1.5 s after processing begins; the captured voice keeps the demo's
        // state alive until then.
        v.reveal = scheduler.after(processingPhase, step([voice, &scheduler, step](Voice& v2, AnswerPanel& p2) {
            // Without a per-character callback, the whole transcript appears at once.
            if (!v2.onCharacter) {
                p2.showTranscript(v2.transcript);
                if (v2.onFinished) v2.onFinished();
                return;
            }
            // Sends one character every 0.04 s. For "hi", ticks one and two send "h" and "i", and
            // tick three shows the transcript and calls onFinished.
            v2.characters = scheduler.every(characterPeriod, step([voice](Voice& v3, AnswerPanel& p3) {
                if (v3.position < v3.transcript.size()) {
                    // A surrogate pair is sent as one two-unit character; a lone high surrogate at
                    // the end is sent alone.
                    const qsizetype length =
                        v3.transcript.at(v3.position).isHighSurrogate() && v3.position + 1 < v3.transcript.size() ? 2 : 1;
                    const QString character = v3.transcript.mid(v3.position, length);
                    v3.position += length;
                    v3.onCharacter(character);
                    return;
                }
                v3.characters.cancel();
                p3.showTranscript(v3.transcript);
                if (v3.onFinished) v3.onFinished();
            }));
        }));
    }));
}

} // namespace lq
