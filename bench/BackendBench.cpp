// The answer stream's speed: lines per second through the reader, the delay from the server's
// flush of a piece to the consumer's callback on the main thread, and how long a cancel takes to
// close the connection.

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
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/// Pumps the Qt main loop (where answer callbacks run) until `done`.
template<typename Predicate>
void pumpUntil(Predicate done)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < giveUp) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// ---- Reader throughput: a realistic answer body fed in network-sized chunks.

QByteArray answerBody(int lines)
{
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += devbackend::DevBackendReply::answerEvent(QStringLiteral("word %1 of the answer, ").arg(i));
    return body + devbackend::DevBackendReply::doneEvent();
}

void BM_StreamReaderLines(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const QByteArray body = answerBody(lines);
    constexpr qsizetype kChunk = 16 * 1024;
    for (auto _ : state) {
        auto channel = std::make_shared<AnswerChannel>();
        AnswerStreamReader reader(channel);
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
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&context_, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~StampingServer()
    {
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
                if (socket->property("answering").toBool()) return;
                socket->setProperty("answering", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                    const QByteArray event = devbackend::DevBackendReply::answerEvent(QString::number(nowNs()));
                    socket->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
                    socket->flush();
                    if (++*sent == pieces_) {
                        timer->stop();
                        socket->write("0\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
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
    QtScheduler scheduler;
    MemoryKeychain keychain;
    KeychainHelper keychainHelper{keychain};
    MemoryUserDefaults defaults;
    DeviceIdentity identity{keychainHelper};
    BackendEndpoint endpoint{defaults};
    HttpTransport transport{scheduler};
    LumenAPIClient client{transport, identity, endpoint, scheduler, [] { return PreferencesSnapshot{}; }};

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
        stream.onEvents([&](const QString& piece) { latenciesUs.push_back((nowNs() - piece.toLongLong()) / 1000.0); },
                        [&](const std::optional<NetworkError>&) { ended = true; });
        pumpUntil([&] { return ended; });
        double total = 0;
        for (double l : latenciesUs) total += l;
        state.SetIterationTime(total / std::max<std::size_t>(1, latenciesUs.size()) / 1e6);
        std::sort(latenciesUs.begin(), latenciesUs.end());
        if (!latenciesUs.empty()) {
            state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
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
        server.server().enqueue(QStringLiteral("/api/explain"),
                                devbackend::DevBackendReply::answer({QStringLiteral("first")}, false)
                                    .endingWith(devbackend::DevBackendReply::Ending::stall));
        const auto before = server.server().requests().size();
        AnswerStream stream = rig.client.streamExplanation(ClientRig::selection(), std::nullopt, false, false);
        bool first = false;
        stream.onEvents([&](const QString&) { first = true; }, [](const std::optional<NetworkError>&) {});
        pumpUntil([&] { return first; });

        const auto start = Clock::now();
        stream.cancel(); // what dropping the stream does
        server.server().waitFor([&](const auto& log) { return log.size() > before && log.last().clientLeftEarly; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_CancellationLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
