// The practice state machine against recording routes, in virtual time: where it starts from the
// stored outcomes, what each shortcut does in each phase, what the runs' events do (and that a
// closed run's late events do nothing), the microphone gate, the practice field and the hint.

#include "RecordingPracticeRoutes.h"
#include "platform/VirtualKeys.h"
#include "wizard/PracticeWalkthroughModel.h"

#include "app/ShortcutConfiguration.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"

#include <gtest/gtest.h>

#include <thread>

namespace lq {
namespace {

using Model = PracticeWalkthroughModel;
using Exercise = Model::Exercise;
using Outcome = Model::ExerciseOutcome;
using Phase = Model::Phase;
using RunKind = Model::RunKind;

using testing::RecordingRoutes;

// Fixture that wires one model to simulated services. Members initialize in declaration order, so
// the scheduler exists before the desktop and the defaults before the two services that read them.
// Because onboarding and shortcuts share one defaults store, removing the outcomes key from it
// resets stored progress between table cases.
class PracticeWalkthroughModelTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    ShortcutConfiguration shortcuts{defaults};
    NotificationCenter center;
    // This is a reference into the desktop's permissions, valid only because desktop is declared
    // above it.
    SimPermissions& permissions = desktop.permissions();
    RecordingRoutes recording;
    // The model is held by pointer so that make() can replace it and tests can destroy it
    // mid-test, to check callbacks that arrive after the model is gone.
    std::unique_ptr<Model> model;
    // Counts onExercisePassed calls. Table tests zero it per case, since the model's hook adds to
    // the fixture's one counter.
    int passedCalls = 0;

    // The system microphone starts denied. A model built with routes reports the routes' status
    // instead, as the last test shows, so this denial only shows where no routes are given.
    PracticeWalkthroughModelTest() { permissions.setMicrophoneStatus(AuthorizationStatus::denied); }
    // The default routes are static and outlive a model, so each test clears them to keep one
    // test's setDefaultRoutes from reaching the next.
    ~PracticeWalkthroughModelTest() override { Model::setDefaultRoutes(std::nullopt); }

    // Builds the services from the fixture's members, in the order the constructor takes them,
    // each time it is called.
    Model::Services services() { return {scheduler, center, onboarding, shortcuts, permissions}; }

    // With withRoutes false the model gets nullopt, and then uses the static default routes if any
    // were set. The pass hook is attached before start(), and start() is what subscribes to
    // shortcut notifications.
    Model& make(bool withRoutes = true)
    {
        model = std::make_unique<Model>(services(), withRoutes ? std::optional(recording.routes()) : std::nullopt);
        model->onExercisePassed = [this] { ++passedCalls; };
        model->start();
        return *model;
    }

    // Writes the outcome as a raw string under the exercise's raw value, which is the form the
    // model reads back when it is constructed.
    void store(Exercise exercise, const QString& outcome) { onboarding.setPracticeOutcome(rawValue(exercise), outcome); }

    /// A started model in `target`: earlier exercises stored as passed, then the run started.
    Model& makeIn(const Phase& target)
    {
        // For a celebrating target every exercise is stored as passed. Otherwise only the
        // exercises ordered before target.exercise are, so the new model prompts at the target.
        // This relies on Exercise comparing in step order.
        for (auto e : Model::kAllExercises) {
            if (target.isCelebrating() || e < target.exercise) store(e, QStringLiteral("passed"));
        }
        make();
        // A real run is begun the way a user would, by pressing the exercise's own action while
        // prompting, and a simulated one by playPreview. For ask or transcribe the real start
        // needs the routes' microphone to be allowed.
        if (target.isRunning() && target.run == RunKind::real) model->handleShortcut(Model::action(target.exercise));
        if (target.isRunning() && target.run == RunKind::simulated) model->playPreview();
        // An EXPECT rather than an ASSERT, so a setup mismatch is reported while the calling case
        // still goes on.
        EXPECT_EQ(model->phase(), target);
        // Drops the start route call made during setup, so each case's expectations see only the
        // calls its own action causes.
        recording.calls.clear();
        return *model;
    }

