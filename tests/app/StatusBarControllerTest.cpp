// The status-bar controller over the simulated status bar: set-up, menu actions, the flash in
// virtual time, the activity lamp, icon fallbacks, re-creation and the on-screen test.

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "app/StatusBarController.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimWorkspace.h"
#include "support/PermissionDesk.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lq {
namespace {

using testing::kCmd;

// The fixture's own members are the simulated status bar, the switches that the controller's
// callbacks read, and counters that the callbacks increment.
class StatusBarControllerTest : public ::testing::Test, protected testing::PermissionDesk {
protected:
    StatusBarControllerTest()
    {
        // A completed install wizard keeps "Setup Incomplete — Resume…" out of the rebuilt menu,
        // which leaves only the items that each test sets up.
        defaults.setBool(QStringLiteral("installWizardCompleted"), true);
    }

    // Each call replaces any earlier controller. The callbacks capture this, so a test can change
    // reduceMotion, panels or sessionNotice after make() and the controller sees the new value
    // when it next asks. The shortcuts go in as Command+2, Command+3, Command+1, and the tooltip
    // checked below lists them as ⌘1 Ask, ⌘2 Explain, ⌘3 Transcribe.
    StatusBarController& make()
    {
        controller = std::make_unique<StatusBarController>(
            StatusBarServices{
                .statusBar = bar,
                .scheduler = scheduler,
                .screens = desktop.screens(),
                .defaults = defaults,
                .permissions = permissions,
                .tap = tap,
                .reduceMotion = [this] { return reduceMotion; },
                .answerPanelCount = [this] { return panels; },
                .closeAllPanels = [this] { ++closeAlls; },
                .restartApp = [this] { ++restarts; },
                .moveToApplications = [this] { ++moves; },
                .sessionNotice = [this] { return sessionNotice; }},
            Shortcut{VirtualKey::digit2, kCmd}, Shortcut{VirtualKey::digit3, kCmd}, Shortcut{VirtualKey::digit1, kCmd},
            StatusBarActions{
                .onExplain = [this] { fired << "explain"; },
                .onTranscribe = [this] { fired << "transcribe"; },
                .onAsk = [this] { fired << "ask"; },
                .onQuit = [this] { fired << "quit"; },
                .onPreferences = [this] { fired << "preferences"; }});
        return *controller;
    }

    // Dereferences the bar's item without a check, so it may only be called after setUpStatusItem
    // has created one.
    SimStatusItem& item() { return *bar.item(); }
    // Separators become "-", so a whole menu can be compared as one list of strings.
    QStringList menuTitles()
    {
        QStringList out;
        for (const StatusBarMenuItem& e : item().menu) out << (e.isSeparator ? QStringLiteral("-") : e.title);
        return out;
    }

