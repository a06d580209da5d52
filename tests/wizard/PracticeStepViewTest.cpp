// The practice screen in the wizard on the simulated desktop, in virtual time: which key-downs
// reach the model (through the global and the local monitor, a main-loop turn later), the
// Input Monitoring hint when the shortcut tap is not healthy, keys typed into the practice field,
// the once-only finish (buttons and the automatic one) with its clean-up, Back just after the
// celebration, and what the card and the rows show in each phase.

#include "RecordingPracticeRoutes.h"
#include "WizardTestSupport.h"
#include "platform/VirtualKeys.h"

#include "app/ShortcutConfiguration.h"
#include "onboarding/WizardPresence.h"
#include "platform/DesktopConventions.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimGlobalKeyMonitors.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"
#include "wizard/PracticeStepView.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::WizardFixture;
using Model = PracticeWalkthroughModel;
using Exercise = PracticeStepView::Exercise;
using Outcome = PracticeStepView::Outcome;
using Phase = PracticeStepView::Phase;
using RunKind = Model::RunKind;
using PromptKind = PracticeStepView::PromptKind;
using Mark = PracticeStepView::Mark;

constexpr std::uint64_t kCmd = EventFlags::maskCommand;

using testing::RecordingRoutes;

class PracticeStepViewTest : public ::testing::Test, public WizardFixture {
protected:
    PracticeStepViewTest()
    {
        // The system status is set to denied, so any microphone need that starts a run must come
        // from the recording routes, not from the simulated system.
        noRoutesMicrophone.setMicrophoneStatus(AuthorizationStatus::denied);
        // The model's default routes are set to the recording ones, so every model action shows up
        // in recording.calls and recording.runs.
        Model::setDefaultRoutes(recording.routes());
        // One screen factory is built for the whole fixture. Each time the wizard shows the
        // practice screen, it calls this factory, so every show gets a fresh screen wired to the
        // same members.
        const auto screen = PracticeStepView::screen(PracticeStepServices{
            .scheduler = scheduler,
            .notifications = center,
            .onboarding = onboarding,
            .shortcuts = shortcuts,
            .permissions = noRoutesMicrophone,
            .panels = panels,
            .globalMonitors = globalMonitors,
            .shortcutStatus = [this] { return status; },
            .cleanUpDiskImage = [this]() -> Task<> {
                ++cleanUps;
                co_return;
            },
            .openInputMonitoringSettings = [this] { ++settingsOpened; }});
        // Wraps the wizard's callbacks to count finishes and sweeps before forwarding them, so the
        // tests can check that each happens only once.
        services.practice = [this, screen](const PracticeScreenCallbacks& given) {
            PracticeScreenCallbacks counted = given;
            counted.onFinish = [this, finish = given.onFinish] {
                ++finishes;
                finish();
            };
            counted.onShortcutDetected = [this, detected = given.onShortcutDetected] {
                ++sweeps;
                detected();
            };
            return screen(counted);
        };
        SimApplicationSetup editor;
        editor.bundleIdentifier = QStringLiteral("com.example.Editor");
        // A second application that pressElsewhere brings to the front, so the practice screen
        // sees the key-down through its global monitor.
        other = &desktop.addApplication(editor);
    }

    ~PracticeStepViewTest() override
    {
        // The window's views hold the screen, whose monitors and model use the members below.
        panel.closeInstallWizard();
        scheduler.runUntilIdle();
        // The routes are set on the Model class itself, so they are cleared here to keep the
        // recording routes out of later tests.
        Model::setDefaultRoutes(std::nullopt);
    }

