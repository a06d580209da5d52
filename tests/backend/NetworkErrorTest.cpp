/*
 * Checks how NetworkError turns each of its cases into user-facing text, and how errors are built
 * from HTTP responses, URL-loading errors and curl transfer failures. Each test runs a table of
 * inputs through one factory (fromHTTPResponse, fromURLError or transportErrorForCurl) and
 * compares the resulting kind, code or errorDescription with the expected row. The curl test
 * covers the lowest layer: transportErrorForCurl turns a CURLcode, the OS errno and whether
 * response headers had arrived into a TransportError in kURLErrorDomain, and fromURLError then
 * classifies errors of that kind.
 */
#include "backend/NetworkError.h"
#include "net/HttpTransport.h"

#include <curl/curl.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace lq {
namespace {

// Both connectionRefused and a networkError carrying code -1004 from any domain must render
// exactly this text, so one constant serves both tables below.
const QString kUnreachable = QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.");

// The serverError rows show its two forms: "Error (status): message" whenever a message is
// present, even an empty one, and "Server error: status" only when the message is nullopt, for any
// status including 0 and negatives.
TEST(NetworkErrorTest, MessagesOfEveryCase)
{
    const struct {
        NetworkError error;
        QString message;
    } cases[] = {
        {NetworkError::invalidURL(QStringLiteral("ht tp://x/api/explain")), QStringLiteral("Invalid API URL: ht tp://x/api/explain")},
        {NetworkError::networkError(TransportError::url(URLErrorCode::timedOut)), QStringLiteral("Network error: The request timed out.")},
        {NetworkError::networkError(TransportError::url(URLErrorCode::notConnectedToInternet)),
         QStringLiteral("Network error: The Internet connection appears to be offline.")},
        // "Cannot connect" reads the same whatever domain reported it.
        {NetworkError::networkError(TransportError{QStringLiteral("OtherDomain"), -1004, QStringLiteral("x")}), kUnreachable},
        {NetworkError::serverError(500, QStringLiteral("Model overloaded")), QStringLiteral("Error (500): Model overloaded")},
        {NetworkError::serverError(400, QString()), QStringLiteral("Error (400): ")},
        {NetworkError::serverError(0, std::nullopt), QStringLiteral("Server error: 0")},
        {NetworkError::serverError(-7, std::nullopt), QStringLiteral("Server error: -7")},
        {NetworkError::unauthorized(), QStringLiteral("Session not ready. Please try again.")},
        {NetworkError::rateLimited(), QStringLiteral("Too many requests. Please slow down.")},
        {NetworkError::serviceUnavailable(), QStringLiteral("Service temporarily unavailable. Please try again later.")},
        {NetworkError::connectionRefused(), kUnreachable},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.message);
}

// Only status 200 yields no error, whatever the body, so 201, 204 and 302 are still errors. 401,
// 429 and 503 map to fixed cases whatever the body holds. Other statuses become serverError,
// carrying the body's top-level "error" value only when it is a string. A nested object, null, a
// number, an array or HTML gives no message and falls back to "Server error: N".
TEST(NetworkErrorTest, FromHTTPResponseCountsOnly200AsSuccess)
{
    const QByteArray message = R"({"error":"bad thing"})";
    const QByteArray nested = R"({"error":{"message":"x"}})";
    const QByteArray html = "<html><body>Oops</body></html>";
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> message; // none: no error at all
    } cases[] = {
        {200, message, std::nullopt},
        {200, html, std::nullopt},
        {201, "{}", QStringLiteral("Server error: 201")},
        {204, "", QStringLiteral("Server error: 204")},
        {302, "", QStringLiteral("Server error: 302")},
        {400, R"({"error":""})", QStringLiteral("Error (400): ")},
        {401, message, QStringLiteral("Session not ready. Please try again.")},
        {404, message, QStringLiteral("Error (404): bad thing")},
        {429, html, QStringLiteral("Too many requests. Please slow down.")},
        {500, message, QStringLiteral("Error (500): bad thing")},
        {500, nested, QStringLiteral("Server error: 500")},
        {500, R"({"error":null})", QStringLiteral("Server error: 500")},
        {500, R"({"error":5})", QStringLiteral("Server error: 500")},
        {500, R"(["error"])", QStringLiteral("Server error: 500")},
        {500, html, QStringLiteral("Server error: 500")},
        {502, "", QStringLiteral("Server error: 502")},
        {503, message, QStringLiteral("Service temporarily unavailable. Please try again later.")},
    };
    for (const auto& c : cases) {
        const auto error = NetworkError::fromHTTPResponse(c.status, c.body);
        // ASSERT rather than EXPECT, so a row whose presence disagrees stops before c.message is
        // dereferenced below; the status is streamed to name the failing row.
        ASSERT_EQ(error.has_value(), c.message.has_value()) << c.status;
        if (error) {
            EXPECT_EQ(error->errorDescription(), *c.message) << c.status;
        }
    }
}

