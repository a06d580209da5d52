/*
 * Loopback test servers, each owning a ServerThread whose thread owns its Qt objects. start()
 * builds and binds the server on that thread through a blocking call, so `listening` and the port
 * are ready when it returns. Socket slots run on the server thread; request heads go into
 * mutex-guarded lists and counters are atomics, so the test thread can read them at any time. On
 * destruction the ServerThread deletes the listening server on its own thread before stopping.
 * TestCertificate runs the openssl tool to make the key and certificate that TlsJsonServer loads.
 */
#pragma once
// Small servers on loopback for the transport's tests, each on a thread of its own: a TLS server
// that answers every request with one JSON body over kept-alive connections, and a CONNECT proxy
// that tunnels to wherever it is asked. Both count what they saw.

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

namespace lq::testing {

/// A self-signed certificate (its own authority) for `subjectAltName`, e.g. "IP:127.0.0.1".
struct TestCertificate {
    // Both paths are filled in even when openssl fails; check `ok` before using them.
    QString certPath;
    QString keyPath;
    bool ok = false;

    // Makes an unencrypted P-256 EC key (-nodes) and a self-signed certificate valid for two days,
    // with the given name as CN and `subjectAltName` added as an extension.
    static TestCertificate make(const QTemporaryDir& dir, const QString& name, const QString& subjectAltName)
    {
        TestCertificate made;
        made.certPath = dir.filePath(name + QStringLiteral(".crt"));
        made.keyPath = dir.filePath(name + QStringLiteral(".key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), made.keyPath, QStringLiteral("-out"), made.certPath,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + subjectAltName});
        // True only if openssl finished within 20 s, was not killed, and exited with 0.
        made.ok = openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
        return made;
    }
};

/// Runs `make` on a thread of its own; the objects it makes live there until the end.
class ServerThread {
public:
    // The context object moves to the thread before it starts, so every queued call aimed at it
    // runs on that thread.
    ServerThread() { context_.moveToThread(&thread_); thread_.start(); }
    ~ServerThread()
    {
        // Runs the registered cleanup on the owning thread and waits for it, so the server is
        // deleted on its own thread before the event loop stops.
        run([this] { cleanup_ ? cleanup_() : void(); });
        thread_.quit();
        thread_.wait();
    }
    // Blocks the caller until `work` has run on the owning thread; a call from that thread itself
    // would wait on itself.
    void run(const std::function<void()>& work) { QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection); }
    // Only one cleanup is kept; a later call replaces the earlier one.
    void onStop(std::function<void()> cleanup) { cleanup_ = std::move(cleanup); }
    QObject* context() { return &context_; }

private:
    QThread thread_;
    QObject context_;
    std::function<void()> cleanup_;
};

/// Answers every complete request with 200 and `{"text":"over tls","language":"en"}`; keeps
/// connections open for the next request.
class TlsJsonServer {
public:
    // Returns false if either file cannot be opened; the key is read as an EC key, which matches
    // TestCertificate's output.
    bool start(const TestCertificate& certificate)
    {
        QFile certFile(certificate.certPath), keyFile(certificate.keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return false;
        const QSslCertificate cert(certFile.readAll());
        const QSslKey key(keyFile.readAll(), QSsl::Ec);
        bool listening = false;
        // The lambda captures locals by reference safely because run() returns only after it has
        // run.
        thread_.run([&] {
            server_ = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(cert);
            configuration.setPrivateKey(key);
            server_->setSslConfiguration(configuration);
            // QSslServer reports a connection as pending only after its handshake succeeds, so
            // serve() sees encrypted sockets.
            QObject::connect(server_, &QSslServer::pendingConnectionAvailable, server_, [this] {
                while (auto* socket = server_->nextPendingConnection()) serve(socket);
            });
            // Port 0 is requested implicitly, so the system picks a free port; port_ stays 0 if
            // listen fails.
            listening = server_->listen(QHostAddress::LocalHost);
            port_ = server_->serverPort();
        });
        thread_.onStop([this] { delete server_; });
        return listening;
    }
    quint16 port() const { return port_; }
    QList<QByteArray> heads() const
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }

    std::atomic<int> connections = 0;     // handshakes completed
    std::atomic<qint64> bytesReceived = 0; // application bytes, after the handshake

private:
    // Each socket gets its own buffer, kept alive by the readyRead slot that captures it, and the
    // socket deletes itself on disconnect.
    void serve(QTcpSocket* socket)
    {
        ++connections;
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
            const QByteArray bytes = socket->readAll();
            bytesReceived += bytes.size();
            buffer->append(bytes);
            // Loops so one read holding several pipelined requests gets one response per request,
            // in order.
            for (;;) {
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0) return;
                const QByteArray head = buffer->left(headEnd);
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                // Waits for the whole body. For example, with headEnd 100 and Content-Length 5,
                // 109 bytes must be buffered before the request is consumed.
                if (buffer->size() < headEnd + 4 + length) return;
                buffer->remove(0, headEnd + 4 + length);
                {
                    std::lock_guard lock(mutex_);
                    heads_ << head;
                }
                const QByteArray body = R"({"text":"over tls","language":"en"})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
        });
    }

    ServerThread thread_;
    QSslServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<QByteArray> heads_;
};

