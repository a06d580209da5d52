/*
 * Runs the try-it demos by driving real answer panels with canned practice text, revealed in
 * chunks on scheduler timers. makeDemoPanel records each panel and its session as weak pointers.
 * Every timer step locks the panel and asks isLive, so a freed panel, or one whose session the
 * manager no longer reports open, ends the chain. Timers go through keep, and the destructor
 * cancels those still held, so no callback capturing this runs after destruction.
 */
#include "shell/StandInTryItDemos.h"

#include "onboarding/PracticeSamples.h"
#include "onboarding/WizardPresence.h"
#include "panel/AnswerPanel.h"
#include "panel/ExplanationViewModel.h"

namespace lq {

StandInTryItDemos::StandInTryItDemos(AnswerPanelManager& panels, Scheduler& scheduler, const WizardPresence& wizard,
                                     std::function<QPointF()> mouseLocation)
    : panels_(panels), scheduler_(scheduler), wizard_(wizard), mouseLocation_(std::move(mouseLocation))
{
}

StandInTryItDemos::~StandInTryItDemos()
{
    for (TimerHandle& timer : timers_) timer.cancel();
}

void StandInTryItDemos::keep(TimerHandle timer)
{
    // Inactive handles are pruned first; otherwise a long reveal would leave one dead handle
    // behind for every step.
    std::erase_if(timers_, [](const TimerHandle& t) { return !t.isActive(); });
    timers_.push_back(std::move(timer));
}

void StandInTryItDemos::runTryItDemo(ExplainFlowCoordinator&, std::function<void()> onFellBackToSimulated,
                                     std::function<void()> onFinished, std::function<void()>)
{
    // No live explain request is attempted, so the fallback callback fires before anything is
    // shown; the coordinator and the cancel callback go unused.
    if (onFellBackToSimulated) onFellBackToSimulated();
    SelectionContext sample;
    sample.selectedText = practiceSample::selectionText();
    const std::shared_ptr<OverlaySession> session = makeDemoPanel(ViewMode::explain, sample);
    session->controller->viewModel().contextDisplay = ContextDisplayType::selection(practiceSample::chipPreview());
    streamCannedAnswer(session->controller, practiceSample::explainAnswer(),
                       [weak = std::weak_ptr<AnswerPanel>(session->controller), onFinished] {
                           if (auto panel = weak.lock()) panel->viewModel().telemetry = practiceSample::footer();
                           if (onFinished) onFinished();
                       });
}

std::shared_ptr<OverlaySession> StandInTryItDemos::makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection)
{
    AnchorContext anchor;
    anchor.mouseAtTrigger = mouseLocation_ ? mouseLocation_() : QPointF();
    anchor.capturedAt = scheduler_.clock().wallNow();
    // While the wizard reports a frame, the panel anchors to it as both the selection and the
    // focused window; otherwise those fields keep their defaults.
    if (const std::optional<QRectF> frame = wizard_.frame()) {
        anchor.selectionRect = *frame;
        anchor.focusedWindowFrame = *frame;
    }
    // Entries whose panel is gone are dropped on each creation, so made_ holds only panels still
    // alive.
    std::erase_if(made_, [](const auto& entry) { return entry.first.expired(); });
    std::shared_ptr<OverlaySession> session = panels_.createSession(mode, std::move(selection), std::nullopt, anchor);
    made_.emplace_back(session->controller, session);
    return session;
}

bool StandInTryItDemos::isLive(const AnswerPanel& panel) const
{
    for (const auto& [weakPanel, weakSession] : made_) {
        if (weakPanel.lock().get() != &panel) continue;
        const std::shared_ptr<OverlaySession> session = weakSession.lock();
        return session && panels_.isOpen(*session);
    }
    // A panel not made here counts as live; only demo panels are checked against the manager.
    return true;
}

void StandInTryItDemos::streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text,
                                           std::function<void()> onFinished)
{
    panel->showLoading(std::nullopt, panel->viewModel().mode());
    // Loading shows for kRevealDelay (1.2 s) before the first chunk; the wrapper finishes the
    // panel's content before calling onFinished.
    keep(scheduler_.after(kRevealDelay, [this, weak = std::weak_ptr<AnswerPanel>(panel), text, onFinished] {
        revealStep(weak, text, 0, kRevealCharacters, kRevealStep, [weak, onFinished] {
            if (auto p = weak.lock()) p->finishContent();
            if (onFinished) onFinished();
        });
    }));
}

void StandInTryItDemos::revealStep(std::weak_ptr<AnswerPanel> weak, QString text, int shown, int step,
                                   Duration interval, std::function<void()> onDone)
{
    const std::shared_ptr<AnswerPanel> panel = weak.lock();
    if (!panel || !isLive(*panel)) return;
    // Clamped to the text length: a 30-character text at 12 per step shows 12, then 24, then 30,
    // and that third call runs onDone.
    shown = std::min<int>(shown + step, int(text.size()));
    panel->updateContent(text.left(shown), true);
    if (shown >= text.size()) {
        onDone();
        return;
    }
    keep(scheduler_.after(interval, [this, weak, text, shown, step, interval, onDone] {
        revealStep(weak, text, shown, step, interval, onDone);
    }));
}

void StandInTryItDemos::showExplainSample(OverlaySession& session)
{
    AnswerPanel& panel = *session.controller;
    panel.updateContent(practiceSample::explainAnswer(), false);
    panel.finishContent();
    panel.viewModel().telemetry = practiceSample::footer();
}

void StandInTryItDemos::runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                                     std::function<void(const QString&)> onTranscript, std::function<void()> onFinished)
{
    // After kTranscribingAfter (4 s) of recording, the transcript is revealed one character every
    // kTranscriptStep (0.04 s); a panel closed while recording stops before processing is shown.
    panel->showRecording(std::nullopt, ViewMode::transcribe);
    const std::weak_ptr<AnswerPanel> weak = panel;
    keep(scheduler_.after(kTranscribingAfter, [this, weak, transcript, onTranscript, onFinished] {
        const std::shared_ptr<AnswerPanel> p = weak.lock();
        if (!p || !isLive(*p)) return;
        p->showProcessing(kTranscribing);
        revealStep(weak, transcript, 0, 1, kTranscriptStep, [weak, transcript, onTranscript, onFinished] {
            if (auto shown = weak.lock()) shown->showTranscript(transcript);
            if (onTranscript) onTranscript(transcript);
            if (onFinished) onFinished();
        });
    }));
}

} // namespace lq