    SimStatusBar bar;
    bool reduceMotion = false;
    int panels = 0, closeAlls = 0, restarts = 0, moves = 0;
    std::optional<QString> sessionNotice;
    // Action callbacks append their name here, so the test can check both which actions fired and
    // in what order.
    QStringList fired;
    std::unique_ptr<StatusBarController> controller;
};

TEST_F(StatusBarControllerTest, SetUpShowsTheItemAndBuildsTheMenuTwice)
{
    // setUpStatusItem sets the menu once at once; the second build runs only when the scheduler
    // runs.
    make().setUpStatusItem();
    EXPECT_EQ(item().autosaveName, "com.lumenquill.statusitem");
    EXPECT_TRUE(item().visible);
    EXPECT_EQ(item().image, "asset:StatusBarIcon");
    EXPECT_EQ(item().toolTip, "Lumenquill — ⌘1 Ask · ⌘2 Explain · ⌘3 Transcribe");
    EXPECT_EQ(item().menuSets, 1);

    // The second build adds the attention items; the tap is not running, so its item appears.
    scheduler.runUntilIdle();
    // menuSets counts how many times a whole menu was installed, so 2 means exactly one deferred
    // rebuild.
    EXPECT_EQ(item().menuSets, 2);
    EXPECT_TRUE(menuTitles().contains("Shortcuts Paused — Fix…"));

    // choose returns false for a disabled entry. With panels at 0, Close All Panels starts
    // disabled.
    EXPECT_FALSE(item().choose("Close All Panels")) << "disabled without panels";
    // Each enabled entry runs its action callback, and fired records them in the order they were
    // chosen.
    for (const char* title : {"Ask Anything", "Explain Selection", "Transcribe Voice", "Settings…", "Quit Lumenquill"})
        EXPECT_TRUE(item().choose(QString::fromUtf8(title)));
    EXPECT_EQ(fired, (QStringList{"ask", "explain", "transcribe", "preferences", "quit"}));

    // Panels opened since the last rebuild: the menu is validated as it opens.
    panels = 2;
    // panels changed without a rebuild, so the entry can only become enabled because
    // answerPanelCount is read again when the menu opens.
    item().openMenu();
    EXPECT_TRUE(item().choose("Close All Panels"));
    EXPECT_EQ(closeAlls, 1);
    item().closeMenu();
    panels = 0;
    // Reopening reads the count again. With 0 panels the entry is disabled without any rebuild.
    item().openMenu();
    EXPECT_FALSE(item().choose("Close All Panels")) << "closed since: disabled again";
}

// The notice is read when the menu is built. Setting it alone changes nothing until rebuildMenu
// runs.
TEST_F(StatusBarControllerTest, TheSessionNoticeShowsDisabledInTheRebuiltMenu)
{
    make().setUpStatusItem();
    scheduler.runUntilIdle();
    const QString notice = QStringLiteral("Sign-in can't be kept: no keyring is available");
    EXPECT_FALSE(menuTitles().contains(notice));

    sessionNotice = notice;
    // Forces the rebuild that picks up the new notice.
    controller->rebuildMenu(true);
    ASSERT_TRUE(menuTitles().contains(notice));
    EXPECT_FALSE(item().choose(notice)) << "it only informs";
}

// The second flash starts 0.1 s after the first. The glow then ends at 0.28 s with motion or at
// 0.4 s with reduced motion, so the first flash's own end does not turn the glow off. With motion
// there are three cross-fades: on, on again, off.
TEST_F(StatusBarControllerTest, TwoFlashesKeepTheGlowUntilTheLastOnesEnd)
{
    struct Case {
        bool reduceMotion;
        double end; // after the second flash
        std::size_t fades;
    };
    for (const Case& c : {Case{false, 0.18, 3}, Case{true, 0.3, 0}}) {
        SCOPED_TRACE(c.reduceMotion);
        reduceMotion = c.reduceMotion;
        // Each case builds a new controller, so the reduceMotion value it reads belongs to that
        // case alone.
        make().setUpStatusItem();
        controller->flash();
        scheduler.advance(Duration(0.1));
        controller->flash();
        EXPECT_EQ(item().image, "asset:StatusBarIconGlow");
        // Stopping 1 ms short and then advancing 1 ms brackets the glow's end exactly.
        scheduler.advance(Duration(c.end - 0.001));
        EXPECT_TRUE(controller->isGlowState());
        scheduler.advance(Duration(0.001));
        EXPECT_FALSE(controller->isGlowState());
        EXPECT_EQ(item().image, "asset:StatusBarIcon");
        EXPECT_EQ(item().fades.size(), c.fades); // on, on, off: cross-fades only with motion
    }
}

TEST_F(StatusBarControllerTest, TheLampTintsOncePerChange)
{
    make().setUpStatusItem();
    const int before = item().tintChanges;
    controller->setActivityLamp(true);
    // Setting the lamp to its current state must not tint the item again, so two calls count as
    // one change.
    controller->setActivityLamp(true);
    EXPECT_EQ(item().tintChanges, before + 1);
    EXPECT_EQ(item().tint, StatusBarController::accentColor());
    controller->setActivityLamp(false);
    // Switching the lamp off removes the tint entirely rather than setting another colour.
    EXPECT_EQ(item().tint, std::nullopt);
}

TEST_F(StatusBarControllerTest, MissingImagesFallBackToASymbolThenATitle)
{
    // With no assets the item falls back to the sparkles symbol and leaves its title empty.
    bar.assets.clear();
    make().setUpStatusItem();
    EXPECT_EQ(item().image, "symbol:sparkles");
    EXPECT_TRUE(item().title.isEmpty());

    bar.symbolsAvailable = false;
    // Re-creation chooses the image again, so making symbols unavailable shows in the new item,
    // which uses the text title "LQ" and no image.
    controller->recreateStatusItem();
    EXPECT_TRUE(item().image.isEmpty());
    EXPECT_EQ(item().title, "LQ");
}

TEST_F(StatusBarControllerTest, RecreationWaitsForTheMenuToClose)
{
    make().setUpStatusItem();
    item().openMenu();
    // While the menu is open this call creates no second item.
    controller->recreateStatusItem();
    EXPECT_EQ(bar.created, 1);
    item().closeMenu();
    // Once the menu is closed, the call creates a new item and removes the old one.
    controller->recreateStatusItem();
    EXPECT_EQ(bar.created, 2);
    EXPECT_EQ(bar.removed, 1);
}

TEST_F(StatusBarControllerTest, OnScreenTest)
{
    make();
    // Before setUpStatusItem there is no item, so the check is false.
    EXPECT_FALSE(controller->isStatusItemOnScreen()) << "no item";
    struct Case {
        const char* name;
        std::optional<QRectF> frame;
        bool onScreen;
    };
    // An unknown frame counts as on screen. A frame starting left of x = 0, or at x = 3000 past
    // the simulated screens, does not.
    for (const Case& c : {Case{"on the screen", QRectF(1200, 0, 24, 24), true}, Case{"frame unknown", std::nullopt, true},
                          Case{"left of zero", QRectF(-10, 0, 24, 24), false},
                          Case{"beyond every screen", QRectF(3000, 0, 24, 24), false}}) {
        SCOPED_TRACE(c.name);
        bar.buttonFrame = c.frame;
        // The frame is read when an item is created, so each case re-creates the item after
        // setting buttonFrame.
        controller->recreateStatusItem();
        EXPECT_EQ(controller->isStatusItemOnScreen(), c.onScreen);
    }
}

TEST_F(StatusBarControllerTest, WithoutAStatusBarNothingIsShownAndNothingBreaks)
{
    // With the bar unavailable, every call below must return without creating an item or failing.
    bar.available = false;
    LogCapture log;
    make().setUpStatusItem();
    controller->flash();
    controller->setActivityLamp(true);
    controller->rebuildMenu(true);
    controller->recreateStatusItem();
    scheduler.advance(Duration(1));
    EXPECT_FALSE(controller->hasStatusItem());
    EXPECT_FALSE(controller->isStatusItemOnScreen());
    // Why there is no item is said once, not at every re-creation.
    const auto records = log.records();
    // setUpStatusItem and recreateStatusItem both try to create an item, yet the bar's reason
    // appears in exactly one log record.
    EXPECT_EQ(std::ranges::count_if(records, [&](const LogRecord& r) { return r.message == bar.availability().reason; }), 1);
}

TEST_F(StatusBarControllerTest, InputMonitoringFixRechecksAfterThreeSeconds)
{
    desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
    make().setUpStatusItem();
    scheduler.runUntilIdle();
    // Choosing the fix opens the Input Monitoring pane's URL and schedules a recheck.
    ASSERT_TRUE(item().choose("Input Monitoring Required — Fix…"));
    EXPECT_EQ(desktop.workspace().openedURLs(), QStringList{PermissionManager::kInputMonitoringPane});
    desktop.permissions().setGranted(SimPermission::inputMonitoring, true);
    const int sets = item().menuSets;
    // Granting the permission has no effect at 2.9 s. The rebuild comes at 3.0 s, removes the item
    // and starts the tap.
    scheduler.advance(Duration(2.9));
    EXPECT_EQ(item().menuSets, sets);
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(item().menuSets, sets + 1);
    EXPECT_FALSE(menuTitles().contains("Input Monitoring Required — Fix…"));
    EXPECT_TRUE(tap.hasTap());
}

} // namespace
} // namespace lq
