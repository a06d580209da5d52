// Status-item placement in virtual time: the first-launch reset, the start-up re-creations and
// the launch bursts, as a timeline of re-creations, and the single hidden report.

#include "app/KeyboardEventTap.h"
#include "app/PermissionManager.h"
#include "app/StatusBarController.h"
#include "app/StatusItemPlacementCoordinator.h"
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

#include <gtest/gtest.h>

#include <cmath>

namespace lq {
namespace {

// Gives the real placement coordinator a real StatusBarController over the simulated bar, all
// driven by the manual scheduler.
class StatusItemPlacementTest : public ::testing::Test, protected testing::PermissionDesk {
protected:
    // The item exists before any coordinator is made, and origin is taken afterwards, so timeline
    // times count from the set-up.
    StatusItemPlacementTest()
    {
        controller.setUpStatusItem();
        origin = scheduler.now();
    }

    // Making a coordinator reads and may clear the placement defaults, so tests set those defaults
    // before calling start().
    void start() { coordinator = std::make_unique<StatusItemPlacementCoordinator>(controller, defaults, desktop.workspace(), scheduler); }

    // Launches a simulated application. The policy and bundle identifier decide whether the
    // coordinator reacts to it.
    void launch(ActivationPolicy policy = ActivationPolicy::regular, const QString& id = QStringLiteral("com.example.editor"))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = id;
        setup.activationPolicy = policy;
        desktop.launchApplication(setup);
    }

    /// Runs to `end` in 50 ms steps, calling `at` scripted actions on the way, and returns the
    /// times (seconds after start, to 0.05 s) at which the item was re-created.
    std::vector<double> timeline(double end, const std::vector<std::pair<double, std::function<void()>>>& script = {})
    {
        std::vector<double> times;
        int created = bar.created;
        // The 1e-9 margin keeps the last step despite floating-point error. timeline(90) visits
        // 1801 steps, from 0 through 90 s.
        for (int step = 0; step * 0.05 <= end + 1e-9; ++step) {
            const double t = step * 0.05;
            // Times are absolute from origin, so the steps do not add up drift.
            scheduler.advanceTo(origin + Duration(t));
            // Scripted actions run after the clock moves but before runUntilIdle, so work that
            // falls due at that moment already sees their effect.
            for (const auto& [when, action] : script)
                if (std::abs(when - t) < 1e-6) action();
            scheduler.runUntilIdle();
            // Compares the creation count before and after each step, so several re-creations
            // within one 50 ms step are recorded as one time.
            if (bar.created != created) {
                // Rounding to hundredths turns a value such as 3.8000000004 into 3.8, so exact
                // vector comparison works.
                times.push_back(std::round(t * 100) / 100);
                created = bar.created;
            }
        }
        return times;
    }

