/*
 * Exercises DemoFlowService in virtual time, using recording panels, a manual scheduler and the
 * development backend. The fixture builds an ExplainFlowCoordinator over the backend client,
 * scripted text capture and a simulated microphone. A DemoFlowService shares the same panels,
 * scheduler, notification center and wizard presence. Every panel log line is stamped with the
 * virtual seconds since the fixture was built, so expectations can compare exact times.
 * sessionReady decides, when a run starts, whether the Try It demo asks the live /api/explain
 * endpoint or goes straight to the canned sample. finalizedPosts counts demoExplainFinalized
 * notifications so tests can check that each run finalizes at most once.
 */
#include "onboarding/DemoFlowService.h"

#include "backend/BackendTestSupport.h"
#include "flows/AudioCaptureService.h"
#include "flows/ExplainFlowCoordinator.h"
#include "flows/FlowEnvironment.h"
#include "onboarding/PracticeSamples.h"
#include "onboarding/WizardPresence.h"
#include "panel/ExplanationViewModel.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimMicrophone.h"
#include "support/RecordingPanels.h"
#include "support/ScriptedTextCapture.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::pumpUntil;

class DemoFlowServiceTest : public testing::BackendFixture {
protected:
    // Gives both model preferences distinct values, so the live test can check which model the
    // explain request names.
    DemoFlowServiceTest()
    {
        preferences.explainerModel = QStringLiteral("explainer-model");
        preferences.askAnythingModel = QStringLiteral("ask-model");
    }

    // Formats virtual seconds since `start` with two decimals. For example, 1.28 s prints as
    // "1.28", the form every expected log line uses.
    QString stamp() const { return QString::number((scheduler.now() - start).count(), 'f', 2); }

    // Logs each of the three outcome callbacks with the run's tag. This lets tests with several
    // runs tell which run reported what, and count the reports.
    void runTryIt(const QString& tag = QStringLiteral("run"))
    {
        demos.runTryItDemo(
            coordinator, [this, tag] { panels.log << stamp() + " " + tag + " fellBack"; },
            [this, tag] { panels.log << stamp() + " " + tag + " finished"; },
            [this, tag] { panels.log << stamp() + " " + tag + " cancelled"; });
    }
    // Substring match, so a needle can hit more than one kind of line. "finish" matches both "4.16
    // finish" and "4.16 run finished".
    int count(const QString& needle) const
    {
        return int(std::ranges::count_if(panels.log, [&](const QString& l) { return l.contains(needle); }));
    }
    /// The log lines with one of these words.
    QStringList lines(const QStringList& words) const
    {
        // Keeps log order, and keeps a line once even when it contains several of the words.
        QStringList kept;
        for (const QString& l : panels.log)
            if (std::ranges::any_of(words, [&](const QString& w) { return l.contains(w); })) kept << l;
        return kept;
    }

    // Captured when the fixture is built; the scheduler belongs to the base fixture and already
    // exists. Every stamp is measured from here.
    const Instant start = scheduler.now();
    NotificationCenter center;
    WizardPresence wizard;
    // Each panel line stamped with the virtual time since the test began ("1.28 finish").
    testing::RecordingPanels panels{[this] { return stamp(); }};
    testing::ScriptedTextCapture capture;
    QTemporaryDir temporary;
    SimMicrophone microphone{scheduler};
    // Recordings go into the temporary directory, which is declared earlier so its path exists
    // before the recorder is constructed.
    AudioCaptureService recorder{scheduler, microphone, QDir(temporary.path()).filePath(QStringLiteral("rec"))};
    ExplainFlowCoordinator coordinator{LumenServices{
        .apiClient = client,
        .textCaptureService = capture,
        .audioCaptureService = recorder,
        .overlayManager = panels}, FlowEnvironment{}};
    // Read through the isSessionReady callback each time a run starts, so a test can set it after
    // construction.
    bool sessionReady = false;
    // The mouse position is fixed so tests can check where panels without context are anchored.
    // The clock callback returns the scheduler's wall time, which makeDemoPanel stamps into the
    // anchor.
    DemoFlowService demos{{.panels = panels,
                           .scheduler = scheduler,
                           .notifications = center,
                           .wizard = wizard,
                           .mouseLocation = [] { return QPointF(300, 400); },
                           .now = [this] { return scheduler.clock().wallNow(); },
                           .isSessionReady = [this] { return sessionReady; },
                           .levelSeed = 7}};
    int finalizedPosts = 0;
    // Stored as a member so the observation lasts as long as the fixture.
    NotificationObservation finalized =
        center.addObserver(wizardNotification::demoExplainFinalized, [this](const Notification&) { ++finalizedPosts; });
};

