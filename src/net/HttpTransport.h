#pragma once
// HTTP for the backend client and the page fetch, on libcurl's multi interface driven by the
// event loop of one network thread of its own (socket notifiers and one timer; no thread per
// request). libcurl verifies certificates and host names, reuses idle connections (one handshake
// per host while they live), speaks HTTP/2 where the server offers it, and reports a body cut
// before its end as an error, which Qt's own URL loading passes off as a complete reply.
//
// Two modes: whole body (the response once complete) and streaming (the response head, then the
// body bytes as they arrive). Every transfer has an idle timeout, kept on the injected Scheduler:
// it fails with "timed out" when no byte has moved either way for that long. Redirects are followed
// only when a request asks for it (the page fetch): a backend call must not carry its bearer
// credential to another address. Proxies come from the environment (http_proxy, https_proxy,
// all_proxy, no_proxy, either case), credentials from the proxy URL, loopback never proxied;
// request headers go to the origin only, never to a proxy. Failures are TransportErrors of the URL-loading domain (timed
// out -1001, cannot find host -1003, cannot connect -1004, connection lost -1005, offline -1009,
// cancelled -999, bad server response -1011, secure connection failed -1200).

#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "net/TransportError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace lq {

class Scheduler;

/// What a reader of a response wants next.
enum class ReadStep { proceed, stop };

struct HttpRequest {
    QUrl url; // http or https
    /// "POST" (with `body`) or "GET".
    QByteArray method = "POST";
    /// The request's own headers, exactly. A name or value holding CR, LF or NUL is refused.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// The longest the transfer may stay idle.
    Duration idleTimeout = Duration(60);
    /// The longest the whole transfer may take; none: no limit beyond the idle timeout.
    std::optional<Duration> totalTimeout;
    /// Redirects followed (http and https only); 0: a redirect is the response.
    int maxRedirects = 0;
    /// Whole-body mode only: a longer body fails as unreadable (-1011) once it passes this size.
    qsizetype maxBodyBytes = 8 * 1024 * 1024;
};

struct HttpResponse {
    std::optional<int> statusCode; // none: the answer was not an HTTP response
    QByteArray body;
};

using HttpResult = std::variant<HttpResponse, TransportError>;

/// How a libcurl result reads as an error of the URL-loading domain. `osErrno` is the socket
/// error behind it (tells "offline" from "refused"); `headReceived` whether a response had begun.
TransportError transportErrorForCurl(int curlCode, int osErrno, bool headReceived, const QString& detail);

/// Whether `host` is this machine's loopback interface: an address in 127.0.0.0/8, ::1, or
/// "localhost".
bool isLoopbackHost(const QString& host);

/// The proxy libcurl is to use for `url` from this process's environment ("" for none) and the
/// hosts that bypass proxies. Lower-case variables win over upper-case ones. A loopback URL is
/// never proxied, whatever the environment says: its plain-http body (a device token, say) would
/// otherwise leave the machine in clear.
struct ProxySetting {
    QByteArray proxy;
    QByteArray noProxy;
};
ProxySetting proxyFromEnvironment(const QUrl& url);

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
    struct Options {
        /// Certificate authorities to trust instead of the system's (PEM file); empty: the system's.
        QString caFile;
    };

    /// `scheduler` times the idle timeouts; it must outlive the transport.
    explicit HttpTransport(Scheduler& scheduler) : HttpTransport(scheduler, Options()) {}
    HttpTransport(Scheduler& scheduler, Options options);
    ~HttpTransport(); // cancels the transfers still running
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    /// Starts a transfer in streaming mode. Callable from any thread.
    HttpTransfer stream(HttpRequest request, HttpStreamHandlers handlers);

    /// Sends and waits for the whole body (at most request.maxBodyBytes). Cancelling `token`
    /// cancels the transfer, which then fails with "cancelled".
    Task<HttpResult> send(HttpRequest request, CancellationToken token = {});

    /// Transfers started (counted when stream() is called) and ended (counted after their last
    /// handler returned); for diagnostics and tests.
    std::size_t transfersStarted() const;
    std::size_t transfersEnded() const;
    /// Connections opened so far (a reused connection counts once); for diagnostics and tests.
    std::size_t connectionsOpened() const;
    /// Body bytes received so far over all transfers (counted once their arrival has reset the
    /// transfer's idle clock); for diagnostics and tests.
    std::size_t bodyBytesReceived() const;

private:
    Scheduler& scheduler_;
    std::shared_ptr<detail::NetworkThread> thread_;
};

} // namespace lq
