// The permission service over the simulated desktop: the polling and its log lines, one-shot
// requests, the installed-location prompt, the microphone gate and the reset help.

#include "app/PermissionManager.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "main/composition/SimPermissionServices.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lq {
namespace {

// Builds the desktop from the given own-process setup, by default the simulated one, so a subclass
// can change the running application's identity before anything reads it.
class PermissionManagerTest : public ::testing::Test {
protected:
    explicit PermissionManagerTest(const SimApplicationSetup& own = SimDesktop::defaultOwnProcess()) : desktop(scheduler, own) {}

    // Starts from the simulated services and overrides four hooks with counters. The lambdas read
    // installed and handsOver when they are called, so a case may change them after make. The
    // manager is built here and not in the fixture because creation already logs and probes;
    // grants and flags set beforehand shape that output.
    PermissionManager& make()
    {
        PermissionServices services = simPermissionServices(desktop, alerts, scheduler, permissionsInUse);
        services.probeInputMonitoring = [this] {
            ++probes;
            return true;
        };
        services.isInstalled = [this] { return installed; };
        services.moveToApplications = [this] {
            ++moves;
            return handsOver;
        };
        // Runs the work at once, so its effects are visible as soon as the call returns.
        services.throughCaptureArbiter = [this](std::function<void()> work) {
            ++arbiterRuns;
            work();
        };
        manager = std::make_unique<PermissionManager>(std::move(services));
        return *manager;
    }

    void grant(SimPermission p, bool granted) { desktop.permissions().setGranted(p, granted); }

    // Keeps only the Permissions category, so other components' log lines never disturb the
    // expected lists.
    std::vector<QString> messages() const
    {
        std::vector<QString> out;
        for (const LogRecord& r : log.records())
            if (r.category == QStringLiteral("Permissions")) out.push_back(r.message);
        return out;
    }

    // Declared first, so capture is in place before the desktop or the manager can log. The
    // scheduler comes before the desktop that is built from it.
    LogCapture log;
    ManualScheduler scheduler;
    SimDesktop desktop;
    SimAlerts alerts;
    /// Another desktop's permissions in place of the simulated macOS ones.
    Permissions* permissionsInUse = nullptr;
    bool installed = true, handsOver = true;
    int probes = 0, moves = 0, arbiterRuns = 0;
    std::unique_ptr<PermissionManager> manager;
};

// installed=false adds the final Error line, and the revoked screen recording shows as false among
// the four statuses. The input monitoring probe runs exactly once, during construction.
TEST_F(PermissionManagerTest, CreationLogsTheDiagnosticsThenProbesInputMonitoringOnce)
{
    installed = false;
    grant(SimPermission::screenRecording, false);
    make();
    const std::vector<QString> expected = {
        "=== Lumenquill Permission Diagnostics ===",
        "Bundle Path: /Applications/Lumenquill.app",
        "Bundle ID: com.lumenquill.app",
        "Running from /Applications: false",
        "Accessibility Enabled: true",
        "Input Monitoring Enabled: true",
        "Microphone Enabled: true",
        "Screen Recording Enabled: false",
        "App is NOT running from /Applications - permissions may not work correctly",
    };
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(log.records().back().level, LogLevel::Error);
    EXPECT_EQ(probes, 1);
}

TEST_F(PermissionManagerTest, PollingReportsAtOnceThenOnlyChangesEveryTwoSeconds)
{
    grant(SimPermission::inputMonitoring, false);
    make();
    log.clear();
    std::vector<std::pair<bool, bool>> reports;
    // The callback runs at once with the accessibility and input monitoring states, and afterwards
    // only when one of them changes.
    manager->startMonitoring([&](bool ax, bool im) { reports.emplace_back(ax, im); });
    EXPECT_EQ(reports, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(messages(), std::vector<QString>{"Initial permission status - Accessibility: true, Input Monitoring: false"});

    scheduler.advance(Duration(2.0)); // nothing changed: nothing called, nothing logged
    EXPECT_EQ(reports.size(), 1u);

    grant(SimPermission::inputMonitoring, true);
    // Polling runs every two seconds from startMonitoring, so a change is still unseen at 1.9 s
    // and shows at the 2 s tick.
    scheduler.advance(Duration(1.9));
    EXPECT_EQ(reports.size(), 1u);
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(reports.back(), std::make_pair(true, true));
    EXPECT_EQ(messages().back(), "Input Monitoring permission changed: false → true");

    // Both in one tick: one call, the Input Monitoring line first.
    log.clear();
    grant(SimPermission::inputMonitoring, false);
    grant(SimPermission::accessibility, false);
    scheduler.advance(Duration(2.0));
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), std::make_pair(false, false));
    EXPECT_EQ(messages(), (std::vector<QString>{"Input Monitoring permission changed: true → false",
                                                "Accessibility permission changed: true → false"}));
}

