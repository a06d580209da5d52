// Onboarding and the install wizard in the whole application on the simulated desktop, as
// `lumenquill --desktop=sim` composes it, in virtual time: the first launch from a disk image or
// from the installed location, the wizard's screens with the real permission walkthrough, the
// practice exercises through the keyboard tap and the development backend, finishing with and
// without an automatic relaunch, and the later launches' set-up path with its alerts, glow and
// welcome notice. A relaunch is a new application delegate over the same desktop and defaults.

#include "OnboardingEndToEndSupport.h"
#include "panel/OverlayPanelManager.h"

#include <QFileInfo>

namespace lq {
namespace {

using e2e::Grants;
using e2e::OnboardingEndToEndTest;

// --- The first launch from a disk image ---------------------------------------------------

TEST_F(OnboardingEndToEndTest, FromADiskImageTheCopyIsInstalledAndStartedAsSuccessor)
{
    runFromDiskImage();
    launch();
    // The installed program path is used twice below: as the file the copy must produce, and as
    // the first word of the successor's command.
    const QString installed = homePath(QStringLiteral(".local/opt/Lumenquill"));
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/bin/lumenquill")).isFile()) << "copied into ~/.local/opt";
    // Exactly one process start is expected: the installed copy. Its recorded start instant is the
    // reference for the exit delay checked further down.
    ASSERT_EQ(processes->launches.size(), 1u);
    const QStringList command = processes->launches.front().command();
    EXPECT_EQ(command.first(), installed + QStringLiteral("/bin/lumenquill"));
    // The last two arguments name the simulated workspace's current process identifier, which is
    // how the successor learns whom it follows.
    EXPECT_EQ(command.mid(command.size() - 2),
              (QStringList{QStringLiteral("--successor-of"), QString::number(sim->desktop().workspace().currentProcessIdentifier())}));
    EXPECT_TRUE(command.contains(QStringLiteral("--desktop=sim")));
    // This instance hands over at once, so it never opens the wizard itself.
    EXPECT_FALSE(wizardShown()) << "the successor runs onboarding";

    // One virtual second is more than the 0.5 s exit delay, so the termination has been recorded
    // by the next check.
    runFor(1);
    ASSERT_EQ(terminations.size(), 1u);
    // The delay is measured from the successor's start instant, not from launch(). The 1e-6
    // tolerance means the exit must land on exactly 0.5 s of virtual time.
    EXPECT_NEAR((terminations.front() - processes->launches.front().at).count(), 0.5, 1e-6) << "exit 0.5 s after the launch";
    EXPECT_TRUE(QFileInfo::exists(imageBundle())) << "the copy on the image is never trashed";
    // A successful hand-over raises no alert at all.
    EXPECT_TRUE(alerts().shown().empty());
}

TEST_F(OnboardingEndToEndTest, FromADiskImageWhileTheInstalledCopyRunsThatCopyIsActivated)
{
    runFromDiskImage();
    // The application is composed before launch() so that the running copy is already registered
    // on the desktop when the start-up decision is made.
    compose();
    const QString installed = homePath(QStringLiteral(".local/opt/Lumenquill"));
    SimApplicationSetup running;
    running.bundleIdentifier = QStringLiteral("com.lumenquill.app");
    running.name = QStringLiteral("Lumenquill");
    // The running application's bundle path is the same installed program path the previous test
    // copies to.
    running.bundlePath = installed + QStringLiteral("/bin/lumenquill");
    const std::int32_t pid = sim->desktop().addApplication(running).pid();

    launch();
    // The decision is made inside launch(), so the instant right after it is the reference for the
    // 0.3 s exit delay.
    const Instant decided = scheduler.now();
    EXPECT_FALSE(QFileInfo::exists(installed)) << "nothing copied";
    EXPECT_TRUE(processes->launches.empty());
    // value_or with an empty RunningApplication makes a missing frontmost application fail the
    // comparison instead of throwing.
    EXPECT_EQ(sim->desktop().workspace().frontmostApplication().value_or(RunningApplication{}).processIdentifier, pid);
    runFor(1);
    ASSERT_EQ(terminations.size(), 1u);
    EXPECT_NEAR((terminations.front() - decided).count(), 0.3, 1e-6) << "exit 0.3 s after activating it";
}

// --- The first launch from the installed location ----------------------------------------

TEST_F(OnboardingEndToEndTest, TheFirstLaunchShowsTheWizardAtWelcomeAndAQuitOnPracticeResumesThere)
{
    launch();
    // By the time launch() returns, virtual time has passed the wizard's opening delay.
    ASSERT_TRUE(wizardShown()) << "the wizard opens 0.3 s after start-up";
    EXPECT_TRUE(has(QStringLiteral("welcome.footer")));
    // The resume screen is written to defaults as soon as a screen shows. The relaunch below reads
    // it back.
    EXPECT_EQ(stored(onboardingKeys().wizardResumeScreenKey), QStringLiteral("welcome"));
    EXPECT_TRUE(glowing()) << "the status item glows while the wizard is up";

    goToPractice();
    EXPECT_EQ(stored(onboardingKeys().wizardResumeScreenKey), QStringLiteral("practice"));
    // Passing explain stores its outcome before the relaunch, so the resumed wizard must move on
    // to the next exercise.
    passExplain();

    relaunch();
    // The new delegate has only the stored resume screen and outcomes to go on. It must reopen at
    // practice, with ask as the prompted exercise.
    ASSERT_TRUE(wizardShown());
    EXPECT_FALSE(has(QStringLiteral("welcome.footer"))) << "resumed on practice, not welcome";
    EXPECT_TRUE(textIn(QStringLiteral("practice.promptLine")).contains(QStringLiteral("ask out loud")))
        << "explain is done: the ask exercise is prompted\n" << wizardTexts().join(QStringLiteral(" | ")).toStdString();
    // Resuming does not rewrite the stored screen back to welcome.
    EXPECT_EQ(stored(onboardingKeys().wizardResumeScreenKey), QStringLiteral("practice"));
    EXPECT_EQ(outcomes().value(QStringLiteral("explain")), QStringLiteral("passed")) << "its outcomes kept";
}

// --- The permission walkthrough ----------------------------------------------------------

TEST_F(OnboardingEndToEndTest, GrantAccessWalksThroughEveryPermissionAndSettlesBeforePractice)
{
    // Every toggle starts denied and the microphone undetermined, so each step of the walkthrough
    // has something to ask for.
    Grants start;
    start.accessibility = start.inputMonitoring = start.screenRecording = false;
    start.microphone = AuthorizationStatus::notDetermined;
    launch(start);
    ASSERT_TRUE(wizardShown());
    // Only Accessibility and the microphone grant when prompted. Input Monitoring is granted by
    // hand below, and Screen Recording is skipped.
    permissions().setGrantsWhenAsked(SimPermission::accessibility, true);
    permissions().setGrantsWhenAsked(SimPermission::microphone, true);

    click(QStringLiteral("welcome.grantAccess"));
    EXPECT_EQ(permissions().promptCount(SimPermission::accessibility), 1) << "the one-shot Accessibility prompt";
    // The walkthrough flag is persisted in defaults as soon as Grant Access starts it.
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardWalkthroughActiveKey), true);
    // Virtual time of 1.1 s is enough for the Accessibility grant to be noticed and the next pane
    // to be opened.
    runFor(1.1);
    EXPECT_TRUE(permissions().isGranted(SimPermission::accessibility));
    EXPECT_TRUE(openedURLs().contains(PermissionManager::kInputMonitoringPane)) << "the next step's pane, chained";
    EXPECT_EQ(permissions().promptCount(SimPermission::inputMonitoring), 0) << "no Input Monitoring prompt";

