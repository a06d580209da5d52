// The launch decision in virtual time: hand-over, move, wizard or set-up path, with the alerts
// scripted and the wizard and notices recorded.

#include "onboarding/OnboardingCoordinator.h"

#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "onboarding/InstallWizardLauncher.h"
#include "support/RecordingNotices.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "onboarding/WizardRelaunchAdvisor.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimAlerts.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lq {
namespace {

using testing::RecordingNotices;

// Stands in for the wizard: each presentation appends its resume screen to shows and replaces the
// stored complete and skip handlers, so a test finishes or leaves the wizard by calling onComplete
// or onSkipped itself.
class RecordingWizard final : public InstallWizardLauncher {
public:
    void showInstallWizard(std::function<void()> complete, std::function<void()> skipped,
                           std::optional<WizardScreen> resume) override
    {
        // The size of shows counts presentations; a second presentation while the wizard is marked
        // shown must leave it unchanged.
        shows.push_back(resume);
        onComplete = std::move(complete);
        onSkipped = std::move(skipped);
    }
    std::vector<std::optional<WizardScreen>> shows;
    std::function<void()> onComplete;
    std::function<void()> onSkipped;
};

// Alert messages are compared in the order the alerts appear, so {kTextCapture, kShortcuts} also
// asserts that Accessibility is asked about first.
const QString kTextCapture = QStringLiteral("Enable Text Capture");
const QString kShortcuts = QStringLiteral("Enable Keyboard Shortcuts");

// Holds a virtual-time scheduler, in-memory defaults and fake platform services whose answers come
// from the plain fields below, so each test sets a field and advances time to steer the launch.
class OnboardingCoordinatorTest : public ::testing::Test {
protected:
    // No test here changes the advisor's preflight, so it answers false throughout.
    OnboardingCoordinatorTest() { advisor.preflight = [] { return false; }; }

    // The service lambdas read the fixture's fields when they are called, not when make() runs, so
    // a field changed after make() still takes effect; each counter tallies one kind of call.
    std::unique_ptr<OnboardingCoordinator> make()
    {
        OnboardingCoordinator::Services s;
        // Both hand-over services store the failure continuation in handoverFailed and report
        // through their return value whether a hand-over started; a test calls handoverFailed to
        // play the new copy failing to start.
        s.installFromDiskImageIfNeeded = [this](std::function<void()> failed) {
            ++installCalls;
            handoverFailed = failed;
            return fromImage;
        };
        s.promptMoveToApplicationsIfNeeded = [this](std::function<void()> failed) {
            ++movePrompts;
            handoverFailed = failed;
            return userMoves;
        };
        // Counts each cleanup offer and answers with installed, the same flag
        // isRunningFromApplications reports.
        s.offerDiskImageCleanupIfNeeded = [this] {
            ++cleanupOffers;
            return installed;
        };
        s.isRunningFromApplications = [this] { return installed; };
        s.isAccessibilityGranted = [this] { return accessibility; };
        s.isInputMonitoringGranted = [this] { return inputMonitoring; };
        s.requestAccessibility = [this] { ++accessibilityRequests; };
        s.requestInputMonitoring = [this] { ++inputMonitoringRequests; };
        s.activateApplication = [] {};
        s.syncLoginItem = [this] { ++loginSyncs; };
        // Each glow change is stamped with virtual time, so a delay is a difference of stamps,
        // e.g. glow[1].first - shown == 2.0 s.
        OnboardingCoordinator::StatusItem item{
            .setGlow = [this](bool on) { glow.push_back({scheduler.now(), on}); },
            .rebuildMenu = [this](bool) { ++menuRebuilds; }};
        return std::make_unique<OnboardingCoordinator>(
            OnboardingCoordinator::Environment{
                .scheduler = scheduler,
                .onboarding = onboarding,
                .advisor = advisor,
                .wizard = wizard,
                .wizardPresence = presence,
                .notices = notices,
                .notifications = center,
                .alerts = alerts},
            std::move(s), std::move(item));
    }

