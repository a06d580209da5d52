#pragma once
// The single instance on Linux: a local socket "<runtime dir>/<name>.socket" that the running
// instance listens on. The runtime directory is $XDG_RUNTIME_DIR (private to the user by the
// base-directory rules), else a "lumenquill-<uid>" directory in the temporary folder that we
// create with mode 0700; either must belong to this user and be closed to everyone else. When it
// is not (a symbolic link, another user's folder, one open to others: on a shared /tmp another
// user can arrange that), the socket never goes there: it lives in a private folder we create
// under the user's own cache ("$XDG_CACHE_HOME/lumenquill/instance", mode 0700) instead, and the
// log says so, so one instance still runs. Only when that folder is unsafe too is the facility
// unavailable. The socket itself is user-only.
//
// A later launch connects, writes its arguments (a JSON array on one line) and disconnects; it
// never waits for the running instance to answer, so a busy or hung instance cannot stall it.
// A socket file nobody listens on (a crashed instance) is replaced.

#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QPointer>

#include <deque>
#include <memory>
#include <optional>

class QLocalServer;
class QObject;

namespace lq {

class LocalSingleInstance final : public SingleInstance {
public:
    /// `runtimeDirectory` empty: the directory described above; `fallbackDirectory` empty: the
    /// private folder under the user's cache.
    explicit LocalSingleInstance(QString name, QString runtimeDirectory = {}, QString fallbackDirectory = {});
    ~LocalSingleInstance() override;

    Claim claim(const QStringList& arguments) override;
    QString failureReason() const override { return failureReason_; }

    /// Hands `arguments` to the running instance without ever becoming one, at the socket the
    /// claim's rule placed (the fallback folder when the runtime folder is unsafe); false when
    /// no instance listens or no folder is safe (failureReason says which).
    bool handOverToRunning(const QStringList& arguments);

    /// The socket's path; empty until a claim found a safe directory.
    QString socketPath() const { return socketPath_; }

    /// A handed-over message is at most this long; longer ones are dropped.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    /// Connections still waiting for their message beyond this many are closed, oldest first.
    static constexpr std::size_t kMaxOpenConnections = 16;

    /// Whether `directory` is a directory owned by this user with no access for group or others
    /// (and not a symbolic link); the reason when it is not.
    static std::optional<QString> unsafeDirectoryReason(const QString& directory);

private:
    /// The directory the socket goes in: the runtime directory when safe, else the fallback;
    /// none (failureReason_ set) when neither is. `create`: our folders are made when missing.
    std::optional<QString> safeDirectory(bool create);
    bool handOver(const QStringList& arguments);
    void accept();

    QString name_;
    QString runtimeDirectory_;
    QString fallbackDirectory_;
    QString socketPath_;
    QString failureReason_;
    std::unique_ptr<QLocalServer> server_;
    std::deque<QPointer<QLocalSocket>> open_;
};

} // namespace lq
