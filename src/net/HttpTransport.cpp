#include "net/HttpTransport.h"

#include "base/Scheduler.h"
#include "net/InternalAddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_set>

namespace lq {

namespace detail {

/// The read and write notifiers of one socket libcurl watches.
struct SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

/// The thread on which libcurl runs. `post` is refused once the transport is shut down, so
/// nothing is ever queued to an object that is gone.
struct NetworkThread {
    QThread thread;
    std::mutex mutex;
    QObject* context = nullptr; // lives on `thread`; null after shutdown
    QByteArray caFile;
    std::function<bool(const QHostAddress&)> isInternal;
    std::function<QList<QHostAddress>(const QString&)> resolve; // none: the system's resolver

    // Network thread only.
    CURLM* multi = nullptr;
    // libcurl's own protocol timers (connect phases, resolver polling) are real time: they are
    // the library's mechanism, not a timing rule of ours, and stop with the transfers.
    QTimer* curlTimer = nullptr;
    std::unordered_set<std::shared_ptr<TransferState>> live;
    std::unordered_set<SocketWatch*> watches;

    std::atomic<std::size_t> started = 0;
    std::atomic<std::size_t> ended = 0;
    std::atomic<std::size_t> connections = 0;
    std::atomic<std::size_t> bodyBytes = 0;

    bool post(std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        if (!context) return false;
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return true;
    }
};

enum class AbortReason { cancelled, timedOut };

struct TransferState {
    std::weak_ptr<NetworkThread> thread;
    Scheduler* scheduler = nullptr;
    Duration idleTimeout{60};
    HttpStreamHandlers handlers; // network thread only

    // Network thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* pinnedAddresses = nullptr; // the current hop's checked addresses (CURLOPT_RESOLVE)
    HttpRequest request; // the current hop's; libcurl reads the request body from here
    QByteArray url;      // the current hop's, encoded
    ProxySetting proxy;  // the current hop's
    bool followsRedirects = false;
    int hops = 0; // redirects followed so far
    // Reach::publicUnlessFirstIsInternal: whether the first URL itself named this machine or its
    // local networks (an address literal or "localhost"), and that URL's host.
    bool trustsInternal = false;
    QString firstHost;
    bool peerRefused = false;
    qsizetype headBytes = 0; // of the current hop's response heads
    bool headTooLarge = false;
    bool headDelivered = false;
    bool stopped = false;        // a handler answered stop
    QByteArray location;         // the redirect target the head being read names
    QByteArray contentType;      // the Content-Type the head being read names
    bool redirectPending = false; // the head was a redirect this transport follows
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;
    bool wroteSinceProgress = false;
    char errorText[CURL_ERROR_SIZE] = {};
    bool done = false;

    std::atomic<bool> cancelRequested = false;
    std::atomic<double> lastActivity = 0;
    std::atomic<qint64> bytesReceived = 0; // head and body, every hop
    // Scheduler side: the progress floor's count at the start of the current interval; -1 until
    // an interval has started after the first byte.
    qint64 progressMark = -1;

    std::mutex timerMutex;
    TimerHandle idleTimer;
    TimerHandle totalTimer;
    TimerHandle progressTimer;
    bool timerRetired = false;
};

} // namespace detail

TransportError transportErrorForCurl(int curlCode, int osErrno, bool headReceived, const QString& detail)
{
    // The codes of our own have their usual descriptions; libcurl's text is kept for the rest.
    const auto standard = [](long long code) { return TransportError::url(code); };
    switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return standard(URLErrorCode::timedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return standard(URLErrorCode::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN || osErrno == EHOSTUNREACH)
            return standard(URLErrorCode::notConnectedToInternet);
        return standard(URLErrorCode::cannotConnectToHost);
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2_STREAM:
        return standard(URLErrorCode::networkConnectionLost);
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
        // A socket that failed under the transfer; without an OS error, the response's own
        // framing was broken (a bad chunk size, say).
        if (osErrno == 0 && headReceived) return standard(URLErrorCode::badServerResponse);
        return standard(URLErrorCode::networkConnectionLost);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED: return standard(URLErrorCode::secureConnectionFailed);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL: // also a redirect to a scheme other than http(s)
        return standard(URLErrorCode::badServerResponse);
    case CURLE_URL_MALFORMAT: return standard(URLErrorCode::badURL);
    case CURLE_ABORTED_BY_CALLBACK: return standard(URLErrorCode::cancelled);
    default:
        return TransportError::url(URLErrorCode::unknown,
                                   detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))) : detail);
    }
}

