#pragma once
// The session's wake and unlock as a Linux desktop announces them on D-Bus:
// - wake: logind's PrepareForSleep(false) (org.freedesktop.login1.Manager, system bus);
// - unlock: the screensaver's ActiveChanged(false) (org.freedesktop.ScreenSaver and
//   org.gnome.ScreenSaver, session bus) and logind's Unlock of this session (its object on the
//   system bus, found from $XDG_SESSION_ID).
// Signals arrive on the thread that owns the object (the main thread, through Qt's event loop);
// a bus that is not there is left out silently.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace lq {

class LinuxSessionSignals final : public QObject {
    Q_OBJECT
public:
    struct Buses {
        QDBusConnection system;
        QDBusConnection session;
        /// This session's logind object; empty: no session Unlock is followed.
        QString sessionPath;
    };

    /// The desktop's own buses and this process's login session.
    static Buses desktopBuses();
    /// logind's object path of a session id ("2" → "/org/freedesktop/login1/session/_32").
    static QString sessionPathOf(const QString& sessionId);

    LinuxSessionSignals(Buses buses, std::function<void()> onWake, std::function<void()> onUnlock);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);
    void sessionUnlocked();

private:
    std::function<void()> onWake_;
    std::function<void()> onUnlock_;
};

} // namespace lq
