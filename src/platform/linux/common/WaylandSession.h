#pragma once
// Which desktop session this is, told from the environment the session gives its programs
// (WAYLAND_DISPLAY and XDG_SESSION_TYPE, SWAYSOCK, XDG_CURRENT_DESKTOP) and, where that names no
// desktop or several, from sway's socket and the names the compositor owns on the session bus
// (org.kde.KWin, org.gnome.Shell, org.gnome.Mutter.*); and what that desktop
// gives a program that is not sandboxed: global shortcuts (sway's IPC, KDE's kglobalaccel;
// elsewhere a shortcut the user adds in the desktop's keyboard settings, running
// `lumenquill --trigger <action>`) and the
// origins of other windows (sway's tree, KDE's window management; elsewhere none, so panels go to
// a fixed place). Our own
// windows stay X11 windows on Xwayland in every case. A value; any thread.

#include "platform/Availability.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lq {

struct WaylandSession {
    enum class Compositor { none, sway, kde, gnome, other };
    Compositor compositor = Compositor::none;
    /// KDE's shortcut service (org.kde.kglobalaccel) is on the session bus.
    bool shortcutService = false;

    /// From the process's environment; `variable` reads one variable (the real environment by
    /// default; the session bus is the one its DBUS_SESSION_BUS_ADDRESS names, none without it).
    /// Where the bus is asked, the question runs on a thread of its own and the answer is awaited
    /// at most kBusTimeoutMs: a session bus that does not answer leaves the desktop unknown.
    static WaylandSession detect(const std::function<QString(const char*)>& variable = {});
    /// Whether the environment says this is a Wayland session (without asking anyone).
    static bool isWaylandEnvironment(const std::function<QString(const char*)>& variable = {});
    /// The compositor owning one of `busNames` (names on the session bus); none when no or
    /// several compositors own names there.
    static Compositor compositorOwning(const QStringList& busNames);
    static constexpr int kBusTimeoutMs = 1000;

    bool isWayland() const { return compositor != Compositor::none; }
    /// The desktop's name for the user ("sway", "KDE Plasma", "GNOME", "this desktop").
    QString desktopName() const;
    /// Global shortcuts of our own: here on an X11 session, on sway and on KDE Plasma while its
    /// shortcut service runs; elsewhere missing, with the shortcut the user can add instead.
    Availability globalShortcuts() const;
    /// Screen positions of other applications' windows (their accessibility rectangles are
    /// relative to their window on Wayland): here on X11, sway and KDE Plasma (its window
    /// management); elsewhere missing, with
    /// where the answers go instead.
    Availability windowOrigins() const;
    /// Where the user adds a shortcut of their own on this desktop.
    QString keyboardSettingsPlace() const;
    /// What holds the global shortcuts here, for the Shortcuts settings; `desktopKeeps`: GNOME's
    /// custom shortcuts run ours (written by us). Empty where nothing more is to be said.
    QString shortcutsNote(bool desktopKeeps) const;

    /// The command a desktop shortcut runs to start `action` ("explain", "transcribe", "ask",
    /// "cancel") in the running Lumenquill.
    static QString triggerCommand(const QString& action);
};

} // namespace lq