bool isLoopbackHost(const QString& host)
{
    const QHostAddress address(host);
    if (!address.isNull()) return address.isLoopback();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

bool noProxyNames(const QString& givenHost, QByteArrayView noProxy)
{
    QString host = givenHost.toLower();
    if (host.endsWith(u'.')) host.chop(1);
    const QHostAddress address(host);
    QByteArray list = noProxy.toByteArray();
    list.replace(' ', ',');
    for (const QByteArray& raw : list.split(',')) {
        QString entry = QString::fromLatin1(raw.trimmed()).toLower();
        if (entry.isEmpty()) continue;
        if (entry == u'*') return true;
        if (!address.isNull()) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (subnet.first.isNull() ? QHostAddress(entry) == address : address.isInSubnet(subnet)) return true;
            continue;
        }
        if (entry.startsWith(u'.')) entry.remove(0, 1);
        if (entry.endsWith(u'.')) entry.chop(1);
        if (host == entry || host.endsWith(u'.' + entry)) return true;
    }
    return false;
}

ProxySetting proxyFromEnvironment(const QUrl& url)
{
    if (isLoopbackHost(url.host())) return {};
    auto variable = [](const char* lower, const char* upper) {
        QByteArray value = qgetenv(lower);
        if (value.isEmpty()) value = qgetenv(upper);
        return value.trimmed();
    };
    const bool secure = url.scheme() == QLatin1String("https");
    ProxySetting setting;
    setting.proxy = secure ? variable("https_proxy", "HTTPS_PROXY") : variable("http_proxy", "HTTP_PROXY");
    if (setting.proxy.isEmpty()) setting.proxy = variable("all_proxy", "ALL_PROXY");
    setting.noProxy = variable("no_proxy", "NO_PROXY");
    if (noProxyNames(url.host(), setting.noProxy)) setting.proxy.clear();
    return setting;
}

namespace {

using detail::AbortReason;
using detail::NetworkThread;
using detail::SocketWatch;
using detail::TransferState;
using State = std::shared_ptr<TransferState>;

std::once_flag curlInitialized;

// No response this client reads has heads anywhere near this large.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
const QString kHeadTooLarge = QStringLiteral("The server's response headers are too large.");

void touch(TransferState& state)
{
    state.lastActivity.store(state.scheduler->now().seconds, std::memory_order_relaxed);
}

void retireTimers(TransferState& state)
{
    std::lock_guard lock(state.timerMutex);
    state.timerRetired = true;
    state.idleTimer.cancel();
    state.totalTimer.cancel();
    state.progressTimer.cancel();
}

void abortTransfer(const State& state, AbortReason reason);

void postAbort(const State& state, AbortReason reason)
{
    if (auto thread = state->thread.lock()) thread->post([state, reason] { abortTransfer(state, reason); });
}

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
        if (idle >= s->idleTimeout) postAbort(s, AbortReason::timedOut);
        else armIdleTimer(s, s->idleTimeout - idle);
    });
}

void armTotalTimer(const State& state, Duration limit)
{
    std::lock_guard lock(state->timerMutex);
    if (state->timerRetired) return;
    std::weak_ptr<TransferState> weak = state;
    state->totalTimer = state->scheduler->after(limit, [weak] {
        if (auto s = weak.lock()) postAbort(s, AbortReason::timedOut);
    });
}

void armProgressTimer(const State& state, HttpRequest::ProgressFloor floor)
{
    std::lock_guard lock(state->timerMutex);
    if (state->timerRetired) return;
    std::weak_ptr<TransferState> weak = state;
    state->progressTimer = state->scheduler->after(floor.interval, [weak, floor] {
        auto s = weak.lock();
        if (!s) return;
        const qint64 received = s->bytesReceived.load(std::memory_order_relaxed);
        if (received > 0 && s->progressMark >= 0 && received - s->progressMark < floor.bytes) {
            postAbort(s, AbortReason::timedOut);
            return;
        }
        if (received > 0) s->progressMark = received;
        armProgressTimer(s, floor);
    });
}

