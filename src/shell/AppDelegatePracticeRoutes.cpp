// The install wizard's practice routes over the real request flows, and the canned previews.

#include "shell/AppDelegateInternals.h"

#include "app/PermissionManager.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/TryItDemos.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementEngine.h"

namespace lq {

// Builds the callbacks that the wizard's practice step drives. Each route that needs the delegate
// goes through weakly, so it receives the delegate as self instead of capturing this. Most routes
// check their coordinator or demo object first and do nothing when it was never created.
PracticeRoutes AppDelegate::makePracticeRoutes()
{
    PracticeRoutes routes;
    // Explain has no practice entry point of its own. The try-it demo runs against the real
    // explain coordinator and reports fallback, finish and cancel through the events.
    routes.startExplain = weakly([](AppDelegate& self, PracticeRunEvents events) {
        if (!self.explainCoordinator_ || !self.tryItDemos_) return;
        self.tryItDemos_->runTryItDemo(*self.explainCoordinator_, events.onFellBackToSimulated, events.onFinished,
                                       events.onCancelled);
    });
    routes.startAsk = weakly(&AppDelegate::startPracticeAsk);
    routes.finishAsk = weakly([](AppDelegate& self) {
        if (self.askCoordinator_) self.askCoordinator_->finishAsk();
    });
    routes.startTranscribe = weakly(&AppDelegate::startPracticeTranscribe);
    routes.finishTranscribe = weakly([](AppDelegate& self) {
        if (self.transcribeCoordinator_) self.transcribeCoordinator_->stopRecording();
    });
    routes.playPreview = weakly(&AppDelegate::playPracticePreview);
    // micStatus captures the raw permissions pointer rather than the delegate, so the platform's
    // permissions object must outlive the routes.
    Permissions* grants = env_.platform.permissions;
    routes.micStatus = [grants] { return grants->microphoneAuthorizationStatus(); };
    routes.requestMicrophone = weakly([](AppDelegate& self, std::function<void(bool)> completion) {
        if (self.permissions_) self.permissions_->showMicrophonePermissionAlert(std::move(completion));
    });
    // Returns a stopper. Calling it resets the subscription, and the handler is no longer run on
    // later dismissals. Because the subscription sits in a shared_ptr, the returned lambda can be
    // copied, and every copy ends the same observation.
    routes.observeRecordingDismissed = weakly([](AppDelegate& self, std::function<void()> handler) -> std::function<void()> {
        // Shared: the practice step ends its observation through a copyable function.
        auto observation = std::make_shared<Subscription>(self.recordingDismissed_.observe([handler = std::move(handler)] {
            if (handler) handler();
        }));
        return [observation] { observation->reset(); };
    });
    // Clears the practice-only hooks that startPracticeAsk and startPracticeTranscribe install.
    // After this, real runs no longer route their errors into the demos.
    routes.teardown = weakly([](AppDelegate& self) {
        if (self.askCoordinator_) self.askCoordinator_->practiceErrorHandler = nullptr;
        if (self.transcribeCoordinator_) self.transcribeCoordinator_->practiceHooks.reset();
    });
    return routes;
}

// Installs the error handler before starting. If the real ask then fails, the handler reports
// onFellBackToSimulated and shows the canned explain sample in the failed session, when there is
// one. The handler stays in place until teardown clears it.
void AppDelegate::startPracticeAsk(SelectionContext context, PracticeRunEvents events)
{
    if (!askCoordinator_) return;
    askCoordinator_->practiceErrorHandler = weakly(
        [fellBack = events.onFellBackToSimulated](AppDelegate& self, std::shared_ptr<OverlaySession> session) {
            if (fellBack) fellBack();
            if (self.tryItDemos_ && session) self.tryItDemos_->showExplainSample(*session);
        });
    askCoordinator_->startPracticeAsk(std::move(context), events.onFinished, events.onCancelled);
}

// Acts as a toggle: a call made while recording stops the recording, and any other call starts
// one. The hooks are replaced on every call, and their anchor comes from practiceAnchor, so the
// card is placed relative to the wizard.
void AppDelegate::startPracticeTranscribe(PracticeRunEvents events)
{
    if (!transcribeCoordinator_) return;
    TranscribeFlowCoordinator::PracticeHooks hooks;
    hooks.anchor = weakly(&AppDelegate::practiceAnchor);
    hooks.onTranscript = [onTranscript = events.onTranscript](QString text) {
        if (onTranscript) onTranscript(text);
    };
    // Copies all the events. On a real transcription error it reports the fallback and then plays
    // the sample transcript as a voice demo in that session's controller.
    hooks.onError = weakly([events](AppDelegate& self, std::shared_ptr<OverlaySession> session) {
        if (events.onFellBackToSimulated) events.onFellBackToSimulated();
        if (!self.tryItDemos_ || !session) return;
        self.tryItDemos_->runVoiceDemo(session->controller, practiceSample::transcript(), events.onTranscript,
                                       events.onFinished);
    });
    TranscribeFlowCoordinator& transcribe = *transcribeCoordinator_;
    transcribe.practiceHooks = std::move(hooks);
    // Only startRecording uses this anchor; stopRecording takes none.
    const AnchorContext anchor = recordingAnchor();
    if (transcribe.isRecording) transcribe.stopRecording();
    else transcribe.startRecording(anchor);
}

// Starts from the pointer position and the time. When the wizard has a frame, that frame replaces
// both the selection rect and the focused-window frame, so placement treats the wizard as the
// thing the card is about. makeRoomForCard runs first, so the frame read afterwards already
// includes room for a card of cardWidth.
AnchorContext AppDelegate::practiceAnchor() const
{
    AnchorContext anchor = recordingAnchor();
    wizardPresence_.makeRoomForCard(OverlayPlacementEngine::cardWidth);
    if (const std::optional<QRectF> frame = wizardPresence_.frame()) {
        anchor.selectionRect = *frame;
        anchor.focusedWindowFrame = *frame;
    }
    return anchor;
}

// Plays a preview with no real request. Transcribe streams the sample transcript as a voice demo.
// Ask and explain both stream a canned answer and differ only in view mode and answer text.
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
    // The chip, link and footer are overwritten with sample values after streaming has begun.
    // contextURL is cleared, so no link is shown.
    ExplanationViewModel& model = session->controller->viewModel();
    model.contextDisplay = ContextDisplayType::selection(practiceSample::chipPreview());
    model.contextURL = std::nullopt;
    model.telemetry = practiceSample::footer();
}

} // namespace lq