TEST_F(DemoFlowServiceTest, WithoutASessionTheCodeSampleIsRevealedAndFinalizedOnce)
{
    // The tick arithmetic below depends on this length.
    ASSERT_EQ(practiceSample::explainAnswer().size(), 443);
    runTryIt();
    EXPECT_TRUE(demos.isRunningTryItDemo());
    // Five seconds covers the whole reveal, which ends at 4.16 s.
    scheduler.advance(Duration{5});

    // 443 characters, 12 a tick: 36 streamed chunks, then the whole text at the 37th tick.
    EXPECT_EQ(lines({"showLoading", "fellBack", "finish"}),
              (QStringList{"0.00 showLoading: Explaining...", "0.00 run fellBack", "0.00 showLoading: -", "4.16 finish",
                           "4.16 run finished"}));
    // The first chunk arrives at 1.28 s and holds 12 characters. Later chunks come every 0.08 s:
    // 1.28 + 36 × 0.08 = 4.16.
    EXPECT_TRUE(panels.log.contains("1.28 content: " + practiceSample::explainAnswer().left(12)));
    EXPECT_TRUE(panels.log.contains("4.16 content: <443 units> (final)"));
    // 36 partial content lines plus the final one.
    EXPECT_EQ(count("content"), 37);
    EXPECT_EQ(finalizedPosts, 1);
    EXPECT_FALSE(demos.isRunningTryItDemo());
    const ExplanationViewModel& card = panels.panel(panels.open.front()).viewModel();
    EXPECT_EQ(card.contextDisplay(), ContextDisplayType::selection(QStringLiteral("Lumenquill explains whatever you select ")));
    EXPECT_EQ(card.contextURL(), std::nullopt);
    EXPECT_EQ(card.telemetry(), practiceSample::footer());
    // Demo panels do not take the keyboard.
    EXPECT_TRUE(panels.open.front()->controller->suppressKeyGrab);

    // Closing the finished panel reports nothing more.
    panels.open.front()->controller->onDismiss();
    // Only the earlier "finished" counts; a dismissal after the end does not add a cancellation.
    EXPECT_EQ(count("cancelled") + count("finished"), 1);
}

TEST_F(DemoFlowServiceTest, ALiveAnswerStreamsBesideTheWizardAndFinishesWithoutFocus)
{
    sessionReady = true;
    // The wizard's frame becomes the anchor for the live panel, as the anchor checks below show.
    wizard.setShown({.frame = [] { return QRectF(200, 150, 720, 560); }, .bringForward = {}});
    server().enqueue("/api/explain", DevBackendReply::answer({QStringLiteral("Sample "), QStringLiteral("answer.")}));
    runTryIt();
    // The backend answers over a real connection, so the scheduler is pumped until the run reports
    // its finish rather than advanced by a fixed amount.
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return count("finished") == 1; }));

    EXPECT_EQ(count("fellBack"), 0);
    EXPECT_EQ(panels.panel(panels.open.front()).content, QStringLiteral("Sample answer."));
    EXPECT_EQ(finalizedPosts, 1);
    EXPECT_TRUE(panels.open.front()->controller->suppressKeyGrab);
    EXPECT_EQ(panels.anchors.front().selectionRect, QRectF(200, 150, 720, 560));
    EXPECT_EQ(panels.anchors.front().focusedWindowFrame, QRectF(200, 150, 720, 560));
    // The request carries only the practice selection, with detailed false and the explainer model
    // from the constructor. It has no question or mode.
    const QJsonObject body = requestsTo("/api/explain").last().json();
    EXPECT_EQ(body.value("selection").toString(), practiceSample::selectionText());
    EXPECT_FALSE(body.contains("question"));
    EXPECT_FALSE(body.contains("mode"));
    EXPECT_EQ(body.value("detailed"), QJsonValue(false));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("explainer-model"));
}