// Takes the transfer out of libcurl (closing its connection unless it finished cleanly) and
// forgets it.
void release(const State& state)
{
    state->done = true;
    retireTimers(*state);
    auto thread = state->thread.lock();
    if (state->easy) {
        if (thread && thread->multi) curl_multi_remove_handle(thread->multi, state->easy);
        curl_easy_cleanup(state->easy);
        state->easy = nullptr;
    }
    curl_slist_free_all(std::exchange(state->headerList, nullptr));
    curl_slist_free_all(std::exchange(state->pinnedAddresses, nullptr));
    if (thread) thread->live.erase(state);
}

void countEnd(const State& state)
{
    if (auto thread = state->thread.lock()) thread->ended.fetch_add(1);
}

void end(const State& state, const std::optional<TransportError>& error)
{
    if (state->done) return;
    auto handlers = std::exchange(state->handlers, {});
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
    end(state, TransportError::url(reason == AbortReason::timedOut ? URLErrorCode::timedOut : URLErrorCode::cancelled));
}

// ---- libcurl callbacks (network thread, inside curl_multi_socket_action: they never call back
// into the multi handle).

bool deliverHead(TransferState& state, std::optional<int> status)
{
    state.headDelivered = true;
    if (state.handlers.onContentType) state.handlers.onContentType(state.contentType);
    const ReadStep step = state.handlers.onHead ? state.handlers.onHead(status) : ReadStep::proceed;
    if (step == ReadStep::stop) state.stopped = true;
    return !state.stopped;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* userdata)
{
    auto& state = *static_cast<TransferState*>(userdata);
    const size_t length = size * count;
    if (state.done || state.stopped) return 0;
    touch(state);
    state.bytesReceived.fetch_add(qint64(length), std::memory_order_relaxed);
    state.headBytes += qsizetype(length);
    if (state.headBytes > kMaxHeadBytes) {
        state.headTooLarge = true;
        return 0;
    }
    const QByteArrayView line(data, qsizetype(length));
    if (line.startsWith("HTTP/")) {
        state.location.clear();
        state.contentType.clear();
        return length;
    }
    if (line.size() > 13 && QByteArrayView(line.first(13)).compare("content-type:", Qt::CaseInsensitive) == 0) {
        state.contentType = line.sliced(13).trimmed().toByteArray();
        return length;
    }
    if (line.size() > 9 && QByteArrayView(line.first(9)).compare("location:", Qt::CaseInsensitive) == 0) {
        state.location = line.sliced(9).trimmed().toByteArray();
        return length;
    }
    if (line != "\r\n" && line != "\n") return length;
    // The end of a head: interim responses are not the response; a redirect this transport
    // follows ends the hop here, its body unread, and the next hop starts from finish().
    long status = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (state.followsRedirects && redirect && !state.location.isEmpty()) {
        state.redirectPending = true;
        return 0;
    }
    if (state.headDelivered) return length;
    return deliverHead(state, int(status)) ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata)
{
    auto& state = *static_cast<TransferState*>(userdata);
    const size_t length = size * count;
    if (state.done || state.stopped) return 0;
    touch(state);
    if (!state.headDelivered) {
        long status = 0;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        if (!deliverHead(state, int(status))) return 0;
    }
    if (length == 0) return 0;
    state.bytesReceived.fetch_add(qint64(length), std::memory_order_relaxed);
    state.wroteSinceProgress = true;
    if (auto thread = state.thread.lock()) thread->bodyBytes.fetch_add(length);
    const ReadStep step = state.handlers.onBytes ? state.handlers.onBytes(QByteArrayView(data, qsizetype(length)))
                                                 : ReadStep::proceed;
    if (step == ReadStep::stop) {
        state.stopped = true;
        return 0;
    }
    return length;
}

