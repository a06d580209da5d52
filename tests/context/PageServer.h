#pragma once
// A web server on loopback for the page fetch's tests, on a thread of its own: each path answers
// with scripted raw bytes (status line and headers included), or streams a large body as fast as
// the client drains it, or keeps the connection open for bytes the test sends later. It logs the
// request heads it received.

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

namespace lq::testing {

class PageServer {
public:
    /// Listens on `address` (any loopback address: 127.0.0.2 can play a site elsewhere).
    /// `prepareThread` runs first on the server's thread (to move it into a network namespace);
    /// `port` 0: any free one.
    explicit PageServer(const QHostAddress& address = QHostAddress::LocalHost,
                        const std::function<void()>& prepareThread = {}, quint16 port = 0)
        : host_(address.toString())
    {
        context_.moveToThread(&thread_);
        thread_.start();
        run([this, address, prepareThread, port] {
            if (prepareThread) prepareThread();
            server_ = new QTcpServer;
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (auto* socket = server_->nextPendingConnection()) serve(socket);
            });
            server_->listen(address, port);
            port_ = server_->serverPort();
        });
    }
    ~PageServer()
    {
        run([this] { delete server_; });
        thread_.quit();
        thread_.wait();
    }

    QString url(const QString& path) const { return QStringLiteral("http://%1:%2%3").arg(host_).arg(port_).arg(path); }
    quint16 port() const { return port_; }

    /// `path` answers with `response` as it is, then closes.
    void answer(const QByteArray& path, const QByteArray& response)
    {
        std::lock_guard lock(mutex_);
        raw_[path] = response;
    }
    /// `path` answers 200 with `total` bytes of `filler`, written as the client reads them.
    void stream(const QByteArray& path, qint64 total)
    {
        std::lock_guard lock(mutex_);
        streamed_[path] = total;
    }
    /// `path` answers with `head` and keeps the connection open; send() writes more.
    void hold(const QByteArray& path, const QByteArray& head)
    {
        std::lock_guard lock(mutex_);
        held_[path] = head;
    }
    void send(const QByteArray& bytes)
    {
        run([this, bytes] {
            if (heldSocket_) heldSocket_->write(bytes);
        });
    }

    QList<QByteArray> heads() const
    {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    /// Body bytes a streamed answer had written when the client left.
    std::atomic<qint64> streamedBytes = 0;

private:
    void run(const std::function<void()>& work) { QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection); }

    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            const QByteArray path = head.split(' ').value(1);
            std::lock_guard lock(mutex_);
            heads_ << head;
            if (raw_.contains(path)) {
                socket->write(raw_.value(path));
                socket->disconnectFromHost();
            } else if (streamed_.contains(path)) {
                startStreaming(socket, streamed_.value(path));
            } else if (held_.contains(path)) {
                heldSocket_ = socket;
                socket->write(held_.value(path));
            } else {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    }

    void startStreaming(QTcpSocket* socket, qint64 total)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(total) + "\r\n\r\n");
        streamedBytes = 0;
        auto writeMore = [this, socket, total] {
            if (socket->bytesToWrite() > 256 * 1024 || streamedBytes >= total) return;
            const qint64 size = std::min<qint64>(64 * 1024, total - streamedBytes);
            socket->write(QByteArray(size, 'a'));
            streamedBytes += size;
        };
        QObject::connect(socket, &QIODevice::bytesWritten, socket, writeMore);
        writeMore();
    }

    QString host_;
    QThread thread_;
    QObject context_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    QPointer<QTcpSocket> heldSocket_; // server thread only
    mutable std::mutex mutex_;
    QHash<QByteArray, QByteArray> raw_;
    QHash<QByteArray, qint64> streamed_;
    QHash<QByteArray, QByteArray> held_;
    QList<QByteArray> heads_;
};

} // namespace lq::testing