    // Returns an empty string when nothing is stored, which tests use to assert that no outcome
    // was recorded.
    QString storedOutcome(Exercise exercise) { return onboarding.practiceOutcomes().value(rawValue(exercise)); }
};

// Only the constructor runs here, with no start(). It alone picks the phase from the stored
// strings. Values it does not know, such as "later" or "", count as pending and do not set
// hasRecordedOutcome.
TEST_F(PracticeWalkthroughModelTest, StartsAtTheFirstExerciseTheStoredOutcomesLeavePending)
{
    struct Case {
        QMap<QString, QString> stored;
        Phase phase;
        Model::Outcomes outcomes;
        bool recorded;
    };
    const auto P = Outcome::pending;
    const std::vector<Case> cases = {
        {{}, Phase::prompting(Exercise::explain), {{Exercise::explain, P}, {Exercise::ask, P}, {Exercise::transcribe, P}}, false},
        {{{"explain", "passed"}, {"ask", "skipped"}},
         Phase::prompting(Exercise::transcribe),
         {{Exercise::explain, Outcome::passed}, {Exercise::ask, Outcome::skipped}, {Exercise::transcribe, P}}, true},
        // A later exercise done does not skip an earlier one still pending.
        {{{"ask", "previewed"}},
         Phase::prompting(Exercise::explain),
         {{Exercise::explain, P}, {Exercise::ask, Outcome::previewed}, {Exercise::transcribe, P}}, true},
        {{{"explain", "pending"}, {"ask", "later"}, {"transcribe", ""}},
         Phase::prompting(Exercise::explain),
         {{Exercise::explain, P}, {Exercise::ask, P}, {Exercise::transcribe, P}}, false},
        {{{"explain", "passed"}, {"ask", "previewed"}, {"transcribe", "skipped"}},
         Phase::celebrating(),
         {{Exercise::explain, Outcome::passed}, {Exercise::ask, Outcome::previewed}, {Exercise::transcribe, Outcome::skipped}}, true},
    };
    // Each case gets its own defaults and onboarding service so stored outcomes cannot leak
    // between cases. The scheduler, center and routes are shared.
    for (const auto& c : cases) {
        MemoryUserDefaults fresh;
        OnboardingService stored(fresh);
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it) stored.setPracticeOutcome(it.key(), it.value());
        Model m({scheduler, center, stored, shortcuts, permissions}, recording.routes());
        // The stored map's size is streamed only as a rough label for a failing case.
        EXPECT_EQ(m.phase(), c.phase) << c.stored.size();
        EXPECT_EQ(m.outcomes(), c.outcomes) << c.stored.size();
        EXPECT_EQ(m.hasRecordedOutcome(), c.recorded) << c.stored.size();
    }
}

