/*
 * Serves one HTTP/1.1 request per loopback connection. Each accepted socket becomes a
 * DevBackendConnection owned by the server. The connection reads the head and body, takes a
 * scripted or built-in reply from the server, and records the request. It then writes the head and
 * the fragments, pausing for gaps or holds, and ends the way the reply says. One mutex guards the
 * script, log, permits and update feed, and waitFor sleeps on its condition variable. The held
 * list and the connection count are touched only on the server thread, and release() reaches them
 * by posting to it.
 */
#include "main/devbackend/DevBackendServer.h"

#include "main/devbackend/DevBackendAnswers.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace lq::devbackend {

namespace {

// Only the listed statuses get their standard phrase. Any other status is sent with "Status",
// which keeps the status line well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QJsonObject errorBody(const QString& message)
{
    return {{QStringLiteral("error"), message}};
}

// The size a head may reach without its blank line before the request is refused with 431.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

} // namespace

QByteArray DevBackendRequest::header(QByteArrayView name) const
{
    // The first header with that name, in any letter case, wins. A repeated header yields only its
    // first value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QStringList DevBackendRequest::headerNames() const
{
    QStringList names;
    for (const auto& header : headers) names << QString::fromLatin1(header.first);
    return names;
}

// A body that is not a JSON object gives an empty object, and builtInReply answers that with 400.
QJsonObject DevBackendRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

/// One client connection: reads one request, writes one reply, closes.
class DevBackendConnection : public QObject {
public:
    // The connection owns the socket and is itself a child of the server, so the server's
    // destructor can delete it. The count raised here is what the server compares with
    // maxConnections. The request timer starts at once: head and body must both arrive within
    // requestTimeoutMs.
    DevBackendConnection(DevBackendServer& server, QTcpSocket* socket, const DevBackendOptions& options)
        : QObject(&server), server_(server), socket_(socket), options_(options)
    {
        socket_->setParent(this);
        ++server_.openConnections_;
        connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { onTimer(); });
        phase_ = Phase::readingRequest;
        timer_.start(options_.requestTimeoutMs);
    }

    ~DevBackendConnection() override { --server_.openConnections_; }

    void resumeIfHeld()
    {
        // A connection that is no longer held (its cap timer resumed it, or it ended) returns
        // before takePermit, so it uses up no permit.
        if (phase_ != Phase::held || !server_.takePermit()) return;
        timer_.stop();
        phase_ = Phase::writing;
        writeNext();
    }

private:
    // A single timer serves every wait: request timeout, gap, hold cap and stall cap. onTimer
    // tells them apart by the phase.
    enum class Phase { readingRequest, writing, gap, held, stalled, done };

    void onReadable()
    {
        if (phase_ != Phase::readingRequest) {
            socket_->readAll(); // a client that sends more is ignored
            return;
        }
        buffer_.append(socket_->readAll());
        // parseHead returns false both while the head is incomplete and after a refusal. In both
        // cases nothing more is read here.
        if (!headerParsed_ && !parseHead()) return;
        if (!headerParsed_) return;
        // The handler waits until Content-Length bytes are buffered. Anything past them is dropped
        // when the buffer is cleared.
        if (buffer_.size() < contentLength_) return;
        request_.body = buffer_.left(contentLength_);
        buffer_.clear();
        timer_.stop();
        startReply();
    }

    // False when the head is not complete yet or the request was refused.
    bool parseHead()
    {
        // The head ends at the first CRLF CRLF. A head using bare LF line ends is never found, so
        // it runs into the size cap or the request timeout.
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > kMaxHeaderBytes) refuse(431, QStringLiteral("Request head too large."));
            return false;
        }
        // Lines are split on LF, and trimming removes each trailing CR.
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // "POST /api/explain HTTP/1.1" splits into exactly three parts. A doubled space adds an
        // empty part and gets 400.
        if (requestLine.size() != 3) {
            refuse(400, QStringLiteral("Malformed request line."));
            return false;
        }
        request_.method = requestLine[0];
        request_.path = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or starting with one, are skipped rather than refused.
            if (colon <= 0) continue;
            request_.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Bytes after the head stay in the buffer as the start of the body.
        buffer_.remove(0, end + 4);
        headerParsed_ = true;
        // Chunked request bodies are not read: any Transfer-Encoding gets 411.
        if (!request_.header("Transfer-Encoding").isEmpty()) {
            refuse(411, QStringLiteral("Send a Content-Length."));
            return false;
        }
        bool ok = true;
        const QByteArray length = request_.header("Content-Length");
        // A missing Content-Length means an empty body. A non-numeric value such as "abc" fails
        // `ok`, and a negative or over-limit value also fails, so all three get 413.
        contentLength_ = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || contentLength_ < 0 || contentLength_ > options_.maxBodyBytes) {
            refuse(413, QStringLiteral("Body too large."));
            return false;
        }
        return true;
    }

    void refuse(int status, const QString& message)
    {
        // A refused request is still logged, but it takes no scripted reply, so a reply queued for
        // its path stays queued.
        reply_ = DevBackendReply::json(status, errorBody(message));
        index_ = server_.record(request_);
        writeHead();
    }

    void startReply()
    {
        // The reply is chosen before the request is logged. The index returned is the log slot
        // that later status and completion updates go to.
        reply_ = server_.replyFor(request_);
        index_ = server_.record(request_);
        writeHead();
    }

    void writeHead()
    {
        // A raw reply writes no head of its own, so the logged status stays 0.
        if (reply_.raw) {
            server_.log(QStringLiteral("%1 %2 -> (raw bytes)").arg(QString::fromLatin1(request_.method), QString::fromLatin1(request_.path)));
            phase_ = Phase::writing;
            writeNext();
            return;
        }
        // The server answers only one request per connection, and "Connection: close" tells the
        // client so.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' ' + reasonPhrase(reply_.status) + "\r\n";
        head += "Content-Type: " + reply_.contentType + "\r\n";
        head += "Connection: close\r\n";
        if (reply_.chunked) {
            head += "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\n";
        } else {
            // Fragments are written one at a time, but they add up to this length: "ab" and "cde"
            // give Content-Length 5.
            qsizetype total = 0;
            for (const auto& fragment : reply_.fragments) total += fragment.size();
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        }
        head += "\r\n";
        socket_->write(head);
        socket_->flush();
        server_.update(index_, [status = reply_.status](DevBackendRequest& r) { r.status = status; });
        server_.log(QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(request_.method), QString::fromLatin1(request_.path)).arg(reply_.status));
        phase_ = Phase::writing;
        writeNext();
    }

    void writeNext()
    {
        while (phase_ == Phase::writing) {
            // The hold is checked before the end of the fragments, so a holdAfter equal to the
            // fragment count still holds before the body ends. holdPassed_ makes it take effect
            // once, even when the cap timer resumes without a permit. A permit granted earlier
            // lets the reply pass without pausing.
            if (next_ == reply_.holdAfter && !holdPassed_) {
                holdPassed_ = true;
                if (!server_.takePermit()) {
                    phase_ = Phase::held;
                    server_.hold(this);
                    timer_.start(options_.holdCapMs);
                    return;
                }
            }
            if (next_ >= reply_.fragments.size()) {
                finish();
                return;
            }
            // Gaps fall only between fragments, never before the first. With gapMs 15 and three
            // fragments, the first is written at once and each of the others 15 ms after the
            // previous one. gapElapsed_ marks that the wait for this fragment is over.
            if (next_ > 0 && reply_.gapMs > 0 && !gapElapsed_) {
                phase_ = Phase::gap;
                timer_.start(reply_.gapMs);
                return;
            }
            gapElapsed_ = false;
            writeFragment(reply_.fragments[next_++]);
        }
    }

    void writeFragment(const QByteArray& fragment)
    {
        if (reply_.chunked && !reply_.raw) {
            // A zero-size chunk is the chunked end marker, so an empty fragment is skipped.
            if (fragment.isEmpty()) return; // an empty chunk would end the body
            // The chunk size is written in hex: a 26-byte fragment is sent as "1a\r\n", the bytes,
            // then "\r\n".
            socket_->write(QByteArray::number(fragment.size(), 16) + "\r\n" + fragment + "\r\n");
        } else {
            socket_->write(fragment);
        }
        socket_->flush();
    }

    void finish()
    {
        switch (reply_.ending) {
        case DevBackendReply::Ending::complete:
            if (reply_.chunked && !reply_.raw) socket_->write("0\r\n\r\n");
            server_.update(index_, [](DevBackendRequest& r) { r.replyComplete = true; });
            // The phase becomes done before disconnecting, so onDisconnected, if it runs, does not
            // flag the client as having left early.
            phase_ = Phase::done;
            socket_->disconnectFromHost();
            return;
        // With lingering on and a linger time of zero, closing the socket sends a reset instead of
        // an orderly close. The log still marks the reply as written.
        case DevBackendReply::Ending::reset: {
            // A linger time of zero turns the close into a reset.
            const struct linger hard{1, 0};
            ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            server_.update(index_, [](DevBackendRequest& r) { r.replyComplete = true; });
            phase_ = Phase::done;
            socket_->abort();
            deleteLater();
            return;
        }
        // A stalled reply stays open until the client disconnects, or until holdCapMs passes and
        // onTimer aborts it.
        case DevBackendReply::Ending::stall:
            phase_ = Phase::stalled;
            timer_.start(options_.holdCapMs);
            return;
        }
    }

    void onTimer()
    {
        switch (phase_) {
        // Running out of time while reading the request, or while stalled, aborts the connection
        // without an answer.
        case Phase::readingRequest:
        case Phase::stalled:
            phase_ = Phase::done;
            socket_->abort();
            deleteLater();
            return;
        case Phase::gap:
            gapElapsed_ = true;
            phase_ = Phase::writing;
            writeNext();
            return;
        // The hold cap resumes the reply without taking a permit. The entry left in the held list
        // is then skipped by resumeIfHeld, since the phase is no longer held.
        case Phase::held:
            phase_ = Phase::writing;
            writeNext();
            return;
        case Phase::writing:
        case Phase::done: return;
        }
    }

    void onDisconnected()
    {
        // index_ is -1 while no request has been logged yet, so a client that leaves mid-request
        // flags nothing.
        if (phase_ != Phase::done && index_ >= 0)
            server_.update(index_, [](DevBackendRequest& r) { r.clientLeftEarly = true; });
        phase_ = Phase::done;
        timer_.stop();
        deleteLater();
    }

    DevBackendServer& server_;
    QTcpSocket* socket_;
    const DevBackendOptions& options_;
    QTimer timer_;
    Phase phase_ = Phase::readingRequest;
    QByteArray buffer_;
    bool headerParsed_ = false;
    qint64 contentLength_ = 0;
    DevBackendRequest request_;
    DevBackendReply reply_;
    int index_ = -1;
    qsizetype next_ = 0;
    bool holdPassed_ = false;
    bool gapElapsed_ = false;
};

