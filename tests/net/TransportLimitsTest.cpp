// Limits against a peer that pushes: response heads past their cap are a plain protocol error,
// not "Out of memory"; a registration ends within its deadline however the server drips; an
// answer must keep delivering a floor of bytes. Time limits in virtual time.

#include "../context/PageServer.h"
#include "backend/BackendTestSupport.h"
#include "backend/SessionService.h"

namespace lq {
namespace {

using testing::BackendFixture;
using testing::PageServer;

class TransportLimitsTest : public BackendFixture {
protected:
    void useServer() { defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(pages.port())); }

    /// Sends `bytes` on the held connection and waits until the transport has them.
    void drip(qsizetype bytes)
    {
        const std::size_t before = transport.bodyBytesReceived();
        pages.send(QByteArray(bytes, 'x'));
        ASSERT_TRUE(testing::pumpUntil(scheduler, [&] { return transport.bodyBytesReceived() >= before + std::size_t(bytes); }));
    }

    PageServer pages;
};

TEST_F(TransportLimitsTest, AResponseHeadPastTheCapIsAProtocolErrorThatSaysSo)
{
    useServer();
    const QByteArray oneHugeLine = "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(1024 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}";
    QByteArray manyLines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 2000; ++i) manyLines += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(60, 'b') + "\r\n";
    manyLines += "Content-Length: 2\r\n\r\n{}";
    for (const QByteArray& response : {oneHugeLine, manyLines}) {
        pages.answer("/api/transcribe", response);
        const TranscriptionOutcome outcome = testing::await(scheduler, client.transcribeAudio("audio"));
        ASSERT_TRUE(std::holds_alternative<NetworkError>(outcome));
        const NetworkError& error = std::get<NetworkError>(outcome);
        EXPECT_EQ(error.underlying().code, URLErrorCode::badServerResponse);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Network error: The server's response headers are too large."));
    }
}

TEST_F(TransportLimitsTest, ARegistrationEndsWithinItsDeadlineHoweverTheServerDrips)
{
    useServer();
    pages.hold("/api/auth/device", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
    SessionService session(identity, defaults, transport, endpoint, scheduler);
    ASSERT_TRUE(testing::pumpUntil(scheduler, [&] { return pages.heads().size() == 1; }));
    // A byte every 20 s: never idle, yet over at 60 s.
    for (int second = 20; second < 60; second += 20) {
        drip(1);
        scheduler.advance(Duration(20));
        scheduler.runUntilIdle();
        EXPECT_FALSE(session.sessionError.get()) << second;
    }
    drip(1);
    scheduler.advance(Duration(20));
    ASSERT_TRUE(testing::pumpUntil(scheduler, [&] { return session.sessionError.get().has_value(); }));
    EXPECT_EQ(*session.sessionError.get(), TransportError::url(URLErrorCode::timedOut).description);
}

TEST_F(TransportLimitsTest, AnAnswerThatFallsBelowItsProgressFloorEnds)
{
    pages.hold("/answer", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
    std::atomic<bool> ended = false;
    std::optional<TransportError> error;
    HttpRequest request;
    request.url = QUrl(pages.url(QStringLiteral("/answer")));
    request.method = "GET";
    request.idleTimeout = Duration(120);
    request.minimumProgress = LumenAPIClient::kAnswerProgressFloor;
    HttpStreamHandlers handlers;
    handlers.onEnd = [&](const std::optional<TransportError>& e) { error = e; ended = true; };
    transport.stream(request, handlers);
    ASSERT_TRUE(testing::pumpUntil(scheduler, [&] { return pages.heads().size() == 1; }));

    // A slow answer above the floor (300 bytes a minute) goes on; the first interval after the
    // first byte only starts the count.
    const Duration interval = LumenAPIClient::kAnswerProgressFloor.interval;
    for (int minute = 0; minute < 3; ++minute) {
        drip(300);
        scheduler.advance(interval);
        scheduler.runUntilIdle();
        EXPECT_FALSE(ended.load()) << minute;
    }
    // Then a byte every 10 s: never idle, but below the floor.
    for (int tick = 0; tick < 6; ++tick) {
        drip(1);
        scheduler.advance(interval / 6);
    }
    ASSERT_TRUE(testing::pumpUntil(scheduler, [&] { return ended.load(); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, URLErrorCode::timedOut);
}

} // namespace
} // namespace lq
