// The shortcut manager over the simulated desktop: starting and stopping the services with the
// Input Monitoring reports, rebinding with its toast, the health watchdog, burst checks after
// activations, and menu-conflict scans (filtering, stale results, no pile-up of slow scans).
// The status-bar item and the notices are recording fakes.

#include "app/ShortcutManager.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/AccessibilityNames.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"
#include "support/RecordingShortcutNotices.h"
#include "support/SimElements.h"
#include "support/ModifierMasks.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace lq {

// Defined with the shortcut store's tests, in the same test program.
void PrintTo(const Shortcut& s, std::ostream* os);

namespace {

using testing::kCmd, testing::kShift, testing::kCtrl, testing::kOpt;

// Records what the manager sends to the status item, so tests can count rebuilds and inspect the
// last shortcuts and conflicts it received.
class FakeStatusBar final : public ShortcutStatusBar {
public:
    void setShortcut(ShortcutAction action, const Shortcut& shortcut) override { shortcuts[action] = shortcut; }
    // Counts every rebuild. The ones that ask for attention items are also counted separately.
    void rebuildMenu(bool withAttentionItems) override
    {
        ++rebuilds;
        if (withAttentionItems) ++attentionRebuilds;
    }
    void updateTooltip() override { ++tooltipUpdates; }
    // Keeps only the latest conflict list, and counts calls so tests can wait for a given scan to
    // finish.
    void setShortcutConflicts(const std::vector<MenuShortcutConflict>& list) override
    {
        conflicts = list;
        ++conflictUpdates;
    }

    std::map<ShortcutAction, Shortcut> shortcuts;
    int rebuilds = 0, attentionRebuilds = 0, tooltipUpdates = 0, conflictUpdates = 0;
    std::vector<MenuShortcutConflict> conflicts;
};

using testing::menuBarItem;
using testing::menuItem;

// Every test starts with the manager attached to the fake bar, the four actions wired to counters,
// and Editor in front. Later tests match Editor's "Tab 2" item to Command+2 and its "Kill" item to
// Command+Shift+K.
class ShortcutManagerTest : public ::testing::Test {
protected:
    ShortcutManagerTest()
    {
        manager->setStatusBar(&bar);
        // The callbacks are given in the order explain, transcribe, ask, cancel, and each one
        // bumps its own counter.
        manager->setupShortcuts([this] { ++explains; }, [this] { ++transcribes; }, [this] { ++asks; },
                                [this] { ++cancels; });
        editor = addApplication("com.example.editor", "Editor",
                                {menuBarItem("File", {menuItem("Tab 2", "2", AXValue::number(0)),
                                                      menuItem("Kill", "k", AXValue::number(1))})});
        // Makes Editor the frontmost application, which the conflict scans compare their results
        // against.
        desktop.workspace().activate(editor.processIdentifier);
    }

    // The latency delays each accessibility reply from the simulated application. This is how
    // tests make a menu scan slow.
    RunningApplication addApplication(const char* bundleIdentifier, const char* name,
                                      std::vector<SimElementSetup> menuBar, Duration latency = Duration(0))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = QString::fromUtf8(bundleIdentifier);
        setup.name = QString::fromUtf8(name);
        setup.menuBar = std::move(menuBar);
        setup.latency = latency;
        return desktop.addApplication(setup).info();
    }

    // Advances the clock one second, sends the key through the simulated system, then runs every
    // pending task. It returns whether the event went on to other applications: false means a
    // shortcut took it, true means it passed through.
    bool pressThroughSystem(std::uint16_t keyCode, std::uint64_t flags)
    {
        scheduler.advance(Duration(1));
        const bool delivered = desktop.keyboardEvents().pressKey(keyCode, flags);
        scheduler.runUntilIdle();
        return delivered;
    }

    // Both tap locations are switched together, so no fallback location can produce a tap.
    void failTapCreation(bool fails)
    {
        desktop.keyboardEvents().setTapCreationFails(EventTapLocation::hid, fails);
        desktop.keyboardEvents().setTapCreationFails(EventTapLocation::session, fails);
    }

