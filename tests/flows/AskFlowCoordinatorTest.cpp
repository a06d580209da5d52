// The ask flow on the simulated microphone against the development backend: the press, the
// recording, the spoken question and its answer, the practice variant, and panels closed midway.

#include "flows/AskFlowCoordinator.h"
#include "flows/AudioFileRecorder.h"
#include "platform/VirtualKeys.h"

#include "FlowTestSupport.h"
#include "app/ShortcutConfiguration.h"
#include "flows/ExplainFlowCoordinator.h"

#include <QFile>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::pumpUntil;

using testing::kSelected;

// This fakes the backend's reply to a transcription request: status 200, with the spoken text and
// its language.
DevBackendReply transcript(const QString& text)
{
    return DevBackendReply::json(200, {{"text", text}, {"language", "en"}});
}

// Expected status texts are built with the same display formatting the flow uses, so these tests
// check wording and not how keys are drawn.
QString label(Shortcut shortcut) { return ShortcutConfiguration::displayString(shortcut); }

class AskFlowTest : public testing::FlowFixture {
protected:
    /// Presses the shortcut and runs the capture until the recording runs (or the press failed).
    void press()
    {
        // The first argument reaches the capture as the selection target; the microphone gate test
        // checks this with 7.
        flow.startAsk(42, anchor);
        scheduler.runUntilIdle();
    }

    /// Records `seconds`, finishes, and waits for the answer or an error.
    void recordAndFinish(double seconds = 1.0)
    {
        // Virtual time moves forward, so the recorder holds about `seconds` of audio before the
        // finish.
        scheduler.advance(Duration(seconds));
        flow.finishAsk();
        // Waiting stops at the first "error(" line or at "finish". If it never comes, the joined
        // log shows how far the flow got.
        ASSERT_TRUE(pumpUntil(scheduler, [&] {
            return !panels.log.filter(QStringLiteral("error(")).isEmpty() || panels.log.contains(QStringLiteral("finish"));
        })) << panels.log.join(" | ").toStdString();
    }

    // The anchor has a mouse point but no selection rectangle or window frame. Later tests compare
    // these fields with what the panel received.
    const AnchorContext anchor{std::nullopt, std::nullopt, QPointF(300, 400), QDateTime()};
    // This member is built after the fixture base, so the services and environment it copies are
    // already in place.
    AskFlowCoordinator flow{services(), environment()};
};

TEST_F(AskFlowTest, APressCapturesRecordsAndAnswersTheSpokenQuestion)
{
    // With the selection held back, the capture stays unresolved until the test resolves
    // heldSelection, so the state during the capture can be checked.
    capture.holdSelection = true;
    flow.startAsk(42, anchor);
    // isStarting becomes true inside startAsk itself, before anything runs on the scheduler, so a
    // second press already sees the flow as busy.
    EXPECT_TRUE(flow.isStarting);
    scheduler.runUntilIdle();
    // Starting: the panel is up during the whole capture; the microphone is not yet on.
    EXPECT_EQ(panels.log, QStringList{"showLoading: Capturing page..."});
    EXPECT_TRUE(flow.isStarting);
    EXPECT_FALSE(flow.isRecording);
    EXPECT_FALSE(recorder.isRecording);

    SelectionContext settledContext = selection(kSelected);
    settledContext.fullText = QStringLiteral("Chapter 2. ") + kSelected + QStringLiteral(" It explains alpha decay.");
    TaskCompletion<SettledSelectionCapture> settling;
    SelectionCaptureOutcome captured = outcome(selection(kSelected));
    // The fast result arrives now, and its settled part is a pending task that the test resolves
    // later, while the recording is running.
    captured.settled = settling.task();
    capture.heldSelection->resolve(captured);
    scheduler.runUntilIdle();

    // Recording: the status with the cancel shortcut's label, the chip, the recording session.
    const QString status = "Ask about selection... (" + label(Shortcut{VirtualKey::escape, 0}) + " to cancel)";
    EXPECT_EQ(panels.log, (QStringList{"showLoading: Capturing page...", "recording: " + status,
                                       "chip: selection(Tunnelling lets particles cross barriers)", "url: https://example.org/notes"}));
    EXPECT_FALSE(flow.isStarting);
    EXPECT_TRUE(flow.isRecording);
    EXPECT_TRUE(recorder.isRecording);
    // The limit is 120 seconds, and the limit test below relies on it with 119.9 plus 0.1.
    EXPECT_EQ(recorder.maxDuration, 120);
    EXPECT_EQ(cancelStarts, 1);
    EXPECT_EQ(panels.recording, panels.open.back());
    // The path is kept so the test can later check that reading the audio removed the file.
    const QString file = recorder.recordingURL.value_or(QString());

    // The settled capture replaces the fast one while recording.
    settling.resolve(SettledSelectionCapture{settledContext, std::nullopt, std::nullopt});
    scheduler.runUntilIdle();
    EXPECT_EQ(panels.open.back()->selectionContext->fullText, settledContext.fullText);

    // The reply is queued before the finish, so the transcription request finds it waiting.
    server().enqueue("/api/transcribe", transcript(QStringLiteral("why is that?")));
    recordAndFinish(2.0);
    // Answering: the file went once read; the question is asked about the settled context.
    EXPECT_FALSE(flow.isRecording);
    EXPECT_EQ(cancelStops, 1);
    EXPECT_EQ(panels.recording, nullptr);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(steps().mid(4), (QStringList{"showLoading: Processing...", "finish"}));
    // Bytes 4 to 8 of an MP4 file hold the "ftyp" box type, which shows that the recorded file
    // itself was uploaded.
    EXPECT_EQ(requestsTo("/api/transcribe").value(0).body.mid(4, 4), QByteArray("ftyp"));
    const QJsonObject body = lastExplainBody();
    EXPECT_EQ(body.value("question").toString(), QStringLiteral("why is that?"));
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("ask"));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("ask-model"));
    // "alpha decay" is only in the settled full text, so its presence proves the question used the
    // settled capture and not the fast one.
    EXPECT_TRUE(body.value("context").toString().contains(QStringLiteral("alpha decay")));
}