    // Stores the outcome under the raw values of the exercise and the outcome, as a screen would
    // record it.
    void store(Exercise exercise, Outcome outcome) { onboarding.setPracticeOutcome(rawValue(exercise), rawValue(outcome)); }
    /// Every exercise before `exercise` passed: the screen opens prompting it.
    void showPrompting(Exercise exercise)
    {
        for (auto e : Model::kAllExercises)
            if (e < exercise) store(e, Outcome::passed);
        show(WizardScreen::practice);
    }
    /// A key-down another application receives (it is in front).
    void pressElsewhere(std::uint16_t keyCode, std::uint64_t flags)
    {
        // Activating the other application first means the wizard window is not the key receiver
        // for the press.
        desktop.workspace().activate(other->pid());
        desktop.keyboardEvents().pressKey(keyCode, flags);
    }
    /// A key-down typed into the wizard window, with the text it types (if any).
    void pressInWizard(std::uint16_t keyCode, std::uint64_t flags, const QString& text = {})
    {
        // Without text, the view gets an unknown-key press; with text, it gets a typing event that
        // inserts that text.
        const ui::KeyEvent viewKey = text.isEmpty() ? ui::KeyEvent::press(Qt::Key_unknown) : ui::KeyEvent::typing(text);
        window().pressKey(KeyEvent{EventType::keyDown, keyCode, flags, std::nullopt, false}, viewKey);
    }
    QString fieldText() const
    {
        const auto item = host().accessibilityItem(QStringLiteral("practice.field"));
        // A missing field yields "<no field>", which no expected text matches, so the failure
        // message shows that the field was absent.
        return item ? item->value : QStringLiteral("<no field>");
    }
    bool onPractice() const { return has(QStringLiteral("practice")); }
    bool onRecap() const { return has(QStringLiteral("recap.finish")); }
    bool onWelcome() const { return has(QStringLiteral("welcome.continue")); }

    // Built from the fixture's defaults; the tests edit its map through shortcuts.shortcuts.set().
    ShortcutConfiguration shortcuts{defaults};
    NotificationCenter center;
    /// The system's microphone status, which the model reads only without routes.
    SimPermissions& noRoutesMicrophone = desktop.permissions();
    SimGlobalKeyMonitors globalMonitors{desktop};
    RecordingRoutes recording;
    SimApplication* other = nullptr;
    ShortcutStatus status = ShortcutStatus::active;
    int cleanUps = 0;
    int settingsOpened = 0;
    int finishes = 0;
    int sweeps = 0;
};

// Each case rewrites explain's entry in the shortcut store and shows the practice screen afresh.
// It then presses once from another application (the global monitor) and once in the wizard window
// (the local monitor). The press must not reach the model within the key-down, only after a
// settle.
TEST_F(PracticeStepViewTest, OnlyTheCurrentExercisesShortcutReachesTheModelAMainLoopTurnLater)
{
    struct Case {
        const char* name;
        std::optional<Shortcut> configured; ///< explain's entry; none: the store has no entry
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"default", Shortcut{VirtualKey::digit2, Shortcut::kCommand}, VirtualKey::digit2, kCmd, true},
        {"Caps Lock is ignored", Shortcut{VirtualKey::digit2, Shortcut::kCommand}, VirtualKey::digit2, kCmd | EventFlags::maskAlphaShift, true},
        {"an extra Shift", Shortcut{VirtualKey::digit2, Shortcut::kCommand}, VirtualKey::digit2, kCmd | EventFlags::maskShift, false},
        {"an extra Option", Shortcut{VirtualKey::digit2, Shortcut::kCommand}, VirtualKey::digit2, kCmd | EventFlags::maskAlternate, false},
        {"another exercise's shortcut", Shortcut{VirtualKey::digit2, Shortcut::kCommand}, VirtualKey::digit1, kCmd, false},
        {"no entry: the default", std::nullopt, VirtualKey::digit2, kCmd, true},
        {"custom shortcut", Shortcut{VirtualKey::e, Shortcut::kControl | Shortcut::kOption}, VirtualKey::e,
         EventFlags::maskControl | EventFlags::maskAlternate, true},
        {"the default once a custom one is set", Shortcut{VirtualKey::e, Shortcut::kControl | Shortcut::kOption}, VirtualKey::digit2, kCmd, false},
    };
    for (const Case& c : cases) {
        for (const bool elsewhere : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (elsewhere ? " (another application)" : " (the wizard window)"));
            ShortcutMap map = shortcuts.shortcuts();
            // The explain entry is erased first, so the std::nullopt case checks the store with no
            // entry at all.
            map.erase(ShortcutAction::explainSelection);
            if (c.configured) map[ShortcutAction::explainSelection] = *c.configured;
            shortcuts.shortcuts.set(map);
            recording.calls.clear();
            show(WizardScreen::practice);
            ASSERT_TRUE(onPractice());
            if (!elsewhere) window().makeKeyAndOrderFront();
            // Running the scheduler until idle lets the new screen install its monitors before the
            // key-down.
            scheduler.runUntilIdle();

            if (elsewhere) pressElsewhere(c.keyCode, c.flags);
            else pressInWizard(c.keyCode, c.flags);
            EXPECT_FALSE(recording.calls.contains(QStringLiteral("startExplain"))) << "delivered within the key-down";
            settle();
            EXPECT_EQ(recording.calls.contains(QStringLiteral("startExplain")), c.starts);
            // Closing between passes makes the next show() build a new screen with the updated
            // shortcuts.
            panel.closeInstallWizard();
            settle();
        }
    }
}