    // Merges the given changes into the current map and publishes it in one set call. A test can
    // therefore change several actions at once.
    void setShortcuts(std::initializer_list<std::pair<const ShortcutAction, Shortcut>> changes)
    {
        ShortcutMap map = configuration.shortcuts.get();
        for (const auto& [action, shortcut] : changes) map[action] = shortcut;
        configuration.shortcuts.set(map);
    }

    // Members are built in this order and destroyed in reverse. The manager, which refers to the
    // tap, the configuration, the desktop, the scheduler and the notices, is created last and
    // destroyed first.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    ShortcutConfiguration configuration{defaults};
    // Created before the tap and the manager, so their log lines from construction on are
    // captured.
    LogCapture log;
    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
    FakeStatusBar bar;
    testing::RecordingShortcutNotices notices;
    std::unique_ptr<ShortcutManager> manager = std::make_unique<ShortcutManager>(
        tap, configuration, desktop.workspace(), desktop.accessibility(), scheduler, notices);
    RunningApplication editor;
    int explains = 0, transcribes = 0, asks = 0, cancels = 0;
};

// These names appear in log lines and as the first element of each toast pair.
TEST(ShortcutManagerNamesTest, DisplayNames)
{
    EXPECT_EQ(ShortcutManager::displayName(ShortcutAction::explainSelection), "Explainer");
    EXPECT_EQ(ShortcutManager::displayName(ShortcutAction::transcribeOnly), "Transcribe");
    EXPECT_EQ(ShortcutManager::displayName(ShortcutAction::askAnything), "Ask Anything");
    EXPECT_EQ(ShortcutManager::displayName(ShortcutAction::cancelTranscription), "Cancel Recording");
}

// --- Input Monitoring ---------------------------------------------------------------------------------

TEST_F(ShortcutManagerTest, GrantedAtLaunchRegistersThreeServicesAndStartsTheWatchdog)
{
    // The cancel service already holds bare Escape before any Input Monitoring report.
    EXPECT_EQ(manager->cancelShortcutService()->currentShortcut(), (Shortcut{VirtualKey::escape, 0}));
    manager->handleInputMonitoringChange(true);

    EXPECT_TRUE(manager->explainShortcutService()->isRegistered());
    EXPECT_TRUE(manager->transcribeShortcutService()->isRegistered());
    EXPECT_TRUE(manager->askShortcutService()->isRegistered());
    // Cancel is left unregistered when access is granted. It is registered only while a recording
    // runs, as the revoke test starts it to simulate.
    EXPECT_FALSE(manager->cancelShortcutService()->isRegistered());
    EXPECT_TRUE(manager->isHealthWatchdogRunning());
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
    EXPECT_TRUE(log.contains("Global shortcut status: Shortcuts Active", "ShortcutManager"));
    EXPECT_TRUE(log.contains("Health watchdog started (60s interval)", "ShortcutManager"));

    // The three registered shortcuts are consumed, so the press returns false. Escape passes
    // through because cancel is not registered, and so cancels stays 0.
    EXPECT_FALSE(pressThroughSystem(VirtualKey::digit2, EventFlags::maskCommand));
    EXPECT_FALSE(pressThroughSystem(VirtualKey::digit3, EventFlags::maskCommand));
    EXPECT_FALSE(pressThroughSystem(VirtualKey::digit1, EventFlags::maskCommand));
    EXPECT_TRUE(pressThroughSystem(VirtualKey::escape, 0));
    EXPECT_EQ((std::vector<int>{explains, transcribes, asks, cancels}), (std::vector<int>{1, 1, 1, 0}));
}

