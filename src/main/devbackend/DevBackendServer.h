#pragma once
// The development backend: a small HTTP/1.1 server on loopback that speaks the backend protocol
// (device registration, streamed explain/page answers, transcription, enhancement). It answers
// from the request it got, can be scripted per path (statuses with JSON or HTML bodies, cut
// streams, resets, stalls, slow drips, failures before a success) and keeps a log of the
// requests for assertions. It never prints a device identifier.
//
// It runs on the thread it was created on (QTcpServer); the scripting and log calls are
// thread-safe, so tests drive it from their own thread (see DevBackendThread).

#include "main/devbackend/DevBackendReply.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

class QTcpServer;

namespace lq::devbackend {

class DevBackendConnection;

struct DevBackendRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray body;
    int status = 0;               // the status answered (0 until the head was written)
    bool replyComplete = false;   // the whole reply was written
    bool clientLeftEarly = false; // the client closed the connection before the reply was complete

    /// The value of a header (case-insensitive name); empty when absent.
    QByteArray header(QByteArrayView name) const;
    QStringList headerNames() const;
    QJsonObject json() const;
};

struct DevBackendOptions {
    /// Size of the answer pieces (UTF-16 units) and the pause between them, in milliseconds.
    int pieceSize = 12;
    int pieceGapMs = 15;
    /// A held reply continues by itself after this long; a stalled one is closed.
    int holdCapMs = 30000;
    /// A request must arrive whole within this long.
    int requestTimeoutMs = 30000;
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    /// Connections beyond this many at once are closed unanswered.
    int maxConnections = 64;
};

class DevBackendServer : public QObject {
public:
    explicit DevBackendServer(DevBackendOptions options = {}, QObject* parent = nullptr);
    ~DevBackendServer() override;

    /// Listens on 127.0.0.1 (`port` 0: a free port). Call on the server's thread.
    bool listen(quint16 port = 0);
    quint16 port() const { return port_; }
    QString baseUrl() const;

    /// Where one line per request goes (the executable prints them).
    void setLogger(std::function<void(const QString&)> logger);

    // Thread-safe scripting and log.

    /// The next request to `path` gets `reply` instead of the built-in answer (FIFO per path).
    void enqueue(const QString& path, DevBackendReply reply);
    /// Where the update feed is served (GET).
    static inline const QString kUpdateFeedPath = QStringLiteral("/updates/linux.json");
    /// The update feed's body from now on (default: version "0.0.0", build 0, a loopback page).
    void setUpdateFeed(QByteArray json);
    /// Lets one held reply go on (now, or when the next one reaches its hold).
    void release();
    QList<DevBackendRequest> requests() const;
    /// Waits (real time, at most `timeoutMs`) until `predicate` holds for the request log.
    bool waitFor(const std::function<bool(const QList<DevBackendRequest>&)>& predicate, int timeoutMs = 10000) const;

private:
    friend class DevBackendConnection;

    int record(DevBackendRequest request);
    void update(int index, const std::function<void(DevBackendRequest&)>& change);
    DevBackendReply replyFor(const DevBackendRequest& request);
    DevBackendReply builtInReply(const DevBackendRequest& request) const;
    bool takePermit();
    void hold(DevBackendConnection* connection);
    void wakeHeld();
    void log(const QString& line) const;

    const DevBackendOptions options_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::function<void(const QString&)> logger_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QHash<QString, QList<DevBackendReply>> script_;
    QByteArray updateFeed_;
    QList<DevBackendRequest> log_;
    int permits_ = 0;
    QList<QPointer<DevBackendConnection>> held_; // server thread only
    int openConnections_ = 0;                    // server thread only
};

} // namespace lq::devbackend