TEST_F(AskFlowTest, StatusTextsNameTheConfiguredShortcutsOrTheDefaults)
{
    // With no shortcuts configured, cancelling falls back to Escape and finishing practice to
    // Command-1.
    EXPECT_EQ(flow.selectionStatusText(), "Ask about selection... (" + label(Shortcut{VirtualKey::escape, 0}) + " to cancel)");
    EXPECT_EQ(flow.pageStatusText(), "Ask about this page... (" + label(Shortcut{VirtualKey::escape, 0}) + " to cancel)");
    EXPECT_EQ(flow.practiceStatusText(), "Ask out loud… (" + label(Shortcut{VirtualKey::digit1, Shortcut::kCommand}) + " again to finish)");
    // Changing the shortcut map afterwards changes the next texts, so the flow reads the
    // configuration each time and does not keep the text from before.
    shortcuts[ShortcutAction::cancelTranscription] = Shortcut{VirtualKey::q, Shortcut::kControl};
    shortcuts[ShortcutAction::askAnything] = Shortcut{VirtualKey::a, Shortcut::kCommand | Shortcut::kOption};
    EXPECT_EQ(flow.pageStatusText(), "Ask about this page... (" + label(Shortcut{VirtualKey::q, Shortcut::kControl}) + " to cancel)");
    EXPECT_EQ(flow.practiceStatusText(), "Ask out loud… (" + label(Shortcut{VirtualKey::a, Shortcut::kCommand | Shortcut::kOption}) + " again to finish)");
}

TEST_F(AskFlowTest, WithoutASelectionThePageIsAskedAboutWhenItHasText)
{
    // This is exactly 20 characters, the length where the page starts to count as having text.
    const QString twenty = QStringLiteral("abcdefghij0123456789");
    const struct {
        const char* name;
        std::optional<SelectionContext> fast;
        std::optional<PageContext> page;
        bool records;
        std::optional<QString> unanswered = std::nullopt;
        // Cases that do not record show this error unless they set their own.
        QString error = AskFlowCoordinator::kNoContentOnPage;
    } cases[] = {
        {"no page", std::nullopt, std::nullopt, false},
        {"white space selected, 20 characters", selection(QStringLiteral("  \n")), page("\n" + twenty + " "), false},
        {"21 characters", std::nullopt, page(twenty + QStringLiteral(".")), true},
        {"no answer, no page", std::nullopt, std::nullopt, false, QStringLiteral("Kate"),
         QStringLiteral("Kate did not answer in time.")},
    };
    // Case 2 selects only white space, and its page has 22 characters that trim to 20, so it is
    // refused. Case 3 has 21 characters and records. Text is trimmed before counting, and it needs
    // more than 20 characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        capture.selection = outcome(c.fast);
        // When an application did not answer, the error names it instead of saying that the page
        // has no content.
        capture.selection.unansweredApplication = c.unanswered;
        capture.page = c.page;
        press();
        EXPECT_FALSE(flow.isStarting);
        EXPECT_EQ(flow.isRecording, c.records);
        EXPECT_EQ(recorder.isRecording, c.records);
        // The page capture is asked with the same limits in every case: 20 scroll steps, a
        // 10-second budget and a 0.25 overlap.
        const auto& call = capture.pageCalls.back();
        EXPECT_EQ(call.maxScrollIterations, 20);
        EXPECT_EQ(call.scrollTimeBudget, 10.0);
        EXPECT_EQ(call.overlapThreshold, 0.25);
        // A press that cannot record shows only the loading line and then a plain error. No
        // recording panel opens.
        if (!c.records) {
            EXPECT_EQ(panels.log, (QStringList{"showLoading: Capturing page...", "error(plain): " + c.error}));
            continue;
        }
        EXPECT_EQ(panels.log, (QStringList{"showLoading: Capturing page...", "recording: " + flow.pageStatusText(),
                                           "chip: page(Alpha decay)", "url: https://example.org/alpha"}));
        EXPECT_TRUE(panels.open.back()->pageContext);
        server().enqueue("/api/transcribe", transcript(QStringLiteral("what is it?")));
        recordAndFinish();
        // A question about the page is sent in "page" mode, not "ask", and carries the spoken text
        // unchanged.
        EXPECT_EQ(lastExplainBody().value("mode").toString(), QStringLiteral("page"));
        EXPECT_EQ(lastExplainBody().value("question").toString(), QStringLiteral("what is it?"));
    }
}