// A second granted report builds a new tap. validTapCount of 1 shows that the earlier tap did not
// stay valid next to it.
TEST_F(ShortcutManagerTest, EveryGrantedReportCreatesTheTapAnewAndRestartsServicesAndWatchdog)
{
    manager->handleInputMonitoringChange(true);
    const int created = desktop.keyboardEvents().tapsCreated();
    scheduler.advance(Duration(50));

    manager->handleInputMonitoringChange(true);
    EXPECT_EQ(desktop.keyboardEvents().tapsCreated(), created + 1);
    EXPECT_EQ(desktop.keyboardEvents().validTapCount(), 1);
    EXPECT_TRUE(manager->explainShortcutService()->isRegistered());
    // The watchdog restarted: its first tick is 60 s after the second report.
    desktop.keyboardEvents().invalidateAllTaps();
    failTapCreation(true);
    // 59 seconds after the second report gives no failure yet. The 60th second is the first tick
    // of the restarted watchdog, 110 s after the first report.
    scheduler.advance(Duration(59));
    EXPECT_EQ(manager->consecutiveHealthFailures(), 0);
    scheduler.advance(Duration(1));
    EXPECT_EQ(manager->consecutiveHealthFailures(), 1);
}

TEST_F(ShortcutManagerTest, RevokedStopsTheWatchdogAndAllFourServicesButLeavesTheTap)
{
    manager->handleInputMonitoringChange(true);
    // Registers cancel as a recording would, so the revoke below must unregister all four
    // services.
    manager->cancelShortcutService()->startMonitoring(); // a recording is running
    manager->handleInputMonitoringChange(false);

    for (const auto* service : {manager->explainShortcutService().get(), manager->transcribeShortcutService().get(),
                                manager->askShortcutService().get(), manager->cancelShortcutService().get()})
        EXPECT_FALSE(service->isRegistered());
    EXPECT_FALSE(manager->isHealthWatchdogRunning());
    // Revoking stops the services but keeps the tap.
    EXPECT_TRUE(tap.hasTap());
    EXPECT_TRUE(log.contains("Input Monitoring disabled, stopping shortcut services...", "ShortcutManager"));
}

// Every service's registration error is logged under its display name's first word. Only the first
// line's full text is checked.
TEST_F(ShortcutManagerTest, RegistrationErrorsAreLoggedWhenNoTapCanBeCreated)
{
    failTapCreation(true);
    manager->handleInputMonitoringChange(true);
    EXPECT_FALSE(manager->explainShortcutService()->isRegistered());
    for (const char* line : {"Explain shortcut registration error: Failed to create event tap. Grant Input "
                             "Monitoring permission.",
                             "Transcribe shortcut registration error: ", "Ask shortcut registration error: "})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line), "ShortcutManager")) << line;
    EXPECT_TRUE(log.contains("Global shortcut status: Failed to capture shortcuts (please restart)"));
}

// --- Rebinding --------------------------------------------------------------------------------------------

TEST_F(ShortcutManagerTest, RebindingReRegistersRefreshesTheStatusItemAndShowsOneToast)
{
    manager->handleInputMonitoringChange(true);
    manager->startObservingShortcuts();
    // startObservingShortcuts applies the map on the scheduler, so nothing reaches the bar until
    // pending tasks run.
    EXPECT_TRUE(bar.shortcuts.empty()) << "applied asynchronously";
    scheduler.runUntilIdle();
    EXPECT_TRUE(notices.toasts.empty()) << "the first value shows no toast";
    EXPECT_EQ(bar.shortcuts[ShortcutAction::explainSelection], (Shortcut{VirtualKey::digit2, kCmd}));
    // Applying the first map gives three attention rebuilds and three tooltip updates. Applying
    // the change below adds three more, which brings the count to 6.
    EXPECT_EQ(bar.attentionRebuilds, 3);
    EXPECT_EQ(bar.tooltipUpdates, 3);

    const Shortcut ctrlOptE{VirtualKey::e, kCtrl | kOpt};
    setShortcuts({{ShortcutAction::explainSelection, ctrlOptE}});
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->explainShortcutService()->currentShortcut(), ctrlOptE);
    EXPECT_EQ(bar.shortcuts[ShortcutAction::explainSelection], ctrlOptE);
    EXPECT_EQ(bar.attentionRebuilds, 6);
    // A rebind shows exactly one toast, naming the action and its new shortcut.
    ASSERT_EQ(notices.toasts.size(), 1u);
    EXPECT_EQ(notices.toasts[0], std::make_pair(QStringLiteral("Explainer"), ctrlOptE));

    EXPECT_FALSE(pressThroughSystem(VirtualKey::e, EventFlags::maskControl | EventFlags::maskAlternate));
    // The old key is released: Command+2 passes through to other applications and explains stays
    // 1.
    EXPECT_TRUE(pressThroughSystem(VirtualKey::digit2, EventFlags::maskCommand)) << "Command+2 reaches other applications";
    EXPECT_EQ(explains, 1);
    EXPECT_TRUE(manager->transcribeShortcutService()->isRegistered());
    EXPECT_FALSE(manager->cancelShortcutService()->isRegistered());
}

