/*
 * Runs each HTTP transfer on a Qt thread of its own. stream builds a TransferState and posts start
 * to that thread. start opens a plain or TLS socket, writes the request once connected, and feeds
 * every read into the state's HttpResponseParser, whose sink methods forward to the caller's
 * handlers. end and stop are the only ways out: both release the socket, retire the idle timer and
 * count the transfer as ended, and the done flag turns later signals and aborts into no-ops. The
 * idle timer runs on the Scheduler and posts aborts back to the network thread; cancel and the
 * destructor post aborts the same way.
 */
#include "backend/HttpTransport.h"

#include "base/Scheduler.h"

#include <QObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace lq {

namespace detail {

/// The thread on which every connection lives. `post` is refused once the transport is shut
/// down, so nothing is ever queued to an object that is gone.
struct NetworkThread {
    QThread thread;
    std::mutex mutex;
    QObject* context = nullptr; // lives on `thread`; null after shutdown
    // Holds strong references to the transfers that got past start's checks, so the destructor can
    // abort each of them.
    std::unordered_set<std::shared_ptr<TransferState>> live; // network thread only
    std::atomic<std::size_t> started = 0;
    std::atomic<std::size_t> ended = 0;

    bool post(std::function<void()> work)
    {
        // The lock orders post against the destructor's clearing of context: once context is null,
        // no new work is queued.
        std::lock_guard lock(mutex);
        if (!context) return false;
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return true;
    }
};

enum class AbortReason { cancelled, timedOut };

struct TransferState final : HttpResponseSink {
    // Weak, because the thread's live set holds the state strongly. Once the transport is gone,
    // posting and counting are skipped.
    std::weak_ptr<NetworkThread> thread;
    Scheduler* scheduler = nullptr;
    Duration idleTimeout{60};
    HttpStreamHandlers handlers; // network thread only

    // Network thread only.
    QAbstractSocket* socket = nullptr;
    HttpResponseParser parser;
    QByteArray requestBytes;
    bool done = false;

    // Set from any thread by cancel and read in start, so a transfer cancelled before it started
    // ends without connecting.
    std::atomic<bool> cancelRequested = false;
    // Seconds on the scheduler's clock, written on the network thread and read by the idle check
    // on the scheduler's thread.
    std::atomic<double> lastActivity = 0;

    // Guards idleTimer and timerRetired between the network thread, which retires the timer, and
    // the scheduler's thread, which re-arms it.
    std::mutex timerMutex;
    TimerHandle idleTimer;
    bool timerRetired = false;

    ReadStep onHead(std::optional<int> statusCode) override
    {
        return handlers.onHead ? handlers.onHead(statusCode) : ReadStep::proceed;
    }
    ReadStep onBody(QByteArrayView bytes) override
    {
        return handlers.onBytes ? handlers.onBytes(bytes) : ReadStep::proceed;
    }
};

} // namespace detail

TransportError transportErrorFor(QAbstractSocket::SocketError error, const QString& qtDescription)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return TransportError::url(URLErrorCode::cannotConnectToHost);
    case QAbstractSocket::RemoteHostClosedError: return TransportError::url(URLErrorCode::networkConnectionLost);
    case QAbstractSocket::HostNotFoundError: return TransportError::url(URLErrorCode::cannotFindHost);
    case QAbstractSocket::SocketTimeoutError: return TransportError::url(URLErrorCode::timedOut);
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError: return TransportError::url(URLErrorCode::notConnectedToInternet);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return TransportError::url(URLErrorCode::secureConnectionFailed);
    // Unlisted socket errors keep Qt's own description in the unknown error.
    default: return TransportError::url(URLErrorCode::unknown, qtDescription);
    }
}

