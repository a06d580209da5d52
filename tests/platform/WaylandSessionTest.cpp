// Which desktop session this is, from the variables the session gives its programs, and what it
// offers in the user's words: the commands to bind where the desktop gives no global shortcuts.

#include "platform/linux/wayland/WaylandSession.h"

#include <QMap>

#include <gtest/gtest.h>

namespace lq {
namespace {

using Compositor = WaylandSession::Compositor;

TEST(WaylandSessionTest, TheSessionIsToldFromItsVariables)
{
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
    for (const auto& c : cases) {
        const WaylandSession session = WaylandSession::detect([&](const char* name) { return c.variables.value(QLatin1String(name)); });
        SCOPED_TRACE(QStringList(c.variables.values()).join(u' ').toStdString());
        EXPECT_EQ(session.compositor, c.compositor);
        EXPECT_EQ(bool(session.globalShortcuts()), c.shortcuts);
        if (!c.shortcuts) {
            EXPECT_TRUE(session.globalShortcuts().reason.contains(QStringLiteral("“lumenquill --trigger explain”")));
        }
    }
    const WaylandSession gnome{Compositor::gnome};
    EXPECT_TRUE(gnome.globalShortcuts().reason.contains(QStringLiteral("Settings › Keyboard")));
    EXPECT_FALSE(gnome.windowOrigins());
    EXPECT_TRUE(WaylandSession{Compositor::sway}.windowOrigins());
}

} // namespace
} // namespace lq