TEST_F(PermissionManagerTest, PollingStopsWithTheManager)
{
    make();
    int calls = 0;
    manager->startMonitoring([&](bool, bool) { ++calls; });
    // Destroying the manager must end its polling. The only call stays the immediate one, even
    // though accessibility changes and five ticks pass.
    manager.reset();
    grant(SimPermission::accessibility, false);
    scheduler.advance(Duration(10));
    EXPECT_EQ(calls, 1);
}

TEST_F(PermissionManagerTest, RequestsDoNothingWhenGrantedAndAskOnceOtherwise)
{
    make();
    log.clear();
    // With every permission already granted, the requests log nothing and open no pane.
    manager->requestInputMonitoring();
    manager->requestAccessibility();
    manager->requestScreenRecording();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty());

    grant(SimPermission::inputMonitoring, false);
    grant(SimPermission::screenRecording, false);
    // Reset so the count covers only the probe made by this request, not the one made at creation.
    probes = 0;
    manager->requestInputMonitoring();
    manager->requestScreenRecording();
    // Input Monitoring logs the system request and its result, while Screen Recording logs only
    // its request line. Each opens its settings pane and prompts once.
    EXPECT_EQ(messages(), (std::vector<QString>{"Requesting Input Monitoring permission...",
                                                "CGRequestListenEventAccess returned: false",
                                                "Requesting Screen Recording permission..."}));
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(desktop.workspace().openedURLs(),
              (QStringList{PermissionManager::kInputMonitoringPane, PermissionManager::kScreenRecordingPane}));
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::inputMonitoring), 1);
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::screenRecording), 1);

    // The walkthrough's one-shot request opens no pane.
    manager->requestPermission(PermissionStep::inputMonitoring);
    manager->requestPermission(PermissionStep::microphone);
    EXPECT_EQ(desktop.workspace().openedURLs().size(), 2);
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::inputMonitoring), 2);
}

TEST_F(PermissionManagerTest, MoveToApplicationsAsksOnlyOutsideTheInstalledLocation)
{
    make();
    // Running from the installed location: no alert and a false result.
    EXPECT_FALSE(manager->promptMoveToApplicationsIfNeeded());
    EXPECT_TRUE(alerts.shown().empty());

    installed = false;
    struct Case {
        const char* answer;
        bool handsOver;
        bool result;
        int moves;
    };
    // Not Now declines without moving. Agreeing always moves, but true comes back only when the
    // move hook returns true.
    for (const Case& c : {Case{"Not Now", true, false, 0}, Case{"Move to Applications", false, false, 1},
                          Case{"Move to Applications", true, true, 1}}) {
        SCOPED_TRACE(c.answer);
        moves = 0;
        handsOver = c.handsOver;
        alerts.answerNext(QString::fromUtf8(c.answer));
        EXPECT_EQ(manager->promptMoveToApplicationsIfNeeded(), c.result);
        EXPECT_EQ(moves, c.moves);
    }
    const AlertRequest shown = alerts.last()->request;
    EXPECT_EQ(shown.message, "Move Lumenquill to Applications?");
    EXPECT_EQ(shown.informativeText, "Lumenquill needs to live in Applications for shortcuts and permissions to persist.");
    EXPECT_EQ(shown.style, AlertStyle::Warning);
    EXPECT_TRUE(log.contains("App running from non-standard location: /Applications/Lumenquill.app", "Permissions"));
}