TEST_F(DemoFlowServiceTest, AFailedOrEmptyLiveAnswerFallsBackToTheCodeSample)
{
    struct Case {
        const char* name;
        DevBackendReply reply;
    };
    // Covers a stream with no text, a stream that breaks after partial text, and an HTTP error.
    // Each must end in the canned sample with no error shown.
    const std::vector<Case> cases = {
        {"empty stream", DevBackendReply::answer({})},
        {"failure after text",
         DevBackendReply::answer({QStringLiteral("Half an ")}, false).endingWith(DevBackendReply::Ending::reset)},
        {"server error", DevBackendReply::json(503, {})},
    };
    sessionReady = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes the counts below apply to this case only. The panels stay open,
        // so open.back() is the newest one.
        panels.log.clear();
        server().enqueue("/api/explain", c.reply);
        runTryIt();
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return count("fellBack") == 1; }));
        // After the fallback is reported, five seconds let the canned reveal reach its 4.16 s
        // finish.
        scheduler.advance(Duration{5});
        EXPECT_EQ(panels.panel(panels.open.back()).content, practiceSample::explainAnswer());
        EXPECT_EQ(count("finished"), 1);
        EXPECT_EQ(count("error"), 0);
        EXPECT_FALSE(demos.isRunningTryItDemo());
    }
}

TEST_F(DemoFlowServiceTest, AClosedTryItPanelStopsItsDemoAndReportsOnce)
{
    // The close button goes through the panel's dismissal; Escape and eviction close the session
    // directly.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "close button");
        panels.log.clear();
        runTryIt();
        // Two seconds is past the first chunk at 1.28 s, so the reveal is under way when the panel
        // closes.
        scheduler.advance(Duration{2}); // part of the sample shown
        const auto session = panels.open.back();
        if (escape) panels.closeSession(session);
        else session->controller->onDismiss();
        // Gives the close time to be reported before the cancellation count is checked.
        scheduler.advance(Duration{0.15});
        EXPECT_EQ(count("cancelled"), 1);
        EXPECT_FALSE(demos.isRunningTryItDemo());
        const qsizetype linesAtClose = panels.log.size();
        scheduler.advance(Duration{5});
        // No line appears after the close, so the reveal's timer stopped with the panel.
        EXPECT_EQ(panels.log.size(), linesAtClose) << panels.log.join('\n').toStdString();
        EXPECT_EQ(finalizedPosts, 0);
    }
}

TEST_F(DemoFlowServiceTest, ANewerTryItRunHearsNothingOfAnOlderOne)
{
    runTryIt(QStringLiteral("first"));
    // A run started while another's panel is on screen opens no panel and reports nothing, since
    // "ignored" never appears in the events.
    runTryIt(QStringLiteral("ignored")); // while the first is on screen
    EXPECT_EQ(panels.created, 1);
    scheduler.advance(Duration{0.5});
    // Closed at 0.5 s, before the first run's reveal would start at 1.28 s.
    panels.closeSession(panels.open.back());
    scheduler.advance(Duration{0.15});
    runTryIt(QStringLiteral("second"));
    EXPECT_EQ(panels.created, 2);
    // 0.5 + 0.15 + 1.0 = 1.65 s since the first run began, past its 1.28 s reveal start. Any
    // leftover timer from that run would have logged by now.
    scheduler.advance(Duration{1.0}); // the first run's reveal would have begun here
    panels.open.back()->controller->onDismiss();
    // Started straight after the second panel's dismissal, without letting time pass.
    runTryIt(QStringLiteral("third"));
    scheduler.advance(Duration{6});

    QStringList events = lines({"first", "second", "third", "ignored"});
    // Drops the stamp before the first space, leaving "tag outcome".
    for (QString& e : events) e = e.section(' ', 1); // without the time
    EXPECT_EQ(events, (QStringList{"first fellBack", "first cancelled", "second fellBack", "second cancelled",
                                   "third fellBack", "third finished"}));
    // Only the third run reached its end; cancelled runs post nothing.
    EXPECT_EQ(finalizedPosts, 1);
    EXPECT_FALSE(demos.isRunningTryItDemo());
}

TEST_F(DemoFlowServiceTest, DemoPanelsOpenAtTheMouseWithoutTheWizard)
{
    // With no context, the panel is placed at the fixture's mouse position with no selection or
    // window frame, and stamped with the scheduler's wall time.
    const auto session = demos.makeDemoPanel(ViewMode::ask, std::nullopt);
    EXPECT_EQ(session->mode, ViewMode::ask);
    EXPECT_FALSE(session->selectionContext);
    EXPECT_TRUE(session->controller->suppressKeyGrab);
    const AnchorContext& anchor = panels.anchors.back();
    EXPECT_EQ(anchor.mouseAtTrigger, QPointF(300, 400));
    EXPECT_FALSE(anchor.selectionRect);
    EXPECT_FALSE(anchor.focusedWindowFrame);
    EXPECT_EQ(anchor.capturedAt, scheduler.clock().wallNow());
}

