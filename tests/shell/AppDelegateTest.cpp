// The application delegate on the simulated desktop: the start-up and its timing, the settings
// window's Dock show, the visibility notice, the wake rebuilds, and the routing of the shortcuts
// to the request flows (target application, wizard diversion, the recordings' refusals,
// cancelling, practice observers and the paste into the session's application).

#include "ShellTestSupport.h"

#include "app/DockIconService.h"
#include "app/GlobalShortcutService.h"
#include "app/KeyboardEventTap.h"
#include "app/ShortcutManager.h"
#include "app/StatusBarController.h"
#include "capture/TextCaptureService.h"
#include "design/AuroraRim.h"
#include "flows/AskFlowCoordinator.h"
#include "flows/AudioCaptureService.h"
#include "flows/TranscribeFlowCoordinator.h"
#include "onboarding/OnboardingService.h"
#include "panel/ExplanationViewModel.h"
#include "settings/SettingsWindowController.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::ShellFixture;
using testing::pumpUntil;

// Adds nothing to the shell fixture; each test gets the simulated desktop, scheduler, defaults,
// server and launch helpers from it.
class AppDelegateTest : public ShellFixture {};

// A service that was never made counts as unregistered, so the checks hold whether the manager
// leaves the pointer empty or holds a service that is not registered.
bool registered(const std::shared_ptr<GlobalShortcutService>& service)
{
    return service && service->isRegistered();
}

TEST_F(AppDelegateTest, ShortcutsAreRegisteredWhenInputMonitoringIsGrantedAtLaunchOrAtALaterPoll)
{
    // Runs twice: once with Input Monitoring granted before launch, once granted only afterwards,
    // so both the start-up's own registration and the later one are covered.
    for (bool grantedAtLaunch : {true, false}) {
        SCOPED_TRACE(grantedAtLaunch);
        desktop.permissions().setGranted(SimPermission::inputMonitoring, grantedAtLaunch);
        AppDelegate& d = launch();
        ShortcutManager& m = d.shortcutManager();
        // Nothing runs between the start-up's return and these checks.
        EXPECT_EQ(registered(m.explainShortcutService()), grantedAtLaunch);
        EXPECT_EQ(registered(m.transcribeShortcutService()), grantedAtLaunch);
        EXPECT_EQ(registered(m.askShortcutService()), grantedAtLaunch);
        EXPECT_FALSE(registered(m.cancelShortcutService())) << "Escape only while a recording runs";
        if (!grantedAtLaunch) {
            desktop.permissions().setGranted(SimPermission::inputMonitoring, true);
            // Two seconds of simulated time give the later poll its chance to see the grant; the
            // cancel shortcut still stays off because no recording has started.
            scheduler.advance(Duration(2.0));
            EXPECT_TRUE(registered(m.explainShortcutService()));
            EXPECT_TRUE(registered(m.transcribeShortcutService()));
            EXPECT_TRUE(registered(m.askShortcutService()));
            EXPECT_FALSE(registered(m.cancelShortcutService()));
        }
        // These hold in both runs: the updater is started, the process-wide accessibility
        // messaging timeout is one second, and the policy is accessory, so no Dock icon shows.
        EXPECT_TRUE(desktop.updater().isStarted());
        EXPECT_EQ(desktop.accessibility().processWideMessagingTimeout(), 1.0);
        EXPECT_EQ(desktop.activationPolicy().activationPolicy(), ActivationPolicy::accessory);
        // Closed at the end of each run so the next iteration launches a fresh delegate.
        closeDelegate();
    }
}

TEST_F(AppDelegateTest, RemembersTheApplicationInFrontAtLaunchUnlessItIsThisOne)
{
    launch();
    EXPECT_FALSE(delegate->lastActiveAppPID) << "nothing in front";
    closeDelegate();

    // With this process in front, the delegate must skip its own PID rather than remember itself
    // as the place to act on.
    desktop.workspace().activate(ownPID());
    launch();
    EXPECT_FALSE(delegate->lastActiveAppPID) << "this application in front";
    closeDelegate();

    // The added application is in front when the third launch runs, so its PID is the one
    // remembered.
    const SimApplication& editor = addApplication();
    launch();
    EXPECT_EQ(delegate->lastActiveAppPID, editor.pid());
}

