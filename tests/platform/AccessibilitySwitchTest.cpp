// The accessibility switch against a stand-in for the AT-SPI bus launcher on a private bus: asked
// once, then kept from the launcher's PropertiesChanged signals (and only the launcher's), asked
// again when the launcher goes away or drops the value.

#include "platform/linux/freedesktop/AccessibilitySwitch.h"

#include "support/EventLoopWaits.h"
#include "support/FakeKGlobalAccel.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::processFor;
using testing::processUntil;

// The test's launcher connection owns this bus name, and the switch follows signals only from that
// owner.
const QString kA11yLauncher = QStringLiteral("org.a11y.Bus");

class AccessibilitySwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means the private bus daemon did not start.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(launcher.registerService(kA11yLauncher));
    }
    // The ask closure counts each query and answers with launcherOn, so tests can both change the
    // answer and see when the switch asks again.
    AccessibilitySwitch makeSwitch()
    {
        return AccessibilitySwitch(bus.connect(QStringLiteral("client")), [this] {
            ++asks;
            return launcherOn;
        });
    }
    /// PropertiesChanged of org.a11y.Status as the launcher (or another connection) sends it.
    static void announce(QDBusConnection from, const QVariantMap& changed, const QStringList& invalidated = {})
    {
        // A standard PropertiesChanged signal, carrying the interface name, a map of changed
        // values and a list of invalidated names.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.a11y.Status") << changed << invalidated;
        from.send(signal);
    }

    testing::PrivateBus bus;
    QDBusConnection launcher = bus.connect(QStringLiteral("launcher"));
    bool launcherOn = true;
    int asks = 0;
};

TEST_F(AccessibilitySwitchTest, AskedOnceThenFollowedFromTheLaunchersSignalsOnly)
{
    AccessibilitySwitch accessibility = makeSwitch();
    EXPECT_TRUE(accessibility.isOn());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(accessibility.isOn());
    // Eleven reads after construction cost a single ask.
    EXPECT_EQ(asks, 1) << "the permission check reads the switch every 2 s: the bus is asked once";

    launcherOn = false;
    announce(launcher, {{QStringLiteral("IsEnabled"), false}});
    ASSERT_TRUE(processUntil([&] { return !accessibility.isOn(); }));
    announce(launcher, {{QStringLiteral("ScreenReaderEnabled"), true}});
    processFor(200);
    // Only IsEnabled moves the switch; a change to another property of the same interface is
    // ignored.
    EXPECT_FALSE(accessibility.isOn()) << "another property leaves the switch as it was";

    // Anyone on the bus can send the signal: only the launcher's counts.
    announce(bus.connect(QStringLiteral("impostor")), {{QStringLiteral("IsEnabled"), true}});
    processFor(200);
    EXPECT_FALSE(accessibility.isOn());
    // A signal from a connection that does not own the launcher name neither changes the value nor
    // triggers an ask.
    EXPECT_EQ(asks, 1);

    launcherOn = true;
    // Invalidating IsEnabled without a new value drops the cached answer, so the next read asks
    // the launcher again.
    announce(launcher, {}, {QStringLiteral("IsEnabled")});
    ASSERT_TRUE(processUntil([&] { return accessibility.isOn(); })) << "a dropped value is asked again";
    EXPECT_EQ(asks, 2);
}

TEST_F(AccessibilitySwitchTest, ALauncherThatGoesAwayIsAskedAgain)
{
    AccessibilitySwitch accessibility = makeSwitch();
    EXPECT_TRUE(accessibility.isOn());
    // Releasing the name makes the switch ask again on a later read, and the loop keeps reading
    // until that second ask happens.
    ASSERT_TRUE(launcher.unregisterService(kA11yLauncher));
    ASSERT_TRUE(processUntil([&] {
        accessibility.isOn();
        return asks == 2;
    }));
    EXPECT_TRUE(accessibility.isOn());
    // The second answer was on, so it is cached and further reads do not ask.
    EXPECT_EQ(asks, 2) << "an answer that it is on is kept";
}

// An off answer is never cached: the very next read asks again and picks up the new on answer.
TEST_F(AccessibilitySwitchTest, AnOffAnswerIsAskedAgainForItMayBeALauncherThatDidNotAnswer)
{
    launcherOn = false;
    AccessibilitySwitch accessibility = makeSwitch();
    EXPECT_FALSE(accessibility.isOn());
    launcherOn = true;
    EXPECT_TRUE(accessibility.isOn());
    EXPECT_EQ(asks, 2);
}

// On a connection that cannot deliver signals nothing is cached, so each read asks.
TEST(AccessibilitySwitchWithoutBusTest, EveryReadAsksWhenNoSignalCanArrive)
{
    int asks = 0;
    AccessibilitySwitch accessibility(QDBusConnection(QStringLiteral("no such connection")), [&] {
        ++asks;
        return true;
    });
    EXPECT_TRUE(accessibility.isOn());
    EXPECT_TRUE(accessibility.isOn());
    EXPECT_EQ(asks, 2);
}

} // namespace
} // namespace lq