TEST_F(AskFlowTest, ChecksAndTheMicrophoneGate)
{
    // Accessibility and the device session: a plain error, nothing captured.
    trusted = false;
    press();
    sessionReady = false;
    trusted = true;
    press();
    EXPECT_EQ(panels.log, (QStringList{"error(plain): " + accessibilityRequiredMessage(), "error(plain): " + kSessionNotReadyMessage}));
    EXPECT_EQ(settingsOpened, 1);
    sessionReady = true;

    // A refused request leaves nothing on screen; a granted one carries out the first press.
    for (bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        panels.log.clear();
        // With the permission undecided, the flow asks first and keeps the press, and the answer
        // callback waits in pendingAlert.
        microphoneStatus = AuthorizationStatus::notDetermined;
        capture.selection = outcome(selection(kSelected));
        const AnchorContext first{std::nullopt, std::nullopt, QPointF(11, 22), QDateTime()};
        flow.startAsk(7, first);
        scheduler.runUntilIdle();
        EXPECT_TRUE(panels.log.isEmpty());
        EXPECT_TRUE(flow.isStarting) << "while the gate asks, no other recording may take the microphone";
        ASSERT_TRUE(pendingAlert);
        // The status is updated before the alert answers, so the flow sees the outcome when it
        // checks again.
        microphoneStatus = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        pendingAlert(granted);
        scheduler.runUntilIdle();
        EXPECT_FALSE(flow.isStarting);
        EXPECT_EQ(flow.isRecording, granted);
        if (granted) {
            // The kept press is carried out with its own target and anchor, 7 and (11, 22), not
            // those of the fixture.
            EXPECT_EQ(capture.selectionTargets.back(), 7);
            EXPECT_EQ(panels.anchors.back().mouseAtTrigger, QPointF(11, 22));
        } else {
            EXPECT_TRUE(panels.log.isEmpty());
        }
    }
    // The granted case leaves a recording running, and it is stopped here.
    recorder.cancelRecording();
}

TEST_F(AskFlowTest, ARecorderThatDoesNotStartEndsThePress)
{
    SimMicrophone dead(scheduler);
    dead.setNoDevice(true);
    AudioCaptureService deadRecorder(scheduler, dead, folder);
    // Only the recorder is replaced. Client, capture and panels are shared, so the log shows what
    // this flow did.
    AskFlowCoordinator deadFlow({client, capture, deadRecorder, panels}, environment());
    capture.selection = outcome(selection(kSelected));
    deadFlow.startAsk(42, anchor);
    scheduler.runUntilIdle();
    EXPECT_EQ(panels.log, (QStringList{"showLoading: Capturing page...",
                                       "error(plain): " + AudioCaptureService::startFailureMessage(AudioFileRecorder::kNoInputDevice)}));
    EXPECT_FALSE(deadFlow.isStarting);
    EXPECT_FALSE(deadFlow.isRecording);
    EXPECT_EQ(panels.recording, nullptr);
    // The recorder never started, so the cancel start was never counted and there is nothing to
    // undo.
    EXPECT_EQ(cancelStarts, 0);
}

