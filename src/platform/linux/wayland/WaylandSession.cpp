/*
 * Identifies the compositor from session environment variables and builds the user-facing text
 * each missing feature reports. detect reads through an injected reader or the real environment.
 * desktopName and keyboardSettingsPlace name the desktop, and globalShortcuts and windowOrigins
 * build their Availability messages from those names.
 */
#include "platform/linux/wayland/WaylandSession.h"

#include <QtGlobal>

namespace lq {

WaylandSession WaylandSession::detect(const std::function<QString(const char*)>& variable)
{
    // An empty `variable` falls back to the process's environment, which is how production calls
    // reach the real variables.
    const auto read = [&](const char* name) { return variable ? variable(name) : qEnvironmentVariable(name); };
    WaylandSession session;
    // With no WAYLAND_DISPLAY and a session type other than "wayland", compositor stays none,
    // which the other methods treat as an X11 session.
    if (read("WAYLAND_DISPLAY").isEmpty() && read("XDG_SESSION_TYPE") != QLatin1String("wayland")) return session;
    const QString desktop = read("XDG_CURRENT_DESKTOP").toLower();
    // SWAYSOCK alone is enough for sway, and "sway" must be an exact colon-separated entry, while
    // kde and gnome match as substrings of the lowercased value. For example, "ubuntu:GNOME"
    // becomes "ubuntu:gnome" and gives gnome, and "sway:GNOME" gives sway because sway is tested
    // first.
    if (!read("SWAYSOCK").isEmpty() || desktop.split(QLatin1Char(':')).contains(QLatin1String("sway")))
        session.compositor = Compositor::sway;
    else if (desktop.contains(QLatin1String("kde")))
        session.compositor = Compositor::kde;
    else if (desktop.contains(QLatin1String("gnome")))
        session.compositor = Compositor::gnome;
    else
        session.compositor = Compositor::other;
    return session;
}

QString WaylandSession::desktopName() const
{
    switch (compositor) {
    case Compositor::sway: return QStringLiteral("sway");
    case Compositor::kde: return QStringLiteral("KDE Plasma");
    case Compositor::gnome: return QStringLiteral("GNOME");
    case Compositor::none:
    case Compositor::other: break;
    }
    // none and other share this generic wording, so messages still read as sentences.
    return QStringLiteral("this desktop");
}

QString WaylandSession::keyboardSettingsPlace() const
{
    switch (compositor) {
    case Compositor::kde: return QStringLiteral("System Settings › Shortcuts › Add New › Command or Script");
    case Compositor::gnome: return QStringLiteral("Settings › Keyboard › Keyboard Shortcuts › Custom Shortcuts");
    case Compositor::sway: return QStringLiteral("your sway configuration (bindsym … exec …)");
    case Compositor::none:
    case Compositor::other: break;
    }
    return QStringLiteral("your desktop's keyboard settings");
}

Availability WaylandSession::globalShortcuts() const
{
    // X11 (none) and sway report global shortcuts as available here.
    if (compositor == Compositor::none || compositor == Compositor::sway) return Availability::here();
    const QString why = compositor == Compositor::kde
        ? QStringLiteral("KDE Plasma's shortcut service (kglobalaccel) does not answer, so Lumenquill cannot set global shortcuts.")
        : QStringLiteral("%1 lets no program set global shortcuts of its own.").arg(desktopName());
    // On GNOME, for example, this reads "GNOME lets no program set global shortcuts of its own.
    // Add a shortcut in Settings › Keyboard › Keyboard Shortcuts › Custom Shortcuts that runs
    // “lumenquill --trigger explain”; …".
    return Availability::missing(why + QStringLiteral(" Add a shortcut in %1 that runs “%2”; the other actions work the same "
                                                      "way with transcribe, ask and cancel.")
                                           .arg(keyboardSettingsPlace(), triggerCommand(QStringLiteral("explain"))));
}

Availability WaylandSession::windowOrigins() const
{
    // Matches globalShortcuts: only X11 and sway give window positions.
    if (compositor == Compositor::none || compositor == Compositor::sway) return Availability::here();
    return Availability::missing(QStringLiteral("%1 does not tell programs where other windows are, so answers appear "
                                                "at the top centre of the screen instead of beside the selection.")
                                     .arg(desktopName()));
}

QString WaylandSession::triggerCommand(const QString& action)
{
    // The action is appended as it stands, with no quoting.
    return QStringLiteral("lumenquill --trigger ") + action;
}

} // namespace lq
