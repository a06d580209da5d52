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
// only when a GET asks for it (the page fetch), by the transport itself, hop by hop: each hop is a
// new request whose URL is checked (http or https, user info dropped, never sent as credentials),
// whose proxy is chosen for it, and whose peer address is checked against the request's address
// rule before anything is sent. A backend call must not carry its bearer credential to another
// address. Proxies come from the environment (http_proxy, https_proxy, all_proxy, no_proxy, either
// case), credentials from the proxy URL, loopback never proxied; request headers go to the origin
// only, never to a proxy. Failures are TransportErrors of the URL-loading domain (timed
// out -1001, cannot find host -1003, cannot connect -1004, connection lost -1005, offline -1009,
// cancelled -999, bad server response -1011, secure connection failed -1200). Response heads over
// 64 KB fail as a bad server response that says so.

#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "net/TransportError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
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
    /// The least a response must keep delivering once its first byte came: fewer than `bytes`
    /// in any `interval` (counted in whole intervals from the first one after that byte) fails
    /// the transfer with "timed out", so a peer that drips a byte now and then cannot hold it
    /// open. None: no floor.
    struct ProgressFloor {
        qint64 bytes;
        Duration interval;
    };
    std::optional<ProgressFloor> minimumProgress;
    /// Redirects followed (GET only, to http and https only, without user info); 0: a redirect is
    /// the response.
    int maxRedirects = 0;
    /// Which peers the request may reach; checked on every hop before its request is sent.
    enum class Reach {
        anywhere,
        /// No hop reaches an internal address (isInternalAddress) unless the first URL itself
        /// named one (an address literal or "localhost": a page on the user's own server). A
        /// hop's host name is resolved here and refused when any of its addresses is internal;
        /// the connection is pinned to the checked addresses, and the address connected to is
        /// checked again. Through a proxy, a name that does not resolve here is the proxy's to
        /// reach, and only on the first URL's host (a redirect elsewhere cannot be checked).
        publicUnlessFirstIsInternal,
    };
    Reach reach = Reach::anywhere;
    /// Whole-body mode only: a longer body fails as unreadable (-1011) once it passes this size.
    qsizetype maxBodyBytes = 8 * 1024 * 1024;
    /// Offers the content codings libcurl decodes (gzip, deflate, ...); the body arrives decoded.
    bool acceptCompressed = false;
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
/// otherwise leave the machine in clear. A host that no_proxy names gets no proxy here, so the
/// caller knows whether a hop goes direct.
struct ProxySetting {
    QByteArray proxy;
    QByteArray noProxy;
};
ProxySetting proxyFromEnvironment(const QUrl& url);

/// Whether no_proxy's list (comma- or space-separated: "*", host names matching themselves and
/// their subdomains, a leading dot ignored, IP addresses and CIDR ranges) names `host`.
bool noProxyNames(const QString& host, QByteArrayView noProxy);

/// Called on the network thread, in this order: onHead once, onBytes any number of times, then
/// onEnd once (none: the body is complete). When onHead or onBytes answers stop, the connection
/// is closed and nothing more is called. A transfer that fails before its response head calls
/// onEnd only.
struct HttpStreamHandlers {
    /// Optional, just before onHead: the response's Content-Type ("" when it names none).
    std::function<void(const QByteArray& contentType)> onContentType;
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

    /// Which addresses HttpRequest::Reach counts as internal (isInternalAddress unless set); set
    /// before the first transfer. Tests let a loopback address stand for a site elsewhere.
    void setInternalAddresses(std::function<bool(const QHostAddress&)> isInternal);
    /// Answers the reach checks' host-name lookups in place of the system's resolver (called on
    /// the network thread; an empty list: the name does not resolve); set before the first
    /// transfer. Tests give names the addresses they need.
    void setResolver(std::function<QList<QHostAddress>(const QString& host)> resolve);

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