// In the URL error domain only -1004 and -1005 become connectionRefused. Every other listed code
// stays networkError and keeps the original TransportError in underlying(). The domain matters:
// the same -1005 from another domain is wrapped unchanged as networkError(foreign).
TEST(NetworkErrorTest, FromURLErrorRefusesOnlyCannotConnectAndConnectionLost)
{
    EXPECT_EQ(NetworkError::fromURLError(TransportError::url(-1004)).kind(), NetworkError::Kind::connectionRefused);
    EXPECT_EQ(NetworkError::fromURLError(TransportError::url(-1005)).kind(), NetworkError::Kind::connectionRefused);
    EXPECT_EQ(NetworkError::fromURLError(TransportError::url(-1005)).errorDescription(), kUnreachable);
    for (long long code : {-1LL, -999LL, -1001LL, -1003LL, -1009LL, -1200LL}) {
        const auto error = NetworkError::fromURLError(TransportError::url(code));
        EXPECT_EQ(error.kind(), NetworkError::Kind::networkError) << code;
        EXPECT_EQ(error.underlying().code, code);
    }
    const TransportError foreign{QStringLiteral("OtherDomain"), -1005, QStringLiteral("lost")};
    EXPECT_EQ(NetworkError::fromURLError(foreign), NetworkError::networkError(foreign));
}

// Each row gives a curl result, the OS errno and whether headers had arrived, because the code
// depends on more than the CURLcode. CURLE_COULDNT_CONNECT gives -1004 with ECONNREFUSED but -1009
// with ENETUNREACH. CURLE_RECV_ERROR gives -1005 with ECONNRESET but -1011 with errno 0.
TEST(NetworkErrorTest, TransferFailuresReadAsURLLoadingCodes)
{
    const struct {
        CURLcode curl;
        int osErrno;
        bool headReceived;
        long long code;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, -1004},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, false, -1009}, // no route: offline, not refused
        {CURLE_PARTIAL_FILE, 0, true, -1005},               // a body cut before its end
        {CURLE_RECV_ERROR, ECONNRESET, true, -1005},
        {CURLE_RECV_ERROR, 0, true, -1011},                 // broken framing, not a broken socket
        {CURLE_GOT_NOTHING, 0, false, -1005},
        {CURLE_COULDNT_RESOLVE_HOST, 0, false, -1003},
        {CURLE_OPERATION_TIMEDOUT, 0, false, -1001},
        {CURLE_PEER_FAILED_VERIFICATION, 0, false, -1200},
        {CURLE_SSL_CONNECT_ERROR, 0, false, -1200},
        {CURLE_TOO_MANY_REDIRECTS, 0, true, -1011},
        {CURLE_OUT_OF_MEMORY, 0, false, -1},
    };
    for (const auto& c : cases) {
        const TransportError error = transportErrorForCurl(c.curl, c.osErrno, c.headReceived, QStringLiteral("curl text"));
        EXPECT_EQ(error.domain, kURLErrorDomain);
        EXPECT_EQ(error.code, c.code) << int(c.curl);
        EXPECT_FALSE(error.description.isEmpty());
    }
    // isTransient is true for a timeout and for a failed connect with ENETDOWN, and false for an
    // unresolved host; the empty curl text passed here shows the classification does not need it.
    EXPECT_TRUE(transportErrorForCurl(CURLE_OPERATION_TIMEDOUT, 0, false, {}).isTransient());
    EXPECT_TRUE(transportErrorForCurl(CURLE_COULDNT_CONNECT, ENETDOWN, false, {}).isTransient());
    EXPECT_FALSE(transportErrorForCurl(CURLE_COULDNT_RESOLVE_HOST, 0, false, {}).isTransient());
}

} // namespace
} // namespace lq
