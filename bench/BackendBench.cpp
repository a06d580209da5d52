// The answer stream's speed: lines per second through the reader, the delay from the server's
// flush of a piece to the consumer's callback on the main thread, how long a cancel takes to
// close the connection, and the time to the first piece over TLS with and without a reused
// connection.

#include "app/KeychainHelper.h"
#include "backend/AnswerStreamReader.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "net/HttpTransport.h"
#include "backend/LumenAPIClient.h"
#include "base/Scheduler.h"
#include "main/devbackend/DevBackendReply.h"
#include "main/devbackend/DevBackendThread.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;

// Both the server thread and the consumer read the same steady clock in one process, so
// differences between stamps are meaningful. The absolute value is not wall time.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/// Pumps the Qt main loop (where answer callbacks run) until `done`.
template<typename Predicate>
void pumpUntil(Predicate done)
{
    // Returns silently after 10 seconds whether or not done held, so callers carry on after a
    // timeout.
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < giveUp) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// ---- Reader throughput: a realistic answer body fed in network-sized chunks.

QByteArray answerBody(int lines)
{
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += devbackend::DevBackendReply::answerEvent(QStringLiteral("word %1 of the answer, ").arg(i));
    // Yields lines + 1 events, which is why SetItemsProcessed counts lines + 1.
    return body + devbackend::DevBackendReply::doneEvent();
}

void BM_StreamReaderLines(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const QByteArray body = answerBody(lines);
    // The final slice is whatever remains. For example, a 40000-byte body is fed as 16384, 16384
    // and 7232 bytes.
    constexpr qsizetype kChunk = 16 * 1024;
    for (auto _ : state) {
        auto channel = std::make_shared<AnswerChannel>();
        AnswerStreamReader reader(channel);
        // A status is given before any bytes, as a response's head precedes its body.
        reader.onHead(200);
        for (qsizetype at = 0; at < body.size(); at += kChunk)
            if (reader.onBytes(QByteArrayView(body).sliced(at, std::min(kChunk, body.size() - at))) == ReadStep::stop) break;
        benchmark::DoNotOptimize(channel);
    }
    state.SetItemsProcessed(state.iterations() * (lines + 1));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_StreamReaderLines)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// ---- Delivery latency: a server that writes one answer piece per millisecond, each carrying the
// steady-clock time of its flush; the consumer subtracts it from the time its callback runs.

