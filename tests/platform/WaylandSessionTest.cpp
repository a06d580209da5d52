// Which desktop session this is, from the variables the session gives its programs and, where
// they leave it open, the names its compositor owns on a (private) session bus; and what it offers
// in the user's words: the commands to bind where the desktop gives no global shortcuts.

#include "platform/linux/common/WaylandSession.h"

#include "support/FakeKGlobalAccel.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

using Compositor = WaylandSession::Compositor;

TEST(WaylandSessionTest, TheSessionIsToldFromItsVariables)
{
    // Each row pairs a set of session variables with the compositor the test expects and whether
    // it expects global shortcuts to be available.
    const struct {
        QMap<QString, QString> variables;
        Compositor compositor;
        bool shortcuts;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, Compositor::none, true},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, Compositor::sway, true},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}}, Compositor::sway, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Compositor::kde, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, Compositor::gnome, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, Compositor::other, false},
        // An X11 session that merely names sway's socket is still X11.
        {{{"DISPLAY", ":0"}, {"SWAYSOCK", "/tmp/x.sock"}}, Compositor::none, true},
    };
    // Each case gets its own lookup lambda, so the result depends only on that row's map and not
    // on the environment running the test.
    for (const auto& c : cases) {
        // A name missing from the map comes back from QMap::value as an empty QString, so
        // detection has to treat an empty value as an unset variable.
        const WaylandSession session = WaylandSession::detect([&](const char* name) { return c.variables.value(QLatin1String(name)); });
        // The rows have no names, so failures are labelled with the case's variable values joined
        // by spaces.
        SCOPED_TRACE(QStringList(c.variables.values()).join(u' ').toStdString());
        EXPECT_EQ(session.compositor, c.compositor);
        // globalShortcuts() converts to bool for availability, and its reason text explains what
        // to do when shortcuts are unavailable.
        EXPECT_EQ(bool(session.globalShortcuts()), c.shortcuts);
        // In the KDE, GNOME and unrecognised rows, the reason has to quote the exact trigger
        // command the user can bind by hand.
        if (!c.shortcuts) {
            EXPECT_TRUE(session.globalShortcuts().reason.contains(QStringLiteral("“lumenquill --trigger explain”")));
        }
    }
    // Built straight from a compositor value, without detection, to check the per-desktop wording
    // and whether window origins are known.
    const WaylandSession gnome{Compositor::gnome};
    EXPECT_TRUE(gnome.globalShortcuts().reason.contains(QStringLiteral("Settings › Keyboard")));
    // Window origins are expected only for sway and KDE; GNOME and an unrecognised compositor give
    // none.
    EXPECT_FALSE(gnome.windowOrigins());
    EXPECT_TRUE(WaylandSession{Compositor::sway}.windowOrigins());
    EXPECT_TRUE(WaylandSession{Compositor::kde}.windowOrigins()) << "its window management";
    EXPECT_FALSE(WaylandSession{Compositor::other}.windowOrigins());
}

// A private D-Bus stands in for the session bus, and one connection on it owns the well-known
// names each row lists; detect reaches it through DBUS_SESSION_BUS_ADDRESS.
TEST(WaylandSessionTest, WhereTheVariablesNameNoDesktopOrSeveralTheCompositorsNamesOnTheBusTell)
{
    testing::PrivateBus bus;
    // If the private bus could not start, every row below would be meaningless, so the test stops
    // here.
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection compositor = bus.connect(QStringLiteral("compositor"));
    // The runtime folder starts empty, so no sway socket can decide any of the bus rows.
    QTemporaryDir runtime;
    // Each row gives the XDG_CURRENT_DESKTOP value (empty meaning none), the names to own on the
    // bus, and the expected outcome.
    const struct {
        const char* desktop;
        QStringList names;
        Compositor compositor;
        bool shortcuts;
    } cases[] = {
        {"", {"org.kde.KWin", "org.kde.kglobalaccel"}, Compositor::kde, true},
        {"", {"org.kde.KWin"}, Compositor::kde, false},
        {"", {"org.gnome.Shell", "org.gnome.Mutter.DisplayConfig"}, Compositor::gnome, false},
        {"KDE:GNOME", {"org.gnome.Mutter.DisplayConfig"}, Compositor::gnome, false},
        {"KDE", {"org.kde.kglobalaccel"}, Compositor::kde, true}, // named: the bus only tells of the shortcut service
        {"", {}, Compositor::other, false},
        {"", {"org.kde.KWin", "org.gnome.Shell"}, Compositor::other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.join(u' ').toStdString() + " " + c.desktop);
        // A registration that failed would leave the row testing a different bus, so it is
        // asserted rather than expected.
        for (const QString& name : c.names) ASSERT_TRUE(compositor.registerService(name));
        const QMap<QString, QString> variables{{"WAYLAND_DISPLAY", "wayland-1"},
                                               {"XDG_CURRENT_DESKTOP", QString::fromLatin1(c.desktop)},
                                               {"XDG_RUNTIME_DIR", runtime.path()},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        const WaylandSession session = WaylandSession::detect([&](const char* name) { return variables.value(QLatin1String(name)); });
        EXPECT_EQ(session.compositor, c.compositor);
        EXPECT_EQ(bool(session.globalShortcuts()), c.shortcuts);
        // The names are released after each row so none leak into the next. For example,
        // org.kde.KWin from the first row, still owned during the GNOME row, would show both
        // desktops' names, which the last row expects to give other.
        for (const QString& name : c.names) compositor.unregisterService(name);
    }

    // sway's socket in the runtime folder says sway without asking the bus.
    QFile socket(runtime.filePath(QStringLiteral("sway-ipc.1000.42.sock")));
    // An ordinary empty file with the socket's name is enough for the test to expect sway.
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    // This lookup gives neither a bus address nor XDG_CURRENT_DESKTOP, so the only thing left to
    // tell the compositor from is the runtime folder.
    EXPECT_EQ(WaylandSession::detect([&](const char* name) {
                  return QLatin1String(name) == QLatin1String("WAYLAND_DISPLAY") ? QStringLiteral("wayland-1")
                       : QLatin1String(name) == QLatin1String("XDG_RUNTIME_DIR") ? runtime.path()
                                                                                  : QString();
              }).compositor,
              Compositor::sway);
}

} // namespace
} // namespace lq