TEST_F(PracticeStepViewTest, APressWithTheTapUnhealthyShowsTheHintOnlyWhilePrompting)
{
    showPrompting(Exercise::explain);
    EXPECT_FALSE(has(QStringLiteral("practice.troubleHint")));

    // The status is read when the press is delivered, not at the key-down.
    pressElsewhere(VirtualKey::digit2, kCmd);
    status = ShortcutStatus::inputMonitoringRequired;
    settle();
    // An unhealthy status at delivery keeps the press from the model: nothing starts, and the
    // trouble hint appears instead.
    EXPECT_TRUE(recording.calls.isEmpty());
    ASSERT_TRUE(has(QStringLiteral("practice.troubleHint")));
    EXPECT_EQ(textIn(QStringLiteral("practice.troubleHint")), PracticeStepView::kTroubleHint);
    click(QStringLiteral("practice.troubleHint"));
    EXPECT_EQ(settingsOpened, 1);
    panel.closeInstallWizard();
    settle();

    // Linux has no Input Monitoring to enable: the hint says what the shortcuts need, and is no button.
    {
        const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
        showPrompting(Exercise::explain);
        pressElsewhere(VirtualKey::digit2, kCmd);
        settle();
        ASSERT_TRUE(has(QStringLiteral("practice.troubleHint")));
        EXPECT_EQ(textIn(QStringLiteral("practice.troubleHint")), PracticeStepView::kLinuxTroubleHint);
        click(QStringLiteral("practice.troubleHint"));
        // On Linux, clicking the hint opens nothing: the count stays at 1 from the earlier click.
        EXPECT_EQ(settingsOpened, 1);
        panel.closeInstallWizard();
        settle();
    }

    // Running: the same press changes nothing.
    for (const ShortcutStatus unhealthy : {ShortcutStatus::tapFailed, ShortcutStatus::noShortcutsRegistered}) {
        // Each pass starts healthy, so the first ⌘1 starts ask. Only the second press meets the
        // unhealthy status, and it neither shows the hint nor finishes the run.
        status = ShortcutStatus::active;
        showPrompting(Exercise::ask);
        pressElsewhere(VirtualKey::digit1, kCmd);
        settle();
        ASSERT_EQ(recording.calls.back(), QStringLiteral("startAsk"));
        status = unhealthy;
        pressElsewhere(VirtualKey::digit1, kCmd);
        settle();
        EXPECT_FALSE(has(QStringLiteral("practice.troubleHint")));
        EXPECT_NE(recording.calls.back(), QStringLiteral("finishAsk"));
        panel.closeInstallWizard();
        settle();
    }
}