// Every phase against every pressed action (the microphone allowed; the default shortcuts).
TEST_F(PracticeWalkthroughModelTest, ShortcutMatrix)
{
    const auto explain = ShortcutAction::explainSelection;
    const auto ask = ShortcutAction::askAnything;
    const auto transcribe = ShortcutAction::transcribeOnly;
    const auto cancel = ShortcutAction::cancelTranscription;
    const auto promptE = Phase::prompting(Exercise::explain);
    const auto promptA = Phase::prompting(Exercise::ask);
    const auto promptT = Phase::prompting(Exercise::transcribe);
    const auto realE = Phase::running(Exercise::explain, RunKind::real);
    const auto realA = Phase::running(Exercise::ask, RunKind::real);
    const auto realT = Phase::running(Exercise::transcribe, RunKind::real);
    const auto simE = Phase::running(Exercise::explain, RunKind::simulated);
    const auto simA = Phase::running(Exercise::ask, RunKind::simulated);
    const auto simT = Phase::running(Exercise::transcribe, RunKind::simulated);
    const auto done = Phase::celebrating();
    // An empty string stands for both "no route called" and "no nudge".
    const QString none;
    // A nudge names the pressed exercise and its step, then the shortcut of the current exercise.
    // The defaults are ⌘2 for explain, ⌘1 for ask and ⌘3 for transcribe. So pressing ask while
    // explain prompts gives "step 2 … Press ⌘2", and the number suffix of each name is the current
    // exercise's key.
    const QString askFirst2 = "That's Ask — that's step 2. Press ⌘2 first.";
    const QString transcribeFirst2 = "That's Transcribe — that's step 3. Press ⌘2 first.";
    const QString explainFirst1 = "That's Explain — that's step 1. Press ⌘1 first.";
    const QString transcribeFirst1 = "That's Transcribe — that's step 3. Press ⌘1 first.";
    const QString explainFirst3 = "That's Explain — that's step 1. Press ⌘3 first.";
    const QString askFirst3 = "That's Ask — that's step 2. Press ⌘3 first.";

    struct Case {
        Phase phase;
        ShortcutAction pressed;
        QString call; // the one route called, if any
        Phase after;
        QString nudge;
    };
    // Rows follow one pattern. The current exercise's action starts a real run while prompting,
    // and finishes a real ask or transcribe run. It does nothing in a real explain run or in a
    // preview. Other exercises' actions only nudge, in every phase except celebrating. Cancel
    // never acts.
    const std::vector<Case> cases = {
        {promptE, explain, "startExplain", realE, none},
        {promptE, ask, none, promptE, askFirst2},
        {promptE, transcribe, none, promptE, transcribeFirst2},
        {promptE, cancel, none, promptE, none},
        {promptA, explain, none, promptA, explainFirst1},
        {promptA, ask, "startAsk", realA, none},
        {promptA, transcribe, none, promptA, transcribeFirst1},
        {promptA, cancel, none, promptA, none},
        {promptT, explain, none, promptT, explainFirst3},
        {promptT, ask, none, promptT, askFirst3},
        {promptT, transcribe, "startTranscribe", realT, none},
        {promptT, cancel, none, promptT, none},
        {realE, explain, none, realE, none},
        {realE, ask, none, realE, askFirst2},
        {realE, transcribe, none, realE, transcribeFirst2},
        {realE, cancel, none, realE, none},
        {realA, explain, none, realA, explainFirst1},
        {realA, ask, "finishAsk", realA, none},
        {realA, transcribe, none, realA, transcribeFirst1},
        {realA, cancel, none, realA, none},
        {realT, explain, none, realT, explainFirst3},
        {realT, ask, none, realT, askFirst3},
        {realT, transcribe, "finishTranscribe", realT, none},
        {realT, cancel, none, realT, none},
        {simE, explain, none, simE, none},
        {simE, ask, none, simE, askFirst2},
        {simE, transcribe, none, simE, transcribeFirst2},
        {simE, cancel, none, simE, none},
        {simA, explain, none, simA, explainFirst1},
        {simA, ask, none, simA, none},
        {simA, transcribe, none, simA, transcribeFirst1},
        {simA, cancel, none, simA, none},
        {simT, explain, none, simT, explainFirst3},
        {simT, ask, none, simT, askFirst3},
        {simT, transcribe, none, simT, none},
        {simT, cancel, none, simT, none},
        {done, explain, none, done, none},
        {done, ask, none, done, none},
        {done, transcribe, none, done, none},
        {done, cancel, none, done, none},
    };
    // Each row clears stored outcomes and the recorder, so makeIn builds its phase from scratch
    // and the route calls counted belong to this row alone.
    for (const auto& c : cases) {
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        recording = {};
        Model& m = makeIn(c.phase);
        m.handleShortcut(c.pressed);
        // Labels the row by the raw action name and by the phase's kind, exercise and run, with
        // the enums shown as integers.
        const std::string row = rawValue(c.pressed).toStdString() + " in phase " + std::to_string(int(c.phase.kind))
            + "/" + rawValue(c.phase.exercise).toStdString() + "/" + std::to_string(int(c.phase.run));
        // Expects either no call at all or exactly the one named route.
        EXPECT_EQ(recording.calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call}) << row;
        EXPECT_EQ(m.phase(), c.after) << row;
        // value_or maps "no nudge" to the empty string, so it compares equal to none.
        EXPECT_EQ(m.nudge().value_or(QString()), c.nudge) << row;
    }
}