// The rims' switch is the user's "lumenquill.legacyAuroraRim", read once; absent reads as off.
TEST_F(AppDelegateTest, TheRimsDegradedStrokeFollowsTheUserDefaultsSwitch)
{
    // Covers all three stored states: on, off, and no key at all.
    for (const std::optional<bool> stored : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        SCOPED_TRACE(stored ? (*stored ? "on" : "off") : "absent");
        // The flag is process-wide, so it is reset before each launch; otherwise the first run's
        // value would carry into the later ones.
        AuroraRim::resetProcessStateForTests();
        if (stored) defaults.setBool(QString::fromLatin1(kLegacyAuroraRimDefaultsKey), *stored);
        else defaults.remove(QString::fromLatin1(kLegacyAuroraRimDefaultsKey));
        launch();
        EXPECT_EQ(AuroraRim::legacyRimFlag(), stored.value_or(false));
        closeDelegate();
    }
    // Reset once more so tests after this one start without the last run's flag.
    AuroraRim::resetProcessStateForTests();
}

TEST_F(AppDelegateTest, OnboardingStartsThreeTenthsOfASecondAfterTheStartUp)
{
    launch();
    ASSERT_NE(onboarding, nullptr);
    // Both sides of the delay are checked: at 0.29 s nothing has run, the further 0.01 s reaches
    // 0.3 s exactly, and five more seconds show it runs once only.
    scheduler.advance(Duration(0.29));
    EXPECT_EQ(onboarding->firstLaunches, 0);
    scheduler.advance(Duration(0.01));
    EXPECT_EQ(onboarding->firstLaunches, 1);
    scheduler.advance(Duration(5));
    EXPECT_EQ(onboarding->firstLaunches, 1);

    // Resuming the set-up later presents the wizard exactly once.
    delegate->resumeSetup();
    ASSERT_EQ(onboarding->presented.size(), 1u);
    EXPECT_FALSE(onboarding->presented.front()) << "the wizard from its beginning";
}

TEST_F(AppDelegateTest, TheVisibilityNoticeShowsOnceEver)
{
    AppDelegate& d = launch();
    // A check that finds the program visible never shows the notice.
    d.handleVisibilityChecked(true);
    EXPECT_EQ(notices->visibilityNotices, 0);
    // Two failed checks in a row still give one notice, and the shown flag is written to the
    // defaults.
    d.handleVisibilityChecked(false);
    d.handleVisibilityChecked(false);
    EXPECT_EQ(notices->visibilityNotices, 1);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("hasShownVisibilityWarning_v1")), true);

    // The next launch reads the flag from the defaults.
    launch().handleVisibilityChecked(false);
    // The count reads 0 rather than 1 because it covers only the new launch's notices; the flag
    // kept in the defaults holds the notice back.
    EXPECT_EQ(notices->visibilityNotices, 0);
}