TEST_F(PracticeStepViewTest, KeysTypedIntoThePracticeFieldReachItAndItsShortcutStillCounts)
{
    showPrompting(Exercise::transcribe);
    window().makeKeyAndOrderFront();
    click(QStringLiteral("practice.field"));
    // Key codes 4 and 34 come with the text "h" and "i". Only the typed text matters for the
    // field.
    pressInWizard(4, 0, QStringLiteral("h"));
    pressInWizard(34, 0, QStringLiteral("i"));
    settle();
    EXPECT_EQ(fieldText(), QStringLiteral("hi"));

    // The shortcut typed into the wizard's own window starts the exercise through the local
    // monitor; the field keeps its text into the run, and the run's transcript finishes it.
    pressInWizard(VirtualKey::digit3, kCmd);
    settle();
    EXPECT_EQ(recording.calls, QStringList{QStringLiteral("startTranscribe")});
    EXPECT_EQ(fieldText(), QStringLiteral("hi"));
    // Driving the run's transcript callback ends the exercise. The outcome is stored as "passed",
    // and because transcribe is the last exercise, the celebration shows.
    recording.runs.back().onTranscript(QStringLiteral(" there"));
    settle();
    EXPECT_EQ(onboarding.practiceOutcomes().value(QStringLiteral("transcribe")), QStringLiteral("passed"));
    EXPECT_TRUE(has(QStringLiteral("practice.celebration")));
}

TEST_F(PracticeStepViewTest, ShownWhileCelebratingItFinishesByItselfAfterOnePointTwoSeconds)
{
    // With every outcome stored as passed, the screen opens celebrating.
    for (auto e : Model::kAllExercises) store(e, Outcome::passed);
    show(WizardScreen::practice);
    ASSERT_TRUE(has(QStringLiteral("practice.celebration")));
    // The automatic finish falls at 1.2 s. At 1.19 s the screen is still practice, and at 1.20 s
    // it is recap.
    wait(1.19);
    EXPECT_TRUE(onPractice());
    EXPECT_EQ(finishes, 0);
    wait(0.01);
    EXPECT_TRUE(onRecap());
    EXPECT_EQ(finishes, 1);
    // The finish also runs the disk image clean-up, removes every global monitor and tears the
    // routes down, each exactly once.
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(globalMonitors.monitorCount(), 0);
    EXPECT_EQ(recording.calls.count(QStringLiteral("teardown")), 1);
}

TEST_F(PracticeStepViewTest, TheLastExerciseEndingFinishesOnceEvenWithAFinishPressInBetween)
{
    showPrompting(Exercise::transcribe);
    pressElsewhere(VirtualKey::digit3, kCmd);
    settle();
    // Ending the last run through its finished callback starts the celebration and the window's
    // sweep once.
    recording.runs.back().onFinished();
    settle();
    EXPECT_EQ(sweeps, 1);
    ASSERT_TRUE(has(QStringLiteral("practice.celebration")));
    wait(0.5);
    // The Finish press at 0.5 s leaves at once. The automatic finish due at 1.2 s must then do
    // nothing, which the 2 s wait and the counts of one confirm.
    click(QStringLiteral("practice.finish"));
    EXPECT_TRUE(onRecap());
    wait(2.0);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(cleanUps, 1);
}

TEST_F(PracticeStepViewTest, LeavingPracticeWithNoOutcomeFinishesOnceAndFinishNeedsAnOutcome)
{
    showPrompting(Exercise::explain);
    EXPECT_GT(globalMonitors.monitorCount(), 0);
    // While no exercise has an outcome, Finish is not offered. Skipping one records an outcome and
    // brings it up.
    EXPECT_FALSE(has(QStringLiteral("practice.finish")));
    click(QStringLiteral("practice.skipOne"));
    EXPECT_TRUE(has(QStringLiteral("practice.finish")));
    panel.closeInstallWizard();
    settle();
    // Setting explain back to pending leaves no outcome, so the reopened screen again lacks Finish
    // and can leave only through skipPractice.
    onboarding.setPracticeOutcome(QStringLiteral("explain"), QStringLiteral("pending"));

    show(WizardScreen::practice);
    ASSERT_FALSE(has(QStringLiteral("practice.finish")));
    click(QStringLiteral("practice.skipPractice"));
    EXPECT_TRUE(onRecap());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(globalMonitors.monitorCount(), 0);
    // Gone: its monitors deliver nothing more.
    pressElsewhere(VirtualKey::digit2, kCmd);
    settle();
    EXPECT_FALSE(recording.calls.contains(QStringLiteral("startExplain")));
}