    // Gathers the message of every shown alert, in the order shown.
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const AlertRecord& record : alerts.shown()) messages << record.request.message;
        return messages;
    }

    // A completed wizard sends the launch down the set-up path instead of presenting the wizard.
    void completeSetUp()
    {
        defaults.setBool(onboarding.wizardCompletedKey, true);
    }

    ManualScheduler scheduler;
    MemoryUserDefaults defaults;
    // The "2.0" here is what a shown onboarding records under versionKey.
    AppVersion version{QStringLiteral("2.0"), QStringLiteral("20")};
    OnboardingService onboarding{defaults, [this] { return version; }};
    WizardRelaunchAdvisor advisor{{scheduler, onboarding, [] { return true; }, [] { return false; }, [] {}}};
    RecordingWizard wizard;
    WizardPresence presence;
    RecordingNotices notices;
    NotificationCenter center;
    SimAlerts alerts;
    LogCapture log;

    // By default no hand-over happens, the app runs from Applications and both permissions are
    // granted.
    bool fromImage = false;
    bool userMoves = false;
    bool installed = true;
    bool accessibility = true;
    bool inputMonitoring = true;
    int installCalls = 0, movePrompts = 0, cleanupOffers = 0, loginSyncs = 0, menuRebuilds = 0;
    int accessibilityRequests = 0, inputMonitoringRequests = 0;
    // Stays empty until one of the hand-over services runs.
    std::function<void()> handoverFailed;
    std::vector<std::pair<Instant, bool>> glow;
};

// With the pending flag set, a disk-image install stops the launch before the flag is read, so it
// is left, while a move stops it after the flag is consumed.
TEST_F(OnboardingCoordinatorTest, AHandOverStopsTheLaunchBeforeOrAfterThePendingFlagIsRead)
{
    struct Case {
        const char* name;
        bool fromImage;
        bool userMoves;
        bool pendingLeft;
        const char* logLine;
    };
    for (const Case& c : {Case{"image", true, false, true, "Auto-installing from DMG — new instance will take over"},
                          Case{"move", false, true, false, "Moving to Applications — new instance will take over"}}) {
        SCOPED_TRACE(c.name);
        defaults.setBool(onboarding.wizardRelaunchPendingKey, true);
        fromImage = c.fromImage;
        userMoves = c.userMoves;
        auto coordinator = make();
        coordinator->handleFirstLaunch();
        // Ten seconds let any delayed step run; none may show the wizard, offer cleanup or raise
        // an alert.
        scheduler.advance(Duration(10));
        EXPECT_EQ(defaults.contains(onboarding.wizardRelaunchPendingKey), c.pendingLeft);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine), QStringLiteral("Onboarding")));
        EXPECT_TRUE(wizard.shows.empty());
        EXPECT_EQ(cleanupOffers, 0);
        EXPECT_TRUE(alerts.shown().empty());
    }
}

// Runs both hand-over kinds; a failed hand-over must show the wizard from its start without asking
// to move again.
TEST_F(OnboardingCoordinatorTest, AFailedLaunchOfTheCopyGoesOnWithTheWizardAndOffersNoMove)
{
    for (bool viaImage : {true, false}) {
        SCOPED_TRACE(viaImage ? "image" : "move");
        // The previous iteration's onSkipped stored the skipped flag, so it is cleared before each
        // launch.
        defaults.remove(onboarding.wizardSkippedKey);
        fromImage = viaImage;
        userMoves = !viaImage;
        movePrompts = 0;
        wizard.shows.clear();
        auto coordinator = make();
        coordinator->handleFirstLaunch();
        EXPECT_TRUE(wizard.shows.empty());
        ASSERT_TRUE(handoverFailed);
        const int promptsBefore = movePrompts;
        // Stands for the installer's alert having been answered after the new copy failed.
        handoverFailed(); // the installer's alert has been answered
        EXPECT_EQ(movePrompts, promptsBefore);
        ASSERT_EQ(wizard.shows.size(), 1u);
        EXPECT_EQ(wizard.shows[0], std::nullopt);
        // Closes the wizard so the next iteration begins with none shown.
        wizard.onSkipped();
    }
}

TEST_F(OnboardingCoordinatorTest, TheWizardResumesAndItsHandlersPersistAndDimTheGlow)
{
    installed = true;
    // A stored resume screen of "tryIt" must reopen the wizard at WizardScreen::practice.
    defaults.setString(onboarding.wizardResumeScreenKey, QStringLiteral("tryIt"));
    auto coordinator = make();
    coordinator->handleFirstLaunch();
    ASSERT_EQ(wizard.shows.size(), 1u);
    EXPECT_EQ(wizard.shows[0], WizardScreen::practice);
    EXPECT_TRUE(advisor.sessionActive());
    ASSERT_EQ(glow.size(), 1u);
    EXPECT_TRUE(glow[0].second);

    // The recap lights the icon again; a second presentation while shown changes nothing.
    presence.setShown({[] { return QRectF(); }, [] {}});
    center.post(wizardNotification::recapShown);
    EXPECT_EQ(glow.size(), 2u);
    coordinator->presentInstallWizard(std::nullopt);
    EXPECT_EQ(wizard.shows.size(), 1u);
    center.post(wizardNotification::recapShown);
    EXPECT_EQ(glow.size(), 3u); // one observer, not two

    // Completion time, from which the glow's switch-off is expected exactly one second later.
    const Instant done = scheduler.now();
    wizard.onComplete();
    // Clears the on-screen mark before the session checks.
    presence.clear();
    EXPECT_FALSE(advisor.sessionActive());
    EXPECT_FALSE(coordinator->isObservingRecap());
    EXPECT_EQ(defaults.boolValue(onboarding.wizardCompletedKey), true);
    EXPECT_EQ(defaults.stringValue(onboarding.versionKey), QStringLiteral("2.0"));
    EXPECT_EQ(loginSyncs, 1);
    EXPECT_EQ(menuRebuilds, 1);
    // Five seconds is enough for the delayed glow switch-off to fire.
    scheduler.advance(Duration(5));
    ASSERT_EQ(glow.size(), 4u);
    EXPECT_FALSE(glow[3].second);
    EXPECT_NEAR((glow[3].first - done).count(), 1.0, 1e-9);
    EXPECT_TRUE(notices.welcomeNotices == 0 && alerts.shown().empty());
}