TEST_F(PracticeWalkthroughModelTest, NudgesNameTheConfiguredShortcutOrTheDefaultWhereNoneIsConfigured)
{
    // Explain on Shift+Command+2; ask without an entry in the store.
    ShortcutMap configured = shortcuts.shortcuts();
    // Explain is moved to ⇧⌘2, so a nudge naming explain's key must follow the configuration
    // rather than the default ⌘2.
    configured[ShortcutAction::explainSelection] = Shortcut{VirtualKey::digit2, Shortcut::kShift | Shortcut::kCommand};
    // With ask's entry removed from the map, its label falls back to the default ⌘1, as the next
    // check shows.
    configured.erase(ShortcutAction::askAnything);
    shortcuts.shortcuts.set(configured);
    Model& m = make();
    EXPECT_EQ(m.shortcutLabel(Exercise::ask), QStringLiteral("⌘1"));
    m.handleShortcut(ShortcutAction::askAnything);
    // The model is prompting explain, so the nudge names explain's configured key.
    EXPECT_EQ(m.nudge(), QStringLiteral("That's Ask — that's step 2. Press ⇧⌘2 first."));

    m.handleShortcut(ShortcutAction::explainSelection);
    // Cancelling the real explain run prompts again, and the "Panel closed" text also uses the
    // configured key.
    recording.lastRun().onCancelled();
    EXPECT_EQ(m.phase(), Phase::prompting(Exercise::explain));
    EXPECT_EQ(m.nudge(), QStringLiteral("Panel closed — press ⇧⌘2 to try again."));
}

// An ask run is handed a fixed sample context. Only the selected text and the window title are
// filled in; every optional field is unset and there are no limitations.
TEST_F(PracticeWalkthroughModelTest, AskRunsOnTheSampleSelection)
{
    Model& m = makeIn(Phase::prompting(Exercise::ask));
    m.handleShortcut(ShortcutAction::askAnything);
    ASSERT_EQ(recording.askContexts.size(), 1u);
    const SelectionContext& context = recording.askContexts[0];
    EXPECT_EQ(context.selectedText, QStringLiteral("Lumenquill explains whatever you select — in any app."));
    EXPECT_EQ(context.windowTitle, QStringLiteral("Lumenquill Setup"));
    EXPECT_FALSE(context.fullText || context.selectionRange || context.url || context.activeApplication
                 || context.visibleScreenContext || context.selectionScreenRect || context.deepDocument);
    EXPECT_TRUE(context.limitations.empty());
}

TEST_F(PracticeWalkthroughModelTest, WithoutTheMicrophoneAskAndTranscribeOnlyNudgeUntilItIsAllowed)
{
    // The routes' status is set, because a routes-backed model reads the microphone from the
    // routes, not from the system permissions.
    recording.mic = AuthorizationStatus::denied;
    for (auto exercise : {Exercise::ask, Exercise::transcribe}) {
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        Model& m = makeIn(Phase::prompting(exercise));
        // Ask and transcribe both record, so with the microphone denied both need it; their
        // shortcut then only nudges.
        EXPECT_TRUE(m.needsMicrophone());
        m.handleShortcut(Model::action(exercise));
        EXPECT_TRUE(recording.calls.empty());
        EXPECT_EQ(m.phase(), Phase::prompting(exercise));
        EXPECT_EQ(m.nudge(), QStringLiteral("Allow the microphone below — or watch a preview instead."));
        // The preview needs no microphone.
        m.playPreview();
        // A preview starts even with the microphone denied, and starting it clears the nudge.
        EXPECT_EQ(m.phase(), Phase::running(exercise, RunKind::simulated));
        EXPECT_EQ(m.nudge(), std::nullopt);
    }

    // The answer may come on another thread; the status is read again on the main thread.
    defaults.remove(onboarding.wizardPracticeOutcomesKey);
    Model& m = makeIn(Phase::prompting(Exercise::ask));
    // The routes keep the completion in micCompletion, so the test decides when, and on which
    // thread, the answer arrives.
    m.requestMicrophone();
    ASSERT_TRUE(recording.micCompletion);
    recording.mic = AuthorizationStatus::authorized;
    // The completion runs and joins on a separate thread. The model only queues work there; it
    // does not change its status on that thread.
    std::thread([&] { recording.micCompletion(true); }).join();
    // The status is still denied until the queued work runs on the scheduler.
    EXPECT_EQ(m.micAuthorization(), AuthorizationStatus::denied);
    scheduler.runUntilIdle();
    EXPECT_EQ(m.micAuthorization(), AuthorizationStatus::authorized);
    EXPECT_FALSE(m.needsMicrophone());
    m.handleShortcut(ShortcutAction::askAnything);
    EXPECT_EQ(m.phase(), Phase::running(Exercise::ask, RunKind::real));

    // A completion arriving after the model is gone does nothing.
    m.requestMicrophone();
    // The completion is copied so it can still be called after the model that requested it is
    // destroyed.
    auto late = recording.micCompletion;
    model.reset();
    // No assertion follows. The case only requires that the call and the queued work complete
    // after the model is gone.
    late(false);
    scheduler.runUntilIdle();
}

