// Wake and unlock on the desktop session's bus: a small fake logind and screensaver (a connection
// of the test's own that owns logind's name) emit the signals a real session sends; the workspace
// reports a wake for the end of a sleep and an unlock for each way the screen is unlocked.

#include "DesktopSupport.h"

#include "platform/linux/common/LinuxSessionSignals.h"
#include "platform/linux/x11/LinuxWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace lq {
namespace {

using namespace desktoptest;

/// The fake services: signals sent from a connection that owns "org.freedesktop.login1".
class FakeSessionServices {
public:
    FakeSessionServices() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-login1")))
    {
        registered_ = bus_.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeSessionServices()
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    }
    bool registered() const { return registered_; }

    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        bus_.send(message);
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

TEST(LinuxSessionSignalsTest, SessionPathsAreEscapedAsLogindEscapesThem)
{
    EXPECT_EQ(LinuxSessionSignals::sessionPathOf(QStringLiteral("2")), "/org/freedesktop/login1/session/_32");
    EXPECT_EQ(LinuxSessionSignals::sessionPathOf(QStringLiteral("c12")), "/org/freedesktop/login1/session/c12");
    EXPECT_EQ(LinuxSessionSignals::sessionPathOf(QStringLiteral("a-b")), "/org/freedesktop/login1/session/a_2db");
}

TEST(LinuxSessionSignalsTest, WakeAndUnlockFromAFakeLogindAndScreensaver)
{
    FakeSessionServices fake;
    ASSERT_TRUE(fake.registered());
    const QString session = LinuxSessionSignals::sessionPathOf(QStringLiteral("7"));
    LinuxWorkspace workspace;
    workspace.followSessionSignals({QDBusConnection::sessionBus(), QDBusConnection::sessionBus(), session});
    int wakes = 0, unlocks = 0;
    const Subscription woke = workspace.observeDidWake([&] { ++wakes; });
    const Subscription unlocked = workspace.observeScreenIsUnlocked([&] { ++unlocks; });

    const QString login1 = QStringLiteral("/org/freedesktop/login1");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    // Going to sleep is no wake; coming back is.
    fake.emitSignal(login1, manager, QStringLiteral("PrepareForSleep"), {true});
    fake.emitSignal(login1, manager, QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(waitUntil([&] { return wakes >= 1; }, 5));

    // The screensaver turning on is no unlock; off is, under either name. So is logind's Unlock
    // of this session, and not of another one.
    for (const QString& saver : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
        fake.emitSignal(QStringLiteral("/ScreenSaver"), saver, QStringLiteral("ActiveChanged"), {true});
        fake.emitSignal(QStringLiteral("/ScreenSaver"), saver, QStringLiteral("ActiveChanged"), {false});
    }
    ASSERT_TRUE(waitUntil([&] { return unlocks >= 2; }, 5));
    fake.emitSignal(LinuxSessionSignals::sessionPathOf(QStringLiteral("8")), QStringLiteral("org.freedesktop.login1.Session"),
                    QStringLiteral("Unlock"));
    fake.emitSignal(session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"));
    ASSERT_TRUE(waitUntil([&] { return unlocks >= 3; }, 5));

    // One more wake as a marker: everything sent before it has been delivered.
    fake.emitSignal(login1, manager, QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(waitUntil([&] { return wakes >= 2; }, 5));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(unlocks, 3);
}

} // namespace
} // namespace lq
