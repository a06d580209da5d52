// The practice step's routes as the application builds them: the canned samples and how the
// previews show them, the real runs through the coordinators with their fall-backs to the demos,
// and the clean-up.

#include "ShellTestSupport.h"

#include "flows/AskFlowCoordinator.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "onboarding/PracticeSamples.h"
#include "panel/ExplanationViewModel.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::ShellFixture;

// Each callback of the run events appends a line to record, so a test compares everything a run
// reported, in order, with one list.
class PracticeRoutesTest : public ShellFixture {
protected:
    PracticeRunEvents events()
    {
        return {[this] { record << "fellBack"; }, [this] { record << "finished"; }, [this] { record << "cancelled"; },
                [this](const QString& text) { record << "transcript: " + text; }};
    }
    QStringList record;
};

TEST(PracticeSamplesTest, TheSamplesAreExact)
{
    const QString ask = practiceSample::askAnswer();
    // 271 UTF-16 units but 273 UTF-8 bytes: the sample holds characters beyond ASCII, and both
    // counts pin its exact content.
    EXPECT_EQ(ask.size(), 271);
    EXPECT_EQ(ask.toUtf8().size(), 273);
    EXPECT_TRUE(ask.startsWith(QStringLiteral("**Your question:** \"What does this mean?\"\n\nIt means Lumenquill")));
    EXPECT_TRUE(ask.endsWith(QStringLiteral("\n\n- No copy-paste, no switching windows\n- Ask follow-ups by voice or keyboard")));

    // The explain sample is five blocks parted by blank lines: paragraph, heading, bullets, code,
    // numbered steps.
    const QStringList blocks = practiceSample::explainAnswer().split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 5);
    EXPECT_EQ(blocks[0], QStringLiteral("`async/await` lets a function pause without blocking its thread — each suspension "
                                        "point frees the runtime to do other work while the **awaited** value is produced."));
    EXPECT_EQ(blocks[1], QStringLiteral("## Why it matters"));
    EXPECT_EQ(blocks[2], QStringLiteral("- No parked threads — suspension is cooperative\n- Compiles to a state machine under the hood"));
    const QStringList code = blocks[3].split(QLatin1Char('\n'));
    ASSERT_EQ(code.size(), 5) << "fence, three lines, fence";
    // The opening fence carries a language tag after its three backticks.
    EXPECT_TRUE(code.front().startsWith(QStringLiteral("```")) && code.front().size() > 3) << "a language tag";
    EXPECT_EQ(code.back(), QStringLiteral("```"));
    EXPECT_EQ(blocks[4], QStringLiteral("1. Mark the function `async`\n2. Call it with `await` from a task"));

    // The chip text ends with a space.
    EXPECT_EQ(practiceSample::chipPreview(), QStringLiteral("Lumenquill explains whatever you select "));
    EXPECT_EQ(practiceSample::footer(), QStringLiteral("Sample answer — live answers need a connection"));
}

