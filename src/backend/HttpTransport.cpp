#include "backend/HttpTransport.h"

#include "base/Scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace lq {

namespace detail {

/// The thread that owns the QNetworkAccessManager. `post` is refused once the transport is shut
/// down, so nothing is ever queued to an object that is gone.
struct NetworkThread {
    QThread thread;
    std::mutex mutex;
    QObject* context = nullptr;            // lives on `thread`; null after shutdown
    QNetworkAccessManager* manager = nullptr; // network thread only
    std::unordered_set<std::shared_ptr<TransferState>> live; // network thread only
    std::atomic<std::size_t> started = 0;
    std::atomic<std::size_t> ended = 0;

    bool post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        if (!context) return false;
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return true;
    }
};

enum class AbortReason { none, cancelled, timedOut };

struct TransferState {
    std::weak_ptr<NetworkThread> thread;
    Scheduler* scheduler = nullptr;
    Duration idleTimeout{60};
    HttpStreamHandlers handlers; // network thread only

    // Network thread only.
    QNetworkReply* reply = nullptr;
    bool headDelivered = false;
    bool done = false;

    std::atomic<bool> cancelRequested = false;
    std::atomic<double> lastActivity = 0;

    std::mutex timerMutex;
    TimerHandle idleTimer;
    bool timerRetired = false;
};

} // namespace detail

namespace {

using detail::AbortReason;
using detail::NetworkThread;
using detail::TransferState;
using State = std::shared_ptr<TransferState>;

// Statuses that Qt reports as reply errors although a complete HTTP response arrived.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

} // namespace

TransportError transportErrorFor(QNetworkReply::NetworkError error, const QString& qtDescription)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return TransportError::url(URLErrorCode::cannotConnectToHost);
    case QNetworkReply::RemoteHostClosedError: return TransportError::url(URLErrorCode::networkConnectionLost);
    case QNetworkReply::HostNotFoundError: return TransportError::url(URLErrorCode::cannotFindHost);
    case QNetworkReply::TimeoutError: return TransportError::url(URLErrorCode::timedOut);
    case QNetworkReply::OperationCanceledError: return TransportError::url(URLErrorCode::cancelled);
    case QNetworkReply::SslHandshakeFailedError: return TransportError::url(URLErrorCode::secureConnectionFailed);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return TransportError::url(URLErrorCode::notConnectedToInternet);
    case QNetworkReply::ProtocolUnknownError: return TransportError::url(URLErrorCode::unsupportedURL);
    case QNetworkReply::ProtocolFailure: return TransportError::url(URLErrorCode::badServerResponse);
    default: return TransportError::url(URLErrorCode::unknown, qtDescription);
    }
}