// Presenting directly lights the glow once; after a skip, a posted recap must add no entry, so the
// recap observer is gone too.
TEST_F(OnboardingCoordinatorTest, LeavingTheWizardEarlyNeverSyncsTheLoginItem)
{
    auto coordinator = make();
    coordinator->presentInstallWizard(std::nullopt);
    wizard.onSkipped();
    EXPECT_EQ(defaults.boolValue(onboarding.wizardSkippedKey), true);
    EXPECT_FALSE(defaults.contains(onboarding.wizardCompletedKey));
    EXPECT_EQ(loginSyncs, 0);
    center.post(wizardNotification::recapShown);
    EXPECT_EQ(glow.size(), 1u);
}

// Each row sets which permissions are missing, the alerts expected for them and whether the
// welcome follows; outside Applications no permission prompts appear at all.
TEST_F(OnboardingCoordinatorTest, TheSetUpPathAsksForWhatIsMissingThenWelcomesOncePerVersion)
{
    struct Case {
        const char* name;
        bool installed;
        bool accessibility;
        bool inputMonitoring;
        bool grantedByTheAlert; // Input Monitoring granted while its alert was up
        QStringList alerts;
        bool welcome;
    };
    // In the third row Input Monitoring is missing at launch but granted by its own request, so
    // its alert is still shown and the welcome then follows.
    const Case cases[] = {
        {"all granted", true, true, true, false, {}, true},
        {"input monitoring missing", true, true, false, false, {kShortcuts}, false},
        {"granted through the alert", true, true, false, true, {kShortcuts}, true},
        {"both missing", true, false, false, false, {kTextCapture, kShortcuts}, false},
        {"outside the prefix", false, false, false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh defaults and its own OnboardingService, so one case's recorded
        // version cannot suppress another's welcome.
        MemoryUserDefaults fresh;
        OnboardingService state(fresh, [this] { return version; });
        fresh.setBool(state.wizardCompletedKey, true);
        alerts.clear();
        log.clear();
        notices.welcomeNotices = 0;
        installed = c.installed;
        accessibility = c.accessibility;
        inputMonitoring = c.inputMonitoring;
        OnboardingCoordinator::Services s;
        s.offerDiskImageCleanupIfNeeded = [this] { return installed; };
        s.isRunningFromApplications = [this] { return installed; };
        s.isAccessibilityGranted = [this] { return accessibility; };
        s.isInputMonitoringGranted = [this] { return inputMonitoring; };
        // Only the row marked grantedByTheAlert turns Input Monitoring on when it is requested.
        s.requestInputMonitoring = [this, &c] {
            if (c.grantedByTheAlert) inputMonitoring = true;
        };
        // Services left unset here stay empty, and the status item is empty as well.
        OnboardingCoordinator coordinator({scheduler, state, advisor, wizard, presence, notices, center, alerts}, s, {});
        coordinator.handleFirstLaunch();
        scheduler.advance(Duration(10));
        EXPECT_EQ(alertMessages(), c.alerts);
        EXPECT_EQ(notices.welcomeNotices, c.welcome ? 1 : 0);
        if (!c.welcome && c.installed) {
            EXPECT_TRUE(log.contains(QStringLiteral("Skipping onboarding - permissions not ready")));
        }
        if (!c.installed) {
            EXPECT_TRUE(log.contains(QStringLiteral("Outside Applications — skipping permission prompts")));
        }

        // The version is recorded before the notice: the next launch shows none.
        if (c.welcome) {
            // A second coordinator on the same state must find the version already recorded and
            // show no second welcome.
            OnboardingCoordinator again({scheduler, state, advisor, wizard, presence, notices, center, alerts}, s, {});
            again.handleFirstLaunch();
            scheduler.advance(Duration(10));
            EXPECT_EQ(notices.welcomeNotices, 1);
        }
    }
}

// Timeline: first alert by 0.5 s, second by 1.5 s, version and glow at 2.5 s, welcome by 3.5 s,
// glow off 2 s after the welcome is dismissed.
TEST_F(OnboardingCoordinatorTest, TheAlertsAndTheWelcomeFollowTheirDelays)
{
    completeSetUp();
    accessibility = false;
    inputMonitoring = false;
    // Queued answers go to alerts in order: the Accessibility alert gets "Open System Settings",
    // the Input Monitoring alert "Later".
    alerts.answerNext(QStringLiteral("Open System Settings"));
    alerts.answerNext(QStringLiteral("Later"));
    auto coordinator = make();
    // Input Monitoring arrives while the first alert is up; Accessibility with its own request.
    const Instant start = scheduler.now();
    coordinator->handleFirstLaunch();
    scheduler.advance(Duration(0.5));
    EXPECT_EQ(alerts.shown().size(), 1u);
    // Accessibility is requested once on its own, before any button is answered.
    EXPECT_EQ(accessibilityRequests, 1);
    const AlertRecord first = alerts.shown()[0];
    EXPECT_EQ(first.request.style, AlertStyle::Informational);
    EXPECT_EQ(first.request.informativeText,
              QStringLiteral("Lumenquill needs Accessibility permission to read selected text from any application.\n\n"
                             "Click \"Open System Settings\" to grant permission."));
    EXPECT_EQ(first.request.buttons, (QStringList{QStringLiteral("Open System Settings"), QStringLiteral("Later")}));
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(alertMessages(), (QStringList{kTextCapture, kShortcuts}));
    EXPECT_EQ(inputMonitoringRequests, 0); // "Later"

    accessibility = inputMonitoring = true; // granted in System Settings meanwhile
    scheduler.advance(Duration(1.0));     // the final step at 2.5 s: version recorded, glow on
    EXPECT_EQ(defaults.stringValue(onboarding.versionKey), QStringLiteral("2.0"));
    EXPECT_EQ(notices.welcomeNotices, 0);
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(notices.welcomeNotices, 1);
    const Instant shown = scheduler.now();
    // Dismissing the welcome starts the two-second wait before the glow goes out.
    notices.dismiss();
    scheduler.advance(Duration(5));
    ASSERT_EQ(glow.size(), 2u);
    EXPECT_NEAR((glow[0].first - start).count(), 2.5, 1e-9);
    EXPECT_TRUE(glow[0].second);
    EXPECT_NEAR((glow[1].first - shown).count(), 2.0, 1e-9);
    EXPECT_FALSE(glow[1].second);
}

// A relaunch consumes the pending flag during handleFirstLaunch itself, offers cleanup and syncs
// the login item once each, and glows from start until 2.0 s.
TEST_F(OnboardingCoordinatorTest, ARelaunchedLaunchGlowsTwoSecondsAndConsumesTheFlag)
{
    completeSetUp();
    defaults.setBool(onboarding.wizardRelaunchPendingKey, true);
    // Records the current version as already shown, so this launch owes no welcome.
    onboarding.markOnboardingVersionShown();
    auto coordinator = make();
    const Instant start = scheduler.now();
    coordinator->handleFirstLaunch();
    EXPECT_FALSE(defaults.contains(onboarding.wizardRelaunchPendingKey));
    EXPECT_EQ(cleanupOffers, 1);
    EXPECT_EQ(loginSyncs, 1);
    scheduler.advance(Duration(10));
    ASSERT_EQ(glow.size(), 2u);
    EXPECT_TRUE(glow[0].second);
    EXPECT_NEAR((glow[1].first - start).count(), 2.0, 1e-9);
    EXPECT_EQ(notices.welcomeNotices, 0); // the version is not new
    EXPECT_TRUE(log.contains(QStringLiteral("First launch flow - shouldShowWizard: false, resumedFromRelaunch: true")));
}

// After the coordinator is destroyed, none of its scheduled steps may show a welcome or an alert
// when time advances.
TEST_F(OnboardingCoordinatorTest, NothingRunsOnceTheCoordinatorIsGone)
{
    completeSetUp();
    auto coordinator = make();
    coordinator->handleFirstLaunch();
    coordinator.reset();
    scheduler.advance(Duration(10));
    EXPECT_EQ(notices.welcomeNotices, 0);
    EXPECT_TRUE(alerts.shown().empty());
}

} // namespace
} // namespace lq