TEST_F(DemoFlowServiceTest, ACannedTextShorterThanAChunkFinishesOnTheFirstTick)
{
    const auto session = demos.makeDemoPanel(ViewMode::explain, std::nullopt);
    int done = 0;
    // Ten characters is less than one 12-character chunk, so the first tick at 1.28 s delivers the
    // final content.
    demos.streamCannedAnswer(session->controller, QStringLiteral("Short one."), [&] { ++done; });
    scheduler.advance(Duration{3});
    EXPECT_EQ(lines({"content", "finish"}), (QStringList{"1.28 content: Short one. (final)", "1.28 finish"}));
    EXPECT_EQ(done, 1);
}

TEST_F(DemoFlowServiceTest, TheVoiceDemoListensTranscribesAndRevealsTheTranscript)
{
    const auto session = demos.makeDemoPanel(ViewMode::transcribe, std::nullopt);
    QString handedOut;
    QStringList characterTimes;
    int done = 0;
    const QString transcript = practiceSample::transcript();
    ASSERT_EQ(transcript.size(), 71);
    demos.runVoiceDemo(
        session->controller, transcript,
        [&](const QString& c) {
            // Records the time of the first character; the completion callback adds the finish
            // time.
            if (handedOut.isEmpty()) characterTimes << stamp();
            handedOut += c;
        },
        [&] {
            ++done;
            characterTimes << stamp();
        });
    scheduler.advance(Duration{3.95});
    testing::RecordingPanel& panel = panels.panel(session);
    // The listening phase logs elapsed seconds once a second until 3 s.
    EXPECT_EQ(lines({"recording", "elapsed"}),
              (QStringList{"0.00 recording: Listening…", "1.00 elapsed: 1", "2.00 elapsed: 2", "3.00 elapsed: 3"}));
    // 39 level readings by 3.95 s. The checks that follow require every reading to lie between 0.2
    // and 0.95 and the readings to vary by more than 0.1.
    EXPECT_EQ(panel.levels.size(), 39u);
    for (float level : panel.levels) {
        EXPECT_GE(level, 0.2f);
        EXPECT_LE(level, 0.95f);
    }
    EXPECT_GT(std::ranges::max(panel.levels) - std::ranges::min(panel.levels), 0.1f);

    scheduler.advance(Duration{5});
    EXPECT_EQ(lines({"processing", "transcript"}),
              (QStringList{"4.00 processing: Transcribing…", "8.38 transcript: " + transcript}));
    // At most one more reading may arrive before recording ends at 4.00 s; none come during
    // processing.
    EXPECT_LE(panel.levels.size(), 40u); // no level after the recording phase
    EXPECT_EQ(handedOut, transcript);
    // Processing starts at 4.00 s, the first character is handed out at 5.54 s, and the transcript
    // completes at 8.38 s.
    EXPECT_EQ(characterTimes, (QStringList{"5.54", "8.38"}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(panel.content, transcript);

    // Without a per-character callback the transcript comes at once after processing.
    const auto plain = demos.makeDemoPanel(ViewMode::transcribe, std::nullopt);
    const Instant plainStart = scheduler.now();
    Instant shownAt{};
    demos.runVoiceDemo(plain->controller, transcript, nullptr, [&] { shownAt = scheduler.now(); });
    scheduler.advance(Duration{6});
    // With no per-character callback, the whole transcript appears 5.5 s after the run starts.
    EXPECT_NEAR((shownAt - plainStart).count(), 5.5, 1e-9);
}

TEST_F(DemoFlowServiceTest, AClosedVoiceOrCannedPanelRunsNoMore)
{
    const auto voice = demos.makeDemoPanel(ViewMode::transcribe, std::nullopt);
    const auto canned = demos.makeDemoPanel(ViewMode::explain, std::nullopt);
    int done = 0;
    demos.runVoiceDemo(voice->controller, practiceSample::transcript(), [](const QString&) {}, [&] { ++done; });
    demos.streamCannedAnswer(canned->controller, practiceSample::askAnswer(), [&] { ++done; });
    scheduler.advance(Duration{2.0});
    panels.closeSession(voice);
    panels.closeSession(canned);
    const qsizetype linesAtClose = panels.log.size();
    const std::size_t levelsAtClose = panels.panel(voice).levels.size();
    // Ten seconds is long enough for both demos to have finished had they kept running. Unchanged
    // logs, levels and completion count show that closing stopped both.
    scheduler.advance(Duration{10});
    EXPECT_EQ(panels.log.size(), linesAtClose) << panels.log.join('\n').toStdString();
    EXPECT_EQ(panels.panel(voice).levels.size(), levelsAtClose);
    EXPECT_EQ(done, 0);
}

} // namespace
} // namespace lq