TEST_F(PracticeRoutesTest, PreviewsStreamTheSampleIntoADemoPanelWithTheSampleChipAndFooter)
{
    AppDelegate& d = launch();
    const struct {
        PracticeExercise exercise;
        const char* mode;
        QString sample;
    } cases[] = {
        {PracticeExercise::ask, "ask", practiceSample::askAnswer()},
        {PracticeExercise::explain, "explain", practiceSample::explainAnswer()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Cleared per case so each check sees only this preview's demo calls and events.
        demos->log.clear();
        record.clear();
        d.practiceRoutes().playPreview(c.exercise, events());
        // The demo first opens a panel in the exercise's mode, then streams the sample into it.
        EXPECT_EQ(demos->log, (QStringList{QStringLiteral("panel:") + c.mode, "stream"}));
        EXPECT_EQ(demos->streamedText, c.sample);
        const auto& session = demos->sessions.back();
        EXPECT_EQ(demos->streamedInto, session->controller);
        const ExplanationViewModel& model = session->controller->viewModel();
        EXPECT_EQ(model.contextDisplay(), ContextDisplayType::selection(QStringLiteral("Lumenquill explains whatever you select ")));
        EXPECT_EQ(model.contextURL(), std::nullopt);
        EXPECT_EQ(model.telemetry(), QStringLiteral("Sample answer — live answers need a connection"));
        EXPECT_TRUE(record.isEmpty()) << "finished only when the text is complete";
        // Completing the stream reports finished, and only once.
        demos->finishStream();
        EXPECT_EQ(record, QStringList{"finished"});
    }

    demos->log.clear();
    record.clear();
    // The dictation preview plays the voice demo, which reports the transcript and then finished
    // with no stream to wait for.
    d.practiceRoutes().playPreview(PracticeExercise::transcribe, events());
    EXPECT_EQ(demos->log, (QStringList{"panel:transcribe", "voice"}));
    EXPECT_EQ(demos->voiceInto, demos->sessions.back()->controller);
    EXPECT_EQ(record, (QStringList{"transcript: This is the transcribed text from your voice — ready to paste anywhere.",
                                   "finished"}));
}

// A practice dictation records with the practice hooks (anchored at the wizard's window); a
// second start stops it; a failure falls back to the simulated dictation in the failed panel.
TEST_F(PracticeRoutesTest, PracticeDictationTogglesAndFallsBackToTheVoiceDemo)
{
    AppDelegate& d = launchReady();
    const PracticeRoutes& routes = d.practiceRoutes();
    routes.teardown(); // before any exercise: harmless
    TranscribeFlowCoordinator& transcribe = *d.transcribeCoordinator();
    // With the wizard shown, the practice dictation anchors its panel at the wizard's frame, as
    // the anchor checks show.
    d.wizardPresence().setShown({[] { return QRectF(400, 300, 600, 500); }, {}});

    // The live transcription stays unanswered: the run below fails on its own terms (onError),
    // not by a race with the development backend's real-time answer.
    server().enqueue("/api/transcribe", devbackend::DevBackendReply::json(200, {{"text", "held"}}).holdingAfter(0));
    routes.startTranscribe(events());
    ASSERT_TRUE(transcribe.isRecording);
    // A practice dictation runs with the practice hooks set on the coordinator.
    ASSERT_TRUE(transcribe.practiceHooks);
    const AnchorContext anchor = transcribe.practiceHooks->anchor();
    EXPECT_EQ(anchor.selectionRect, QRectF(400, 300, 600, 500));
    EXPECT_EQ(anchor.focusedWindowFrame, QRectF(400, 300, 600, 500));
    scheduler.advance(Duration(1));
    routes.startTranscribe(events());
    EXPECT_FALSE(transcribe.isRecording) << "a second start ends the dictation";

    // A panel made here stands as the failed one handed to the error hook.
    const auto failed = manager().createSession(ViewMode::transcribe, std::nullopt, std::nullopt, std::nullopt);
    transcribe.practiceHooks->onError(failed);
    // The voice demo plays into the failed panel, and the run reports fellBack before its
    // transcript.
    EXPECT_EQ(demos->voiceInto, failed->controller);
    EXPECT_EQ(record, (QStringList{"fellBack", "transcript: This is the transcribed text from your voice — ready to paste anywhere.",
                                   "finished"}));

    // Teardown removes the hooks; a second teardown finds nothing and does no harm.
    routes.teardown();
    EXPECT_FALSE(transcribe.practiceHooks);
    routes.teardown();
    // Releases the held transcription reply so the server has nothing pending when the test ends.
    server().release();
}

TEST_F(PracticeRoutesTest, PracticeQuestionFallsBackToTheExplainSampleAndExplainRunsTheTryItDemo)
{
    AppDelegate& d = launchReady();
    const PracticeRoutes& routes = d.practiceRoutes();
    AskFlowCoordinator& ask = *d.askCoordinator();
    SelectionContext sample;
    sample.selectedText = practiceSample::selectionText();

    routes.startAsk(sample, events());
    ASSERT_TRUE(ask.practiceErrorHandler);
    const auto failed = manager().createSession(ViewMode::ask, std::nullopt, std::nullopt, std::nullopt);
    // A question's error falls back to the explain sample shown in the failed ask panel.
    ask.practiceErrorHandler(failed);
    EXPECT_EQ(record, QStringList{"fellBack"});
    EXPECT_EQ(demos->log, QStringList{"explainSample:ask"});
    // Ends the practice question's recording before the teardown clears its error handler.
    d.cancelActiveRecording();
    routes.teardown();
    EXPECT_FALSE(ask.practiceErrorHandler);

    demos->log.clear();
    routes.startExplain(events());
    // The explain exercise runs the try-it demo directly.
    EXPECT_EQ(demos->log, QStringList{"tryIt"});

    EXPECT_EQ(routes.micStatus(), AuthorizationStatus::authorized);
    std::optional<bool> granted;
    // With the microphone already authorized, the request answers granted once the scheduler is
    // idle.
    routes.requestMicrophone([&](bool g) { granted = g; });
    scheduler.runUntilIdle();
    EXPECT_EQ(granted, true);
}

} // namespace
} // namespace lq