TEST_F(AppDelegateTest, TheSettingsWindowIsMadeOnceAndHoldsOneDockShowWhileOnScreen)
{
    AppDelegate& d = launch();
    // Opening twice makes one window and takes one temporary Dock show, so the count is 1, not 2.
    d.openSettingsWindow();
    d.openSettingsWindow();
    scheduler.runUntilIdle();
    ASSERT_EQ(windows.windows().size(), 1u);
    SimTitledWindow& window = *windows.windows().front();
    EXPECT_EQ(window.title(), "Lumenquill Settings");
    EXPECT_EQ(window.contentSize(), QSizeF(640, 460));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(d.dockIconService().temporaryShowCount(), 1);
    // While the window is on screen the policy is regular, which gives the application a Dock
    // icon.
    EXPECT_EQ(desktop.activationPolicy().activationPolicy(), ActivationPolicy::regular);

    // The user's close releases the one show; with the count back to 0 the policy returns to
    // accessory.
    window.userClose();
    scheduler.runUntilIdle();
    EXPECT_EQ(d.dockIconService().temporaryShowCount(), 0);
    EXPECT_EQ(desktop.activationPolicy().activationPolicy(), ActivationPolicy::accessory);

    // Reopening (a second launch, a click on the application) shows the same window again,
    // except in the copy about to hand over to the installed one.
    EXPECT_TRUE(d.applicationShouldHandleReopen(false));
    scheduler.runUntilIdle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(windows.windows().size(), 1u);
    window.userClose();
    // With a hand-off under way, reopen still answers true but leaves the window hidden.
    installer->handingOff = true;
    EXPECT_TRUE(d.applicationShouldHandleReopen(false));
    scheduler.runUntilIdle();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppDelegateTest, EachWakeNotificationRebuildsTheTapHalfASecondLater)
{
    launch();
    // Each case pairs one wake-type notification with the reason the delegate logs for it.
    const struct {
        std::function<void()> post;
        QString reason;
    } cases[] = {
        {[this] { desktop.workspace().postDidWake(); }, QStringLiteral("System woke from sleep — rebuilding event tap")},
        {[this] { desktop.workspace().postScreensDidWake(); }, QStringLiteral("Screens woke — rebuilding event tap")},
        {[this] { desktop.workspace().postScreenIsUnlocked(); }, QStringLiteral("Screen unlocked — rebuilding event tap")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        LogCapture log;
        c.post();
        // 0.49 s is just short of the half-second delay, so neither the reason nor the rebuild is
        // logged yet; the next 0.01 s crosses it.
        scheduler.advance(Duration(0.49));
        EXPECT_FALSE(log.contains(c.reason));
        EXPECT_FALSE(log.contains(QStringLiteral("Rebuilding event tap")));
        scheduler.advance(Duration(0.01));
        // The reason is logged under the delegate's own category.
        EXPECT_TRUE(log.contains(c.reason, QStringLiteral("AppDelegate")));
        EXPECT_TRUE(log.contains(QStringLiteral("Rebuilding event tap (attempt 1/5)"))) << "torn down and made anew";
        EXPECT_TRUE(delegate->keyboardEventTap().isTapValid());
    }
}

TEST_F(AppDelegateTest, BecomingActiveBringsADeadTapBackAtOnce)
{
    launch();
    // Lets the start-up's pending work finish so the tap exists before it is killed.
    scheduler.runUntilIdle();
    // Every tap is made invalid at once, as the system may do, so only a rebuild can make it valid
    // again.
    desktop.keyboardEvents().invalidateAllTaps();
    ASSERT_FALSE(delegate->keyboardEventTap().isTapValid());
    desktop.workspace().postApplicationDidBecomeActive();
    scheduler.advance(Duration(0)); // the notification's turn of the main loop, no more
    EXPECT_TRUE(delegate->keyboardEventTap().isTapValid()) << "the activation rebuilds it at once";
}

// --- Routing -------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheTargetIsTheApplicationInFrontElseTheLastOtherOneThatWasActive)
{
    AppDelegate& d = launch();
    // With no other application there is nothing to target; this process is never offered as the
    // answer.
    EXPECT_EQ(d.targetProcessID(), std::nullopt) << "nothing in front";

    // Adding an application activates it, and the delegate records that activation as it happens.
    const SimApplication& editor = addApplication();
    EXPECT_EQ(d.lastActiveAppPID, editor.pid()) << "remembered at its activation";
    EXPECT_EQ(d.targetProcessID(), editor.pid());

    desktop.workspace().activate(ownPID()); // one of our panels took the focus
    scheduler.runUntilIdle();
    EXPECT_EQ(d.lastActiveAppPID, editor.pid()) << "our own activation is not remembered";
    EXPECT_EQ(d.targetProcessID(), editor.pid());

    // Clearing the memory while this process is in front leaves no candidate at all.
    d.lastActiveAppPID.reset();
    EXPECT_EQ(d.targetProcessID(), std::nullopt) << "our panel in front and no other application before it";
}

TEST_F(AppDelegateTest, WhileTheWizardIsShownEveryPressOnlyTellsIt)
{
    AppDelegate& d = launch();
    addApplication();
    QStringList fired;
    // Records the action name of each notification the wizard is sent, in order of arrival.
    NotificationObservation observation = desktop.notificationCenter().addObserver(
        wizardNotification::shortcutFired, [&](const Notification& n) { fired << n.userInfo.value("action").toString(); });
    // The wizard is shown with this frame; the same rectangle later appears in the panel manager's
    // avoid list.
    d.wizardPresence().setShown({[] { return QRectF(400, 300, 600, 500); }, {}});

    d.onExplainShortcut();
    EXPECT_TRUE(d.statusBarController()->isGlowState()) << "every press flashes the icon first";
    d.onTranscribeShortcut();
    d.onAskShortcut();
    // Three seconds let any delayed work run, so the empty panel list and idle coordinators show
    // the presses were diverted, not merely postponed.
    scheduler.advance(Duration(3));
    EXPECT_EQ(fired, (QStringList{"explainSelection", "transcribeOnly", "askAnything"}));
    EXPECT_TRUE(openPanels().isEmpty());
    EXPECT_FALSE(d.transcribeCoordinator()->isRecording);
    EXPECT_FALSE(d.askCoordinator()->isStarting);
    // While the wizard shows, panels keep clear of its frame; clearing the presence empties that
    // list.
    EXPECT_EQ(manager().avoidRects(), (std::vector<QRectF>{QRectF(400, 300, 600, 500)}));

    d.wizardPresence().clear();
    EXPECT_TRUE(manager().avoidRects().empty());
}

// Two recordings never share the microphone: each shortcut is refused, with the other's shortcut
// named, while the other recording runs or is still starting; a press of the same shortcut while
// its own recording starts is ignored, and a second press ends the recording.
TEST_F(AppDelegateTest, RecordingsRefuseEachOtherWhileRecordingOrStarting)
{
    AppDelegate& d = launchReady();
    // An editor with selected text in front gives the ask flow something to capture.
    addEditor(QStringLiteral("The mitochondria is the powerhouse of the cell."), text::Utf16Range{4, 12});
    TranscribeFlowCoordinator& transcribe = *d.transcribeCoordinator();
    AskFlowCoordinator& ask = *d.askCoordinator();
    // Reads the newest session panel's text, prefixed with its mode's stored name, so each check
    // shows which flow displayed the refusal.
    const auto lastError = [&] {
        const auto session = manager().session(manager().sessionOrder().back());
        return storedName(session->mode) + QStringLiteral(": ") + session->controller->viewModel().state().text;
    };

    // A dictation runs: ask is refused, transcribe ends it.
    d.onTranscribeShortcut();
    // Recording starts asynchronously, so the test waits up to ten simulated seconds for it.
    ASSERT_TRUE(scheduler.runUntil([&] { return transcribe.isRecording; }, Duration(10)));
    d.onAskShortcut();
    EXPECT_EQ(lastError(), "ask: Finish the current recording first — press ⌘3 to stop.");
    EXPECT_TRUE(transcribe.isRecording) << "the dictation goes on";
    EXPECT_FALSE(ask.isStarting);
    d.onTranscribeShortcut();
    EXPECT_FALSE(transcribe.isRecording);
    // Lets the dictation's transcription run to its end, then closes every panel so the next part
    // starts with none.
    scheduler.advance(Duration(6));
    manager().closeAll(true);

    // A dictation still waiting for the microphone gate counts as recording.
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::notDetermined);
    desktop.permissions().setMicrophonePromptDuration(Duration(3));
    desktop.permissions().setGrantsWhenAsked(SimPermission::microphone, false);
    d.onTranscribeShortcut();
    ASSERT_TRUE(transcribe.isStarting);
    d.onAskShortcut();
    EXPECT_EQ(lastError(), "ask: Finish the current recording first — press ⌘3 to stop.");
    EXPECT_FALSE(ask.isStarting);
    d.onTranscribeShortcut();
    EXPECT_TRUE(transcribe.isStarting) << "ignored while the gate asks";
    // The stored status is made to match the refusal before the prompt ends; once the three
    // seconds pass the dictation gives up and neither flag stays set.
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::denied);
    scheduler.advance(Duration(3));
    EXPECT_FALSE(transcribe.isStarting);
    EXPECT_FALSE(transcribe.isRecording);
    // The microphone is authorized again for the question part below.
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::authorized);
    manager().closeAll(true);

    // A question starting (capturing before the microphone runs), then recording.
    d.onAskShortcut();
    ASSERT_TRUE(ask.isStarting);
    d.onAskShortcut();
    EXPECT_TRUE(ask.isStarting) << "a second press while starting is ignored";
    d.onTranscribeShortcut();
    EXPECT_EQ(lastError(), "transcribe: Finish the current recording first — press ⌘1 to stop.");
    EXPECT_FALSE(transcribe.isRecording);
    // Once the question really records, the refusal is the same as while it was starting.
    ASSERT_TRUE(scheduler.runUntil([&] { return ask.isRecording; }, Duration(10)));
    d.onTranscribeShortcut();
    EXPECT_EQ(lastError(), "transcribe: Finish the current recording first — press ⌘1 to stop.");
    EXPECT_TRUE(ask.isRecording) << "the question goes on";
    // The cancel path also ends a question's recording, not only a dictation.
    d.cancelActiveRecording();
    EXPECT_FALSE(ask.isRecording);
}

