// The transport against real servers on loopback: TLS host names, connection reuse, proxies from
// the environment, headers that would write headers of their own, and bodies too large to read.

#include "backend/BackendTestSupport.h"
#include "LoopbackServers.h"

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::BackendFixture;
using testing::ConnectProxy;
using testing::TestCertificate;
using testing::TlsJsonServer;

/// Sets environment variables for one test and clears every proxy variable afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment() { clear(); }
    ~ProxyEnvironment() { clear(); }
    void set(const char* name, const QByteArray& value) { qputenv(name, value); }

private:
    static void clear()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            qunsetenv(name);
    }
};

class TransportTest : public BackendFixture {
protected:
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
        matching = TestCertificate::make(dir, QStringLiteral("loopback"),
                                         QStringLiteral("IP:127.0.0.1,DNS:localhost,DNS:") + QLatin1String(kRemoteHost));
        if (!matching.ok) GTEST_SKIP() << "openssl cannot make a test certificate";
    }

    /// A host that is not loopback; the test proxy tunnels it to loopback.
    static constexpr const char* kRemoteHost = "backend.test";

    HttpRequest requestTo(quint16 port, QByteArray bearer = "device-123", const char* host = "127.0.0.1") const
    {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://%1:%2/api/transcribe-enhance").arg(QLatin1String(host)).arg(port));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + bearer}};
        request.body = R"({"text":"hi"})";
        return request;
    }

    HttpResult sendWith(HttpTransport& through, HttpRequest request)
    {
        return testing::await(scheduler, through.send(std::move(request)));
    }

    QTemporaryDir dir;
    TestCertificate matching;
};

TEST_F(TransportTest, AHostNameTheCertificateDoesNotNameFailsBeforeAnyRequestByte)
{
    const TestCertificate wrongName = TestCertificate::make(dir, QStringLiteral("wrong"), QStringLiteral("DNS:wrong.example"));
    ASSERT_TRUE(wrongName.ok);
    TlsJsonServer server;
    ASSERT_TRUE(server.start(wrongName));
    // The certificate is trusted; only its name is wrong.
    HttpTransport trusting(scheduler, {wrongName.certPath});

    const HttpResult result = sendWith(trusting, requestTo(server.port()));
    ASSERT_TRUE(std::holds_alternative<TransportError>(result));
    EXPECT_EQ(std::get<TransportError>(result).code, URLErrorCode::secureConnectionFailed);
    EXPECT_EQ(server.bytesReceived.load(), 0);
    EXPECT_TRUE(server.heads().isEmpty());
}

TEST_F(TransportTest, ASecondRequestReusesTheConnectionAndItsHandshake)
{
    TlsJsonServer server;
    ASSERT_TRUE(server.start(matching));
    HttpTransport trusting(scheduler, {matching.certPath});
    for (int i = 0; i < 3; ++i) {
        const HttpResult result = sendWith(trusting, requestTo(server.port()));
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << std::get<TransportError>(result).description.toStdString();
        EXPECT_EQ(std::get<HttpResponse>(result).statusCode, 200);
        EXPECT_EQ(std::get<HttpResponse>(result).body, R"({"text":"over tls","language":"en"})");
    }
    EXPECT_EQ(server.heads().size(), 3);
    EXPECT_EQ(server.connections.load(), 1);
    EXPECT_EQ(trusting.connectionsOpened(), 1u);
}

TEST_F(TransportTest, ProxiesComeFromTheEnvironmentAndNeverSeeTheCredential)
{
    TlsJsonServer backend;
    ASSERT_TRUE(backend.start(matching));
    ConnectProxy proxy;
    proxy.requireCredentials = true;
    ASSERT_TRUE(proxy.start());
    const QByteArray proxyUrl = "http://carol:s%40cret@127.0.0.1:" + QByteArray::number(proxy.port());
    const QByteArray expectedTarget = "CONNECT " + QByteArray(kRemoteHost) + ":" + QByteArray::number(backend.port()) + " HTTP/1.1";

    const struct {
        QList<std::pair<const char*, QByteArray>> environment;
        bool proxied;
    } cases[] = {
        {{{"https_proxy", proxyUrl}}, true},
        {{{"HTTPS_PROXY", proxyUrl}}, true},
        {{{"all_proxy", proxyUrl}}, true},
        {{{"https_proxy", proxyUrl}, {"NO_PROXY", "example.com," + QByteArray(kRemoteHost)}}, false},
        {{{"no_proxy", kRemoteHost}, {"ALL_PROXY", proxyUrl}}, false},
        {{{"http_proxy", proxyUrl}}, false}, // for http URLs only
    };
    for (const auto& c : cases) {
        const QByteArray label = c.environment.first().first + QByteArray(c.environment.size() > 1 ? " with no_proxy" : "");
        ProxyEnvironment environment;
        for (const auto& [name, value] : c.environment) environment.set(name, value);
        const int proxyConnectionsBefore = proxy.connections.load();
        const qsizetype headsBefore = proxy.heads().size();
        HttpTransport trusting(scheduler, {matching.certPath}); // no connection to reuse

        // Unproxied, the made-up host does not resolve: only the proxy can reach it.
        const HttpResult result = sendWith(trusting, requestTo(backend.port(), "device-123", kRemoteHost));
        EXPECT_EQ(proxy.connections.load() > proxyConnectionsBefore, c.proxied) << label.constData();
        if (!c.proxied) continue;
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << label.constData();
        EXPECT_EQ(std::get<HttpResponse>(result).statusCode, 200) << label.constData();
        EXPECT_TRUE(backend.heads().last().contains("\r\nAuthorization: Bearer device-123")) << label.constData();
        const QList<QByteArray> heads = proxy.heads().mid(headsBefore);
        ASSERT_FALSE(heads.isEmpty());
        EXPECT_TRUE(heads.last().startsWith(expectedTarget)) << heads.last().constData();
        // Credentials from the proxy URL, percent-decoded ("carol:s@cret").
        EXPECT_TRUE(heads.last().contains("\r\nProxy-Authorization: Basic Y2Fyb2w6c0BjcmV0")) << heads.last().constData();
        for (const QByteArray& head : heads) EXPECT_FALSE(head.toLower().contains("\r\nauthorization:")) << label.constData();
    }
}

