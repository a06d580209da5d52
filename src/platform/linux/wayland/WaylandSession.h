#pragma once
// Which desktop session this is, told from the environment the session gives its programs
// (WAYLAND_DISPLAY and XDG_SESSION_TYPE, SWAYSOCK, XDG_CURRENT_DESKTOP), and what that desktop
// gives a program that is not sandboxed: global shortcuts (sway's IPC, KDE's kglobalaccel;
// elsewhere a shortcut the user adds in the desktop's keyboard settings, running
// `lumenquill --trigger <action>`) and the
// origins of other windows (sway's tree; elsewhere none, so panels go to a fixed place). Our own
// windows stay X11 windows on Xwayland in every case. A value; any thread.

#include "platform/Availability.h"

#include <QString>

#include <functional>

namespace lq {

struct WaylandSession {
    enum class Compositor { none, sway, kde, gnome, other };
    Compositor compositor = Compositor::none;

    /// From the process's environment; `variable` reads one variable (the real environment by default).
    static WaylandSession detect(const std::function<QString(const char*)>& variable = {});

    bool isWayland() const { return compositor != Compositor::none; }
    /// The desktop's name for the user ("sway", "KDE Plasma", "GNOME", "this desktop").
    QString desktopName() const;
    /// Global shortcuts of our own: here on an X11 session and on sway; elsewhere missing, with
    /// the shortcut the user can add instead (KDE Plasma's service, when it runs, is asked by
    /// LinuxDesktop).
    Availability globalShortcuts() const;
    /// Screen positions of other applications' windows (their accessibility rectangles are
    /// relative to their window on Wayland): here on X11 and sway; elsewhere missing, with
    /// where the answers go instead.
    Availability windowOrigins() const;
    /// Where the user adds a shortcut of their own on this desktop.
    QString keyboardSettingsPlace() const;

    /// The command a desktop shortcut runs to start `action` ("explain", "transcribe", "ask",
    /// "cancel") in the running Lumenquill.
    static QString triggerCommand(const QString& action);
};

} // namespace lq