DevBackendServer::DevBackendServer(DevBackendOptions options, QObject* parent)
    : QObject(parent), options_(options), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Connections over the limit are aborted before any byte is read, and they never
            // appear in the log.
            if (openConnections_ >= options_.maxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new DevBackendConnection(*this, socket, options_);
        }
    });
}

DevBackendServer::~DevBackendServer()
{
    // Connections reach back into the server: they go while it is still whole.
    const QObjectList children = this->children();
    // The QTcpServer is left to QObject's own cleanup. Each connection's destructor lowers
    // openConnections_, which must still exist when it runs.
    for (QObject* child : children)
        if (child != server_) delete child;
}

bool DevBackendServer::listen(quint16 port)
{
    // Port 0 lets the system pick a free port, and port_ then holds the one actually bound.
    if (!server_->listen(QHostAddress::LocalHost, port)) return false;
    port_ = server_->serverPort();
    return true;
}

QString DevBackendServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void DevBackendServer::setLogger(std::function<void(const QString&)> logger)
{
    logger_ = std::move(logger);
}

void DevBackendServer::enqueue(const QString& path, DevBackendReply reply)
{
    std::lock_guard lock(mutex_);
    // Replies are matched on the request path exactly as received, query string included, and are
    // served first in, first out.
    script_[path].append(std::move(reply));
}