int onProgress(void* userdata, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& state = *static_cast<TransferState*>(userdata);
    // Body bytes already touched the idle clock when they were written; touching again here,
    // later, would move their arrival. Only bytes that produced no output (compressed, or a
    // redirect's body) and uploads count as activity here.
    const bool freshUpload = uploaded != state.lastUp;
    const bool silentDownload = downloaded != state.lastDown && !state.wroteSinceProgress;
    state.lastUp = uploaded;
    state.lastDown = downloaded;
    state.wroteSinceProgress = false;
    if (freshUpload || silentDownload) touch(state);
    return 0;
}

bool isInternal(const TransferState& state, const QHostAddress& address)
{
    auto thread = state.thread.lock();
    return thread && thread->isInternal ? thread->isInternal(address) : isInternalAddress(address);
}

// Called once the connection is made or picked for reuse, before the request is sent: the
// address is the one actually connected to, whatever name resolved to it.
int onConnected(void* userdata, char* primaryIP, char*, int, int)
{
    auto& state = *static_cast<TransferState*>(userdata);
    if (!isInternal(state, QHostAddress(QString::fromLatin1(primaryIP)))) return CURL_PREREQFUNC_OK;
    state.peerRefused = true;
    return CURL_PREREQFUNC_ABORT;
}

void processMessages(NetworkThread& thread);
void followRedirect(NetworkThread& thread, const State& state);

TransportError refusedPeer()
{
    return TransportError::url(URLErrorCode::cannotConnectToHost,
                               QStringLiteral("The request was not sent: its address is on this machine or its local network."));
}

void drive(NetworkThread& thread, curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(thread.multi, socket, events, &running);
    processMessages(thread);
}

