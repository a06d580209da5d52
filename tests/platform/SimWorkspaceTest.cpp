/*
 * Checks the simulated workspace from several sides. It covers the running-applications list with
 * this program first, notifications queued on the scheduler and delivered only after the change,
 * and the choice of a new front application when the front one quits. It also covers recorded URL
 * opens and per-scheme default applications, and permission requests that change state only once
 * the simulated user answers after a prompt delay. Each test drives the workspace or permissions
 * of the fixture's desktop and runs or advances the scheduler to let queued work happen.
 */
#include "SimTestSupport.h"

#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWorkspace.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;

SimApplicationSetup application(const QString& bundle, ActivationPolicy policy = ActivationPolicy::regular)
{
    SimApplicationSetup setup;
    setup.bundleIdentifier = bundle;
    setup.name = bundle.section(QLatin1Char('.'), -1);
    setup.activationPolicy = policy;
    return setup;
}

class SimWorkspaceTest : public SimDesktopTest {
protected:
    SimWorkspace& workspace = desktop.workspace();
};

TEST_F(SimWorkspaceTest, ListsRunningApplicationsInLaunchOrderWithThisProgramFirst)
{
    SimApplication& editor = desktop.addApplication(application(QStringLiteral("com.example.Editor")));
    desktop.addApplication(application(QStringLiteral("com.example.Agent"), ActivationPolicy::accessory));

    const auto running = workspace.runningApplications();
    // This program plus the two added ones, listed in launch order.
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[0].processIdentifier, workspace.currentProcessIdentifier());
    EXPECT_EQ(running[0].bundleIdentifier, workspace.mainBundleIdentifier());
    EXPECT_EQ(workspace.mainBundlePath(), QStringLiteral("/Applications/Lumenquill.app"));
    EXPECT_EQ(running[1].localizedName, QStringLiteral("Editor"));
    EXPECT_EQ(running[2].activationPolicy, ActivationPolicy::accessory);
    // A lookup by pid gives an entry equal to the one in the list.
    EXPECT_EQ(workspace.runningApplication(editor.pid()), running[1]);
    EXPECT_EQ(workspace.runningApplicationsWithBundleIdentifier(QStringLiteral("com.example.Agent")).size(), 1u);
    // An unknown pid gives no entry.
    EXPECT_FALSE(workspace.runningApplication(4242));
}

TEST_F(SimWorkspaceTest, NotificationsArriveOnTheMainThreadAfterTheChange)
{
    QStringList log;
    // Each observer lasts as long as its returned handle; resetting one stops its callback, as the
    // end of the test shows.
    auto activated = workspace.observeDidActivateApplication(
        [&](const RunningApplication& app) { log << QStringLiteral("activate ") + *app.localizedName; });
    auto launched = workspace.observeDidLaunchApplication(
        [&](const RunningApplication& app) { log << QStringLiteral("launch ") + *app.localizedName; });
    auto wake = workspace.observeDidWake([&] { log << QStringLiteral("wake"); });
    auto screens = workspace.observeScreensDidWake([&] { log << QStringLiteral("screens"); });
    auto unlock = workspace.observeScreenIsUnlocked([&] { log << QStringLiteral("unlock"); });

    SimApplication& editor = desktop.launchApplication(application(QStringLiteral("com.example.Editor")));
    EXPECT_TRUE(workspace.activate(editor.pid()));
    EXPECT_TRUE(workspace.activate(editor.pid())); // already in front: no second notification
    workspace.postDidWake();
    workspace.postScreensDidWake();
    workspace.postScreenIsUnlocked();
    // Nothing is delivered synchronously: the callbacks are queued on the scheduler and run only
    // when it runs.
    EXPECT_TRUE(log.isEmpty());
    scheduler.runUntilIdle();

    // The launch comes before the activation, and the repeated activate of an already frontmost
    // application adds nothing.
    EXPECT_EQ(log, (QStringList{"launch Editor", "activate Editor", "wake", "screens", "unlock"}));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, editor.pid());

    // The activation handle is dropped first, so the front change that terminate causes reaches no
    // callback and the log stays at five.
    activated.reset();
    desktop.terminate(editor.pid());
    scheduler.runUntilIdle();
    EXPECT_EQ(log.size(), 5);
    // Once the editor quits, nothing is frontmost in this test.
    EXPECT_FALSE(workspace.frontmostApplication());
}