// Escape and the recording panel's close button end a recording without sending it; closing the
// recording panel reaches the handler once more, which then finds nothing to do.
TEST_F(AppDelegateTest, CancellingEndsTheRecordingOnceWithoutTranscribing)
{
    AppDelegate& d = launchReady();
    TranscribeFlowCoordinator& transcribe = *d.transcribeCoordinator();
    // The same service is checked in both runs; it is registered only while a recording is in
    // progress.
    const auto& cancel = d.shortcutManager().cancelShortcutService();
    int observed = 0;
    // Counts the times the practice observers hear of a closed recording panel; the returned
    // function removes the observer at the end.
    const std::function<void()> endObservation = d.practiceRoutes().observeRecordingDismissed([&] { ++observed; });

    // One run ends by Escape, the other by closing the recording panel directly.
    for (bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape);
        d.onTranscribeShortcut();
        ASSERT_TRUE(transcribe.isRecording);
        EXPECT_TRUE(registered(cancel)) << "Escape is ours while recording";
        // Two seconds of audio first, so there is something that could have been sent.
        scheduler.advance(Duration(2));
        if (byEscape) d.cancelActiveRecording();
        else manager().closeSession(manager().recordingSession());
        EXPECT_FALSE(d.statusBarController()->isGlowState()) << "cancelling does not flash";
        EXPECT_FALSE(transcribe.isRecording);
        EXPECT_FALSE(d.audioCaptureService()->isRecording);
        EXPECT_FALSE(registered(cancel)) << "Escape reaches the application in front again";
        EXPECT_EQ(manager().recordingSession(), nullptr);
        EXPECT_TRUE(openPanels().isEmpty());
        // A cancel with nothing recording does nothing and leaves the checks above unchanged.
        d.cancelActiveRecording(); // nothing left to cancel
        // Three seconds give any late transcription request time to show up in the server's log.
        scheduler.advance(Duration(3));
    }
    EXPECT_EQ(observed, 2) << "told once per closed recording panel";
    EXPECT_TRUE(requestsTo("/api/transcribe").isEmpty());
    endObservation();
}