void forget(NetworkThread& thread, SocketWatch* watch)
{
    // May run inside a notifier's own signal: the notifiers go once control is back in the loop.
    for (QSocketNotifier* notifier : {watch->read, watch->write}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    thread.watches.erase(watch);
    delete watch;
}

int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void* socketp)
{
    auto& thread = *static_cast<NetworkThread*>(userp);
    auto* watch = static_cast<SocketWatch*>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            forget(thread, watch);
            curl_multi_assign(thread.multi, socket, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch;
        watch->read = new QSocketNotifier(socket, QSocketNotifier::Read, thread.context);
        watch->write = new QSocketNotifier(socket, QSocketNotifier::Write, thread.context);
        NetworkThread* owner = &thread;
        QObject::connect(watch->read, &QSocketNotifier::activated, watch->read,
                         [owner, socket] { drive(*owner, socket, CURL_CSELECT_IN); });
        QObject::connect(watch->write, &QSocketNotifier::activated, watch->write,
                         [owner, socket] { drive(*owner, socket, CURL_CSELECT_OUT); });
        curl_multi_assign(thread.multi, socket, watch);
        thread.watches.insert(watch);
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int onTimerChange(CURLM*, long timeoutMs, void* userp)
{
    auto& thread = *static_cast<NetworkThread*>(userp);
    if (timeoutMs < 0) thread.curlTimer->stop();
    else thread.curlTimer->start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

// A transfer libcurl finished: complete, failed, or stopped by one of our callbacks.
void finish(NetworkThread& thread, TransferState* raw, CURLcode code)
{
    State state;
    for (const auto& s : thread.live)
        if (s.get() == raw) state = s;
    if (!state || state->done) return;
    long connects = 0;
    curl_easy_getinfo(state->easy, CURLINFO_NUM_CONNECTS, &connects);
    thread.connections.fetch_add(std::size_t(std::max(0L, connects)));
    long osErrno = 0;
    curl_easy_getinfo(state->easy, CURLINFO_OS_ERRNO, &osErrno);

    if (state->redirectPending) {
        followRedirect(thread, state);
        return;
    }
    if (state->peerRefused) {
        end(state, refusedPeer());
        return;
    }
    // libcurl reports a single header line past its own limit as running out of memory.
    if (state->headTooLarge || (code == CURLE_OUT_OF_MEMORY && !state->headDelivered)) {
        end(state, TransportError::url(URLErrorCode::badServerResponse, kHeadTooLarge));
        return;
    }
    if (state->stopped) {
        stop(state);
        return;
    }
    if (code == CURLE_OK) {
        if (!state->headDelivered) {
            long status = 0;
            curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
            if (!deliverHead(*state, int(status))) {
                stop(state);
                return;
            }
        }
        end(state, std::nullopt);
        return;
    }
    // A peer that answers without the shape of HTTP: the response is not an HTTP response.
    if (!state->headDelivered && (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY)) {
        if (!deliverHead(*state, std::nullopt)) stop(state);
        else end(state, std::nullopt);
        return;
    }
    end(state, transportErrorForCurl(code, int(osErrno), state->headDelivered, QString::fromUtf8(state->errorText)));
}

void processMessages(NetworkThread& thread)
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(thread.multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        TransferState* state = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
        const CURLcode code = message->data.result;
        if (state) finish(thread, state, code);
    }
}

bool hasLineBreakOrNul(QByteArrayView text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

bool headerNamed(const HttpRequest& request, QByteArrayView name)
{
    for (const auto& header : request.headers)
        if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// libcurl connects to exactly the addresses that were checked, whatever its resolver would
// answer by now (a name that answers differently at each lookup cannot slip past the check).
curl_slist* pinned(const QUrl& url, const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty()) return nullptr;
    QByteArray entry = '+' + url.host(QUrl::FullyEncoded).toLatin1() + ':'
        + QByteArray::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) + ':';
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        QHostAddress address = addresses[i];
        address.setScopeId({});
        const QByteArray text = address.toString().toLatin1();
        if (i > 0) entry += ',';
        entry += address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + text + ']' : text;
    }
    return curl_slist_append(nullptr, entry.constData());
}

void openHop(NetworkThread& thread, const State& state, const QList<QHostAddress>& checkedAddresses = {})
{
    const HttpRequest& request = state->request;
    CURL* easy = curl_easy_init();
    state->easy = easy;
    state->url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, state->url.constData());
    state->pinnedAddresses = pinned(request.url, checkedAddresses);
    if (state->pinnedAddresses) curl_easy_setopt(easy, CURLOPT_RESOLVE, state->pinnedAddresses);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, state.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state->errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, state.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Redirects are followed here, hop by hop, never by libcurl.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // "": every coding this libcurl decodes; the body limits then count decoded bytes.
    if (request.acceptCompressed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
    }

    // Our headers exactly: libcurl's default Accept and its Expect handshake are left out.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    if (!headerNamed(request, "Accept")) list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    state->headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    // Headers go to the origin only, never to a proxy's CONNECT.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));

    // The environment is read per hop rather than by libcurl: it ignores upper-case HTTP_PROXY,
    // and a redirect may lead where another proxy, or none, applies. no_proxy is already applied.
    curl_easy_setopt(easy, CURLOPT_PROXY, state->proxy.proxy.constData());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A request carrying a credential is tunnelled through an http proxy too, so the proxy
    // never reads its headers.
    if (headerNamed(request, "Authorization")) curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!thread.caFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, thread.caFile.constData());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, thread.caFile.constData());
    }
    // A direct hop's peer is checked again where it is connected to (a reused connection
    // included); through a proxy, that address is the proxy's, and the hop's host was checked
    // before (beginHop).
    if (request.reach != HttpRequest::Reach::anywhere && !state->trustsInternal && state->proxy.proxy.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, state.get());
    }

    touch(*state);
    const CURLMcode added = curl_multi_add_handle(thread.multi, easy);
    if (added != CURLM_OK)
        end(state, TransportError::url(URLErrorCode::unknown, QString::fromUtf8(curl_multi_strerror(added))));
}

// A hop under a reach rule goes on only when every address its host has here is public; a name
// that does not resolve here is the proxy's to reach, and so only on the first URL's own host.
void openCheckedHop(NetworkThread& thread, const State& state, const QList<QHostAddress>& addresses)
{
    const bool proxied = !state->proxy.proxy.isEmpty();
    if (addresses.isEmpty()) {
        if (!proxied) end(state, TransportError::url(URLErrorCode::cannotFindHost));
        else if (state->hops > 0 && state->request.url.host() != state->firstHost) end(state, refusedPeer());
        else openHop(thread, state);
        return;
    }
    for (const QHostAddress& address : addresses) {
        if (isInternal(*state, address)) {
            end(state, refusedPeer());
            return;
        }
    }
    openHop(thread, state, proxied ? QList<QHostAddress>() : addresses);
}

