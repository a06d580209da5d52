// The simulated global key monitors: key-downs that reach another application, repeats marked,
// nothing a tap swallowed and nothing this program receives; refusal without Input Monitoring.

#include "SimTestSupport.h"
#include "platform/VirtualKeys.h"

#include "platform/sim/SimGlobalKeyMonitors.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWorkspace.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;


class SimGlobalKeyMonitorsTest : public SimDesktopTest {
protected:
    SimGlobalKeyMonitorsTest()
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Editor");
        other = &desktop.addApplication(setup);
        desktop.workspace().activate(other->pid());
        scheduler.runUntilIdle();
    }

    std::optional<std::uint64_t> monitor()
    {
        return monitors.addGlobalKeyDownMonitor([this](const KeyEvent& event) { seen.push_back(event); });
    }

    SimKeyboardEvents& keys = desktop.keyboardEvents();
    SimGlobalKeyMonitors monitors{desktop};
    SimApplication* other = nullptr;
    std::vector<KeyEvent> seen;
};

TEST_F(SimGlobalKeyMonitorsTest, SeesKeyDownsOtherApplicationsReceiveWithFlagsAndRepeatMarks)
{
    ASSERT_TRUE(monitor());
    keys.pressKey(VirtualKey::k, EventFlags::maskCommand | EventFlags::maskAlphaShift);
    ASSERT_EQ(seen.size(), 1u); // no key-up
    EXPECT_EQ(seen[0].keyCode, VirtualKey::k);
    EXPECT_EQ(seen[0].flags, EventFlags::maskCommand | EventFlags::maskAlphaShift);
    EXPECT_FALSE(seen[0].isAutoRepeat);

    // A held key: its repeats arrive marked, for the monitor to decide what they mean.
    seen.clear();
    keys.keyDown(VirtualKey::digit1, EventFlags::maskCommand);
    keys.keyDown(VirtualKey::digit1, EventFlags::maskCommand);
    keys.keyUp(VirtualKey::digit1, EventFlags::maskCommand);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].isAutoRepeat);
    EXPECT_TRUE(seen[1].isAutoRepeat);
}

TEST_F(SimGlobalKeyMonitorsTest, KeysThisProgramTakesNeverReachAMonitor)
{
    ASSERT_TRUE(monitor());
    // A shortcut the tap swallows reaches no application.
    auto tap = keys.createTap(EventTapLocation::hid, EventTapOptions::defaultTap, eventMaskBit(EventType::keyDown),
                              [](EventType, const KeyEvent& event) -> std::optional<KeyEvent> {
                                  if (event.keyCode == VirtualKey::digit2) return std::nullopt;
                                  return event;
                              });
    keys.pressKey(VirtualKey::digit2, EventFlags::maskCommand);
    EXPECT_TRUE(seen.empty());
    keys.pressKey(VirtualKey::k, 0);
    EXPECT_EQ(seen.size(), 1u);

    // With this program in front, its own windows get the keys.
    seen.clear();
    desktop.workspace().activate(desktop.ownApplication().pid());
    scheduler.runUntilIdle();
    keys.pressKey(VirtualKey::k, 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SimGlobalKeyMonitorsTest, RefusedWithoutInputMonitoringAndSilentOnceRemoved)
{
    desktop.permissions().setGranted(SimPermission::inputMonitoring, false);
    EXPECT_FALSE(monitor());
    desktop.permissions().setGranted(SimPermission::inputMonitoring, true);
    monitors.setRefused(true);
    EXPECT_FALSE(monitor());
    monitors.setRefused(false);

    // Two monitors; the first removes both while it is being called.
    const auto second = std::make_shared<std::optional<std::uint64_t>>();
    std::optional<std::uint64_t> first;
    int firstCalls = 0;
    first = monitors.addGlobalKeyDownMonitor([&](const KeyEvent&) {
        ++firstCalls;
        monitors.removeMonitor(*first);
        monitors.removeMonitor(**second);
    });
    *second = monitor();
    ASSERT_TRUE(first && *second);
    keys.pressKey(VirtualKey::k, 0);
    keys.pressKey(VirtualKey::k, 0);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(monitors.monitorCount(), 0);
}

} // namespace
} // namespace lq