// Authorized passes with no alert, and restricted shows a single OK. Denied offers settings or
// later; it is answered Later here, so no pane opens until the final call picks Open System
// Settings.
TEST_F(PermissionManagerTest, MicrophoneGateByAuthorizationStatus)
{
    make();
    struct Case {
        AuthorizationStatus status;
        std::optional<QString> alertMessage;
        QStringList buttons;
        bool granted;
    };
    const Case cases[] = {
        {AuthorizationStatus::authorized, std::nullopt, {}, true},
        {AuthorizationStatus::restricted, QStringLiteral("Microphone Access Restricted"), {"OK"}, false},
        {AuthorizationStatus::denied, QStringLiteral("Microphone Permission Required"), {"Open System Settings", "Later"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        alerts.clear();
        desktop.permissions().setMicrophoneStatus(c.status);
        // Only the two-button alert gets a scripted answer; the single-button one needs none.
        if (c.buttons.size() == 2) alerts.answerNext(QStringLiteral("Later"));
        std::optional<bool> answer;
        manager->showMicrophonePermissionAlert([&](bool granted) { answer = granted; });
        EXPECT_EQ(answer, c.granted);
        ASSERT_EQ(alerts.shown().size(), c.alertMessage ? 1u : 0u);
        if (c.alertMessage) {
            EXPECT_EQ(alerts.last()->request.message, *c.alertMessage);
            EXPECT_EQ(effectiveAlertButtons(alerts.last()->request), c.buttons);
        }
    }
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty()); // "Later" opens nothing

    alerts.answerNext(QStringLiteral("Open System Settings"));
    manager->showMicrophonePermissionAlert([](bool) {});
    EXPECT_EQ(desktop.workspace().openedURLs(), QStringList{PermissionManager::kMicrophonePane});
}

// An undecided status asks the system instead of alerting. The answer arrives only when the
// scheduler runs, not inside the call.
TEST_F(PermissionManagerTest, AnUndecidedMicrophoneAnswersLaterOnTheMainThread)
{
    make();
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::notDetermined);
    desktop.permissions().setGrantsWhenAsked(SimPermission::microphone, true);
    std::optional<bool> answer;
    manager->showMicrophonePermissionAlert([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer.has_value());
    scheduler.advance(Duration(5));
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(alerts.shown().empty());
}

// A granted status alone is not enough: the shareable-content probe must also succeed, and a probe
// failure is logged with its error text. Once the permission is revoked, the result is false as
// well.
TEST_F(PermissionManagerTest, ScreenRecordingProbeFailureIsLoggedAndFalse)
{
    make();
    EXPECT_TRUE(manager->hasScreenRecordingPermission());
    desktop.screenCapture().setShareableContentError(ScreenCaptureError{-3801, QStringLiteral("The user declined TCCs")});
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
    EXPECT_TRUE(log.contains("Screen capture probe failed post-grant: The user declined TCCs", "Permissions"));
    grant(SimPermission::screenRecording, false);
    EXPECT_FALSE(manager->hasScreenRecordingPermission());
}

// Close does nothing further. Copy Commands puts three tccutil reset lines, one per permission, on
// the pasteboard through the arbiter hook. The alert text lists the same commands, indented by
// three spaces.
TEST_F(PermissionManagerTest, ResetHelpCopiesTheCommandsThroughTheCaptureArbiter)
{
    make();
    alerts.answerNext(QStringLiteral("Close"));
    manager->showResetPermissionsHelp();
    EXPECT_EQ(arbiterRuns, 0);

    alerts.answerNext(QStringLiteral("Copy Commands"));
    manager->showResetPermissionsHelp();
    EXPECT_EQ(arbiterRuns, 1);
    EXPECT_EQ(desktop.pasteboard().string(), "tccutil reset Accessibility com.lumenquill.app\n"
                                             "tccutil reset ListenEvent com.lumenquill.app\n"
                                             "tccutil reset ScreenCapture com.lumenquill.app");
    EXPECT_EQ(alerts.last()->request.message, "Reset Permissions");
    EXPECT_TRUE(alerts.last()->request.informativeText.contains("   tccutil reset ListenEvent com.lumenquill.app\n"));
}

/// A desktop that grants without settings panes (as Linux does): each grant is scripted, the
/// microphone is the simulated one.
class SelfGrantingPermissions final : public Permissions {
public:
    explicit SelfGrantingPermissions(Permissions& microphone) : microphone_(microphone) {}
    AuthorizationStatus microphoneAuthorizationStatus() const override { return microphone_.microphoneAuthorizationStatus(); }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override { microphone_.requestMicrophoneAccess(std::move(completion)); }
    // missing switches between a present and an absent microphone, apart from the authorization
    // status, which comes from the simulated permissions.
    Availability microphoneAvailability() const override
    {
        return missing ? Availability::missing(QStringLiteral("no microphone")) : Availability::here();
    }
    // Records each requested pane and returns the scripted answer, done or explained, instead of
    // opening anything.
    std::optional<PermissionGrant> grant(PermissionPane pane) override
    {
        granted.push_back(pane);
        return answer;
    }
    // Reports nothing to reset, which is what hides the reset help in the last self-granting case.
    Availability permissionResetAvailability() const override
    {
        return Availability::missing(QStringLiteral("nothing to reset"));
    }
    // Tells the manager that grants happen in place; the cases below show that this routes open
    // and request calls to grant instead of to a settings URL.
    bool grantsInPlace() const override { return true; }

    bool missing = false;
    PermissionGrant answer = PermissionGrant::done();
    std::vector<PermissionPane> granted;

private:
    Permissions& microphone_;
};

class PermissionManagerOnASelfGrantingDesktopTest : public PermissionManagerTest {
protected:
    // Set in the body, after grants has been built and before any case calls make, so make's
    // services pick up this object.
    PermissionManagerOnASelfGrantingDesktopTest() { permissionsInUse = &grants; }
    SelfGrantingPermissions grants{desktop.permissions()};
};

// Each open method is called twice through a member pointer. A done grant shows nothing; an
// explained one shows its title and text with a single OK. No call opens a settings URL.
TEST_F(PermissionManagerOnASelfGrantingDesktopTest, EveryOpenSettingsGrantsHereOrSaysWhyNeverALink)
{
    make();
    using Open = void (PermissionManager::*)();
    const std::pair<Open, PermissionPane> opens[] = {
        {&PermissionManager::openAccessibilitySettings, PermissionPane::accessibility},
        {&PermissionManager::openInputMonitoringSettings, PermissionPane::inputMonitoring},
        {&PermissionManager::openMicrophoneSettings, PermissionPane::microphone},
        {&PermissionManager::openScreenRecordingSettings, PermissionPane::screenRecording},
        {&PermissionManager::openAutomationSettings, PermissionPane::automation},
    };
    for (const auto& [open, pane] : opens) {
        SCOPED_TRACE(static_cast<int>(pane));
        grants.granted.clear();
        alerts.clear();
        grants.answer = PermissionGrant::done();
        (manager.get()->*open)();
        EXPECT_EQ(grants.granted, std::vector<PermissionPane>{pane});
        EXPECT_TRUE(alerts.shown().empty()); // done here: nothing to say

        grants.answer = PermissionGrant::explained(QStringLiteral("Keyboard Shortcuts Unavailable"), QStringLiteral("Why, and what to do."));
        (manager.get()->*open)();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last()->request.message, "Keyboard Shortcuts Unavailable");
        EXPECT_EQ(alerts.last()->request.informativeText, "Why, and what to do.");
        EXPECT_EQ(effectiveAlertButtons(alerts.last()->request), QStringList{"OK"});
    }
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty());

    // The requests go the same way: Input Monitoring missing asks the desktop, not a pane.
    grant(SimPermission::inputMonitoring, false);
    grants.granted.clear();
    manager->requestInputMonitoring();
    EXPECT_EQ(grants.granted, std::vector<PermissionPane>{PermissionPane::inputMonitoring});
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty());
}