// Chooses the hop's proxy; a hop under a reach rule has its host's addresses looked up (without
// blocking the thread) and checked before anything is sent.
void beginHop(const std::shared_ptr<NetworkThread>& thread, const State& state)
{
    state->proxy = proxyFromEnvironment(state->request.url);
    if (state->request.reach == HttpRequest::Reach::anywhere || state->trustsInternal) {
        openHop(*thread, state);
        return;
    }
    const QString host = state->request.url.host();
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        openCheckedHop(*thread, state, {literal});
        return;
    }
    if (thread->resolve) {
        openCheckedHop(*thread, state, thread->resolve(host));
        return;
    }
    std::weak_ptr<NetworkThread> weakThread = thread;
    QHostInfo::lookupHost(host, thread->context, [weakThread, state](const QHostInfo& info) {
        auto owner = weakThread.lock();
        if (!owner || state->done) return;
        openCheckedHop(*owner, state, info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

// The hop ended at a redirect: the next one starts from its target, which must be http or https
// and never carries user info, credential headers or a body.
void followRedirect(NetworkThread& thread, const State& state)
{
    const QUrl current = state->request.url;
    QUrl target = current.resolved(QUrl::fromEncoded(state->location, QUrl::TolerantMode));
    curl_multi_remove_handle(thread.multi, state->easy);
    curl_easy_cleanup(std::exchange(state->easy, nullptr));
    curl_slist_free_all(std::exchange(state->headerList, nullptr));
    curl_slist_free_all(std::exchange(state->pinnedAddresses, nullptr));
    state->redirectPending = false;
    state->location.clear();
    state->headDelivered = false;
    state->headBytes = 0;
    state->lastUp = state->lastDown = 0;
    if (++state->hops > state->request.maxRedirects) {
        end(state, TransportError::url(URLErrorCode::badServerResponse));
        return;
    }
    const QString scheme = target.scheme();
    if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        end(state, TransportError::url(URLErrorCode::unsupportedURL));
        return;
    }
    target.setUserInfo({});
    target.setFragment({});
    state->request.url = target;
    state->request.method = "GET";
    state->request.body.clear();
    state->request.headers.removeIf([](const auto& header) {
        return QByteArrayView(header.first).compare("Authorization", Qt::CaseInsensitive) == 0
            || QByteArrayView(header.first).compare("Cookie", Qt::CaseInsensitive) == 0;
    });
    if (auto owner = state->thread.lock()) beginHop(owner, state);
}

// Trust in internal addresses comes from the URL as the page named it, never from what its name
// resolves to: a name can answer with any address, and with another one at the next lookup.
bool namesThisMachine(const TransferState& state, const QUrl& url)
{
    QString host = url.host();
    if (host.endsWith(u'.')) host.chop(1);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress literal(host);
    return !literal.isNull() && isInternal(state, literal);
}

void start(const std::shared_ptr<NetworkThread>& thread, const State& state, HttpRequest request)
{
    if (state->cancelRequested.load()) {
        end(state, TransportError::url(URLErrorCode::cancelled));
        return;
    }
    const QString scheme = request.url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        end(state, TransportError::url(URLErrorCode::unsupportedURL));
        return;
    }
    // A value holding a line break would write a header of its own choosing.
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || name.contains(':') || hasLineBreakOrNul(name) || hasLineBreakOrNul(value)) {
            end(state, TransportError::url(URLErrorCode::unknown, QStringLiteral("A request header is malformed.")));
            return;
        }
    }
    state->followsRedirects = request.maxRedirects > 0 && request.method == "GET";
    if (request.reach != HttpRequest::Reach::anywhere) {
        state->firstHost = request.url.host();
        state->trustsInternal = namesThisMachine(*state, request.url);
    }
    const std::optional<Duration> totalTimeout = request.totalTimeout;
    const std::optional<HttpRequest::ProgressFloor> floor = request.minimumProgress;
    state->request = std::move(request);
    thread->live.insert(state);
    touch(*state);
    armIdleTimer(state, state->idleTimeout);
    if (totalTimeout) armTotalTimer(state, *totalTimeout);
    if (floor) armProgressTimer(state, *floor);
    beginHop(thread, state);
}

} // namespace

