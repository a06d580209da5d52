#include "backend/HttpTransport.h"
#include "backend/NetworkError.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

const QString kUnreachable = QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.");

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
        ASSERT_EQ(error.has_value(), c.message.has_value()) << c.status;
        if (error) {
            EXPECT_EQ(error->errorDescription(), *c.message) << c.status;
        }
    }
}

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

TEST(NetworkErrorTest, SocketErrorsReadAsURLLoadingCodes)
{
    const struct {
        QAbstractSocket::SocketError qt;
        long long code;
    } cases[] = {
        {QAbstractSocket::ConnectionRefusedError, -1004}, {QAbstractSocket::RemoteHostClosedError, -1005},
        {QAbstractSocket::HostNotFoundError, -1003},      {QAbstractSocket::SocketTimeoutError, -1001},
        {QAbstractSocket::NetworkError, -1009},           {QAbstractSocket::SslHandshakeFailedError, -1200},
        {QAbstractSocket::SocketAccessError, -1},
    };
    for (const auto& c : cases) {
        const TransportError error = transportErrorFor(c.qt, QStringLiteral("qt text"));
        EXPECT_EQ(error.domain, kURLErrorDomain);
        EXPECT_EQ(error.code, c.code) << int(c.qt);
        EXPECT_FALSE(error.description.isEmpty());
    }
    EXPECT_TRUE(transportErrorFor(QAbstractSocket::SocketTimeoutError, {}).isTransient());
    EXPECT_TRUE(transportErrorFor(QAbstractSocket::NetworkError, {}).isTransient());
    EXPECT_FALSE(transportErrorFor(QAbstractSocket::HostNotFoundError, {}).isTransient());
}

} // namespace
} // namespace lq