namespace {

using detail::AbortReason;
using detail::NetworkThread;
using detail::TransferState;
using State = std::shared_ptr<TransferState>;

void touch(TransferState& state)
{
    // Relaxed ordering is enough because only the latest timestamp matters; a slightly stale one
    // only delays the check.
    state.lastActivity.store(state.scheduler->now().seconds, std::memory_order_relaxed);
}

void retireTimer(TransferState& state)
{
    std::lock_guard lock(state.timerMutex);
    // The timer is marked retired under the lock, so a check already running cannot arm a new
    // timer after this cancel.
    state.timerRetired = true;
    state.idleTimer.cancel();
}

void abortTransfer(const State& state, AbortReason reason);

// The idle check runs where the scheduler runs its work (the main thread); it re-arms itself for
// the time left since the last activity, so bytes flowing cost no timer work.
void armIdleTimer(const State& state, Duration delay)
{
    std::lock_guard lock(state->timerMutex);
    if (state->timerRetired) return;
    std::weak_ptr<TransferState> weak = state;
    // The callback holds only a weak reference, so a pending timer does not keep a finished
    // transfer alive. With a timeout of 60 and last activity 45 s after arming, the check at 60 s
    // finds 15 s idle and sets the timer again for 45 s.
    state->idleTimer = state->scheduler->after(delay, [weak] {
        auto s = weak.lock();
        if (!s) return;
        const Duration idle = s->scheduler->now() - Instant{s->lastActivity.load(std::memory_order_relaxed)};
        if (idle >= s->idleTimeout) {
            // The abort is posted because the socket and the handlers belong to the network
            // thread.
            if (auto thread = s->thread.lock()) thread->post([s] { abortTransfer(s, AbortReason::timedOut); });
        } else {
            armIdleTimer(s, s->idleTimeout - idle);
        }
    });
}

// Closes the connection at once and forgets the transfer.
void release(const State& state)
{
    state->done = true;
    retireTimer(*state);
    if (state->socket) {
        // Signals are cut before abort, so closing the socket cannot re-enter onClosed or
        // onSocketError.
        QObject::disconnect(state->socket, nullptr, nullptr, nullptr);
        state->socket->abort();
        // Deleted later, since release can run inside one of this socket's own signal handlers.
        state->socket->deleteLater();
        state->socket = nullptr;
    }
    if (auto thread = state->thread.lock()) thread->live.erase(state);
}

void countEnd(const State& state)
{
    if (auto thread = state->thread.lock()) thread->ended.fetch_add(1);
}

void end(const State& state, const std::optional<TransportError>& error)
{
    if (state->done) return;
    // Handlers are taken out before release so nothing reaches them afterwards. onEnd is called
    // once, and ended is counted only after it returns.
    auto handlers = std::exchange(state->handlers, {});
    release(state);
    if (handlers.onEnd) handlers.onEnd(error);
    countEnd(state);
}

void stop(const State& state)
{
    if (state->done) return;
    // The sink answered stop, so by the handlers' contract onEnd is not called.
    state->handlers = {};
    release(state);
    countEnd(state);
}

void abortTransfer(const State& state, AbortReason reason)
{
    end(state, TransportError::url(reason == AbortReason::timedOut ? URLErrorCode::timedOut : URLErrorCode::cancelled));
}

void settle(const State& state, HttpResponseParser::Status status)
{
    switch (status) {
    case HttpResponseParser::Status::reading: return;
    case HttpResponseParser::Status::complete: end(state, std::nullopt); return;
    case HttpResponseParser::Status::stopped: stop(state); return;
    case HttpResponseParser::Status::malformed: end(state, TransportError::url(URLErrorCode::badServerResponse)); return;
    }
}

void onReadable(const State& state)
{
    if (state->done) return;
    touch(*state);
    const QByteArray bytes = state->socket->readAll();
    settle(state, state->parser.feed(bytes, *state));
}

// The peer closed (or reset) the connection: complete only when the framing says so.
void onClosed(const State& state)
{
    if (state->done) return;
    // Bytes may still be waiting when the close is signalled. They are parsed first, and they may
    // finish or stop the transfer themselves.
    if (state->socket->bytesAvailable() > 0) {
        onReadable(state);
        if (state->done) return;
    }
    // With Content-Length 100 and 60 bytes received, finish stays reading and the transfer fails
    // with connection lost. A body framed by the close completes instead.
    if (state->parser.finish() == HttpResponseParser::Status::complete) end(state, std::nullopt);
    else end(state, TransportError::url(URLErrorCode::networkConnectionLost));
}

void onSocketError(const State& state, QAbstractSocket::SocketError error)
{
    if (state->done) return;
    // A remote close is a normal end for a body that runs to the close, so it goes through the
    // framing check rather than straight to an error.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed(state);
        return;
    }
    end(state, transportErrorFor(error, state->socket->errorString()));
}

QByteArray requestBytes(const HttpRequest& request)
{
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    // An empty path is sent as "/", and the query is kept in encoded form. A URL with path
    // /api/explain and no query therefore starts "POST /api/explain HTTP/1.1".
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray bytes = "POST " + target + " HTTP/1.1\r\n";
    // Host carries the host and any explicit port, never user info.
    bytes += "Host: " + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toUtf8() + "\r\n";
    for (const auto& [name, value] : request.headers) bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // Connection: close asks the server to end the connection after this one response.
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

void writeRequest(const State& state)
{
    touch(*state);
    // The pending bytes are taken out of the state, so the request is written at most once per
    // transfer.
    state->socket->write(std::exchange(state->requestBytes, {}));
}

void start(const std::shared_ptr<NetworkThread>& thread, const State& state, const HttpRequest& request)
{
    // A cancel that arrived while start was still queued ends the transfer here, before any socket
    // exists.
    if (state->cancelRequested.load()) {
        end(state, TransportError::url(URLErrorCode::cancelled));
        return;
    }
    const bool secure = request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!secure && request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        end(state, TransportError::url(URLErrorCode::unsupportedURL));
        return;
    }
    // Added to live only after the checks above, so transfers that end early never enter the set.
    thread->live.insert(state);
    state->requestBytes = requestBytes(request);
    const QString host = request.url.host();
    // With no port in the URL, 443 is used for https and 80 for http.
    const quint16 port = quint16(request.url.port(secure ? 443 : 80));

    QAbstractSocket* socket = secure ? new QSslSocket : new QTcpSocket;
    state->socket = socket;
    // Each connection uses the socket as its context, so the slots run on the network thread,
    // where the socket was made.
    QObject::connect(socket, &QAbstractSocket::readyRead, socket, [state] { onReadable(state); });
    QObject::connect(socket, &QAbstractSocket::bytesWritten, socket, [state] { touch(*state); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [state] { onClosed(state); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [state](QAbstractSocket::SocketError error) { onSocketError(state, error); });
    touch(*state);
    // Armed before connecting, so a stalled host lookup, connect or TLS handshake also times out.
    armIdleTimer(state, state->idleTimeout);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        // Over TLS the request waits for encrypted, so no byte goes out before the handshake has
        // finished.
        QObject::connect(ssl, &QSslSocket::encrypted, ssl, [state] { writeRequest(state); });
        ssl->connectToHostEncrypted(host, port);
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, socket, [state] { writeRequest(state); });
        socket->connectToHost(host, port);
    }
}

} // namespace

