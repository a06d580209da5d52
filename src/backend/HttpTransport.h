#pragma once
// HTTP for the backend client: POST requests carrying exactly the headers given, over one
// QNetworkAccessManager that lives on a network thread of its own (the process-wide session).
//
// Two modes: whole body (the response once complete) and streaming (the response head, then the
// body bytes as they arrive). Every transfer has an idle timeout: it fails with "timed out" when
// no byte has moved either way for that long. Redirects are never followed: a backend call must
// not carry its bearer credential to another address. Transport failures are TransportErrors of
// the URL-loading domain (timed out -1001, cannot connect -1004, connection lost -1005, offline
// -1009, cancelled -999, ...).

#include "backend/TransportError.h"
#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace lq {

class Scheduler;

struct HttpRequest {
    QUrl url;
    /// The request's headers, exactly; the transport adds only what HTTP itself needs.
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

enum class ReadStep { proceed, stop };

/// How a failed QNetworkReply reads as an error of the URL-loading domain.
TransportError transportErrorFor(QNetworkReply::NetworkError error, const QString& qtDescription);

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
