// The canned demos the application uses until the onboarding demo service is wired: the reveal's
// timing, the voice demo's stages, and a panel closed mid-way ends the demo.

#include "ShellTestSupport.h"

#include "onboarding/PracticeSamples.h"
#include "panel/ExplanationViewModel.h"
#include "shell/StandInTryItDemos.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

// Launches the delegate with the demos it builds itself instead of the fixture's recording fake,
// so the tests drive the real canned timing in virtual time.
class StandInTryItDemosTest : public testing::ShellFixture {
protected:
    StandInTryItDemos& demosOf(AppDelegate& d) { return static_cast<StandInTryItDemos&>(*d.tryItDemos()); }
    AppDelegate& launchWithStandIn()
    {
        AppEnvironment e = environment();
        // With no factory given, the delegate supplies its own demos; demosOf's cast to
        // StandInTryItDemos relies on that.
        e.onboarding.makeTryItDemos = nullptr;
        delegate.emplace(std::move(e));
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
};

TEST_F(StandInTryItDemosTest, RevealsTwelveCharactersEveryEightyMillisecondsAfterOnePointTwoSeconds)
{
    AppDelegate& d = launchWithStandIn();
    StandInTryItDemos& demos = demosOf(d);
    const QString text = practiceSample::askAnswer();
    const auto session = demos.makeDemoPanel(ViewMode::ask, std::nullopt);
    const ExplanationViewModel& model = session->controller->viewModel();
    int finished = 0;
    demos.streamCannedAnswer(session->controller, text, [&] { ++finished; });

    // Nothing shows until 1.2 s; 1.19 s is just short of the first reveal.
    scheduler.advance(Duration(1.19));
    EXPECT_TRUE(model.state().text.isEmpty());
    scheduler.advance(Duration(0.01));
    EXPECT_EQ(model.state().text, text.left(12));
    scheduler.advance(Duration(0.08));
    EXPECT_EQ(model.state().text, text.left(24));
    // The number of 12-character reveals, rounded up: a 30-character answer takes (30 + 11) / 12 =
    // 3 steps.
    const int steps = int((text.size() + 11) / 12);
    // Stops 1 ms before the last reveal at 1.2 + 0.08 × (steps − 1) s. With 3 steps, the clock is
    // at 1.28 s and this moves it to 1.359 s, just before the reveal at 1.36 s.
    scheduler.advance(Duration(0.08 * (steps - 2) - 0.001));
    EXPECT_EQ(finished, 0);
    scheduler.advance(Duration(0.002));
    EXPECT_EQ(model.state().text, text);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(model.isStreaming());

    // A panel closed mid-way: nothing more happens to it, and the demo never finishes.
    const auto closed = demos.makeDemoPanel(ViewMode::explain, std::nullopt);
    int closedFinished = 0;
    demos.streamCannedAnswer(closed->controller, text, [&] { ++closedFinished; });
    // At 1.3 s the first chunk is already shown, so closing now interrupts a stream that has
    // started.
    scheduler.advance(Duration(1.3));
    manager().closeSession(closed);
    scheduler.advance(Duration(10));
    EXPECT_EQ(closedFinished, 0);
}

TEST_F(StandInTryItDemosTest, VoiceDemoTranscribesAfterFourSecondsAndRevealsTheTranscript)
{
    AppDelegate& d = launchWithStandIn();
    StandInTryItDemos& demos = demosOf(d);
    const auto session = demos.makeDemoPanel(ViewMode::transcribe, std::nullopt);
    const ExplanationViewModel& model = session->controller->viewModel();
    QStringList events;
    const QString transcript = practiceSample::transcript();
    demos.runVoiceDemo(session->controller, transcript, [&](const QString& t) { events << t; }, [&] { events << "finished"; });

    EXPECT_TRUE(model.isRecording());
    scheduler.advance(Duration(3.99));
    // Before the fourth second the panel still shows recording, not the transcribing message.
    EXPECT_NE(model.loadingMessage(), StandInTryItDemos::kTranscribing);
    scheduler.advance(Duration(0.01));
    EXPECT_TRUE(events.isEmpty());
    // The transcript reveals at 0.04 s per character after the fourth second. Both callbacks fire
    // only once it is complete, and the extra 0.01 s clears the last step.
    scheduler.advance(Duration(0.04 * transcript.size() + 0.01));
    EXPECT_EQ(events, (QStringList{transcript, "finished"}));
}

} // namespace
} // namespace lq
