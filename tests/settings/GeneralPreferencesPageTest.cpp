// The General page in its window: the two switches through the settings store, the permission
// rows polled once a second only while on screen, the microphone's two actions, and the row views.

#include "SettingsTestSupport.h"

#include "platform/sim/SimLoginItem.h"
#include "settings/LaunchAtLoginService.h"
#include "settings/PermissionStatusRow.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;

// Rows and their buttons are found by accessibility identifiers of the form permission:<name> and
// permissionAction:<name>; rowValue dereferences, so the row must exist.
class GeneralPreferencesPageTest : public ::testing::Test, public SettingsFixture {
protected:
    QString rowValue(const char* name) const { return item(QStringLiteral("permission:") + name)->value; }
    bool hasAction(const char* name) const { return item(QStringLiteral("permissionAction:") + name).has_value(); }
    void grant(SimPermission p, bool granted) { desktop.permissions().setGranted(p, granted); }
};

// A click writes both the preferences object and the defaults store, and the switch then shows on.
// A change pushed from elsewhere shows up after settle().
TEST_F(GeneralPreferencesPageTest, SwitchesWriteTheSettingsStore)
{
    open();
    EXPECT_EQ(item("launchAtLogin")->value, "off");
    click("showInDock");
    EXPECT_TRUE(prefs.showInDock());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kShowInDockKey), true);
    EXPECT_EQ(item("showInDock")->value, "on");

    // A change made elsewhere moves the switch.
    prefs.syncLaunchAtLoginFromSystem(true);
    settle();
    EXPECT_EQ(item("launchAtLogin")->value, "on");
}

// Connects a real LaunchAtLoginService to a simulated login item whose next registration fails.
// The switch turns itself back off, off is stored, and the system was asked exactly once.
TEST_F(GeneralPreferencesPageTest, LaunchAtLoginRefusedByTheSystemTurnsBackOff)
{
    SimLoginItem loginItem;
    LaunchAtLoginService service(loginItem, prefs);
    prefs.onSetLoginItemEnabled = [&service](bool enabled) { return service.setEnabled(enabled); };
    loginItem.failNextRegister(QStringLiteral("Operation not permitted"));
    open();

    click("launchAtLogin");
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), false);
    EXPECT_EQ(item("launchAtLogin")->value, "off");
    EXPECT_EQ(loginItem.registerCount(), 1);
}

// The rows are re-read every second: a grant is not shown at 0.99 s but is shown at 1.00 s. A
// granted row loses its button, and a revoked one gets its button back on the next poll.
TEST_F(GeneralPreferencesPageTest, AGrantShowsWithinASecondWhileThePageIsOnScreen)
{
    grant(SimPermission::screenRecording, false);
    open();
    EXPECT_EQ(rowValue("Screen Recording"), "Not granted");
    EXPECT_TRUE(hasAction("Screen Recording"));
    EXPECT_FALSE(hasAction("Accessibility")) << "a granted row has no button";

    grant(SimPermission::screenRecording, true);
    scheduler.advance(Duration(0.99));
    settle();
    EXPECT_EQ(rowValue("Screen Recording"), "Not granted");
    scheduler.advance(Duration(0.01));
    settle();
    EXPECT_EQ(rowValue("Screen Recording"), "Granted");
    EXPECT_FALSE(hasAction("Screen Recording"));

    grant(SimPermission::accessibility, false);
    scheduler.advance(Duration(1));
    settle();
    EXPECT_TRUE(hasAction("Accessibility"));
}

// Leaving the page stops the repeating timer and returning starts exactly one again, reading the
// permissions at once. Closing the window stops it, and reopening reads fresh values.
TEST_F(GeneralPreferencesPageTest, OnePollRunsOnlyWhileThePageIsShownAndReturningReadsAtOnce)
{
    open();
    EXPECT_EQ(counting.runningRepeatingTimers(), 1);
    for (int i = 0; i < 3; ++i) {
        select(PreferencesSection::shortcuts);
        EXPECT_EQ(counting.runningRepeatingTimers(), 0);
        // The grant alternates between false and true, so each return has to show a value that
        // differs from the previous one.
        grant(SimPermission::inputMonitoring, i % 2 == 0 ? false : true);
        select(PreferencesSection::general);
        EXPECT_EQ(counting.runningRepeatingTimers(), 1);
        EXPECT_EQ(rowValue("Input Monitoring"), i % 2 == 0 ? "Not granted" : "Granted") << "read at once, no time passed";
    }
    // Starting the poll again while it already runs refreshes the rows without adding a timer.
    rows.startPolling(); // a second appearance while polling refreshes but adds no timer
    EXPECT_EQ(counting.runningRepeatingTimers(), 1);

    window().userClose();
    settle();
    EXPECT_EQ(counting.runningRepeatingTimers(), 0);
    grant(SimPermission::microphone, false);
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::denied);
    open();
    EXPECT_EQ(rowValue("Microphone"), "Not granted");
    EXPECT_EQ(counting.runningRepeatingTimers(), 1);
}

TEST_F(GeneralPreferencesPageTest, MicrophoneAsksOnlyWhenNeverAskedAndOtherwiseOpensThePane)
{
    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::notDetermined);
    desktop.permissions().setGrantsWhenAsked(SimPermission::microphone, true);
    desktop.permissions().setMicrophonePromptDuration(Duration(0.2));
    open();
    ASSERT_TRUE(hasAction("Microphone"));
    EXPECT_EQ(item("permissionAction:Microphone")->label, "Grant");
    click("permissionAction:Microphone");
    EXPECT_TRUE(scheduler.runUntil([this] { return rows.microphoneEnabled(); }, Duration(0.5)))
        << "the answer is stored as soon as it comes, before the next poll";
    settle();
    EXPECT_EQ(rowValue("Microphone"), "Granted");
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::microphone), 1);

    desktop.permissions().setMicrophoneStatus(AuthorizationStatus::denied);
    scheduler.advance(Duration(1));
    settle();
    EXPECT_EQ(item("permissionAction:Microphone")->label, "Open Settings…");
    click("permissionAction:Microphone");
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::microphone), 1) << "no second prompt";
    EXPECT_TRUE(desktop.workspace().openedURLs().contains(PermissionManager::kMicrophonePane));
}

// A single row hosted 300 points wide. The view closure reads granted each time the view is built,
// so invalidating and updating shows the change.
TEST(PermissionStatusRowTest, ButtonOnlyWhileMissingRunsOncePerClickAndRowLayout)
{
    bool granted = false;
    int runs = 0;
    ui::ViewHost host([&] {
        return ui::View(PermissionStatusRow{QStringLiteral("Accessibility"), granted, QStringLiteral("Grant"), [&] { ++runs; }})
            .frame(300, std::nullopt);
    });
    host.update();
    host.click(host.centerOf("permissionAction:Accessibility"));
    host.click(host.centerOf("permissionAction:Accessibility"));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(host.accessibilityItem("statusDot")->label, "Inactive");

    const QRectF dot = *host.frameOf("statusDot");
    EXPECT_EQ(dot.size(), QSizeF(8, 8));
    // The dot is 8 by 8 points, and the name starts 8 points to its right.
    EXPECT_EQ(host.frameOf("permissionName")->left() - dot.right(), 8);

    granted = true;
    host.invalidate();
    host.update();
    EXPECT_FALSE(host.frameOf("permissionAction:Accessibility").has_value());
    EXPECT_EQ(host.accessibilityItem("statusDot")->label, "Active");
    EXPECT_EQ(host.accessibilityItem("permission:Accessibility")->value, "Granted");
}

} // namespace
} // namespace lq