TEST_F(AskFlowTest, TheLimitFinishesAtOneHundredTwentySecondsAndCancelSendsNothing)
{
    // The delegate finishes the question when the recorder reports its limit.
    recorder.onMaxDurationReached = [this] { flow.finishAsk(); };
    capture.selection = outcome(selection(kSelected));
    press();
    // At 119.9 seconds the limit has not yet been reached. The next tenth of a second reaches the
    // 120-second maximum.
    scheduler.advance(Duration(119.9));
    EXPECT_TRUE(flow.isRecording);
    scheduler.advance(Duration(0.1));
    EXPECT_FALSE(flow.isRecording);
    EXPECT_TRUE(panels.log.contains(QStringLiteral("showLoading: Processing...")));
    ASSERT_TRUE(waitForLog("finish"));

    // The delegate's cancel: the file goes, the panel closes, nothing is sent.
    const int transcriptions = requestsTo("/api/transcribe").size();
    press();
    const QString file = recorder.recordingURL.value_or(QString());
    ASSERT_TRUE(QFile::exists(file));
    scheduler.advance(Duration(1.0));
    // This is the delegate's cancel sequence: the recorder drops the file, the flag clears, the
    // panel closes, and the finish that follows finds nothing to send.
    recorder.cancelRecording();
    flow.isRecording = false;
    panels.closeSession(panels.recording);
    flow.finishAsk();
    scheduler.runUntilIdle();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(requestsTo("/api/transcribe").size(), transcriptions);
}

TEST_F(AskFlowTest, ALostMicrophoneEndsTheQuestionWithItsError)
{
    // The application delegate's wiring, in short.
    recorder.onRecordingFailed = [this](QString) { flow.recordingFailed(); };
    capture.selection = outcome(selection(kSelected));
    press();
    ASSERT_TRUE(flow.isRecording);
    const QString file = recorder.recordingURL.value_or(QString());
    scheduler.advance(Duration(1.0));
    // The helper removes the microphone and checks that the panel shows the recording error and
    // that the file is gone.
    testing::loseMicrophoneAndExpectTheRecordingError(microphone, scheduler, panels, file);
    EXPECT_FALSE(flow.isRecording);
    EXPECT_EQ(cancelStops, 1);
    flow.finishAsk(); // the user's second press finds nothing left to finish
    scheduler.runUntilIdle();
    EXPECT_TRUE(requestsTo("/api/transcribe").isEmpty());
}

TEST_F(AskFlowTest, WhatTheTranscriptLeadsTo)
{
    const struct {
        const char* name;
        QList<DevBackendReply> replies;
        QString last;                 // the last line of the panel log
        std::optional<QString> asked; // the question sent, if any
    } cases[] = {
        {"empty: no speech", {transcript(QString())}, "error(plain): " + AskFlowCoordinator::kNoSpeech, std::nullopt},
        {"white space is a question", {transcript(QStringLiteral("   "))}, QStringLiteral("finish"), QStringLiteral("   ")},
        {"client error", {DevBackendReply::json(400, {{"error", "Unsupported audio"}})},
         QStringLiteral("error(plain): Error (400): Unsupported audio"), std::nullopt},
        {"server down, after the client's own retry", {DevBackendReply::json(503, {}), DevBackendReply::json(503, {})},
         QStringLiteral("error(network): Service temporarily unavailable. Please try again later."), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        // Requests made earlier in the loop are counted first, so each case checks only the
        // question it adds.
        const int asked = explainRequests().size();
        for (const auto& reply : c.replies) server().enqueue("/api/transcribe", reply);
        capture.selection = outcome(selection(kSelected));
        press();
        scheduler.advance(Duration(1.0));
        flow.finishAsk();
        // settle waits until the last log line equals the case's expected ending, or it fails and
        // prints the log.
        ASSERT_TRUE(settle([&] { return panels.log.last() == c.last; })) << panels.log.join(" | ").toStdString();
        EXPECT_EQ(explainRequests().size(), asked + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(lastExplainBody().value("question").toString(), *c.asked);
        }
    }
}

// The client retries a 503 once by itself, so two 503 replies make the first attempt fail with a
// network error.
TEST_F(AskFlowTest, RetryTranscribesTheSameAudioAgain)
{
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {}));
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {}));
    capture.selection = outcome(selection(kSelected));
    press();
    scheduler.advance(Duration(1.5));
    flow.finishAsk();
    ASSERT_TRUE(settle([&] { return panels.log.last().startsWith(QStringLiteral("error(network)")); }));
    server().enqueue("/api/transcribe", transcript(QStringLiteral("second try")));
    // The panel's retry uploads the kept audio again. The third request's body must match the
    // first byte for byte.
    panels.last().retry();
    ASSERT_TRUE(waitForLog("finish"));
    const auto sent = requestsTo("/api/transcribe");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].body, sent[0].body);
    EXPECT_EQ(lastExplainBody().value("question").toString(), QStringLiteral("second try"));
}