// Finishing records "passed" for a real run and "previewed" for a simulated one, moves to the next
// exercise or to celebrating after the last, and calls onExercisePassed in both cases.
TEST_F(PracticeWalkthroughModelTest, FinishedRunsRecordTheirOutcomeAndMoveOn)
{
    struct Case {
        Phase running;
        QString stored;
        Phase next;
    };
    const std::vector<Case> cases = {
        {Phase::running(Exercise::explain, RunKind::real), "passed", Phase::prompting(Exercise::ask)},
        {Phase::running(Exercise::ask, RunKind::simulated), "previewed", Phase::prompting(Exercise::transcribe)},
        {Phase::running(Exercise::transcribe, RunKind::real), "passed", Phase::celebrating()},
    };
    for (const auto& c : cases) {
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        recording = {};
        passedCalls = 0;
        // The capture is scoped to the iteration, so it only holds log lines from this case.
        LogCapture log;
        Model& m = makeIn(c.running);
        // A stale nudge is set so the test can check that finishing clears it.
        m.nudge.set(QStringLiteral("old"));
        recording.lastRun().onFinished();
        EXPECT_EQ(storedOutcome(c.running.exercise), c.stored);
        EXPECT_EQ(passedCalls, 1);
        EXPECT_EQ(m.phase(), c.next);
        EXPECT_EQ(m.nudge(), std::nullopt);
        // The log line has the form "Exercise <raw name> done: <outcome>" and is written under the
        // PracticeWalkthrough category.
        EXPECT_TRUE(log.contains("Exercise " + rawValue(c.running.exercise) + " done: " + c.stored,
                                 QStringLiteral("PracticeWalkthrough")));
        // Repeated: nothing more.
        recording.lastRun().onFinished();
        // A second finish of the same run neither counts again nor moves the phase.
        EXPECT_EQ(passedCalls, 1);
        EXPECT_EQ(m.phase(), c.next);
    }
}

// A fallback event switches the live run to simulated, so its finish records "previewed" instead
// of "passed".
TEST_F(PracticeWalkthroughModelTest, AFallBackTurnsARealRunIntoAPreview)
{
    Model& m = makeIn(Phase::running(Exercise::explain, RunKind::real));
    recording.lastRun().onFellBackToSimulated();
    EXPECT_EQ(m.phase(), Phase::running(Exercise::explain, RunKind::simulated));
    recording.lastRun().onFinished();
    EXPECT_EQ(storedOutcome(Exercise::explain), QStringLiteral("previewed"));
}

// Cancelling returns to prompting the same exercise and stores nothing. Explain's nudge names its
// key (⌘2); a recording run's nudge does not.
TEST_F(PracticeWalkthroughModelTest, CancelledRunsPromptAgain)
{
    struct Case {
        Phase running;
        QString nudge;
    };
    const std::vector<Case> cases = {
        {Phase::running(Exercise::explain, RunKind::real), "Panel closed — press ⌘2 to try again."},
        {Phase::running(Exercise::ask, RunKind::simulated), "Recording cancelled — try again."},
        {Phase::running(Exercise::transcribe, RunKind::real), "Recording cancelled — try again."},
    };
    for (const auto& c : cases) {
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        recording = {};
        Model& m = makeIn(c.running);
        // The hint stays hidden even after 30 s, because its timer does not run while a run is
        // live.
        scheduler.advance(Duration(30.0)); // no hint while a run goes on
        EXPECT_FALSE(m.showTroubleHint());
        recording.lastRun().onCancelled();
        EXPECT_EQ(m.phase(), Phase::prompting(c.running.exercise));
        EXPECT_EQ(m.nudge(), c.nudge);
        EXPECT_EQ(storedOutcome(c.running.exercise), QString());
        // The hint timer starts again from the cancellation.
        scheduler.advance(Duration(9.9));
        EXPECT_FALSE(m.showTroubleHint());
        // 9.9 s plus 0.1 s reaches exactly ten seconds from the cancellation, and the hint then
        // shows.
        scheduler.advance(Duration(0.1));
        EXPECT_TRUE(m.showTroubleHint());
    }
}