    // The user grants Input Monitoring in its pane, another application in front.
    wizardWindow()->resignKey();
    const int fronts = wizardWindow()->timesOrderedFront;
    permissions().setGranted(SimPermission::inputMonitoring, true);
    // After another 1.1 s the Input Monitoring grant is seen and the wizard is ordered front
    // again, which a rise in the counter shows.
    runFor(1.1);
    EXPECT_GT(wizardWindow()->timesOrderedFront, fronts) << "the wizard comes back to the front";
    ASSERT_TRUE(has(QStringLiteral("permission.screenRecording.skip"))) << "Screen Recording offered";

    click(QStringLiteral("permission.screenRecording.skip"));
    ASSERT_TRUE(has(QStringLiteral("permission.microphone.allow"))) << "then the microphone";
    click(QStringLiteral("permission.microphone.allow"));
    // The 1.5 s cover the microphone prompt and the walkthrough settling on the welcome screen's
    // Continue.
    runFor(1.5);
    EXPECT_EQ(permissions().promptCount(SimPermission::microphone), 1);
    // Skipping leaves Screen Recording ungranted: the walkthrough does not prompt for it.
    EXPECT_FALSE(permissions().isGranted(SimPermission::screenRecording));
    ASSERT_TRUE(has(QStringLiteral("welcome.continue"))) << "settled";