void DevBackendServer::release()
{
    {
        std::lock_guard lock(mutex_);
        // Permits add up: two releases with nothing held let the next two holds pass without
        // waiting.
        ++permits_;
    }
    // The wake-up is posted because the held list is touched only on the server thread, while
    // release may be called from a test thread.
    QMetaObject::invokeMethod(this, [this] { wakeHeld(); }, Qt::QueuedConnection);
}

QList<DevBackendRequest> DevBackendServer::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

bool DevBackendServer::waitFor(const std::function<bool(const QList<DevBackendRequest>&)>& predicate, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held: once at once, then after every record or update
    // notification. It returns false on timeout. The predicate must not call requests() or another
    // locking method, since that mutex is already held.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(log_); });
}

int DevBackendServer::record(DevBackendRequest request)
{
    std::lock_guard lock(mutex_);
    log_.append(std::move(request));
    changed_.notify_all();
    // The log only grows, so the index stays valid for the connection's later updates.
    return int(log_.size() - 1);
}

void DevBackendServer::update(int index, const std::function<void(DevBackendRequest&)>& change)
{
    std::lock_guard lock(mutex_);
    // Indices outside the log, such as -1, are ignored.
    if (index < 0 || index >= log_.size()) return;
    change(log_[index]);
    changed_.notify_all();
}