void HttpTransfer::cancel() const
{
    if (!state_) return;
    // The flag is stored before posting, so a start still queued sees it and never connects.
    state_->cancelRequested.store(true);
    if (auto thread = state_->thread.lock())
        thread->post([state = state_] { abortTransfer(state, AbortReason::cancelled); });
}

HttpTransport::HttpTransport(Scheduler& scheduler)
    : scheduler_(scheduler), thread_(std::make_shared<NetworkThread>())
{
    thread_->thread.setObjectName(QStringLiteral("lq.network"));
    auto* context = new QObject;
    // The context lives on the network thread, so work queued to it by post runs there.
    context->moveToThread(&thread_->thread);
    thread_->context = context;
    thread_->thread.start();
}

HttpTransport::~HttpTransport()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(thread_->mutex);
        // After the swap, post refuses every new transfer, and stream then ends each one as
        // cancelled on the caller's thread.
        std::swap(context, thread_->context);
    }
    // Blocks until every live transfer is aborted on the network thread, so each onEnd has run
    // before the thread quits. This cannot be called from the network thread itself, where a
    // blocking queued call never returns.
    QMetaObject::invokeMethod(
        context,
        [thread = thread_.get()] {
            // Iterates over a copy, because each abort erases its state from live.
            const auto live = thread->live;
            for (const auto& state : live) abortTransfer(state, AbortReason::cancelled);
        },
        Qt::BlockingQueuedConnection);
    thread_->thread.quit();
    thread_->thread.wait();
    // Deleted only after the thread has stopped, so no queued call can still reach it.
    delete context;
}

HttpTransfer HttpTransport::stream(HttpRequest request, HttpStreamHandlers handlers)
{
    auto state = std::make_shared<TransferState>();
    state->thread = thread_;
    state->scheduler = &scheduler_;
    state->idleTimeout = request.idleTimeout;
    state->handlers = std::move(handlers);
    // Counted before posting, so started never lags behind ended.
    thread_->started.fetch_add(1);
    const bool posted = thread_->post([thread = thread_, state, request = std::move(request)] {
        start(thread, state, request);
    });
    if (!posted) {
        // The transport is shutting down; the transfer never starts.
        auto onEnd = std::exchange(state->handlers.onEnd, {});
        if (onEnd) onEnd(TransportError::url(URLErrorCode::cancelled));
        thread_->ended.fetch_add(1);
    }
    return HttpTransfer(state);
}

Task<HttpResult> HttpTransport::send(HttpRequest request, CancellationToken token)
{
    TaskCompletion<HttpResult> completion;
    // Shared between the head and body handlers, which fill it, and onEnd, which moves it into the
    // result.
    auto response = std::make_shared<HttpResponse>();
    HttpStreamHandlers handlers;
    handlers.onHead = [response](std::optional<int> status) {
        response->statusCode = status;
        return ReadStep::proceed;
    };
    handlers.onBytes = [response](QByteArrayView bytes) {
        response->body.append(bytes.data(), bytes.size());
        return ReadStep::proceed;
    };
    handlers.onEnd = [response, completion](const std::optional<TransportError>& error) {
        if (error) completion.resolve(HttpResult(*error));
        else completion.resolve(HttpResult(std::move(*response)));
    };
    const HttpTransfer transfer = stream(std::move(request), std::move(handlers));
    // The registration is kept until the result arrives, so cancelling the token while waiting
    // cancels the transfer.
    const auto registration = token.onCancel([transfer] { transfer.cancel(); });
    const Task<HttpResult> done = completion.task();
    const HttpResult result = co_await done;
    co_return result;
}

std::size_t HttpTransport::transfersStarted() const
{
    return thread_->started.load();
}

std::size_t HttpTransport::transfersEnded() const
{
    return thread_->ended.load();
}

} // namespace lq