    click(QStringLiteral("welcome.continue"));
    runFor(0.5);
    EXPECT_EQ(stored(onboardingKeys().wizardResumeScreenKey), QStringLiteral("practice"));
    // The flag is removed from defaults, not set to false, so value() has nothing.
    EXPECT_FALSE(defaults().value(onboardingKeys().wizardWalkthroughActiveKey).has_value()) << "the flag is gone";
}

// --- The set-up path of later launches --------------------------------------------

TEST_F(OnboardingEndToEndTest, SetUpWithoutInputMonitoringAsksForItOnceAndShowsNoNotice)
{
    // Only Input Monitoring is missing. markWizardCompleted() sends the launch down the set-up
    // path instead of the wizard.
    Grants start;
    start.inputMonitoring = false;
    markWizardCompleted();
    launch(start);
    EXPECT_FALSE(wizardShown());
    // The alert comes 0.5 s after the start-up checks.
    runFor(0.5);
    ASSERT_EQ(alertMessages(), QStringList{QStringLiteral("Enable Keyboard Shortcuts")})
        << "Accessibility is there: only the Input Monitoring alert, 0.5 s after the checks";
    EXPECT_EQ(alerts().shown().back().request.informativeText,
              QStringLiteral("Lumenquill needs Input Monitoring permission to capture global keyboard shortcuts.\n\n"
                             "Click \"Open System Settings\" to grant permission."));
    // The simulated alert takes its default button, and that button opens the Input Monitoring
    // pane.
    EXPECT_TRUE(openedURLs().contains(PermissionManager::kInputMonitoringPane)) << "its default button opens the pane";
    // Five more seconds show that the alert is not repeated and that neither the notice nor the
    // glow follows.
    runFor(5);
    EXPECT_EQ(alerts().shown().size(), 1u);
    EXPECT_FALSE(welcomeNoticeShown());
    EXPECT_FALSE(glowing());
    // With a permission missing no version is stored, so a later launch with both permissions
    // still sees a new version.
    EXPECT_FALSE(defaults().value(onboardingKeys().versionKey).has_value()) << "permissions not ready: no version";
}

TEST_F(OnboardingEndToEndTest, ANewVersionWithBothPermissionsShowsTheWelcomeNoticeOnce)
{
    // The default grants include both permissions, and the wizard is marked done, so the set-up
    // path runs with nothing to ask for.
    markWizardCompleted();
    launch();
    runFor(0.5); // the checks, then the Accessibility step
    // No stored version counts as new, so the glow starts and the current version is recorded at
    // the same moment.
    EXPECT_TRUE(glowing()) << "the version is new: glow";
    EXPECT_EQ(stored(onboardingKeys().versionKey), app->onboardingService().currentAppVersion());
    EXPECT_FALSE(welcomeNoticeShown());
    // The further 1.0 s reaches the notice, which appears 1 s after the glow started.
    runFor(1.0);
    ASSERT_TRUE(welcomeNoticeShown()) << "the welcome notice 1 s after the glow";
    EXPECT_TRUE(alerts().shown().empty());

    dismissWelcomeNotice();
    // Stepping 1.9 s and then 0.2 s brackets the 2 s the glow lasts after the notice closes.
    runFor(1.9);
    EXPECT_TRUE(glowing());
    runFor(0.2);
    EXPECT_FALSE(glowing()) << "off 2 s after the notice closed";

    // The stored version now equals the current one, so the relaunch shows no glow, notice or
    // alert.
    relaunch();
    runFor(5);
    EXPECT_FALSE(welcomeNoticeShown()) << "the same version: nothing";
    EXPECT_FALSE(glowing());
    EXPECT_TRUE(alerts().shown().empty());
}

// --- The practice exercises ------------------------------------------------------------------

