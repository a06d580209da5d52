#pragma once
// A user's own session on the X display of .ci/desktop-session, for the whole product: a
// throw-away home, a session bus of its own with the accessibility bus and an unlocked keyring
// (the device's token is kept there), the development backend (in this process) as the service
// the user's defaults name, and `lumenquill --desktop=x11` as a returning user (wizard done, this
// version's notices seen). Programs started through it join the session; its windows are read
// from the X server. Used by the end-to-end desktop tests and the desktop benchmarks, so it
// reports failures as text and uses no test framework. Main thread only.

#include "main/devbackend/DevBackendThread.h"

#include <QJsonObject>
#include <QList>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq::desktoptest {

/// Polls `done` every `stepMs` until it holds or `seconds` pass; Qt events run meanwhile.
bool pollUntil(const std::function<bool()>& done, double seconds, int stepMs = 10);

class UserSession {
public:
    UserSession();
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    /// The session bus, the accessibility bus and the keyring; empty on success, else what failed.
    QString startServices();
    /// Makes startServices use the bus at `address` (the desktop's own, where its services are)
    /// instead of starting one.
    void joinBus(const QString& address) { joinedBus_ = address; }
    /// Starts `program` in this session (its output goes to <home>/<name>.log).
    QProcess& start(const QString& name, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& extra = {});
    /// Writes the returning user's defaults (a new user's, whose install wizard opens, without
    /// `returning`) and starts `lumenquill --desktop=x11`; empty once its shortcuts are listened
    /// for, else what failed.
    QString launchLumenquill(const QString& program, bool returning = true);

    devbackend::DevBackendServer& backend() { return backend_.server(); }
    /// The bodies of the explain requests the backend has received, oldest first.
    QList<QJsonObject> explainRequests();
    qint64 lumenquillPid() const { return lumenquill_ ? lumenquill_->processId() : 0; }
    /// Asks lumenquill to quit (SIGTERM, as a session's end does); whether it ended within `seconds`.
    bool quitLumenquill(double seconds);
    /// What `name` has written so far.
    QString log(const QString& name) const;
    QString path(const QString& relative) const;
    QProcessEnvironment environment() const;
    /// Points this process's own accessibility readers at the session's accessibility bus.
    void useAccessibilityBus();

private:
    QString startServicesOn(const QString& busAddress);

    QTemporaryDir home_;
    devbackend::DevBackendThread backend_;
    std::vector<std::unique_ptr<QProcess>> processes_; // stopped last to first
    QProcess* lumenquill_ = nullptr;
    QString busAddress_;
    QString joinedBus_;
};

/// The X server's view of other programs' windows, on a connection of its own.
class XWindows {
public:
    XWindows();
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    /// The windows whose _NET_WM_PID is `pid`; only those mapped and viewable with `viewableOnly`.
    std::vector<unsigned long> windowsOf(qint64 pid, bool viewableOnly);
    /// How long `window`'s owner took to answer one _NET_WM_PING (its main thread's event
    /// loop answers it), in seconds; none when no answer came within `limit` seconds.
    std::optional<double> ping(unsigned long window, double limit);
    /// Types `key` with `modifier` held (X keysym names, "Super_L" and "2") through the X
    /// server's test extension, as a keyboard would.
    void typeShortcut(const char* modifier, const char* key);
    /// Whether a compositor owns the default screen's _NET_WM_CM_S0.
    bool compositorRuns();
    /// The window that has the input focus now, as the window manager reports it.
    unsigned long activeWindow();
    /// Whether `window` lets the window manager give it the keyboard (WM_HINTS input).
    bool acceptsFocus(unsigned long window);
    /// Whether another client holds the keyboard grabbed (a grab of this connection's own is
    /// refused; when granted it ends at once).
    bool keyboardHeldElsewhere();
    /// The bounds of the part of `window` that takes the pointer (its input shape), in its own
    /// coordinates; empty when none of it does.
    QRect inputBounds(unsigned long window);
    /// Where `window` stands on the screen (its outer edges, in root coordinates).
    QRect geometry(unsigned long window);
    /// The screen's area for windows (_NET_WORKAREA of the first desktop, else the whole screen).
    QRect workArea();

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};

} // namespace lq::desktoptest