// The practice step's observations of the recording panel's closing end in any order, each
// removing exactly itself; the delegate's own handling goes on throughout.
TEST_F(AppDelegateTest, PracticeObservationsEndInAnyOrder)
{
    AppDelegate& d = launchReady();
    for (bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst);
        QStringList told;
        const PracticeRoutes& routes = d.practiceRoutes();
        // Two observers, each with its own end function.
        const std::function<void()> endFirst = routes.observeRecordingDismissed([&] { told << "first"; });
        const std::function<void()> endSecond = routes.observeRecordingDismissed([&] { told << "second"; });
        // One full dictation closed through its panel; after the idle run the observers that are
        // still on have been told.
        const auto recordAndClose = [&] {
            told.clear();
            d.onTranscribeShortcut();
            EXPECT_TRUE(d.transcribeCoordinator()->isRecording);
            manager().closeSession(manager().recordingSession());
            EXPECT_FALSE(d.transcribeCoordinator()->isRecording) << "the delegate's own handler ran";
            scheduler.runUntilIdle();
        };
        recordAndClose();
        EXPECT_EQ(told, (QStringList{"first", "second"}));
        (firstEndsFirst ? endFirst : endSecond)();
        recordAndClose();
        EXPECT_EQ(told, (QStringList{firstEndsFirst ? "second" : "first"}));
        (firstEndsFirst ? endSecond : endFirst)();
        // With both ended, a closed recording tells nobody, and the delegate still stops the
        // recording.
        recordAndClose();
        EXPECT_TRUE(told.isEmpty());
    }
}

