#pragma once
// HTTP for the backend client: POST requests carrying exactly the headers given (plus Host,
// Content-Length and Connection, which HTTP/1.1 needs), spoken over QTcpSocket / QSslSocket
// (certificates and host name verified) from one network thread of its own.
//
// The transport reads the response framing itself: QNetworkAccessManager (Qt 6.4) reports a
// connection closed in the middle of a body as a complete reply, which would pass a cut answer
// off as a finished one. Here a body cut short is a lost connection (-1005).
//
// Two modes: whole body (the response once complete) and streaming (the response head, then the
// body bytes as they arrive). Every transfer has an idle timeout, kept on the injected Scheduler:
// it fails with "timed out" when no byte has moved either way for that long. Redirects are never
// followed: a backend call must not carry its bearer credential to another address. Transport
// failures are TransportErrors of the URL-loading domain (timed out -1001, cannot find host
// -1003, cannot connect -1004, connection lost -1005, offline -1009, cancelled -999, bad server
// response -1011, secure connection failed -1200).

#include "backend/HttpResponseParser.h"
#include "backend/TransportError.h"
#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace lq {

class Scheduler;

struct HttpRequest {
    QUrl url; // http or https
    /// The request's own headers, exactly.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// The longest the transfer may stay idle.
    Duration idleTimeout = Duration(60);
};

struct HttpResponse {
    std::optional<int> statusCode; // none: the answer was not an HTTP response
    QByteArray body;
};

using HttpResult = std::variant<HttpResponse, TransportError>;

/// How a socket failure reads as an error of the URL-loading domain.
TransportError transportErrorFor(QAbstractSocket::SocketError error, const QString& qtDescription);

/// Called on the network thread, in this order: onHead once, onBytes any number of times, then
/// onEnd once (none: the body is complete). When onHead or onBytes answers stop, the connection
/// is closed and nothing more is called. A transfer that fails before its response head calls
/// onEnd only.
struct HttpStreamHandlers {
    std::function<ReadStep(std::optional<int> statusCode)> onHead;
    std::function<ReadStep(QByteArrayView bytes)> onBytes;
    std::function<void(const std::optional<TransportError>& error)> onEnd;
};

namespace detail {
struct TransferState;
struct NetworkThread;
} // namespace detail

/// Refers to one transfer; dropping it does not stop the transfer.
class HttpTransfer {
public:
    HttpTransfer() = default;
    explicit HttpTransfer(std::shared_ptr<detail::TransferState> state) : state_(std::move(state)) {}
    /// Closes the connection promptly; the transfer ends with "cancelled" (-999). Any thread.
    void cancel() const;

private:
    std::shared_ptr<detail::TransferState> state_;
};

class HttpTransport {
public:
    /// `scheduler` times the idle timeouts; it must outlive the transport.
    explicit HttpTransport(Scheduler& scheduler);
    ~HttpTransport(); // cancels the transfers still running
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    /// Starts a POST in streaming mode. Callable from any thread.
    HttpTransfer stream(HttpRequest request, HttpStreamHandlers handlers);

    /// POSTs and waits for the whole body. Cancelling `token` cancels the transfer, which then
    /// fails with "cancelled".
    Task<HttpResult> send(HttpRequest request, CancellationToken token = {});

    /// Transfers started (counted when stream() is called) and ended (counted after their last
    /// handler returned); for diagnostics and tests.
    std::size_t transfersStarted() const;
    std::size_t transfersEnded() const;

private:
    Scheduler& scheduler_;
    std::shared_ptr<detail::NetworkThread> thread_;
};

} // namespace lq
