#include "context/browser/FetchedPage.h"

#include "base/BlockingPool.h"
#include "base/Text.h"
#include "context/browser/StripHTML.h"
#include "net/HttpTransport.h"

#include <QStringDecoder>

#include <memory>

namespace lq {

namespace {

constexpr Duration kIdleTimeout = Duration(5.0);
// A server that drips a byte every few seconds never goes idle: the whole fetch is capped too.
constexpr Duration kTotalTimeout = Duration(10.0);
constexpr int kMaxRedirects = 5;

struct Body {
    QByteArray bytes;
    bool cut = false;
};

// How many bytes at the end of `bytes` start a UTF-8 sequence that the cut left incomplete.
qsizetype incompleteTail(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

Task<std::optional<Body>> download(HttpTransport& transport, QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.method = "GET";
    request.headers = {
        {"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                       "Version/17.0 Safari/605.1.15"},
        {"Accept", "text/html,application/xhtml+xml"},
        {"Accept-Language", "en-US,en;q=0.9"},
    };
    request.idleTimeout = kIdleTimeout;
    request.totalTimeout = kTotalTimeout;
    request.maxRedirects = kMaxRedirects;
    // A page (or its redirects) must not send the fetch into the user's own machine or network.
    request.reach = HttpRequest::Reach::publicUnlessFirstIsInternal;

    TaskCompletion<std::optional<Body>> completion;
    auto body = std::make_shared<Body>();
    HttpStreamHandlers handlers;
    handlers.onHead = [completion](std::optional<int> status) {
        if (status == 200) return ReadStep::proceed;
        completion.resolve(std::nullopt);
        return ReadStep::stop;
    };
    handlers.onBytes = [completion, body](QByteArrayView bytes) {
        const qsizetype room = FetchedPage::kMaxBodyBytes - body->bytes.size();
        body->bytes.append(bytes.first(std::min(room, bytes.size())));
        if (bytes.size() < room) return ReadStep::proceed;
        // The cap is reached: the rest of the page is never downloaded.
        body->cut = true;
        completion.resolve(std::move(*body));
        return ReadStep::stop;
    };
    handlers.onEnd = [completion, body](const std::optional<TransportError>& error) {
        if (error) completion.resolve(std::nullopt);
        else completion.resolve(std::move(*body));
    };
    transport.stream(std::move(request), std::move(handlers));
    const Task<std::optional<Body>> done = completion.task();
    const std::optional<Body> result = co_await done;
    co_return result;
}

std::optional<FetchedPage> convert(const Body& body, const QString& url)
{
    // A PDF a browser shows in its viewer is no page: its source (objects, streams, offsets) is
    // not its text, even where it is all ASCII.
    if (body.bytes.startsWith("%PDF-")) return std::nullopt;
    const std::optional<QString> html = decodePageBody(body.bytes, body.cut);
    if (!html) return std::nullopt;
    QString text = stripHTML(*html);
    const qsizetype length = text::characterCount(text);
    if (length < FetchedPage::kMinimumCharacters) return std::nullopt;
    return FetchedPage{std::move(text), url, 200, length};
}

} // namespace

std::optional<QString> decodePageBody(const QByteArray& body, bool cut)
{
    const QByteArrayView bytes = QByteArrayView(body).first(body.size() - (cut ? incompleteTail(body) : 0));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    for (char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80) return std::nullopt;
    return QString::fromLatin1(bytes);
}

Task<std::optional<FetchedPage>> fetchPageOverHTTP(HttpTransport& transport, QString url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // The scheme exactly as written: "HTTP://" is not taken.
    const QString scheme = url.section(u':', 0, 0);
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return std::nullopt;
    // Credentials written into a page's address are not sent: the fetch is signed out.
    const Task<std::optional<Body>> downloading = download(transport, parsed.adjusted(QUrl::RemoveUserInfo));
    const std::optional<Body> body = co_await downloading;
    if (!body) co_return std::nullopt;
    // Decoding and converting 2 MB takes a while: not on the caller's (main) thread.
    const Task<std::optional<FetchedPage>> converting = runBlocking([body, url] { return convert(*body, url); });
    const std::optional<FetchedPage> page = co_await converting;
    co_return page;
}

} // namespace lq