class StampingServer {
public:
    StampingServer(int pieces) : pieces_(pieces)
    {
        // Objects created inside lambdas run on context_ live on thread_. The blocking invoke
        // makes the constructor wait until listen() has set port_, so baseUrl() is valid as soon
        // as construction returns.
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&context_, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~StampingServer()
    {
        // The server is deleted on the thread it was made on, before that thread stops.
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    void listen()
    {
        server_ = new QTcpServer;
        server_->listen(QHostAddress::LocalHost);
        port_ = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            QTcpSocket* socket = server_->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                // readyRead can fire again as more of the request arrives or on later requests.
                // The property makes only the first one start the reply on this socket.
                if (socket->property("answering").toBool()) return;
                socket->setProperty("answering", true);
                // Uses chunked framing with no Content-Length. Each piece is sent as its size in
                // hex, CRLF, the data, CRLF, so a 26-byte event starts with "1a". The final
                // "0\r\n\r\n" ends the body.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
                // The timer is parented to the socket and goes with it. The shared counter
                // outlives each timeout call.
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                    // The piece's text is the stamp taken just before the write and flush, which
                    // the consumer subtracts from its own clock.
                    const QByteArray event = devbackend::DevBackendReply::answerEvent(QString::number(nowNs()));
                    socket->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
                    socket->flush();
                    if (++*sent == pieces_) {
                        timer->stop();
                        socket->write("0\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
                // A 1 ms interval sends about one piece per millisecond, so 200 pieces take
                // roughly 0.2 s.
                timer->start(1);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }

    int pieces_;
    QThread thread_;
    QObject context_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
};

/// The client side as the application wires it.
struct ClientRig {
    // Members are built in declaration order, and later ones take earlier ones as constructor
    // arguments: the keychain helper, identity, endpoint, transport and client. Reordering them
    // would hand over objects not yet constructed.
    QtScheduler scheduler;
    MemoryKeychain keychain;
    KeychainHelper keychainHelper{keychain};
    MemoryUserDefaults defaults;
    DeviceIdentity identity{keychainHelper};
    BackendEndpoint endpoint{defaults};
    HttpTransport transport{scheduler};
    LumenAPIClient client{transport, identity, endpoint, scheduler, [] { return PreferencesSnapshot{}; }};

    // Points the client at the test server through the base-URL setting in its in-memory defaults.
    explicit ClientRig(const QString& baseUrl) { defaults.setString(BackendEndpoint::kBaseURLKey, baseUrl); }

    static SelectionContext selection()
    {
        SelectionContext context;
        context.selectedText = QStringLiteral("latency");
        return context;
    }
};

void BM_DeliveryLatency(benchmark::State& state)
{
    constexpr int kPieces = 200;
    StampingServer server(kPieces);
    ClientRig rig(server.baseUrl());
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        latenciesUs.clear();
        bool ended = false;
        AnswerStream stream = rig.client.streamExplanation(ClientRig::selection(), std::nullopt, false, false);
        // Each piece carries the server's nowNs stamp, so (now − stamp) / 1000 is the delivery
        // delay in microseconds.
        stream.onEvents([&](const QString& piece) { latenciesUs.push_back((nowNs() - piece.toLongLong()) / 1000.0); },
                        [&](const std::optional<NetworkError>&) { ended = true; });
        pumpUntil([&] { return ended; });
        double total = 0;
        for (double l : latenciesUs) total += l;
        // Iteration time is the mean latency in seconds. The max with 1 avoids dividing by zero
        // when no piece arrived.
        state.SetIterationTime(total / std::max<std::size_t>(1, latenciesUs.size()) / 1e6);
        std::sort(latenciesUs.begin(), latenciesUs.end());
        if (!latenciesUs.empty()) {
            state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
            // With 200 pieces, p50 is index 100 and p99 is index 198 of the sorted list.
            state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
        }
        state.counters["pieces"] = double(latenciesUs.size());
    }
}
BENCHMARK(BM_DeliveryLatency)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// ---- Cancellation latency: from the consumer's cancel to the server seeing the connection close.

void BM_CancellationLatency(benchmark::State& state)
{
    devbackend::DevBackendOptions options;
    options.pieceGapMs = 0;
    devbackend::DevBackendThread server(options);
    ClientRig rig(server.baseUrl());
    for (auto _ : state) {
        // Each iteration queues one reply: a single piece and then a stall. The connection stays
        // open until the client drops it.
        server.server().enqueue(QStringLiteral("/api/explain"),
                                devbackend::DevBackendReply::answer({QStringLiteral("first")}, false)
                                    .endingWith(devbackend::DevBackendReply::Ending::stall));
        // The log's size before the request lets the wait below find this iteration's request
        // rather than an earlier one.
        const auto before = server.server().requests().size();
        AnswerStream stream = rig.client.streamExplanation(ClientRig::selection(), std::nullopt, false, false);
        bool first = false;
        stream.onEvents([&](const QString&) { first = true; }, [](const std::optional<NetworkError>&) {});
        pumpUntil([&] { return first; });

        const auto start = Clock::now();
        stream.cancel(); // what dropping the stream does
        // Time stops when the server's log shows the latest request as ended early by the client.
        server.server().waitFor([&](const auto& log) { return log.size() > before && log.last().clientLeftEarly; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_CancellationLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// ---- Time to the first piece of an explain request over TLS: on a connection kept from an
// earlier request, against a fresh connection (TCP and TLS handshakes included). The server
// keeps connections open between requests, as a production backend does.

class TlsAnswerServer {
public:
    TlsAnswerServer(const QString& certPath, const QString& keyPath)
    {
        QFile certFile(certPath), keyFile(keyPath);
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        const QSslCertificate certificate(certFile.readAll());
        // The key is parsed as elliptic-curve, matching the -newkey ec certificate that the
        // benchmark makes with openssl.
        const QSslKey key(keyFile.readAll(), QSsl::Ec);
        context_.moveToThread(&thread_);
        thread_.start();
        // Capturing the local certificate and key by reference works because the blocking invoke
        // keeps them alive until the lambda returns.
        QMetaObject::invokeMethod(&context_, [&] {
            server_ = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate);
            configuration.setPrivateKey(key);
            server_->setSslConfiguration(configuration);
            QObject::connect(server_, &QSslServer::pendingConnectionAvailable, server_, [this] {
                while (auto* socket = server_->nextPendingConnection()) serve(socket);
            });
            server_->listen(QHostAddress::LocalHost);
            port_ = server_->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~TlsAnswerServer()
    {
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

private:
    static void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            // Waits until the whole head and its Content-Length body are buffered. For example, a
            // head ending at 180 with a length of 50 needs 234 bytes.
            if (headEnd < 0) return;
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < headEnd + 4 + length) return;
            // Removing the consumed request lets the next request on the same kept connection
            // parse from the start of the buffer.
            buffer->remove(0, headEnd + 4 + length);
            const QByteArray body = devbackend::DevBackendReply::answerEvent(QStringLiteral("first"))
                + devbackend::DevBackendReply::doneEvent();
            // The reply has a Content-Length and the socket is not closed, so the client can reuse
            // the connection for its next request.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
    }

    QThread thread_;
    QObject context_;
    QSslServer* server_ = nullptr;
    quint16 port_ = 0;
};

struct TlsClientRig {
    QtScheduler scheduler;
    MemoryKeychain keychain;
    KeychainHelper keychainHelper{keychain};
    MemoryUserDefaults defaults;
    DeviceIdentity identity{keychainHelper};
    BackendEndpoint endpoint{defaults};
    HttpTransport transport;
    LumenAPIClient client{transport, identity, endpoint, scheduler, [] { return PreferencesSnapshot{}; }};

    // The transport is built with the CA file so the self-signed certificate is accepted.
    // scheduler is declared earlier, so it already exists when passed here.
    TlsClientRig(const QString& baseUrl, const QString& caFile) : transport(scheduler, {caFile})
    {
        defaults.setString(BackendEndpoint::kBaseURLKey, baseUrl);
    }

    /// Seconds from the request to its first piece.
    double firstPiece()
    {
        const auto start = Clock::now();
        bool first = false;
        bool ended = false;
        AnswerStream stream = client.streamExplanation(ClientRig::selection(), std::nullopt, false, false);
        stream.onEvents([&](const QString&) { first = true; }, [&](const std::optional<NetworkError>&) { ended = true; });
        // A request that fails ends without a piece, and the seconds then measure up to that end
        // instead.
        pumpUntil([&] { return first || ended; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Waits for the end so the connection is idle before the next request.
        pumpUntil([&] { return ended; });
        return seconds;
    }
};

void BM_FirstPieceOverTlsReusedVsFresh(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("c.pem")), key = dir.filePath(QStringLiteral("k.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        state.SkipWithError("openssl cannot make a certificate");
        return;
    }
    TlsAnswerServer server(cert, key);
    TlsClientRig kept(server.baseUrl(), cert);
    // This untimed first request pays the TCP and TLS handshakes.
    kept.firstPiece(); // the first request opens the connection the next ones reuse
    double reused = 0;
    double fresh = 0;
    for (auto _ : state) {
        const double onKeptConnection = kept.firstPiece();
        reused += onKeptConnection;
        // A new rig has its own transport with no kept connection, so its time includes both
        // handshakes.
        TlsClientRig other(server.baseUrl(), cert);
        fresh += other.firstPiece();
        // Only the reused time is reported as the iteration time. The fresh time appears only in
        // the counters.
        state.SetIterationTime(onKeptConnection);
    }
    const double n = double(state.iterations());
    state.counters["reused_us"] = reused / n * 1e6;
    state.counters["fresh_us"] = fresh / n * 1e6;
    state.counters["fresh/reused"] = fresh / std::max(reused, 1e-9);
}
BENCHMARK(BM_FirstPieceOverTlsReusedVsFresh)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    // Needed for the event loop that processEvents, the timers and the sockets' signals run on.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