TEST_F(PracticeStepViewTest, ReturnPressesFinishOnceAnOutcomeIsRecorded)
{
    // A previewed outcome counts as recorded, so Return in the key wizard window finishes at once.
    store(Exercise::explain, Outcome::previewed);
    show(WizardScreen::practice);
    window().makeKeyAndOrderFront();
    settle();
    window().pressKey(KeyEvent{EventType::keyDown, VirtualKey::returnKey, 0, std::nullopt, false}, ui::KeyEvent::press(Qt::Key_Return));
    settle();
    EXPECT_TRUE(onRecap());
    EXPECT_EQ(finishes, 1);
}

TEST_F(PracticeStepViewTest, BackJustAfterTheCelebrationStaysOnWelcome)
{
    showPrompting(Exercise::transcribe);
    click(QStringLiteral("practice.skipOne"));
    ASSERT_TRUE(has(QStringLiteral("practice.celebration")));
    // Back at 1.0 s comes before the automatic finish at 1.2 s. It cancels that finish: no finish,
    // no clean-up and no monitors remain, even after 2 s.
    wait(1.0);
    click(QStringLiteral("practice.back"));
    wait(2.0);
    EXPECT_TRUE(onWelcome());
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(cleanUps, 0);
    EXPECT_EQ(globalMonitors.monitorCount(), 0);

    // Back again: a new screen, celebrating from the stored outcomes, finishes by itself.
    click(QStringLiteral("welcome.continue"));
    // The new practice screen celebrates from the stored outcomes and finishes by itself after 1.2
    // s.
    wait(1.2);
    EXPECT_TRUE(onRecap());
    EXPECT_EQ(finishes, 1);
}

TEST_F(PracticeStepViewTest, TheMicrophoneGateGivesWayToThePromptWhenAccessIsGranted)
{
    // The routes report notDetermined, so prompting ask needs the microphone first. The screen
    // shows the gate in place of the prompt, with no skip.
    recording.mic = AuthorizationStatus::notDetermined;
    showPrompting(Exercise::ask);
    ASSERT_TRUE(has(QStringLiteral("practice.microphoneGate")));
    EXPECT_FALSE(has(QStringLiteral("practice.skipOne")));
    click(QStringLiteral("practice.allowMicrophone"));
    // The Allow press hands the routes a completion, which the test calls only after switching the
    // status to authorized.
    ASSERT_TRUE(recording.micCompletion);
    recording.mic = AuthorizationStatus::authorized;
    recording.micCompletion(true);
    settle();
    EXPECT_FALSE(has(QStringLiteral("practice.microphoneGate")));
    EXPECT_TRUE(has(QStringLiteral("practice.promptLine")));
    EXPECT_TRUE(onPractice());
}

TEST_F(PracticeStepViewTest, ARunningExercisesLabelFollowsTheShortcutStore)
{
    showPrompting(Exercise::ask);
    pressElsewhere(VirtualKey::digit1, kCmd);
    settle();
    // The running status line embeds ask's current shortcut, ⌘1 by default.
    EXPECT_EQ(textIn(QStringLiteral("practice.status")), QStringLiteral("Listening — ask your question, then press ⌘1 to finish."));
    ShortcutMap map = shortcuts.shortcuts();
    map[ShortcutAction::askAnything] = Shortcut{VirtualKey::e, Shortcut::kControl | Shortcut::kOption};
    shortcuts.shortcuts.set(map);
    settle();
    // After the store's ask entry changes, both the status line and ask's row show ⌃⌥E once
    // settled, without restarting the run.
    EXPECT_EQ(textIn(QStringLiteral("practice.status")), QStringLiteral("Listening — ask your question, then press ⌃⌥E to finish."));
    EXPECT_TRUE(textIn(QStringLiteral("practice.row.ask")).contains(QStringLiteral("⌃⌥E")));
}