bool DevBackendServer::takePermit()
{
    std::lock_guard lock(mutex_);
    if (permits_ == 0) return false;
    --permits_;
    return true;
}

void DevBackendServer::hold(DevBackendConnection* connection)
{
    held_.append(connection);
}

void DevBackendServer::wakeHeld()
{
    const auto held = std::exchange(held_, {});
    // QPointer turns a connection deleted while held into null, and null entries are skipped.
    for (const auto& connection : held)
        if (connection) connection->resumeIfHeld();
    held_.removeAll(nullptr);
}

void DevBackendServer::log(const QString& line) const
{
    if (logger_) logger_(line);
}

DevBackendReply DevBackendServer::replyFor(const DevBackendRequest& request)
{
    {
        std::lock_guard lock(mutex_);
        auto it = script_.find(QString::fromLatin1(request.path));
        // takeFirst consumes the reply, so each enqueued reply answers exactly one request. An
        // empty queue falls through to the built-in answer.
        if (it != script_.end() && !it->isEmpty()) return it->takeFirst();
    }
    return builtInReply(request);
}

void DevBackendServer::setUpdateFeed(QByteArray json)
{
    std::lock_guard lock(mutex_);
    updateFeed_ = std::move(json);
}

DevBackendReply DevBackendServer::builtInReply(const DevBackendRequest& request) const
{
    const QByteArray path = request.path;
    // The update feed path is handled before the API paths, and only for GET.
    if (path == kUpdateFeedPath.toUtf8()) {
        if (request.method != "GET") return DevBackendReply::json(405, errorBody(QStringLiteral("Use GET.")));
        QByteArray feed;
        {
            std::lock_guard lock(mutex_);
            feed = updateFeed_;
        }
        // Until a feed has been set, the default feed names version 0.0.0 and a page on this
        // server.
        if (feed.isNull())
            feed = QStringLiteral(R"({"version": "0.0.0", "build": 0, "url": "%1/updates/page"})").arg(baseUrl()).toUtf8();
        return DevBackendReply::text(200, feed, "application/json");
    }
    const bool known = path == "/api/auth/device" || path == "/api/explain" || path == "/api/transcribe"
        || path == "/api/transcribe-enhance";
    // Checks run in this order: an unknown path gets 404, then a wrong method gets 405, then the
    // per-path checks apply.
    if (!known) return DevBackendReply::json(404, errorBody(QStringLiteral("Not found.")));
    if (request.method != "POST") return DevBackendReply::json(405, errorBody(QStringLiteral("Use POST.")));

    if (path == "/api/auth/device") {
        const QString token = request.json().value(QLatin1String("deviceToken")).toString();
        if (!token.startsWith(QLatin1String("device-")))
            return DevBackendReply::json(400, errorBody(QStringLiteral("deviceToken is missing.")));
        return DevBackendReply::json(200, registrationAnswer(token));
    }
    // Every API path except registration needs an Authorization value starting exactly with
    // "Bearer device-". The header name matches in any letter case, but the value is compared as
    // written.
    if (!request.header("Authorization").startsWith("Bearer device-"))
        return DevBackendReply::json(401, errorBody(QStringLiteral("Missing device token.")));

    if (path == "/api/transcribe") {
        // The Content-Type must match exactly: "audio/mp4; codecs=x" gets 415.
        if (request.header("Content-Type") != "audio/mp4")
            return DevBackendReply::json(415, errorBody(QStringLiteral("Send audio/mp4.")));
        return DevBackendReply::json(200, transcriptionAnswer(request.body.size()));
    }
    const QJsonObject body = request.json();
    if (body.isEmpty()) return DevBackendReply::json(400, errorBody(QStringLiteral("Body is not a JSON object.")));
    if (path == "/api/transcribe-enhance")
        return DevBackendReply::json(200, enhancementAnswer(body.value(QLatin1String("text")).toString(),
                                                             body.value(QLatin1String("language")).toString()));
    // Only /api/explain reaches this point. Its markdown answer is cut into pieces of pieceSize
    // units, streamed as events with pieceGapMs between them.
    return DevBackendReply::answer(answerPieces(markdownAnswer(body), options_.pieceSize)).withGap(options_.pieceGapMs);
}

} // namespace lq::devbackend
