// Transcription and enhancement against the development backend, with the retry pause in virtual
// time.

#include "BackendTestSupport.h"

#include <QJsonDocument>
#include <QTcpServer>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::await;
using testing::BackendFixture;
using testing::pumpUntil;

// Flattens an outcome into one comparable string: "text / language" for a result, the description
// for an error, otherwise "cancelled".
QString describe(const TranscriptionOutcome& outcome)
{
    if (const auto* result = std::get_if<TranscriptionResult>(&outcome)) return result->text + " / " + result->language;
    if (const auto* error = std::get_if<NetworkError>(&outcome)) return error->errorDescription();
    return QStringLiteral("cancelled");
}

/// A reply whose head goes out and whose body never comes (until the test is long over).
DevBackendReply stalled()
{
    return DevBackendReply::json(200, {{"text", "late"}}).holdingAfter(0);
}

class TranscriptionTest : public BackendFixture {
protected:
    // Twelve fixed header bytes followed by 3000 filler bytes, compared byte for byte with what
    // the server received.
    const QByteArray audio = QByteArray("\x00\x00\x00\x18" "ftypM4A ", 12) + QByteArray(3000, '\x7f');

    /// Waits until the current attempt has ended and the client has taken in its outcome (it is
    /// then in its pause, or done).
    void settleAttempt(std::size_t attempts)
    {
        // Waits for the transport to count the attempt as ended, then runs main-thread work once
        // more so the client handles the outcome before virtual time moves.
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return transport.transfersEnded() == attempts; }));
        scheduler.runUntilIdle();
    }
};

TEST_F(TranscriptionTest, SendsTheRecordingUnchangedAndReadsTheAnswer)
{
    const TranscriptionOutcome outcome = await(scheduler, client.transcribeAudio(audio));
    ASSERT_TRUE(std::holds_alternative<TranscriptionResult>(outcome)) << describe(outcome).toStdString();
    EXPECT_EQ(std::get<TranscriptionResult>(outcome).language, QStringLiteral("en"));

    const auto request = requestsTo("/api/transcribe").value(0);
    EXPECT_EQ(request.body, audio);
    EXPECT_EQ(request.header("Content-Type"), "audio/mp4");
    // The bearer token is the device identifier from the fixture's identity, read back the same
    // way for the comparison.
    EXPECT_EQ(request.header("Authorization"), "Bearer " + identity.deviceIdentifier().identifier.value().toUtf8());

    const TranscriptionOutcome enhanced = await(scheduler, client.enhanceTranscript(QStringLiteral("bonjour  tout le monde"), QStringLiteral("fr")));
    // The enhancement reply is expected to collapse the double space and add capitalisation and a
    // full stop, and to keep "fr" as the language.
    EXPECT_EQ(enhanced, TranscriptionOutcome(TranscriptionResult{QStringLiteral("Bonjour tout le monde."), QStringLiteral("fr")}));
    const auto enhanceRequest = requestsTo("/api/transcribe-enhance").value(0);
    EXPECT_EQ(enhanceRequest.header("Content-Type"), "application/json");
    EXPECT_EQ(enhanceRequest.json(), (QJsonObject{{"text", "bonjour  tout le monde"}, {"language", "fr"}}));
}

TEST_F(TranscriptionTest, ServerErrorIsRetriedOnceAfterHalfASecond)
{
    // Replies queued for one path are served in order, one per attempt: the 502 goes to the first
    // attempt and the 200 to the retry.
    server().enqueue(QStringLiteral("/api/transcribe"), DevBackendReply::json(502, {{"error", "gateway"}}));
    server().enqueue(QStringLiteral("/api/transcribe"), DevBackendReply::json(200, {{"text", "hello"}, {"language", "de"}}));
    const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);

    settleAttempt(1);
    // Virtual time moves only on advance: 0.375 s into the pause no retry has started, and after
    // another 0.125 s, half a second in all, it has.
    scheduler.advance(Duration(0.375));
    EXPECT_EQ(transport.transfersStarted(), 1u); // still pausing
    scheduler.advance(Duration(0.125));
    EXPECT_EQ(transport.transfersStarted(), 2u);

    EXPECT_EQ(await(scheduler, task), TranscriptionOutcome(TranscriptionResult{QStringLiteral("hello"), QStringLiteral("de")}));
    EXPECT_EQ(requestsTo("/api/transcribe").size(), 2);
}