// The walkthrough's one request for accessibility is the whole grant here: one press switches it
// on, with no second button to press and no pane to open.
TEST_F(PermissionManagerOnASelfGrantingDesktopTest, TheWalkthroughsAccessibilityRequestIsTheGrant)
{
    make();
    grants.granted.clear();
    manager->requestPermission(PermissionStep::accessibility);
    EXPECT_EQ(grants.granted, std::vector<PermissionPane>{PermissionPane::accessibility});
    EXPECT_TRUE(desktop.workspace().openedURLs().isEmpty());
}

// A denied status plus an absent microphone shows the no-microphone alert, not the refusal one.
// Choosing Open Sound Settings asks the desktop to grant the microphone pane, and the callback
// still gets false.
TEST_F(PermissionManagerOnASelfGrantingDesktopTest, NoMicrophoneIsSaidApartFromARefusal)
{
    make();
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::denied);
    grants.missing = true;
    alerts.answerNext(QStringLiteral("Open Sound Settings"));
    std::optional<bool> answer;
    manager->showMicrophonePermissionAlert([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last()->request.message, "No Microphone Found");
    EXPECT_EQ(alerts.last()->request.informativeText,
              "Lumenquill found no microphone to transcribe your voice.\n\nConnect one, or choose an input in your sound settings.");
    EXPECT_EQ(effectiveAlertButtons(alerts.last()->request), (QStringList{"Open Sound Settings", "Later"}));
    EXPECT_EQ(grants.granted, std::vector<PermissionPane>{PermissionPane::microphone});
}

TEST_F(PermissionManagerOnASelfGrantingDesktopTest, NoResetHelpWhereNothingKeepsPermissions)
{
    make();
    // Reset help is offered only where the desktop reports that resetting is available. Here it is
    // not, so the help shows no alert and copies nothing.
    EXPECT_FALSE(manager->offersPermissionReset());
    manager->showResetPermissionsHelp();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(arbiterRuns, 0);
}

// The default own process, with its bundle identifier cleared.
SimApplicationSetup withoutBundleIdentifier()
{
    SimApplicationSetup own = SimDesktop::defaultOwnProcess();
    own.bundleIdentifier.reset();
    return own;
}

class PermissionManagerWithoutBundleIdTest : public PermissionManagerTest {
protected:
    // Hands the changed setup to the base constructor, which builds the desktop with it.
    PermissionManagerWithoutBundleIdTest() : PermissionManagerTest(withoutBundleIdentifier()) {}
};

TEST_F(PermissionManagerWithoutBundleIdTest, ResetHelpNamesTheProductionIdentifier)
{
    make();
    manager->showResetPermissionsHelp();
    // With no bundle identifier, all three reset commands fall back to the production identifier,
    // and the diagnostics print unknown.
    EXPECT_EQ(alerts.last()->request.informativeText.count(QStringLiteral("com.lumenquill.app.production")), 3);
    EXPECT_TRUE(log.contains("Bundle ID: unknown", "Permissions"));
}

} // namespace
} // namespace lq