TEST_F(OnboardingEndToEndTest, PracticeThroughTheTapWithAPreviewAndAStepPassedOverEndsOnTheRecap)
{
    Grants start;
    // An undetermined microphone makes the ask exercise show its microphone gate.
    start.microphone = AuthorizationStatus::notDetermined;
    launch(start);
    goToPractice();
    passExplain();
    // Exactly one request reached the development backend for the explain try-it answer.
    EXPECT_EQ(explainRequests(), 1) << "the try-it answer came from the backend";

    // Ask without a microphone yet: its preview.
    ASSERT_TRUE(has(QStringLiteral("practice.microphoneGate")));
    click(QStringLiteral("practice.preview"));
    // runUntil advances virtual time for up to 60 s until the ask outcome reads previewed. On
    // failure the wizard's texts are printed.
    ASSERT_TRUE(runUntil([&] { return outcomes().value(QStringLiteral("ask")) == QStringLiteral("previewed"); }, 60))
        << wizardTexts().join(QStringLiteral(" | ")).toStdString();

    // Transcribe: the microphone allowed in place, then skipped.
    permissions().setGrantsWhenAsked(SimPermission::microphone, true);
    ASSERT_TRUE(runUntil([&] { return has(QStringLiteral("practice.allowMicrophone")); }, 5));
    click(QStringLiteral("practice.allowMicrophone"));
    ASSERT_TRUE(runUntil([&] { return has(QStringLiteral("practice.skipOne")); }, 5));
    // The glow is turned off by hand so that the check before the recap shows no glow, and the one
    // after it shows the recap alone turned it on.
    app->statusBarController()->setGlow(false); // as a shortcut's flash would leave it
    click(QStringLiteral("practice.skipOne"));
    // The instant of the skip is the reference for the recap's 1.2 s delay.
    const Instant celebrating = scheduler.now();
    EXPECT_EQ(outcomes().value(QStringLiteral("transcribe")), QStringLiteral("skipped"));
    // Stepping 1.15 s and then 0.1 s brackets the 1.2 s delay.
    runFor(1.15);
    EXPECT_FALSE(has(QStringLiteral("recap.finish")));
    EXPECT_FALSE(glowing());
    runFor(0.1);
    ASSERT_TRUE(has(QStringLiteral("recap.finish"))) << "the recap 1.2 s after celebrating, at "
                                                     << (scheduler.now() - celebrating).count();
    EXPECT_EQ(stored(onboardingKeys().wizardResumeScreenKey), QStringLiteral("recap"));
    EXPECT_TRUE(glowing()) << "the recap lights the status item";
}

// --- Finishing the wizard ------------------------------------------------------

TEST_F(OnboardingEndToEndTest, FinishCompletesTheWizardRecordsTheVersionAndEndsTheGlow)
{
    launch();
    goToPractice();
    // Finishing practice reaches the recap, which lights the status item.
    finishPractice();
    ASSERT_TRUE(glowing());
    finishRecap();
    const Instant finished = scheduler.now();
    // The default grants need no restart, so Finish closes the window at once.
    EXPECT_FALSE(wizardShown()) << "no relaunch needed: the window closes at once";
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardCompletedKey), true);
    EXPECT_EQ(stored(onboardingKeys().versionKey), app->onboardingService().currentAppVersion());
    // Each per-run wizard key is removed from defaults, not just cleared.
    for (const QString& key : {onboardingKeys().wizardResumeScreenKey, onboardingKeys().wizardPracticeOutcomesKey,
                               onboardingKeys().wizardWalkthroughActiveKey})
        EXPECT_FALSE(defaults().value(key).has_value()) << key.toStdString() << " is gone";
    // Stepping 0.9 s and then 0.2 s brackets the 1 s glow after completion. The process keeps
    // running, so nothing terminates.
    runFor(0.9);
    EXPECT_TRUE(glowing());
    runFor(0.2);
    EXPECT_FALSE(glowing()) << "off 1 s after completing, at " << (scheduler.now() - finished).count();
    EXPECT_TRUE(terminations.empty());
}

// The try-it card of the practice step goes with the wizard, not to be closed by hand one by one.
TEST_F(OnboardingEndToEndTest, TheCardsTheWizardOpenedCloseWithIt)
{
    launch();
    // The manager is held by reference across the whole run so that its sessions can be counted
    // after the wizard closes.
    OverlayPanelManager& panels = *app->overlayManager();
    goToPractice();
    passExplain();
    // The one session comes from passing explain, which opens the try-it card.
    ASSERT_EQ(panels.sessionOrder().size(), 1u) << "the try-it card is up";
    finishPractice();
    finishRecap();
    EXPECT_FALSE(wizardShown());
    // Half a second allows the card to close after the wizard does.
    runFor(0.5);
    EXPECT_TRUE(panels.sessionOrder().empty());
}