TEST_F(TransportTest, LoopbackIsNeverProxiedWhateverTheEnvironmentSays)
{
    TlsJsonServer backend;
    ASSERT_TRUE(backend.start(matching));
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.start());
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    ProxyEnvironment environment;
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "all_proxy"}) environment.set(name, proxyUrl);

    // The development backend over plain http: the registration body carries the device token.
    const TranscriptionOutcome outcome = testing::await(scheduler, client.enhanceTranscript(QStringLiteral("hi"), QStringLiteral("en")));
    ASSERT_TRUE(std::holds_alternative<TranscriptionResult>(outcome));
    EXPECT_EQ(requestsTo("/api/transcribe-enhance").size(), 1);
    HttpTransport trusting(scheduler, {matching.certPath});
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const HttpResult result = sendWith(trusting, requestTo(backend.port(), "device-123", host));
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << host;
    }
    EXPECT_EQ(proxy.connections.load(), 0);
}

TEST_F(TransportTest, APlainRequestWithACredentialToAnotherHostIsTunnelledThroughAnHttpProxy)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.start());
    ProxyEnvironment environment;
    environment.set("HTTP_PROXY", "http://127.0.0.1:" + QByteArray::number(proxy.port()));

    HttpRequest request;
    const QUrl local(server().baseUrl());
    request.url = QUrl(QStringLiteral("http://%1:%2/api/transcribe-enhance").arg(QLatin1String(kRemoteHost)).arg(local.port()));
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer device-123"}};
    request.body = R"({"text":"hi","language":"en"})";
    const HttpResult result = sendWith(transport, request);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(result));
    ASSERT_EQ(proxy.heads().size(), 1);
    EXPECT_TRUE(proxy.heads().first().startsWith("CONNECT " + QByteArray(kRemoteHost) + ":")) << proxy.heads().first().constData();
    EXPECT_FALSE(proxy.heads().first().toLower().contains("authorization"));
    EXPECT_EQ(requestsTo("/api/transcribe-enhance").size(), 1);
}

} // namespace

// Without TLS: the development backend on loopback.
namespace {

class TransportRequestTest : public BackendFixture {};

TEST_F(TransportRequestTest, AHeaderThatWouldWriteAnotherHeaderIsRefusedBeforeSending)
{
    const std::pair<QByteArray, QByteArray> malformed[] = {
        {"Authorization", "Bearer abc\r\nX-Injected: 1"},
        {"Authorization", "Bearer abc\nX-Injected: 1"},
        {"Authorization", "Bearer abc\rX-Injected: 1"},
        {"Authorization", QByteArray("Bearer abc\0def", 14)},
        {"X-Name\r\nX-Injected", "1"},
        {"X-Name: X-Injected", "1"},
    };
    for (const auto& header : malformed) {
        HttpRequest request;
        request.url = QUrl(server().baseUrl() + QStringLiteral("/api/transcribe"));
        request.headers = {{"Content-Type", "audio/mp4"}, header};
        const HttpResult result = testing::await(scheduler, transport.send(request));
        ASSERT_TRUE(std::holds_alternative<TransportError>(result)) << header.second.constData();
        EXPECT_FALSE(std::get<TransportError>(result).isTransient());
    }
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(TransportRequestTest, AWholeBodyBeyondTheCapIsUnreadableAndNotRetried)
{
    server().enqueue(QStringLiteral("/api/transcribe"),
                     DevBackendReply::text(200, QByteArray(HttpRequest().maxBodyBytes + 1, 'x'), "application/json"));
    const TranscriptionOutcome outcome = testing::await(scheduler, client.transcribeAudio("audio"));
    ASSERT_TRUE(std::holds_alternative<NetworkError>(outcome));
    const NetworkError& error = std::get<NetworkError>(outcome);
    EXPECT_EQ(error.kind(), NetworkError::Kind::networkError);
    EXPECT_EQ(error.underlying().code, URLErrorCode::badServerResponse);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Network error: The server returned a response that could not be read."));
    EXPECT_EQ(transport.transfersStarted(), 1u);
}

} // namespace
} // namespace lq