TEST_F(AskFlowTest, AClosedPanelNeitherRecordsNorAnswers)
{
    // Closed during the capture: the microphone never starts.
    capture.holdSelection = true;
    press();
    // The panel is dismissed while the capture is still held, so the resolution that follows must
    // not start the microphone.
    panels.dismiss(panels.open.back());
    capture.heldSelection->resolve(outcome(selection(kSelected)));
    scheduler.runUntilIdle();
    EXPECT_FALSE(recorder.isRecording);
    EXPECT_FALSE(flow.isStarting);
    EXPECT_FALSE(flow.isRecording);
    EXPECT_EQ(cancelStarts, 0);
    capture.holdSelection = false;

    // Closed while the question is processed: the audio is dropped, nothing is asked or shown.
    panels.log.clear();
    const auto session = panels.createSession(ViewMode::ask, selection(kSelected), std::nullopt, anchor);
    // The reply is held back until release() is called, so the panel can be dismissed while the
    // transcription is still in flight.
    server().enqueue("/api/transcribe", transcript(QStringLiteral("never asked")).holdingAfter(0));
    Task<void> answering = flow.answerSpokenQuestion(QByteArray("audio bytes"), session);
    // The dismiss waits until the request has actually been sent, so it falls in the middle of the
    // transcription.
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return !requestsTo("/api/transcribe").isEmpty(); }));
    panels.dismiss(session);
    server().release();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return answering.isReady(); }));
    // "closed" is the only line: no loading, error or answer appears after the dismiss, and no
    // question is sent.
    EXPECT_EQ(panels.log, QStringList{"closed"});
    EXPECT_TRUE(explainRequests().isEmpty());
}

TEST_F(AskFlowTest, PracticeReportsFinishedOrCancelled)
{
    // In practice there is no selection on screen, so the anchor uses the frame that was set here,
    // both as the selection rectangle and as the window frame.
    wizardFrame = QRectF(500, 300, 640, 480);
    int finished = 0;
    int cancelled = 0;
    SelectionContext prepared = selection(QStringLiteral("Practice\nsentence"));
    flow.startPracticeAsk(prepared, [&] { ++finished; }, [&] { ++cancelled; });
    EXPECT_TRUE(flow.isRecording);
    EXPECT_EQ(panels.anchors.back().selectionRect, wizardFrame);
    EXPECT_EQ(panels.anchors.back().focusedWindowFrame, wizardFrame);
    EXPECT_TRUE(panels.last().suppressKeyGrab);
    // The chip shows the prepared text with its line break turned into a space. "-" stands for the
    // missing URL.
    EXPECT_EQ(panels.log, (QStringList{"recording: " + flow.practiceStatusText(), "chip: selection(Practice sentence)", "url: -"}));
    // A second start while recording does nothing.
    flow.startPracticeAsk(prepared, [&] { ++finished; }, [&] { ++cancelled; });
    EXPECT_EQ(panels.open.size(), 1u);

    recordAndFinish();
    EXPECT_EQ(finished, 1);
    panels.dismiss(panels.open.back());
    // Dismissing after an answer has finished counts as neither finished nor cancelled.
    EXPECT_EQ(cancelled, 0); // dismissed after the answer finished

    // Dismissed before any answer finished: cancelled.
    flow.startPracticeAsk(prepared, [&] { ++finished; }, [&] { ++cancelled; });
    // The delegate's cancel runs here, so the dismissal comes before any answer and counts as
    // cancelled.
    recorder.cancelRecording();
    flow.isRecording = false;
    panels.dismiss(panels.open.back());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(finished, 1);

    // The practice handler takes the failures instead of a message.
    std::vector<std::shared_ptr<OverlaySession>> handled;
    // With a practice handler set, failures go to it together with their session instead of
    // showing an error line.
    flow.practiceErrorHandler = [&](std::shared_ptr<OverlaySession> session) { handled.push_back(session); };
    panels.log.clear();
    // An empty transcript means no speech, and this failure must reach the handler.
    server().enqueue("/api/transcribe", transcript(QString()));
    flow.startPracticeAsk(prepared, [&] { ++finished; }, [&] { ++cancelled; });
    scheduler.advance(Duration(1.0));
    flow.finishAsk();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return !handled.empty(); }));
    EXPECT_EQ(handled.front(), panels.open.back());
    EXPECT_TRUE(panels.log.filter(QStringLiteral("error(")).isEmpty());
}

} // namespace
} // namespace lq