/// An HTTP proxy that only tunnels (CONNECT), as proxies in front of TLS do.
class ConnectProxy {
public:
    bool start()
    {
        bool listening = false;
        thread_.run([&] {
            server_ = new QTcpServer;
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (auto* client = server_->nextPendingConnection()) tunnel(client);
            });
            listening = server_->listen(QHostAddress::LocalHost);
            port_ = server_->serverPort();
        });
        thread_.onStop([this] { delete server_; });
        return listening;
    }
    quint16 port() const { return port_; }
    /// The heads of the CONNECT requests, as received.
    QList<QByteArray> heads() const
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    std::atomic<int> connections = 0;
    /// Answers 407 to a CONNECT without credentials, as an authenticating proxy does.
    std::atomic<bool> requireCredentials = false;
    /// Every tunnel reaches this machine's loopback, whatever host the CONNECT names, so a test can
    /// name a remote-looking host (loopback itself is never proxied). Set before start().
    bool tunnelToLoopback = true;

private:
    // The upstream socket is a child of the client, so it is deleted with the client; upstream
    // closing also closes the client.
    void tunnel(QTcpSocket* client)
    {
        ++connections;
        auto head = std::make_shared<QByteArray>();
        auto* upstream = new QTcpSocket(client);
        QObject::connect(client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(upstream, &QAbstractSocket::disconnected, client, &QAbstractSocket::disconnectFromHost);
        QObject::connect(upstream, &QIODevice::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // The 200 reply goes out only once upstream has connected, so the client starts TLS only
        // over a live tunnel.
        QObject::connect(upstream, &QAbstractSocket::connected, client,
                         [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
        QObject::connect(client, &QIODevice::readyRead, client, [this, client, upstream, head] {
            // Once an upstream connect has begun, client bytes are passed through unparsed; only
            // the first head is read as a request.
            if (upstream->state() != QAbstractSocket::UnconnectedState) {
                upstream->write(client->readAll());
                return;
            }
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray received = head->left(end);
            {
                std::lock_guard lock(mutex_);
                heads_ << received;
            }
            // The head is recorded before this check, so a rejected try and its retry both appear
            // in heads(). Clearing the buffer lets the next CONNECT on the same kept-open
            // connection be parsed fresh.
            if (requireCredentials && !received.toLower().contains("\r\nproxy-authorization:")) {
                head->clear();
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                              "Content-Length: 0\r\n\r\n");
                return;
            }
            const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
            // Bytes the client sent after the head in the same read are forwarded once the connect
            // is started, so none are lost.
            const QByteArray rest = head->mid(end + 4);
            if (words.size() < 2 || words[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QByteArray target = words[1];
            // The last colon separates host from port.
            const qsizetype colon = target.lastIndexOf(':');
            const QString host = tunnelToLoopback ? QStringLiteral("127.0.0.1") : QString::fromLatin1(target.left(colon));
            upstream->connectToHost(host, quint16(target.mid(colon + 1).toUInt()));
            if (!rest.isEmpty()) upstream->write(rest);
        });
    }

    ServerThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QList<QByteArray> heads_;
};

/// A plain HTTP proxy (absolute-form requests, no CONNECT) that forwards each request to the host
/// it names, or, for a host in `sites`, to the loopback port standing in for it. One request per
/// connection.
class ForwardingProxy {
public:
    bool start()
    {
        bool listening = false;
        thread_.run([&] {
            server_ = new QTcpServer;
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (auto* client = server_->nextPendingConnection()) forward(client);
            });
            listening = server_->listen(QHostAddress::LocalHost);
            port_ = server_->serverPort();
        });
        thread_.onStop([this] { delete server_; });
        return listening;
    }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port_); }
    /// Where a host name goes instead of being resolved. Set before start().
    void site(const QString& host, const QHostAddress& address, quint16 port) { sites_[host] = {address, port}; }
    /// The request lines received, as received ("GET http://host/path HTTP/1.1").
    QList<QByteArray> requestLines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Handles one request per connection: once the upstream connect has begun, later client bytes
    // pile up in `head` and are never sent.
    void forward(QTcpSocket* client)
    {
        auto head = std::make_shared<QByteArray>();
        auto* upstream = new QTcpSocket(client);
        QObject::connect(client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(upstream, &QAbstractSocket::disconnected, client, &QAbstractSocket::disconnectFromHost);
        QObject::connect(upstream, &QIODevice::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(client, &QIODevice::readyRead, client, [this, client, upstream, head] {
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            // Waits for a complete head before forwarding anything.
            if (end < 0 || upstream->state() != QAbstractSocket::UnconnectedState) return;
            const qsizetype lineEnd = head->indexOf("\r\n");
            const QByteArray line = head->left(lineEnd);
            {
                std::lock_guard lock(mutex_);
                lines_ << line;
            }
            const QList<QByteArray> words = line.split(' ');
            // value(1) yields an empty string when the line has no target, which makes the URL
            // invalid and leads to the 400 reply.
            const QUrl target(QString::fromLatin1(words.value(1)));
            if (words.size() != 3 || !target.isValid()) {
                client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            const QByteArray path = target.path(QUrl::FullyEncoded).toLatin1()
                + (target.hasQuery() ? "?" + target.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
            const QByteArray request = words[0] + ' ' + (path.isEmpty() ? "/" : path) + ' ' + words[2] + head->mid(lineEnd);
            // `sites_` is read here on the server thread without the mutex, which is why site() is
            // called before start().
            if (sites_.contains(target.host())) {
                const auto& [address, port] = sites_.value(target.host());
                upstream->connectToHost(address, port);
            } else {
                // A URL without a port goes to port 80.
                upstream->connectToHost(target.host(), quint16(target.port(80)));
            }
            upstream->write(request);
        });
    }

    ServerThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    QHash<QString, std::pair<QHostAddress, quint16>> sites_;
    mutable std::mutex mutex_;
    QList<QByteArray> lines_;
};

} // namespace lq::testing