void HttpTransfer::cancel() const
{
    if (!state_) return;
    state_->cancelRequested.store(true);
    postAbort(state_, AbortReason::cancelled);
}

HttpTransport::HttpTransport(Scheduler& scheduler, Options options)
    : scheduler_(scheduler), thread_(std::make_shared<NetworkThread>())
{
    std::call_once(curlInitialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_->caFile = options.caFile.toLocal8Bit();
    thread_->thread.setObjectName(QStringLiteral("lq.network"));
    auto* context = new QObject;
    context->moveToThread(&thread_->thread);
    thread_->context = context;
    thread_->thread.start();
    QMetaObject::invokeMethod(
        context,
        [thread = thread_.get(), context] {
            thread->multi = curl_multi_init();
            thread->curlTimer = new QTimer(context);
            thread->curlTimer->setSingleShot(true);
            QObject::connect(thread->curlTimer, &QTimer::timeout, thread->curlTimer,
                             [thread] { drive(*thread, CURL_SOCKET_TIMEOUT, 0); });
            curl_multi_setopt(thread->multi, CURLMOPT_SOCKETFUNCTION, &onSocket);
            curl_multi_setopt(thread->multi, CURLMOPT_SOCKETDATA, thread);
            curl_multi_setopt(thread->multi, CURLMOPT_TIMERFUNCTION, &onTimerChange);
            curl_multi_setopt(thread->multi, CURLMOPT_TIMERDATA, thread);
        },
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
            const auto live = thread->live;
            for (const auto& state : live) abortTransfer(state, AbortReason::cancelled);
            // Closes the idle connections; their notifiers are removed through onSocket.
            curl_multi_cleanup(std::exchange(thread->multi, nullptr));
            thread->curlTimer->stop();
            const auto watches = thread->watches;
            for (SocketWatch* watch : watches) forget(*thread, watch);
        },
        Qt::BlockingQueuedConnection);
    thread_->thread.quit();
    thread_->thread.wait();
    delete context;
}

void HttpTransport::setInternalAddresses(std::function<bool(const QHostAddress&)> isInternal)
{
    thread_->isInternal = std::move(isInternal);
}

void HttpTransport::setResolver(std::function<QList<QHostAddress>(const QString& host)> resolve)
{
    thread_->resolve = std::move(resolve);
}

HttpTransfer HttpTransport::stream(HttpRequest request, HttpStreamHandlers handlers)
{
    auto state = std::make_shared<TransferState>();
    state->thread = thread_;
    state->scheduler = &scheduler_;
    state->idleTimeout = request.idleTimeout;
    state->handlers = std::move(handlers);
    thread_->started.fetch_add(1);
    const bool posted = thread_->post([thread = thread_, state, request = std::move(request)]() mutable {
        start(thread, state, std::move(request));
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
    auto response = std::make_shared<HttpResponse>();
    const qsizetype cap = request.maxBodyBytes;
    HttpStreamHandlers handlers;
    handlers.onHead = [response](std::optional<int> status) {
        response->statusCode = status;
        return ReadStep::proceed;
    };
    handlers.onBytes = [response, completion, cap](QByteArrayView bytes) {
        if (bytes.size() > cap - response->body.size()) {
            // Nothing this client asks for is that large: the answer is not one it can read.
            completion.resolve(HttpResult(TransportError::url(URLErrorCode::badServerResponse)));
            return ReadStep::stop;
        }
        response->body.append(bytes.data(), bytes.size());
        return ReadStep::proceed;
    };
    handlers.onEnd = [response, completion](const std::optional<TransportError>& error) {
        if (error) completion.resolve(HttpResult(*error));
        else completion.resolve(HttpResult(std::move(*response)));
    };
    const HttpTransfer transfer = stream(std::move(request), std::move(handlers));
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

std::size_t HttpTransport::connectionsOpened() const
{
    return thread_->connections.load();
}

std::size_t HttpTransport::bodyBytesReceived() const
{
    return thread_->bodyBytes.load();
}

} // namespace lq
