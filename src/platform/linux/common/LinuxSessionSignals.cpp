/*
 * Subscribes the object's slots to logind and screensaver D-Bus signals at construction and turns
 * them into two callbacks. Resuming from sleep calls onWake; the screensaver going inactive, or
 * logind's Unlock of this session, calls onUnlock. desktopBuses gathers the system and session
 * buses and this session's logind path, which sessionPathOf derives from XDG_SESSION_ID. A bus
 * that is not connected, or an empty session path, leaves its signals unsubscribed.
 */
#include "platform/linux/common/LinuxSessionSignals.h"

namespace lq {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");

} // namespace

LinuxSessionSignals::Buses LinuxSessionSignals::desktopBuses()
{
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    // Without XDG_SESSION_ID the path stays empty, and the constructor then skips the Unlock
    // subscription.
    return Buses{QDBusConnection::systemBus(), QDBusConnection::sessionBus(), id.isEmpty() ? QString() : sessionPathOf(id)};
}

QString LinuxSessionSignals::sessionPathOf(const QString& sessionId)
{
    // logind escapes a label as systemd does: anything but ASCII letters and digits, and a
    // leading digit, becomes "_" and two hex digits.
    QString label;
    const QByteArray bytes = sessionId.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Digits are kept except in first place. Example: "c2" stays "c2"; "2" becomes "_32";
        // "a-b" becomes "a_2db" (lowercase hex, two digits).
        if (letter || (digit && i > 0)) label += QLatin1Char(c);
        else label += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("/org/freedesktop/login1/session/") + label;
}

LinuxSessionSignals::LinuxSessionSignals(Buses buses, std::function<void()> onWake, std::function<void()> onUnlock)
    : onWake_(std::move(onWake)), onUnlock_(std::move(onUnlock))
{
    if (buses.system.isConnected()) {
        buses.system.connect(kLogin1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        if (!buses.sessionPath.isEmpty())
            buses.system.connect(kLogin1, buses.sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                 QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    }
    if (buses.session.isConnected()) {
        // Both names: GNOME's shell answers only its own, other desktops the freedesktop one.
        for (const QString& name : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
            buses.session.connect(QString(), QString(), name, QStringLiteral("ActiveChanged"), this,
                                  SLOT(screenSaverActiveChanged(bool)));
    }
}

void LinuxSessionSignals::prepareForSleep(bool sleeping)
{
    // PrepareForSleep(true), sent before sleeping, is ignored; only false, sent after resuming,
    // counts as a wake.
    if (!sleeping && onWake_) onWake_();
}

void LinuxSessionSignals::screenSaverActiveChanged(bool active)
{
    // Only the screensaver turning off counts; turning on is ignored.
    if (!active && onUnlock_) onUnlock_();
}

void LinuxSessionSignals::sessionUnlocked()
{
    if (onUnlock_) onUnlock_();
}

} // namespace lq