// Cancel and ask change in a single publish, but only one toast appears, and it is for ask.
TEST_F(ShortcutManagerTest, RebindingTwoActionsShowsOneToastForTheFirstInCaseOrder)
{
    manager->startObservingShortcuts();
    scheduler.runUntilIdle();
    const Shortcut cancelKey{VirtualKey::k, kCmd}, askKey{VirtualKey::e, kCmd | kShift};
    setShortcuts({{ShortcutAction::cancelTranscription, cancelKey}, {ShortcutAction::askAnything, askKey}});
    scheduler.runUntilIdle();

    ASSERT_EQ(notices.toasts.size(), 1u);
    EXPECT_EQ(notices.toasts[0], std::make_pair(QStringLiteral("Ask Anything"), askKey));
    EXPECT_EQ(manager->cancelShortcutService()->currentShortcut(), cancelKey);
    // Cancel's service takes the new key while staying unregistered, and the bar is not told about
    // cancel's shortcut at all.
    EXPECT_FALSE(manager->cancelShortcutService()->isRegistered()) << "an unregistered service only takes the keys";
    EXPECT_EQ(bar.shortcuts.count(ShortcutAction::cancelTranscription), 0u);
}

// --- Health ---------------------------------------------------------------------------------------------

TEST_F(ShortcutManagerTest, WatchdogCountsFailedTicksAndAsksForAttentionFromTheSecond)
{
    manager->handleInputMonitoringChange(true);
    desktop.keyboardEvents().invalidateAllTaps();
    failTapCreation(true);

    scheduler.advance(Duration(60));
    EXPECT_EQ(manager->consecutiveHealthFailures(), 1);
    EXPECT_TRUE(log.contains("Health check failed (1 consecutive)", "ShortcutManager"));
    EXPECT_EQ(bar.attentionRebuilds, 0);

    scheduler.advance(Duration(60));
    EXPECT_EQ(manager->consecutiveHealthFailures(), 2);
    EXPECT_TRUE(log.contains("Shortcuts inactive for 2+ consecutive checks", "ShortcutManager"));
    EXPECT_EQ(bar.attentionRebuilds, 1);

    failTapCreation(false); // the pending last-resort retry (at +135.5 s) brings the tap back
    scheduler.advance(Duration(60));
    // A passing tick resets the failure count and adds no attention rebuild.
    EXPECT_EQ(manager->consecutiveHealthFailures(), 0);
    EXPECT_EQ(bar.attentionRebuilds, 1);
    EXPECT_EQ(tap.currentStatus(), ShortcutStatus::active);
}

TEST_F(ShortcutManagerTest, BurstsOfActivationsKeepOnlyTheLastBurstsFinalCheck)
{
    failTapCreation(true); // every check finds the tap missing and says so
    const Instant origin = scheduler.now();
    for (double at : {0.0, 0.3, 0.6}) {
        scheduler.advanceTo(origin + Duration(at));
        manager->scheduleBurstChecks();
    }
    scheduler.advance(Duration(10));

    // Counts log lines for one offset. The offset appears as the %1 text with six decimals, for
    // example "0.500000".
    const auto checksAt = [&](const char* offset) {
        int n = 0;
        for (const LogRecord& r : log.records())
            if (r.message == QStringLiteral("Burst check: tap unhealthy at +%1s — recovering").arg(offset)) ++n;
        return n;
    };
    EXPECT_EQ(checksAt("0.500000"), 3);
    EXPECT_EQ(checksAt("1.500000"), 3);
    EXPECT_EQ(checksAt("3.000000"), 1);
}