// The answer goes to the application the session answered about, 0.1 s after its panel closed:
// brought to the front when another one took it meanwhile; when it quit, nothing is typed and
// the answer waits on the pasteboard.
TEST_F(AppDelegateTest, PasteGoesToTheSessionsApplicationATenthOfASecondAfterClosing)
{
    AppDelegate& d = launch();
    // The target stays in front, another application takes the front, or the target quits before
    // the paste.
    enum class Then { staysInFront, otherInFront, quits };
    for (Then then : {Then::staysInFront, Then::otherInFront, Then::quits}) {
        SCOPED_TRACE(int(then));
        SimApplication& target = addEditor(QStringLiteral("Dear team,\n"), text::Utf16Range{11, 0});
        // The session's context names the target's process, which is what decides where the answer
        // goes.
        SelectionContext context;
        context.selectedText = QStringLiteral("team");
        ActiveApplicationContext application;
        application.processIdentifier = target.pid();
        context.activeApplication = application;
        const auto session = manager().createSession(ViewMode::explain, context, std::nullopt, std::nullopt);
        // Both applications record pastes, so a paste into the wrong one would show.
        target.setPasteBehavior(SimPasteBehavior{});
        // The new application takes the front, so in two of the cases the target has to be brought
        // back.
        SimApplication& other = addApplication(QStringLiteral("com.example.Other"));
        other.setPasteBehavior(SimPasteBehavior{});
        if (then == Then::staysInFront) {
            desktop.workspace().activate(target.pid());
            scheduler.runUntilIdle();
        }
        if (then == Then::quits) desktop.terminate(target.pid());
        // The user's own clip sits on the pasteboard beforehand, so the test can see whether it is
        // put back.
        desktop.pasteboard().setString(QStringLiteral("the user's clip"));

        d.handlePaste(session, QStringLiteral("the answer"));
        EXPECT_FALSE(manager().isOpen(*session)) << "closed first";
        // 0.09 s is just before the tenth of a second; nothing may be typed yet.
        scheduler.advance(Duration(0.09));
        EXPECT_TRUE(target.pastes().empty());
        scheduler.advance(Duration(3));
        EXPECT_TRUE(other.pastes().empty()) << "never into another application";
        if (then == Then::quits) {
            // With the target gone nothing is typed and the answer is left on the pasteboard in
            // place of the clip.
            EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("the answer"));
        } else {
            EXPECT_EQ(target.pastes(), (std::vector<std::optional<QString>>{QStringLiteral("the answer")}));
            // After a paste, the user's clip is back on the pasteboard.
            EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("the user's clip"));
        }
    }
}