TEST_F(OnboardingEndToEndTest, ScreenRecordingThatNeedsARestartRelaunchesOnceAndTheNextLaunchGlows)
{
    // The returned instant is the moment Finish was clicked.
    const Instant finished = finishWizardNeedingARestart();
    EXPECT_TRUE(has(QStringLiteral("wizard.finishing"))) << "the finishing screen stays";
    // The relaunch count, the pending flag and completion are all written before any process is
    // started.
    EXPECT_EQ(defaults().integerValue(onboardingKeys().wizardRelaunchCountKey), 1);
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardRelaunchPendingKey), true);
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardCompletedKey), true) << "completion persisted first";
    EXPECT_TRUE(processes->launches.empty());
    // No process has started yet. One second later exactly one start is seen, 0.9 s after Finish.
    runFor(1);
    ASSERT_EQ(processes->launches.size(), 1u);
    EXPECT_NEAR((processes->launches.front().at - finished).count(), 0.9, 1e-6) << "the restart 0.9 s after Finish";
    EXPECT_TRUE(processes->launches.front().command().contains(QStringLiteral("--successor-of")));
    // This instance ends 0.5 s after the successor's start.
    runFor(0.5);
    ASSERT_EQ(terminations.size(), 1u) << "the new instance started: this one ends";
    EXPECT_NEAR((terminations.front() - processes->launches.front().at).count(), 0.5, 1e-6);

    // The new instance: the set-up path with the relaunch glow, and no welcome notice.
    sim->desktop().screenCapture().setShareableContentError(std::nullopt);
    relaunch();
    EXPECT_FALSE(wizardShown());
    // The new instance removes the pending flag during start-up.
    EXPECT_FALSE(defaults().value(onboardingKeys().wizardRelaunchPendingKey).has_value()) << "pending removed";
    EXPECT_TRUE(glowing());
    // Stepping 1.9 s and then 0.2 s brackets the 2 s relaunch glow.
    runFor(1.9);
    EXPECT_TRUE(glowing());
    runFor(0.2);
    EXPECT_FALSE(glowing()) << "the relaunch glow lasts 2 s";
    runFor(5);
    EXPECT_FALSE(welcomeNoticeShown()) << "the version was recorded with the completion";
    EXPECT_FALSE(glowing());
}

TEST_F(OnboardingEndToEndTest, ARestartThatFailsCompletesInPlaceAfterFourSeconds)
{
    // With restartLaunches false the restart's process start fails, so the instance stays and
    // falls back after a timeout.
    const Instant finished = finishWizardNeedingARestart(/*restartLaunches=*/false);
    // Stepping 3.9 s and then 0.2 s brackets the 4 s fallback. Before it the wizard is still up
    // and the flag is still set.
    runFor(3.9);
    EXPECT_TRUE(wizardShown());
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardRelaunchPendingKey), true);
    runFor(0.2);
    EXPECT_FALSE(defaults().value(onboardingKeys().wizardRelaunchPendingKey).has_value())
        << "pending removed at +4.0 s, at " << (scheduler.now() - finished).count();
    EXPECT_FALSE(wizardShown()) << "completed in place";
    EXPECT_EQ(defaults().boolValue(onboardingKeys().wizardCompletedKey), true);
    // Completing in place ends no process.
    EXPECT_TRUE(terminations.empty());
    // After another 1.1 s the completion glow is over.
    runFor(1.1);
    EXPECT_FALSE(glowing());
}

// --- Practice finished while running from the image ----------------------------------------

TEST_F(OnboardingEndToEndTest, PracticeFinishedWhileRunningFromTheImageDetachesNothing)
{
    runFromDiskImage();
    // The failing start makes the install end in the Installation Failed alert. The launch then
    // goes on from the image.
    processes->launchFailure = kNoSuchProgram;
    launch();
    ASSERT_EQ(alertMessages(), QStringList{QStringLiteral("Installation Failed")});
    ASSERT_TRUE(wizardShown()) << "the launch goes on from the image with the wizard";
    // The image is still recorded under installedFromDiskImage, even though this instance runs
    // from it.
    ASSERT_TRUE(defaults().dictionaryValue(QStringLiteral("installedFromDiskImage")).has_value()) << "the image was recorded";
    goToPractice();
    finishPractice();
    runFor(2);
    // Two seconds pass without any detach request. The image stays attached and its file stays in
    // place.
    EXPECT_TRUE(sim->diskImages().detachRequests().isEmpty());
    EXPECT_EQ(sim->diskImages().attachedImages().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(imageFile()));
}

TEST_F(OnboardingEndToEndTest, PracticeFinishedInTheInstalledCopyDetachesTheImageItCameFrom)
{
    // The image is attached and recorded as if this installed copy had been installed from it,
    // with its file path and device.
    attachImage();
    defaults().setValue(QStringLiteral("installedFromDiskImage"),
                        QVariantMap{{QStringLiteral("imagePath"), imageFile()}, {QStringLiteral("device"), QStringLiteral("/dev/loop7")}});
    launch();
    goToPractice();
    finishPractice();
    // Two seconds allow the detach and the move to the Trash.
    runFor(2);
    // Exactly one detach request is made, naming the recorded image file.
    EXPECT_EQ(sim->diskImages().detachRequests(), QStringList{imageFile()});
    EXPECT_FALSE(QFileInfo::exists(imageFile())) << "its file went to the Trash after the detach";
}

} // namespace
} // namespace lq