    SimStatusBar bar;
    // Members are built in declaration order, so bar is built before controller, which holds it.
    StatusBarController controller{StatusBarServices{
        .statusBar = bar,
        .scheduler = scheduler,
        .screens = desktop.screens(),
        .defaults = defaults,
        .permissions = permissions,
        .tap = tap,
        .reduceMotion = [] { return false; },
        .answerPanelCount = [] { return 0; },
        .closeAllPanels = {},
        .restartApp = {},
        .moveToApplications = {}},
                                   Shortcut{VirtualKey::digit2, Shortcut::kCommand}, Shortcut{VirtualKey::digit3, Shortcut::kCommand},
                                   Shortcut{VirtualKey::digit1, Shortcut::kCommand}, StatusBarActions{}};
    Instant origin;
    std::unique_ptr<StatusItemPlacementCoordinator> coordinator;
};

TEST_F(StatusItemPlacementTest, FirstLaunchForgetsTheRememberedPositionOnce)
{
    // A stored position and visibility are planted before the first start to show that a first
    // launch removes both.
    defaults.setInteger(StatusItemPlacementCoordinator::kPreferredPositionKey, 300);
    defaults.setBool(StatusItemPlacementCoordinator::kVisibleKey, false);
    start();
    EXPECT_TRUE(coordinator->isFirstLaunch());
    EXPECT_FALSE(defaults.contains(StatusItemPlacementCoordinator::kPreferredPositionKey));
    EXPECT_FALSE(defaults.contains(StatusItemPlacementCoordinator::kVisibleKey));
    EXPECT_EQ(defaults.boolValue(StatusItemPlacementCoordinator::kHasLaunchedBeforeKey), true);

    // A second coordinator finds kHasLaunchedBeforeKey set, so the position stored again is kept.
    coordinator.reset();
    defaults.setInteger(StatusItemPlacementCoordinator::kPreferredPositionKey, 300);
    start();
    EXPECT_FALSE(coordinator->isFirstLaunch());
    EXPECT_TRUE(defaults.contains(StatusItemPlacementCoordinator::kPreferredPositionKey));
}

TEST_F(StatusItemPlacementTest, ReCreationTimeline)
{
    using Script = std::vector<std::pair<double, std::function<void()>>>;
    // Builds a script of regular application launches at the given seconds.
    auto launchAt = [this](std::initializer_list<double> times) {
        Script s;
        for (double t : times) s.emplace_back(t, [this] { launch(); });
        return s;
    };
    struct Case {
        const char* name;
        Script script;
        std::vector<double> expected;
    };
    // A normal start-up re-creates the item at 0.1, 0.8 and 3.8 s. A launch re-creation lands 2.5
    // s after the launch, for example 22.5 s for a launch at 20 s. After five such re-creations,
    // the launches at 70 and 80 s cause none. Accessory apps, prohibited apps and this
    // application's own bundle identifier cause none at all.
    const Case cases[] = {
        {"normal start-up", {}, {0.1, 0.8, 3.8}},
        {"menu open at 0.8 s", {{0.5, [this] { bar.item()->openMenu(); }}, {1.0, [this] { bar.item()->closeMenu(); }}},
         {0.1, 3.8, 13.8}},
        {"a launch at 2 s cancels the passes", launchAt({2.0}), {0.1, 0.8, 4.5}},
        {"launches at 0, 1, 2, 3, 4 s", launchAt({0, 1, 2, 3, 4}), {0.1, 6.5}},
        {"launches at 0, 2, 4, 6 s", launchAt({0, 2, 4, 6}), {0.1, 6.0, 6.5}},
        {"agents, background processes and this application", Script{
             {2.0, [this] { launch(ActivationPolicy::accessory); }},
             {2.5, [this] { launch(ActivationPolicy::prohibited); }},
             {3.0, [this] { launch(ActivationPolicy::regular, QStringLiteral("com.lumenquill.app")); }}},
         {0.1, 0.8, 3.8}},
        {"at most five launch re-creations", launchAt({20, 30, 40, 50, 60, 70, 80}), {0.1, 0.8, 3.8, 22.5, 32.5, 42.5, 52.5, 62.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new coordinator and its own origin. The bar's creation count carries
        // over, but timeline counts only changes.
        coordinator.reset();
        origin = scheduler.now();
        start();
        EXPECT_EQ(timeline(90, c.script), c.expected);
    }
}

TEST_F(StatusItemPlacementTest, AHiddenItemIsReportedOnce)
{
    int reports = 0;
    start();
    // The callback is set after start, so it sees only the checks made during the timeline below.
    coordinator->onVisibilityChecked = [&](bool visible) {
        EXPECT_FALSE(visible);
        ++reports;
    };
    // Visible at 0.1 and 0.8 s, off screen from then on: one report, at the 3.8 s re-creation.
    const std::vector<double> times = timeline(20, {{1.0, [this] { bar.buttonFrame = QRectF(-50, 0, 24, 24); }},
                                                    {3.7, [&] { EXPECT_EQ(reports, 0); }}});
    // Moving the frame off screen at 1.0 s does not stop the 3.8 s re-creation.
    EXPECT_EQ(times, (std::vector<double>{0.1, 0.8, 3.8}));
    EXPECT_EQ(reports, 1);
    // All three start-up re-creations count, even though only the last one found the item hidden.
    EXPECT_EQ(coordinator->startupReinsertionCount(), 3);
}

} // namespace
} // namespace lq