// The recording panel's dismiss handler cancels real ask and transcribe runs only. Previews, a
// real explain run and a prompt are left as they were.
TEST_F(PracticeWalkthroughModelTest, ClosingTheRecordingPanelCancelsOnlyARealRecording)
{
    struct Case {
        Phase running;
        Phase after;
    };
    const std::vector<Case> cases = {
        {Phase::running(Exercise::transcribe, RunKind::real), Phase::prompting(Exercise::transcribe)},
        {Phase::running(Exercise::ask, RunKind::real), Phase::prompting(Exercise::ask)},
        {Phase::running(Exercise::transcribe, RunKind::simulated), Phase::running(Exercise::transcribe, RunKind::simulated)},
        {Phase::running(Exercise::explain, RunKind::real), Phase::running(Exercise::explain, RunKind::real)},
        {Phase::prompting(Exercise::ask), Phase::prompting(Exercise::ask)},
    };
    for (const auto& c : cases) {
        defaults.remove(onboarding.wizardPracticeOutcomesKey);
        recording = {};
        Model& m = makeIn(c.running);
        // The routes must already hold a dismiss handler once the model is built, even while it is
        // only prompting.
        ASSERT_TRUE(recording.dismissHandler);
        recording.dismissHandler();
        EXPECT_EQ(m.phase(), c.after);
        // A nudge appears only in the rows where closing the panel changed the phase.
        EXPECT_EQ(m.nudge(), c.after == c.running ? std::nullopt : std::optional(QStringLiteral("Recording cancelled — try again.")));
    }
}

TEST_F(PracticeWalkthroughModelTest, TextInThePracticeFieldPassesTranscribeOnlyWhileItRuns)
{
    Model& m = makeIn(Phase::prompting(Exercise::transcribe));
    // Typing while prompting passes nothing; only text arriving during a transcribe run counts.
    m.practiceFieldText.set(QStringLiteral("typed while prompting"));
    EXPECT_EQ(m.phase(), Phase::prompting(Exercise::transcribe));
    // The field is emptied so the transcript later assembles from an empty field.
    m.practiceFieldText.set(QString());

    // The transcript arrives piece by piece; its first text passes the exercise, the rest still lands.
    m.handleShortcut(ShortcutAction::transcribeOnly);
    // The first transcript piece passes transcribe, and because transcribe is the last exercise
    // the model celebrates at once.
    recording.lastRun().onTranscript(QStringLiteral("Hello"));
    EXPECT_EQ(storedOutcome(Exercise::transcribe), QStringLiteral("passed"));
    EXPECT_EQ(m.phase(), Phase::celebrating());
    EXPECT_EQ(passedCalls, 1);
    recording.lastRun().onTranscript(QStringLiteral(" world"));
    // Later pieces are still appended after the pass: "Hello" plus " world".
    EXPECT_EQ(m.practiceFieldText(), QStringLiteral("Hello world"));
    EXPECT_EQ(passedCalls, 1);

    // Text the user types while a preview runs counts as well; a transcript of another run does not land.
    defaults.remove(onboarding.wizardPracticeOutcomesKey);
    // In a simulated transcribe run, typed text passes the exercise as "previewed".
    Model& again = makeIn(Phase::running(Exercise::transcribe, RunKind::simulated));
    again.practiceFieldText.set(QStringLiteral("x"));
    EXPECT_EQ(storedOutcome(Exercise::transcribe), QStringLiteral("previewed"));

    defaults.remove(onboarding.wizardPracticeOutcomesKey);
    Model& explain = makeIn(Phase::running(Exercise::explain, RunKind::real));
    // A transcript event from an explain run does not reach the practice field.
    recording.lastRun().onTranscript(QStringLiteral("stray"));
    EXPECT_EQ(explain.practiceFieldText(), QString());
}

