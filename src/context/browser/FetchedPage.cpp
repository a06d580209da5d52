#include "context/browser/FetchedPage.h"

#include "base/BlockingPool.h"
#include "base/Text.h"
#include "base/UrlText.h"
#include "context/browser/StripHTML.h"
#include "net/HttpTransport.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <unicode/ucnv.h>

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
    QByteArray contentType;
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

// The encoding the page is in: a byte-order mark, else the charset of the Content-Type header,
// else one a <meta> near the top declares.
std::optional<QByteArray> declaredCharset(const QByteArray& body, const QByteArray& contentType)
{
    if (body.startsWith("\xEF\xBB\xBF")) return QByteArray("UTF-8");
    if (body.startsWith("\xFE\xFF")) return QByteArray("UTF-16BE");
    if (body.startsWith("\xFF\xFE")) return QByteArray("UTF-16LE");
    static const QRegularExpression headerCharset(QStringLiteral(R"(;\s*charset\s*=\s*["']?([A-Za-z0-9._:\-]+))"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = headerCharset.match(QString::fromLatin1(contentType));
    if (match.hasMatch()) return match.captured(1).toLatin1();
    // Browsers look in the first 1024 bytes; a little more costs nothing.
    static const QRegularExpression metaCharset(QStringLiteral(R"(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9._:\-]+))"),
                                                QRegularExpression::CaseInsensitiveOption);
    match = metaCharset.match(QString::fromLatin1(body.left(4096)));
    if (match.hasMatch()) return match.captured(1).toLatin1();
    return std::nullopt;
}

// The text of `body` in `charset` through ICU's converters (every single-byte set, the
// multi-byte East Asian ones, UTF-16); none for a name ICU does not know.
std::optional<QString> decodeAs(const QByteArray& body, QByteArray charset, bool cut)
{
    const QByteArray label = charset.toLower();
    // As browsers read them: these labels name windows-1252, and "utf-16" without a mark is
    // little-endian.
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" || label == "l1" || label == "us-ascii"
        || label == "ascii")
        charset = "windows-1252";
    else if (label == "utf-16")
        charset = body.startsWith("\xFE\xFF") ? "UTF-16BE" : "UTF-16LE";
    QByteArrayView bytes(body);
    // The mark is no text.
    if (bytes.startsWith("\xEF\xBB\xBF") && charset.toLower() == "utf-8") bytes = bytes.sliced(3);
    else if ((bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) && charset.toLower().startsWith("utf-16"))
        bytes = bytes.sliced(2);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.constData(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                         bytes.data(), int32_t(bytes.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    text.truncate(length);
    // A character the cap cut in two is dropped, not shown as a replacement mark.
    if (cut && text.endsWith(QChar(0xFFFD))) text.chop(1);
    return text;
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
    // Many servers send pages compressed; the 2000000-byte cap counts the decoded page.
    request.acceptCompressed = true;

    TaskCompletion<std::optional<Body>> completion;
    auto body = std::make_shared<Body>();
    HttpStreamHandlers handlers;
    handlers.onContentType = [body](const QByteArray& contentType) { body->contentType = contentType; };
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
    const std::optional<QString> html = decodePageBody(body.bytes, body.cut, body.contentType);
    if (!html) return std::nullopt;
    QString text = stripHTML(*html);
    const qsizetype length = text::characterCount(text);
    if (length < FetchedPage::kMinimumCharacters) return std::nullopt;
    return FetchedPage{std::move(text), withoutUserInfo(url), 200, length};
}

} // namespace

std::optional<QString> decodePageBody(const QByteArray& body, bool cut, const QByteArray& contentType)
{
    const std::optional<QByteArray> declared = declaredCharset(body, contentType);
    std::optional<QString> text;
    if (declared) text = decodeAs(body, *declared, cut);
    if (!text) {
        // Nothing declared (or a name no codec knows): UTF-8, else plain ASCII, else nothing.
        const QByteArrayView bytes = QByteArrayView(body).first(body.size() - (cut ? incompleteTail(body) : 0));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = QString(utf8.decode(bytes));
        if (utf8.hasError()) {
            for (char byte : bytes)
                if (static_cast<unsigned char>(byte) >= 0x80) return std::nullopt;
            text = QString::fromLatin1(bytes);
        }
    }
    // A NUL is no page text, and breaks whatever reads the text after us.
    text->remove(QChar(u'\0'));
    return text;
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
