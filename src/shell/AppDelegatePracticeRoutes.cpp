// The install wizard's practice routes over the real request flows, and the canned previews.

#include "shell/AppDelegateParts.h"

#include "app/PermissionManager.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/TryItDemos.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"

namespace lq {

PracticeRoutes AppDelegate::makePracticeRoutes()
{
    const WeakDelegate weak = self_;
    PracticeRoutes routes;

    routes.startExplain = [weak](PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->explainCoordinator_ || !self->tryItDemos_) return;
        self->tryItDemos_->runTryItDemo(*self->explainCoordinator_, events.onFellBackToSimulated, events.onFinished,
                                        events.onCancelled);
    };

    routes.startAsk = [weak](SelectionContext context, PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->askCoordinator_) return;
        self->askCoordinator_->practiceErrorHandler = [weak, fellBack = events.onFellBackToSimulated](
                                                          std::shared_ptr<OverlaySession> session) {
            if (fellBack) fellBack();
            AppDelegate* still = alive(weak);
            if (still && still->tryItDemos_ && session) still->tryItDemos_->showExplainSample(*session);
        };
        self->askCoordinator_->startPracticeAsk(std::move(context), events.onFinished, events.onCancelled);
    };

    routes.finishAsk = [weak] {
        AppDelegate* self = alive(weak);
        if (self && self->askCoordinator_) self->askCoordinator_->finishAsk();
    };

    routes.startTranscribe = [weak](PracticeRunEvents events) {
        AppDelegate* self = alive(weak);
        if (!self || !self->transcribeCoordinator_) return;
        TranscribeFlowCoordinator::PracticeHooks hooks;
        hooks.anchor = [weak] {
            AppDelegate* still = alive(weak);
            if (!still) return AnchorContext{};
            AnchorContext anchor = still->recordingAnchor();
            if (const std::optional<QRectF> frame = still->wizardPresence_.frame()) {
                anchor.selectionRect = *frame;
                anchor.focusedWindowFrame = *frame;
            }
            return anchor;
        };
        hooks.onTranscript = [onTranscript = events.onTranscript](QString text) {
            if (onTranscript) onTranscript(text);
        };
        hooks.onError = [weak, events](std::shared_ptr<OverlaySession> session) {
            if (events.onFellBackToSimulated) events.onFellBackToSimulated();
            AppDelegate* still = alive(weak);
            if (!still || !still->tryItDemos_ || !session) return;
            still->tryItDemos_->runVoiceDemo(session->controller, practiceSample::transcript(), events.onTranscript,
                                             events.onFinished);
        };
        TranscribeFlowCoordinator& transcribe = *self->transcribeCoordinator_;
        transcribe.practiceHooks = std::move(hooks);
        const AnchorContext anchor = self->recordingAnchor();
        if (transcribe.isRecording) transcribe.stopRecording();
        else transcribe.startRecording(anchor);
    };

    routes.finishTranscribe = [weak] {
        AppDelegate* self = alive(weak);
        if (self && self->transcribeCoordinator_) self->transcribeCoordinator_->stopRecording();
    };

    routes.playPreview = [weak](PracticeExercise exercise, PracticeRunEvents events) {
        if (AppDelegate* self = alive(weak)) self->playPracticePreview(exercise, std::move(events));
    };

    Permissions* grants = env_.platform.permissions;
    routes.micStatus = [grants] { return grants->microphoneAuthorizationStatus(); };

    routes.requestMicrophone = [weak](std::function<void(bool)> completion) {
        AppDelegate* self = alive(weak);
        if (!self || !self->permissions_) return;
        self->permissions_->showMicrophonePermissionAlert(std::move(completion));
    };

    routes.observeRecordingDismissed = [weak](std::function<void()> handler) -> std::function<void()> {
        AppDelegate* self = alive(weak);
        if (!self) return [] {};
        const std::uint64_t id = self->addRecordingDismissedObserver(std::move(handler));
        return [weak, id] {
            if (AppDelegate* still = alive(weak)) still->removeRecordingDismissedObserver(id);
        };
    };

    routes.teardown = [weak] {
        AppDelegate* self = alive(weak);
        if (!self) return;
        if (self->askCoordinator_) self->askCoordinator_->practiceErrorHandler = nullptr;
        if (self->transcribeCoordinator_) self->transcribeCoordinator_->practiceHooks.reset();
    };
    return routes;
}

void AppDelegate::playPracticePreview(PracticeExercise exercise, PracticeRunEvents events)
{
    if (!tryItDemos_) return;
    if (exercise == PracticeExercise::transcribe) {
        const std::shared_ptr<OverlaySession> session = tryItDemos_->makeDemoPanel(ViewMode::transcribe, std::nullopt);
        tryItDemos_->runVoiceDemo(session->controller, practiceSample::transcript(), events.onTranscript, events.onFinished);
        return;
    }
    const bool ask = exercise == PracticeExercise::ask;
    const std::shared_ptr<OverlaySession> session = tryItDemos_->makeDemoPanel(ask ? ViewMode::ask : ViewMode::explain, std::nullopt);
    tryItDemos_->streamCannedAnswer(session->controller, ask ? practiceSample::askAnswer() : practiceSample::explainAnswer(),
                                    events.onFinished);
    ExplanationViewModel& model = session->controller->viewModel();
    model.contextDisplay = ContextDisplayType::selection(practiceSample::chipPreview());
    model.contextURL = std::nullopt;
    model.telemetry = practiceSample::footer();
}

} // namespace lq
