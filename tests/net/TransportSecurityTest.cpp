// The transport verifies the backend's certificate: a server it cannot trust never receives the
// request (and with it the bearer credential).

#include "backend/BackendTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

#include <atomic>

namespace lq {
namespace {

using testing::BackendFixture;

/// A TLS server on loopback with a self-signed certificate made for this run.
class UntrustedTlsServer {
public:
    bool start(const QSslCertificate& certificate, const QSslKey& key)
    {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [&] {
                server_ = new QSslServer;
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificate(certificate);
                configuration.setPrivateKey(key);
                server_->setSslConfiguration(configuration);
                // A connection is handed out only once its handshake succeeded.
                QObject::connect(server_, &QSslServer::pendingConnectionAvailable, server_, [this] {
                    while (auto* socket = server_->nextPendingConnection()) {
                        ++securedConnections;
                        socket->deleteLater();
                    }
                });
                server_->listen(QHostAddress::LocalHost);
            },
            Qt::BlockingQueuedConnection);
        return server_->isListening();
    }
    ~UntrustedTlsServer()
    {
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return server_->serverPort(); }

    std::atomic<int> securedConnections = 0;

private:
    QThread thread_;
    QObject context_;
    QSslServer* server_ = nullptr;
};

class TransportSecurityTest : public BackendFixture {};

TEST_F(TransportSecurityTest, UntrustedCertificateFailsTheHandshakeBeforeAnythingIsSent)
{
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll());
    const QSslKey key(keyFile.readAll(), QSsl::Ec);

    UntrustedTlsServer server;
    ASSERT_TRUE(server.start(certificate, key));
    defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("https://127.0.0.1:%1").arg(server.port()));

    const TranscriptionOutcome outcome = testing::await(scheduler, client.transcribeAudio("audio"));
    ASSERT_TRUE(std::holds_alternative<NetworkError>(outcome));
    const NetworkError& error = std::get<NetworkError>(outcome);
    EXPECT_EQ(error.kind(), NetworkError::Kind::networkError);
    EXPECT_EQ(error.underlying().code, URLErrorCode::secureConnectionFailed);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Network error: A secure connection to the server could not be made."));
    EXPECT_EQ(server.securedConnections.load(), 0);
    EXPECT_EQ(transport.transfersStarted(), 1u); // a certificate failure is not retried
}

} // namespace
} // namespace lq