TEST_F(TranscriptionTest, OutcomesOfTheAttempts)
{
    const QJsonObject good{{"text", "fine"}};
    const struct {
        QList<DevBackendReply> replies; // one per attempt
        QString outcome;
    } cases[] = {
        {{DevBackendReply::json(404, {{"error", "no such model"}})}, QStringLiteral("Error (404): no such model")},
        {{DevBackendReply::json(401, {})}, QStringLiteral("Session not ready. Please try again.")},
        {{DevBackendReply::json(429, {})}, QStringLiteral("Too many requests. Please slow down.")},
        {{DevBackendReply::json(503, {}), DevBackendReply::json(503, {})},
         QStringLiteral("Service temporarily unavailable. Please try again later.")},
        {{DevBackendReply::json(500, {{"error", "first"}}), DevBackendReply::json(502, {{"error", "second"}})},
         QStringLiteral("Error (502): second")},
        {{DevBackendReply::json(503, {}), DevBackendReply::json(200, good)}, QStringLiteral("fine / en")},
        {{DevBackendReply::json(200, {{"text", "x"}, {"language", QJsonValue::Null}})}, QStringLiteral("x / en")},
        {{DevBackendReply::json(200, {{"text", ""}})}, QStringLiteral(" / en")},
        {{DevBackendReply::json(200, {{"language", "en"}})}, QStringLiteral("Server error: 200")},
        {{DevBackendReply::json(200, {{"text", 5}})}, QStringLiteral("Server error: 200")},
        {{DevBackendReply::text(200, "<html>ok</html>", "text/html")}, QStringLiteral("Server error: 200")},
        {{DevBackendReply::json(201, good)}, QStringLiteral("Server error: 201")},
    };
    for (const auto& c : cases) {
        for (const auto& reply : c.replies) server().enqueue(QStringLiteral("/api/transcribe"), reply);
        const std::size_t before = transport.transfersStarted();
        const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);
        // For the two-reply cases the first attempt must end before the clock moves by exactly
        // kRetryPause; single-reply cases have to finish without virtual time moving at all.
        if (c.replies.size() == 2) {
            settleAttempt(before + 1);
            scheduler.advance(LumenAPIClient::kRetryPause);
        }
        EXPECT_EQ(describe(await(scheduler, task)), c.outcome);
        // The transfers started for a case must equal the replies queued for it, which shows which
        // statuses are retried.
        EXPECT_EQ(transport.transfersStarted() - before, std::size_t(c.replies.size())) << c.outcome.toStdString();
    }
}

TEST_F(TranscriptionTest, EnhancementFallsBackToTheLanguageItSent)
{
    // The reply has no language, so the result carries the "de" that was sent.
    server().enqueue(QStringLiteral("/api/transcribe-enhance"), DevBackendReply::json(200, {{"text", "Hallo."}}));
    EXPECT_EQ(await(scheduler, client.enhanceTranscript(QStringLiteral("hallo"), QStringLiteral("de"))),
              TranscriptionOutcome(TranscriptionResult{QStringLiteral("Hallo."), QStringLiteral("de")}));
}

TEST_F(TranscriptionTest, UnreachableTwiceIsConnectionRefused)
{
    // Listening and then closing gives a loopback port with nothing on it, so both attempts, one
    // pause apart, are refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));

    const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);
    settleAttempt(1);
    scheduler.advance(LumenAPIClient::kRetryPause);
    const TranscriptionOutcome outcome = await(scheduler, task);
    ASSERT_TRUE(std::holds_alternative<NetworkError>(outcome));
    EXPECT_EQ(std::get<NetworkError>(outcome).kind(), NetworkError::Kind::connectionRefused);
    EXPECT_EQ(transport.transfersStarted(), 2u);
}

TEST_F(TranscriptionTest, TimingOutTwiceIsANetworkErrorWithTheTimeoutText)
{
    for (int i = 0; i < 2; ++i) server().enqueue(QStringLiteral("/api/transcribe"), stalled());
    const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);
    // Virtual time runs on in steps while the network catches up; how many steps that takes does
    // not matter, only that both attempts end by their idle timeout.
    ASSERT_TRUE(pumpUntil(scheduler, [&] {
        // Each step moves virtual time by 10 s, and pumpUntil runs main-thread work between steps
        // until both idle timeouts have fired.
        scheduler.advance(Duration(10));
        return task.isReady();
    }));
    EXPECT_EQ(describe(task.result()), QStringLiteral("Network error: The request timed out."));
    EXPECT_EQ(transport.transfersStarted(), 2u);
}

TEST_F(TranscriptionTest, CancellingDuringThePausePassesTheCancellationOn)
{
    server().enqueue(QStringLiteral("/api/transcribe"), DevBackendReply::json(500, {}));
    const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);
    settleAttempt(1);
    // After the 500 the client is in its retry pause; cancelling there gives RequestCancelled, and
    // no second transfer starts.
    task.cancel();
    EXPECT_EQ(await(scheduler, task), TranscriptionOutcome(RequestCancelled{}));
    EXPECT_EQ(transport.transfersStarted(), 1u);
}

TEST_F(TranscriptionTest, CancellingDuringATransferIsANetworkError)
{
    server().enqueue(QStringLiteral("/api/transcribe"), stalled());
    const Task<TranscriptionOutcome> task = client.transcribeAudio(audio);
    // Waiting until the server has logged the request makes the cancel hit a live transfer. That
    // outcome is a networkError, not RequestCancelled, and the server records the client leaving
    // early.
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return server().requests().size() == 1; }));
    task.cancel();
    const TranscriptionOutcome outcome = await(scheduler, task);
    ASSERT_TRUE(std::holds_alternative<NetworkError>(outcome));
    EXPECT_EQ(std::get<NetworkError>(outcome).kind(), NetworkError::Kind::networkError);
    EXPECT_TRUE(server().waitFor([](const auto& log) { return log.last().clientLeftEarly; }));
}

} // namespace
} // namespace lq