// On a valid tap, the checks within the first 5 s create no new tap.
TEST_F(ShortcutManagerTest, BurstCheckOnAHealthyTapDoesNothing)
{
    manager->handleInputMonitoringChange(true);
    const int created = desktop.keyboardEvents().tapsCreated();
    manager->scheduleBurstChecks();
    scheduler.advance(Duration(5));
    EXPECT_EQ(desktop.keyboardEvents().tapsCreated(), created);

    // Once the tap is invalid, the +0.5 s check of a new burst rebuilds it and logs the rebuild.
    desktop.keyboardEvents().invalidateAllTaps();
    manager->scheduleBurstChecks();
    scheduler.advance(Duration(0.5));
    EXPECT_TRUE(tap.isTapValid());
    EXPECT_TRUE(log.contains("verifyAndRecover: tap invalid — rebuilding"));
}

// --- Menu conflicts ------------------------------------------------------------------------------------

TEST_F(ShortcutManagerTest, DefaultShortcutConflictIsListedButRaisesNoNotice)
{
    // Scans Editor's menus. runUntil stops on the first conflict update or after 10 s.
    manager->checkMenuConflicts(editor);
    scheduler.runUntil([&] { return bar.conflictUpdates > 0; }, Duration(10));

    // The Command+2 clash is with explain's default. It is listed on the bar, but no notice panel
    // opens for it.
    const std::vector<MenuShortcutConflict> expected = {{{VirtualKey::digit2, kCmd}, "Editor", "File →  → Tab 2"}};
    EXPECT_EQ(manager->currentShortcutConflicts(), expected);
    EXPECT_EQ(bar.conflicts, expected);
    EXPECT_TRUE(notices.panels.empty());
}

TEST_F(ShortcutManagerTest, UserChosenShortcutConflictRaisesTheNoticeUnlessDismissedForThatApplication)
{
    const Shortcut cmdShiftK{VirtualKey::k, kCmd | kShift};
    // Transcribe gets a user-chosen Command+Shift+K, which clashes with Editor's Kill item.
    setShortcuts({{ShortcutAction::transcribeOnly, cmdShiftK}});
    int preferencesOpened = 0;
    manager->onOpenPreferences = [&] { ++preferencesOpened; };

    manager->checkMenuConflicts(editor);
    scheduler.runUntil([&] { return bar.conflictUpdates == 1; }, Duration(10));
    ASSERT_EQ(notices.panels.size(), 1u);
    const std::vector<MenuShortcutConflict> kept = {{cmdShiftK, "Editor", "File →  → Kill"}};
    // The panel lists only the user-chosen clash. The bar still gets both clashes.
    EXPECT_EQ(notices.panels[0].conflicts, kept) << "Command+2 is filtered out of the notice";
    EXPECT_EQ(notices.panels[0].bundleIdentifier, "com.example.editor");
    // The panel's change-shortcut action opens preferences through onOpenPreferences.
    notices.panels[0].onChangeShortcut();
    EXPECT_EQ(preferencesOpened, 1);

    // After the dismissal, a second scan of Editor updates the bar with both clashes but opens no
    // new panel.
    configuration.dismissConflict(cmdShiftK, QStringLiteral("com.example.editor"));
    manager->checkMenuConflicts(editor);
    scheduler.runUntil([&] { return bar.conflictUpdates == 2; }, Duration(10));
    EXPECT_EQ(notices.panels.size(), 1u);
    EXPECT_EQ(bar.conflicts.size(), 2u);

    const auto other =
        addApplication("com.example.other", "Other", {menuBarItem("Go", {menuItem("Kill", "k", AXValue::number(1))})});
    desktop.workspace().activate(other.processIdentifier);
    // The same clash in another application still opens a panel, because dismissals are stored per
    // bundle identifier.
    manager->checkMenuConflicts(other);
    scheduler.runUntil([&] { return bar.conflictUpdates == 3; }, Duration(10));
    EXPECT_EQ(notices.panels.size(), 2u) << "dismissed for the editor only";
}