// --- What is shown: pure functions of the phase and the exercise -------------------------------

TEST(PracticeStepViewContent, ThePromptCardFollowsThePhaseAndTheExercise)
{
    // An empty map gives the default keycaps in the expected status lines. Explain and ask prompt
    // over the sample sentence, and transcribe over the field. A microphone gate shows neither and
    // offers no skip. Running shows only the status line, the same for real and simulated runs.
    const ShortcutMap defaults;
    struct Case {
        Phase phase;
        bool needsMicrophone;
        PromptKind kind;
        QString prefix, suffix, status;
        bool sentence, field, skip;
    };
    const QString none;
    const std::vector<Case> cases = {
        {Phase::prompting(Exercise::explain), false, PromptKind::prompt, "Press", "on this sentence.", none, true, false, true},
        {Phase::prompting(Exercise::ask), false, PromptKind::prompt, "Press",
         "and ask out loud \"What does this mean?\" — then press it again.", none, true, false, true},
        {Phase::prompting(Exercise::transcribe), false, PromptKind::prompt, "Click the field, press",
         "and say a sentence — Lumenquill types it for you.", none, false, true, true},
        {Phase::prompting(Exercise::ask), true, PromptKind::microphoneGate, none, none, none, false, false, false},
        {Phase::prompting(Exercise::transcribe), true, PromptKind::microphoneGate, none, none, none, false, false, false},
        {Phase::running(Exercise::explain, RunKind::real), false, PromptKind::running, none, none,
         "Watch the answer appear next to this window.", true, false, false},
        {Phase::running(Exercise::explain, RunKind::simulated), false, PromptKind::running, none, none,
         "Watch the answer appear next to this window.", true, false, false},
        {Phase::running(Exercise::ask, RunKind::real), false, PromptKind::running, none, none,
         "Listening — ask your question, then press ⌘1 to finish.", true, false, false},
        {Phase::running(Exercise::ask, RunKind::simulated), false, PromptKind::running, none, none,
         "Listening — ask your question, then press ⌘1 to finish.", true, false, false},
        {Phase::running(Exercise::transcribe, RunKind::real), false, PromptKind::running, none, none,
         "Listening — say a sentence, then press ⌘3 to finish.", false, true, false},
        {Phase::running(Exercise::transcribe, RunKind::simulated), false, PromptKind::running, none, none,
         "Listening — say a sentence, then press ⌘3 to finish.", false, true, false},
        {Phase::celebrating(), false, PromptKind::celebration, none, none, none, false, false, false},
    };
    for (const Case& c : cases) {
        // The trace carries the case's index within the vector.
        SCOPED_TRACE(int(&c - cases.data()));
        const PracticeStepView::PromptCard card = PracticeStepView::promptCard(c.phase, c.needsMicrophone, defaults);
        EXPECT_EQ(card.kind, c.kind);
        EXPECT_EQ(card.prefix, c.prefix);
        EXPECT_EQ(card.suffix, c.suffix);
        EXPECT_EQ(card.status, c.status);
        EXPECT_EQ(card.showsSampleSentence, c.sentence);
        EXPECT_EQ(card.showsPracticeField, c.field);
        EXPECT_EQ(card.offersSkip, c.skip);
    }
}