TEST_F(PracticeWalkthroughModelTest, PassingOverAStepMovesOnAndTheLastOneCelebratesWithoutHint)
{
    Model& m = makeIn(Phase::prompting(Exercise::ask));
    // A stale nudge is set so the test can check that skipping clears it.
    m.nudge.set(QStringLiteral("old"));
    m.skipCurrentExercise();
    EXPECT_EQ(storedOutcome(Exercise::ask), QStringLiteral("skipped"));
    EXPECT_EQ(m.phase(), Phase::prompting(Exercise::transcribe));
    EXPECT_EQ(m.nudge(), std::nullopt);
    // The new prompt's hint timer starts from the skip, so ten seconds later the hint shows.
    scheduler.advance(Duration(10.0));
    EXPECT_TRUE(m.showTroubleHint());

    m.skipCurrentExercise();
    // Skipping the last exercise celebrates, hides the hint, and starts no further hint timer.
    EXPECT_EQ(m.phase(), Phase::celebrating());
    EXPECT_FALSE(m.showTroubleHint());
    scheduler.advance(Duration(20.0));
    EXPECT_FALSE(m.showTroubleHint());
    // Skips record "skipped" and never count as passes.
    EXPECT_EQ(passedCalls, 0);

    // Skipping and previews act only while prompting.
    m.skipCurrentExercise();
    m.playPreview();
    // The skip and the preview while celebrating call no route; makeIn cleared the calls list
    // earlier.
    EXPECT_TRUE(recording.calls.empty());
}

TEST_F(PracticeWalkthroughModelTest, TheHintShowsAfterTenSecondsOnlyWhilePrompting)
{
    Model& m = make();
    // 9.999 s plus 0.001 s crosses exactly ten seconds from start().
    scheduler.advance(Duration(9.999));
    EXPECT_FALSE(m.showTroubleHint());
    scheduler.advance(Duration(0.001));
    EXPECT_TRUE(m.showTroubleHint());

    // A run hides it, and no timer runs meanwhile.
    m.handleShortcut(ShortcutAction::explainSelection);
    // Starting a run hides a hint that is already showing.
    EXPECT_FALSE(m.showTroubleHint());
    scheduler.advance(Duration(60.0));
    EXPECT_FALSE(m.showTroubleHint());

    // The next prompt starts its own ten seconds; a preview started before then stops them.
    recording.lastRun().onFinished();
    // The ask prompt's timer is five seconds in when the preview starts, and no hint follows.
    scheduler.advance(Duration(5.0));
    m.playPreview();
    scheduler.advance(Duration(60.0));
    EXPECT_FALSE(m.showTroubleHint());

    // Teardown stops the timer and leaves the hint as it was.
    recording.lastRun().onCancelled();
    // Cancelling the preview prompts again, so a fresh ten seconds shows the hint.
    scheduler.advance(Duration(10.0));
    ASSERT_TRUE(m.showTroubleHint());
    m.teardown();
    // Teardown leaves the hint's current value as it is.
    EXPECT_TRUE(m.showTroubleHint());
    // The hint is cleared by hand so that its staying false shows no timer survived the teardown.
    m.showTroubleHint.set(false);
    scheduler.advance(Duration(60.0));
    EXPECT_FALSE(m.showTroubleHint());
}

// A run closed and started again: the first run's late events must not act on the second.
TEST_F(PracticeWalkthroughModelTest, LateEventsOfAnEarlierRunChangeNothing)
{
    Model& m = makeIn(Phase::running(Exercise::ask, RunKind::simulated));
    // The event set is copied and held, so the closed preview's events can be fired after a new
    // run has started.
    const PracticeRunEvents preview = recording.lastRun();
    // Cancelling the preview returns to prompting ask, and the next press starts a real run.
    preview.onCancelled();
    m.handleShortcut(ShortcutAction::askAnything);
    ASSERT_EQ(m.phase(), Phase::running(Exercise::ask, RunKind::real));
    const PracticeRunEvents real = recording.lastRun();

    preview.onFinished(); // would record "previewed" for a live run still going
    preview.onFellBackToSimulated();
    preview.onCancelled();
    EXPECT_EQ(m.phase(), Phase::running(Exercise::ask, RunKind::real));
    // None of the stale events stored an outcome or counted a pass.
    EXPECT_EQ(storedOutcome(Exercise::ask), QString());
    EXPECT_EQ(passedCalls, 0);

    // The live run's own events still act.
    real.onFinished();
    EXPECT_EQ(storedOutcome(Exercise::ask), QStringLiteral("passed"));

    // The same for transcripts: one of a closed transcribe run does not pass the next one.
    m.handleShortcut(ShortcutAction::transcribeOnly);
    const PracticeRunEvents firstTranscribe = recording.lastRun();
    // Closing the panel cancels the real transcribe run, so the next press starts a second one.
    recording.dismissHandler();
    m.handleShortcut(ShortcutAction::transcribeOnly);
    // The first run's transcript lands neither in the field nor as a pass for the second run.
    firstTranscribe.onTranscript(QStringLiteral("old words"));
    EXPECT_EQ(m.practiceFieldText(), QString());
    EXPECT_EQ(m.phase(), Phase::running(Exercise::transcribe, RunKind::real));

    // Events outliving the model do nothing.
    const PracticeRunEvents current = recording.lastRun();
    // After the model is destroyed its run's events are fired with no assertion; each call only
    // has to return.
    model.reset();
    current.onFinished();
    current.onCancelled();
    current.onTranscript(QStringLiteral("late"));
    current.onFellBackToSimulated();
}