TEST_F(ShortcutManagerTest, ResultForAnApplicationNoLongerInFrontIsDropped)
{
    const auto slow = addApplication("com.example.slow", "Slow",
                                     {menuBarItem("File", {menuItem("Tab 2", "2", AXValue::number(0))})}, Duration(0.2));
    desktop.workspace().activate(slow.processIdentifier);
    manager->checkMenuConflicts(slow);
    // The scan of Slow is still waiting on its 0.2 s replies when Editor comes back to the front.
    desktop.workspace().activate(editor.processIdentifier); // the user moved on before the scan ended
    scheduler.advance(Duration(30));

    // The late result is dropped: the bar never hears of it and no conflicts are kept.
    EXPECT_EQ(bar.conflictUpdates, 0);
    EXPECT_TRUE(manager->currentShortcutConflicts().empty());
}

TEST_F(ShortcutManagerTest, SlowScansDoNotPileUp)
{
    std::vector<SimElementSetup> manyItems;
    // Fifty items make each walk of this menu long.
    for (int i = 0; i < 50; ++i)
        manyItems.push_back(menuItem(QStringLiteral("Item %1").arg(i), "q", AXValue::number(0)));
    const auto first = addApplication("com.example.first", "First", {menuBarItem("File", manyItems)}, Duration(0.1));
    const auto middle = addApplication("com.example.middle", "Middle", {menuBarItem("File", manyItems)}, Duration(0.1));
    const auto last = addApplication("com.example.last", "Last",
                                     {menuBarItem("File", {menuItem("Tab 2", "2", AXValue::number(0))})}, Duration(0.1));

    // Each application is brought to the front and scanned, 0.5 s apart, so every scan is replaced
    // before it can finish.
    for (const auto& app : {first, middle, last}) {
        desktop.workspace().activate(app.processIdentifier);
        manager->checkMenuConflicts(app);
        scheduler.advance(Duration(0.5));
    }
    scheduler.runUntil([&] { return bar.conflictUpdates > 0; }, Duration(60));

    // A full walk of these menus takes over 200 messages; superseded scans stop at the next element.
    EXPECT_LT(desktop.application(first.processIdentifier)->accessibilityCallCount(), 20);
    // The replaced scans made only a few accessibility calls before stopping, and only Last's scan
    // published a result.
    EXPECT_LT(desktop.application(middle.processIdentifier)->accessibilityCallCount(), 20);
    EXPECT_EQ(bar.conflictUpdates, 1);
    ASSERT_EQ(bar.conflicts.size(), 1u);
    EXPECT_EQ(bar.conflicts[0].appName, "Last");
}

TEST_F(ShortcutManagerTest, AReleasedManagerIgnoresItsPendingWork)
{
    failTapCreation(true);
    manager->handleInputMonitoringChange(true);
    manager->startObservingShortcuts();
    manager->scheduleBurstChecks();
    manager->checkMenuConflicts(editor);
    // Destroys the manager while a tap retry, burst checks, a shortcut publish and a menu scan are
    // all still pending.
    manager.reset();
    log.clear();

    // 120 s covers the watchdog ticks, the burst checks and the scan. None of them may log, update
    // the bar or show a toast once the manager is gone.
    scheduler.advance(Duration(120));
    EXPECT_FALSE(log.contains("Burst check"));
    EXPECT_FALSE(log.contains("Health check failed"));
    EXPECT_EQ(bar.conflictUpdates, 0);
    EXPECT_TRUE(notices.toasts.empty());
}

} // namespace
} // namespace lq