TEST(PracticeStepViewContent, RowsShowKeycapCurrentExerciseMarkAndDimming)
{
    const auto P = Outcome::pending;
    struct Case {
        Phase phase;
        Model::Outcomes outcomes;
        std::array<bool, 3> current;
        std::array<Mark, 3> marks;
        std::array<double, 3> opacity;
    };
    // An absent outcome and an explicit pending one both give an open mark. A running exercise
    // shows a progress mark. Rows are dimmed to 0.6 only while open and after the current
    // exercise; celebrating dims none and marks none as current.
    const std::vector<Case> cases = {
        {Phase::prompting(Exercise::explain), {}, {true, false, false}, {Mark::open, Mark::open, Mark::open}, {1.0, 0.6, 0.6}},
        {Phase::prompting(Exercise::ask),
         {{Exercise::explain, Outcome::passed}, {Exercise::ask, P}, {Exercise::transcribe, P}},
         {false, true, false},
         {Mark::passed, Mark::open, Mark::open},
         {1.0, 1.0, 0.6}},
        {Phase::running(Exercise::ask, RunKind::simulated),
         {{Exercise::explain, Outcome::skipped}},
         {false, true, false},
         {Mark::skipped, Mark::progress, Mark::open},
         {1.0, 1.0, 0.6}},
        {Phase::running(Exercise::transcribe, RunKind::real),
         {{Exercise::explain, Outcome::previewed}, {Exercise::ask, Outcome::skipped}},
         {false, false, true},
         {Mark::previewed, Mark::skipped, Mark::progress},
         {1.0, 1.0, 1.0}},
        {Phase::celebrating(),
         {{Exercise::explain, Outcome::passed}, {Exercise::ask, Outcome::previewed}, {Exercise::transcribe, Outcome::skipped}},
         {false, false, false},
         {Mark::passed, Mark::previewed, Mark::skipped},
         {1.0, 1.0, 1.0}},
    };
    // With an empty map, the keycaps are the built-in shortcuts, in the order of kAllExercises.
    const std::array<QString, 3> keycaps = {QStringLiteral("⌘2"), QStringLiteral("⌘1"), QStringLiteral("⌘3")};
    const std::array<QString, 3> titles = {QStringLiteral("Explain"), QStringLiteral("Ask"), QStringLiteral("Transcribe")};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases.data()));
        for (std::size_t i = 0; i < 3; ++i) {
            const auto row = PracticeStepView::exerciseRow(Model::kAllExercises[i], c.phase, c.outcomes, ShortcutMap{});
            EXPECT_EQ(row.keycap, keycaps[i]);
            EXPECT_EQ(row.title, titles[i]);
            EXPECT_EQ(row.isCurrent, c.current[i]) << i;
            EXPECT_EQ(row.mark, c.marks[i]) << i;
            EXPECT_EQ(row.opacity, c.opacity[i]) << i;
        }
    }
}

TEST_F(PracticeStepViewTest, ThePreviewedMarkExplainsItselfAndANudgeHidesTheHint)
{
    // The previewed outcome for explain makes the screen open on the next exercise, while
    // explain's mark shows the previewed tooltip.
    store(Exercise::explain, Outcome::previewed);
    show(WizardScreen::practice);
    EXPECT_EQ(host().tooltipAt(host().centerOf(QStringLiteral("practice.mark.explain"))), PracticeStepView::kPreviewedTooltip);

    // Prompting ask: the hint after 10 s, a wrong shortcut's nudge over it, the hint back after.
    wait(10.0);
    ASSERT_TRUE(has(QStringLiteral("practice.troubleHint")));
    // Another exercise's shortcut: the monitors leave it to the shortcut notification, which nudges.
    pressElsewhere(VirtualKey::digit3, kCmd);
    settle();
    // The monitors do not deliver another exercise's shortcut, so no nudge comes from the key-down
    // alone. The nudge comes only from the posted shortcutFired notification naming
    // transcribeOnly, and while shown it replaces the trouble hint.
    EXPECT_FALSE(has(QStringLiteral("practice.nudge")));
    center.post(wizardNotification::shortcutFired, {{QStringLiteral("action"), QStringLiteral("transcribeOnly")}});
    settle();
    EXPECT_TRUE(has(QStringLiteral("practice.nudge")));
    EXPECT_FALSE(has(QStringLiteral("practice.troubleHint")));
    // Skipping the exercise starts the nudge's fade, which is over within 0.5 s.
    click(QStringLiteral("practice.skipOne"));
    wait(0.5); // the nudge fades out
    EXPECT_FALSE(has(QStringLiteral("practice.nudge")));
}

} // namespace
} // namespace lq