TEST_F(SimWorkspaceTest, QuittingTheFrontApplicationBringsTheMostRecentlyActiveOneForward)
{
    SimApplication& editor = desktop.addApplication(application(QStringLiteral("com.example.Editor")));
    SimApplication& browser = desktop.addApplication(application(QStringLiteral("com.example.Browser")));
    desktop.addApplication(application(QStringLiteral("com.example.Agent"), ActivationPolicy::accessory));
    SimApplication& mail = desktop.addApplication(application(QStringLiteral("com.example.Mail")));
    workspace.activate(editor.pid());
    workspace.activate(browser.pid());

    // The browser was in front, and the editor was the one active before it, so the editor comes
    // forward.
    desktop.terminate(browser.pid());
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, editor.pid());
    // A terminated application can no longer be activated.
    EXPECT_FALSE(workspace.activate(browser.pid()));

    desktop.terminate(editor.pid()); // never active before: the last launched regular application
    // Mail is the most recently launched regular application; the accessory agent is passed over.
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, mail.pid());
}

TEST_F(SimWorkspaceTest, OpensURLsAndKnowsTheDefaultApplicationPerScheme)
{
    const QString pane = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    // openURL returns false for a string that is not a URL and records only the URLs it actually
    // opened.
    EXPECT_TRUE(workspace.openURL(pane));
    EXPECT_FALSE(workspace.openURL(QStringLiteral("not a url")));
    EXPECT_EQ(workspace.openedURLs(), QStringList{pane});

    // There is no default for https until one is set; the lookup goes by the URL's scheme, so any
    // https URL then matches, while mailto still has none.
    EXPECT_FALSE(workspace.bundleIdentifierOfApplicationToOpen(QStringLiteral("https://example.com")));
    workspace.setDefaultApplication(QStringLiteral("https"), QStringLiteral("com.apple.Safari"));
    EXPECT_EQ(workspace.bundleIdentifierOfApplicationToOpen(QStringLiteral("https://example.com/a")),
              QStringLiteral("com.apple.Safari"));
    EXPECT_FALSE(workspace.bundleIdentifierOfApplicationToOpen(QStringLiteral("mailto:a@example.com")));
}

TEST_F(SimWorkspaceTest, PermissionRequestsTakeEffectOnlyAfterTheUserAnswers)
{
    auto& permissions = desktop.permissions();
    permissions.setMicrophoneStatus(AuthorizationStatus::notDetermined);
    permissions.setGrantsWhenAsked(SimPermission::microphone, true);
    permissions.setMicrophonePromptDuration(Duration(1.5));
    std::optional<bool> answer;
    permissions.requestMicrophoneAccess([&](bool granted) { answer = granted; });

    // At 1.4 s of the 1.5 s prompt there is no answer yet; the last 0.1 s delivers it and sets the
    // status to authorized at the same moment.
    scheduler.advance(Duration(1.4));
    EXPECT_FALSE(answer);
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(answer, true);
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), AuthorizationStatus::authorized);

    permissions.setGranted(SimPermission::screenRecording, false);
    permissions.setGrantsWhenAsked(SimPermission::screenRecording, true);
    // The request returns false at once because the grant only lands after the queued answer;
    // running the scheduler lets it land, and preflight then sees it.
    EXPECT_FALSE(desktop.screenCapture().requestScreenCaptureAccess());
    scheduler.runUntilIdle();
    EXPECT_TRUE(desktop.screenCapture().preflightScreenCaptureAccess());
}

} // namespace
} // namespace lq