// The transcript goes to the application the dictation began in: when another one is in front
// by the time the server's text arrives, it is not typed there.
TEST_F(AppDelegateTest, TheTranscriptIsPastedOnlyIntoTheApplicationTheDictationBeganIn)
{
    AppDelegate& d = launchReady();
    SimApplication& target = addEditor(QStringLiteral("Dear team,\n"), text::Utf16Range{11, 0});
    target.setPasteBehavior(SimPasteBehavior{});
    d.onTranscribeShortcut();
    // The recording panel opens once the front window's place is read, off the main thread.
    ASSERT_TRUE(scheduler.runUntil([&] { return d.transcribeCoordinator()->isRecording; }, Duration(10)));
    const auto session = manager().recordingSession();
    // One second into the dictation another application takes the front.
    scheduler.advance(Duration(1));
    SimApplication& other = addApplication(QStringLiteral("com.example.Terminal"));
    other.setPasteBehavior(SimPasteBehavior{});

    // The second press ends the dictation and sends it to be transcribed.
    d.onTranscribeShortcut();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return session->controller->viewModel().state().isContent(); }));
    scheduler.advance(Duration(3));
    EXPECT_TRUE(other.pastes().empty()) << "server text typed into the application in front";
    ASSERT_EQ(target.pastes().size(), 1u);
    // The one paste into the target is the transcript the panel shows.
    EXPECT_EQ(target.pastes()[0], session->controller->viewModel().state().text);
}

TEST_F(AppDelegateTest, RecordingLimitAndMicrophoneLevelsReachTheRecordingPanel)
{
    AppDelegate& d = launchReady();
    d.onTranscribeShortcut();
    ASSERT_TRUE(d.transcribeCoordinator()->isRecording);
    const auto session = manager().recordingSession();
    // Level, elapsed time and bands are passed on to the recording panel's view model.
    d.forwardAudioLevel(0.5f);
    d.forwardElapsedTime(7);
    d.forwardAudioBands({0.1f, 0.2f});
    // The forwarded values reach the model only once the scheduled work has run.
    scheduler.runUntilIdle();
    ExplanationViewModel& model = session->controller->viewModel();
    EXPECT_EQ(model.audioLevel(), 0.5f);
    EXPECT_EQ(model.recordingElapsed(), 7);
    EXPECT_EQ(model.audioBands(), (std::vector<float>{0.1f, 0.2f}));

    // The limit ends the dictation as a second press does: it is transcribed.
    d.handleRecordingLimitReached();
    scheduler.runUntilIdle();
    EXPECT_FALSE(d.transcribeCoordinator()->isRecording);
    // Ending by the limit sends the recording to the transcription endpoint, unlike a cancel.
    EXPECT_TRUE(pumpUntil(scheduler, [&] { return !requestsTo("/api/transcribe").isEmpty(); }));
    // Lets the transcription finish before the test ends.
    scheduler.advance(Duration(6));
}

TEST_F(AppDelegateTest, ALostMicrophoneEndsTheDictationWithTheRecordingError)
{
    AppDelegate& d = launchReady();
    d.onTranscribeShortcut();
    ASSERT_TRUE(d.transcribeCoordinator()->isRecording);
    const auto session = manager().recordingSession();
    scheduler.advance(Duration(1));
    // The microphone device is lost one second into the dictation.
    microphone.loseDevice(QStringLiteral("unplugged"));
    // A tenth of a second is enough for the loss to end the dictation and clear its recording
    // session.
    scheduler.advance(Duration(0.1));
    EXPECT_FALSE(d.transcribeCoordinator()->isRecording);
    // The recording session is cleared while the panel stays with the error text.
    EXPECT_EQ(manager().recordingSession(), nullptr);
    EXPECT_EQ(session->controller->viewModel().state().text, QStringLiteral("Recording failed. Please try again."));
    // The next press starts a new dictation instead of stopping a dead one.
    d.onTranscribeShortcut();
    EXPECT_TRUE(d.transcribeCoordinator()->isRecording);
    scheduler.advance(Duration(6));
}

} // namespace
} // namespace lq