// Shortcut notifications carry the action's raw name under "action", and each one reaches
// handleShortcut.
TEST_F(PracticeWalkthroughModelTest, ShortcutNotificationsReachTheModelWhileItListens)
{
    Model& m = make();
    // Ask pressed while explain prompts produces the same nudge as a direct call would.
    center.post(wizardNotification::shortcutFired, {{QStringLiteral("action"), QStringLiteral("askAnything")}});
    EXPECT_EQ(m.nudge(), QStringLiteral("That's Ask — that's step 2. Press ⌘2 first."));
    m.nudge.set(std::nullopt);
    // These payloads are ignored: one with no action, one with an unknown name, and one whose
    // value is not a string.
    for (const QVariantMap& ignored : {QVariantMap{}, QVariantMap{{QStringLiteral("action"), QStringLiteral("sing")}},
                                       QVariantMap{{QStringLiteral("action"), 2}}}) {
        center.post(wizardNotification::shortcutFired, ignored);
    }
    EXPECT_EQ(m.nudge(), std::nullopt);
    // The helper posts the same notification, and it starts the real explain run.
    postWizardShortcutFired(center, ShortcutAction::explainSelection);
    EXPECT_EQ(recording.calls, QStringList{QStringLiteral("startExplain")});

    // Started once, torn down once: one observation, one unobserve, one route teardown.
    m.start();
    m.teardown();
    m.teardown();
    EXPECT_EQ(recording.unobserved, 1);
    EXPECT_EQ(std::count(recording.calls.begin(), recording.calls.end(), QStringLiteral("teardown")), 1);
    // Cancelling returns to prompting, where a received shortcut would start a run. Staying in
    // prompting shows the observer is gone.
    recording.lastRun().onCancelled();
    postWizardShortcutFired(center, ShortcutAction::explainSelection);
    EXPECT_EQ(m.phase(), Phase::prompting(Exercise::explain));
}

TEST_F(PracticeWalkthroughModelTest, WithoutRoutesOnlyNudgesAndTheSystemMicrophoneStatusCount)
{
    // Restricted is set as the system status, so the model's reading can be told apart from the
    // routes' status.
    permissions.setMicrophoneStatus(AuthorizationStatus::restricted);
    Model& m = make(false);
    // Without routes the model reports the system microphone status.
    EXPECT_EQ(m.micAuthorization(), AuthorizationStatus::restricted);
    m.handleShortcut(ShortcutAction::explainSelection);
    m.playPreview();
    m.requestMicrophone();
    // The shortcut, the preview and the microphone request all leave the phase unchanged without
    // routes.
    EXPECT_EQ(m.phase(), Phase::prompting(Exercise::explain));
    m.handleShortcut(ShortcutAction::transcribeOnly);
    // Nudges still work without routes; this one names explain's default ⌘2.
    EXPECT_EQ(m.nudge(), QStringLiteral("That's Transcribe — that's step 3. Press ⌘2 first."));
    // Torn down before make() replaces this model with the next one.
    m.teardown();

    // The default routes, once the application has filled them, serve models made afterwards.
    Model::setDefaultRoutes(recording.routes());
    Model& withDefaults = make(false);
    // This model reports the routes' microphone status, not the restricted system one.
    EXPECT_EQ(withDefaults.micAuthorization(), AuthorizationStatus::authorized);
    withDefaults.handleShortcut(ShortcutAction::explainSelection);
    EXPECT_EQ(recording.calls, QStringList{QStringLiteral("startExplain")});
}

} // namespace
} // namespace lq