namespace {

void touch(TransferState& state)
{
    state.lastActivity.store(state.scheduler->now().seconds, std::memory_order_relaxed);
}

void retireTimer(TransferState& state)
{
    std::lock_guard lock(state.timerMutex);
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
    state->idleTimer = state->scheduler->after(delay, [weak] {
        auto s = weak.lock();
        if (!s) return;
        const Duration idle = s->scheduler->now() - Instant{s->lastActivity.load(std::memory_order_relaxed)};
        if (idle >= s->idleTimeout) {
            if (auto thread = s->thread.lock()) thread->post([s] { abortTransfer(s, AbortReason::timedOut); });
        } else {
            armIdleTimer(s, s->idleTimeout - idle);
        }
    });
}

void release(const State& state)
{
    state->done = true;
    retireTimer(*state);
    if (state->reply) {
        QObject::disconnect(state->reply, nullptr, nullptr, nullptr);
        state->reply->abort();
        state->reply->deleteLater();
        state->reply = nullptr;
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
    auto handlers = std::move(state->handlers);
    state->handlers = {};
    release(state);
    if (handlers.onEnd) handlers.onEnd(error);
    countEnd(state);
}

void stop(const State& state)
{
    if (state->done) return;
    state->handlers = {};
    release(state);
    countEnd(state);
}

void abortTransfer(const State& state, AbortReason reason)
{
    if (state->done || !state->reply) return;
    end(state, TransportError::url(reason == AbortReason::timedOut ? URLErrorCode::timedOut : URLErrorCode::cancelled));
}

void deliverHead(const State& state)
{
    if (state->headDelivered || state->done) return;
    state->headDelivered = true;
    const QVariant status = state->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<int> code;
    if (status.isValid()) code = status.toInt();
    if (state->handlers.onHead && state->handlers.onHead(code) == ReadStep::stop) stop(state);
}

void deliverBytes(const State& state)
{
    if (state->done || !state->reply) return;
    const QByteArray bytes = state->reply->readAll();
    if (bytes.isEmpty() || !state->handlers.onBytes) return;
    if (state->handlers.onBytes(bytes) == ReadStep::stop) stop(state);
}

void onMetaData(const State& state)
{
    touch(*state);
    if (state->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) deliverHead(state);
}

void onReadyRead(const State& state)
{
    touch(*state);
    deliverHead(state);
    deliverBytes(state);
}

void onFinished(const State& state)
{
    if (state->done) return;
    const auto error = state->reply->error();
    const bool hasStatus = state->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (error == QNetworkReply::NoError || (hasStatus && isHttpStatusError(error))) {
        deliverHead(state);
        deliverBytes(state);
        end(state, std::nullopt);
        return;
    }
    // A transport failure: hand on what arrived before it, then the failure.
    if (state->headDelivered) deliverBytes(state);
    end(state, transportErrorFor(error, state->reply->errorString()));
}

QNetworkRequest makeNetworkRequest(const HttpRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cookie jar traffic: the request carries the headers it was given, and nothing else.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
    return networkRequest;
}

void start(const std::shared_ptr<NetworkThread>& thread, const State& state, const HttpRequest& request)
{
    if (state->cancelRequested.load()) {
        end(state, TransportError::url(URLErrorCode::cancelled));
        return;
    }
    thread->live.insert(state);
    QNetworkReply* reply = thread->manager->post(makeNetworkRequest(request), request.body);
    state->reply = reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] { onMetaData(state); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { onReadyRead(state); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [state] { touch(*state); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] { onFinished(state); });
    touch(*state);
    armIdleTimer(state, state->idleTimeout);
}

} // namespace

void HttpTransfer::cancel() const
{
    if (!state_) return;
    state_->cancelRequested.store(true);
    if (auto thread = state_->thread.lock())
        thread->post([state = state_] { abortTransfer(state, AbortReason::cancelled); });
}

HttpTransport::HttpTransport(Scheduler& scheduler)
    : scheduler_(scheduler), thread_(std::make_shared<NetworkThread>())
{
    thread_->thread.setObjectName(QStringLiteral("lq.network"));
    auto* context = new QObject;
    context->moveToThread(&thread_->thread);
    thread_->context = context;
    thread_->thread.start();
    QMetaObject::invokeMethod(
        context, [thread = thread_.get()] { thread->manager = new QNetworkAccessManager; },
        Qt::BlockingQueuedConnection);
}

HttpTransport::~HttpTransport()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(thread_->mutex);
        std::swap(context, thread_->context);
    }
    QMetaObject::invokeMethod(
        context,
        [thread = thread_.get()] {
            auto live = thread->live;
            for (const auto& state : live) abortTransfer(state, AbortReason::cancelled);
            delete thread->manager;
            thread->manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->thread.quit();
    thread_->thread.wait();
    delete context;
}

HttpTransfer HttpTransport::stream(HttpRequest request, HttpStreamHandlers handlers)
{
    auto state = std::make_shared<TransferState>();
    state->thread = thread_;
    state->scheduler = &scheduler_;
    state->idleTimeout = request.idleTimeout;
    state->handlers = std::move(handlers);
    thread_->started.fetch_add(1);
    const bool posted = thread_->post([thread = thread_, state, request = std::move(request)] {
        start(thread, state, request);
    });
    if (!posted) {
        // The transport is shutting down; the transfer never starts.
        auto onEnd = std::move(state->handlers.onEnd);
        if (onEnd) onEnd(TransportError::url(URLErrorCode::cancelled));
        thread_->ended.fetch_add(1);
    }
    return HttpTransfer(state);
}

std::size_t HttpTransport::transfersStarted() const
{
    return thread_->started.load();
}

std::size_t HttpTransport::transfersEnded() const
{
    return thread_->ended.load();
}

Task<HttpResult> HttpTransport::send(HttpRequest request, CancellationToken token)
{
    TaskCompletion<HttpResult> completion;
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
    const auto registration = token.onCancel([transfer] { transfer.cancel(); });
    co_return co_await completion.task();
}

} // namespace lq
