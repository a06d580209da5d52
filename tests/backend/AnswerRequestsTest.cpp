// Explain and page requests against the development backend on loopback: what is sent, and how
// every way a response can go reaches the consumer.

#include "BackendTestSupport.h"

#include "context/ContextSnapshot.h"
#include "main/devbackend/DevBackendAnswers.h"

#include <QJsonArray>
#include <QSet>
#include <QTcpServer>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::BackendFixture;
using testing::pumpUntil;
using testing::StreamRecord;

// Fills the selected text, window title, application, full text and one limitation with no detail,
// so the assembled context and snapshot are not empty.
SelectionContext sampleSelection()
{
    SelectionContext context;
    context.selectedText = QStringLiteral("Tunnelling lets particles cross barriers.");
    context.windowTitle = QStringLiteral("physics.txt");
    context.activeApplication = ActiveApplicationContext{QStringLiteral("TextEdit"), QStringLiteral("com.apple.TextEdit"), 42};
    context.fullText = QStringLiteral("Chapter 2\n\nTunnelling lets particles cross barriers. It explains alpha decay.");
    context.limitations.push_back(CaptureLimitation{CaptureLimitation::Kind::ocrFailed, std::nullopt});
    return context;
}

// Title and URL are optional so cases can leave either out; each decides whether pageTitle or
// pageUrl appears in the body.
PageContext samplePage(std::optional<QString> title, std::optional<QString> url, ExtractionMethod method)
{
    PageContext context;
    context.pageContent = QStringLiteral("A page about alpha decay and tunnelling.");
    context.windowTitle = std::move(title);
    context.url = std::move(url);
    context.extractionMethod = method;
    return context;
}

// The body's top-level keys as a set, so comparisons ignore order.
QSet<QString> keySet(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

class AnswerRequestsTest : public BackendFixture {
protected:
    AnswerRequestsTest()
    {
        // Distinct names let a test tell which model a request chose: ask mode and pages use the
        // second.
        preferences.explainerModel = QStringLiteral("explainer-model");
        preferences.askAnythingModel = QStringLiteral("ask-model");
    }

    devbackend::DevBackendRequest lastExplainRequest()
    {
        // Requests accumulate in the server's log across cases, so the last one is the request
        // just sent.
        const auto requests = requestsTo("/api/explain");
        EXPECT_FALSE(requests.isEmpty());
        // On no request, the failed expectation above is recorded and an empty request returned,
        // so the test fails instead of crashing.
        return requests.isEmpty() ? devbackend::DevBackendRequest{} : requests.last();
    }

    /// One explain request answered by `reply`.
    StreamRecord explainWith(DevBackendReply reply)
    {
        // The reply is queued before the request starts so the server answers this request with
        // it.
        server().enqueue(QStringLiteral("/api/explain"), std::move(reply));
        // readAll drains the stream to its end.
        return readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
    }
};

TEST_F(AnswerRequestsTest, SelectionBodyHoldsTheKeysOfItsForm)
{
    const struct {
        std::optional<QString> question;
        bool detailed;
        bool askMode;
        QString model;
        std::optional<QString> sentQuestion;
        std::optional<QString> mode;
    } cases[] = {
        {std::nullopt, false, false, QStringLiteral("explainer-model"), std::nullopt, std::nullopt},
        {std::nullopt, true, false, QStringLiteral("explainer-model"), std::nullopt, std::nullopt},
        {QString(), false, true, QStringLiteral("ask-model"), std::nullopt, QStringLiteral("ask")},
        {QStringLiteral("Why?"), false, true, QStringLiteral("ask-model"), QStringLiteral("Why?"), QStringLiteral("ask")},
        {QStringLiteral("And then?"), false, false, QStringLiteral("explainer-model"), QStringLiteral("And then?"), std::nullopt},
    };
    const SelectionContext context = sampleSelection();
    for (const auto& c : cases) {
        // No reply is queued, so the development backend builds its answer from the body it
        // received.
        const StreamRecord record = readAll(client.streamExplanation(context, c.question, c.detailed, c.askMode));
        ASSERT_TRUE(record.end && !record.end->error);
        const QJsonObject body = lastExplainRequest().json();

        // These six keys are sent in every case; question and mode are added only as the case
        // says.
        QSet<QString> expectedKeys{QStringLiteral("selection"), QStringLiteral("model"), QStringLiteral("detailed"),
                                   QStringLiteral("context"), QStringLiteral("contextFormat"), QStringLiteral("contextSnapshot")};
        if (c.sentQuestion) expectedKeys << QStringLiteral("question");
        if (c.mode) expectedKeys << QStringLiteral("mode");
        EXPECT_EQ(keySet(body), expectedKeys);

        EXPECT_EQ(body.value("selection").toString(), context.selectedText);
        EXPECT_EQ(body.value("model").toString(), c.model);
        // detailed must be a JSON boolean, not a string or number.
        ASSERT_TRUE(body.value("detailed").isBool());
        EXPECT_EQ(body.value("detailed").toBool(), c.detailed);
        EXPECT_EQ(body.value("contextFormat").toString(), QStringLiteral("tiered-v1"));
        // The assembly and the snapshot receive the question as given, empty or not.
        EXPECT_EQ(body.value("context").toString(), context.assembleTieredContext(c.question, scheduler.clock()).text);
        // The snapshot is the selection's snapshot for the same question and clock, serialised
        // with false.
        EXPECT_EQ(body.value("contextSnapshot").toObject(),
                  ContextSnapshot::forSelection(context, c.question, scheduler.clock()).jsonDictionary(false));
        if (c.sentQuestion) {
            EXPECT_EQ(body.value("question").toString(), *c.sentQuestion);
        }
        if (c.mode) {
            EXPECT_EQ(body.value("mode").toString(), *c.mode);
        }
        // The development backend answered from what it got.
        EXPECT_EQ(record.text(), devbackend::markdownAnswer(body));
    }
}

TEST_F(AnswerRequestsTest, PageBodyHoldsTheKeysOfItsForm)
{
    const struct {
        PageContext page;
        QString question;
    } cases[] = {
        {samplePage(std::nullopt, std::nullopt, ExtractionMethod::axTree), QStringLiteral("Summarize what this page is about.")},
        {samplePage(QString(), std::nullopt, ExtractionMethod::scrollCapture), QString()},
        {samplePage(QStringLiteral("Alpha decay"), QStringLiteral("https://example.org/alpha"), ExtractionMethod::jsInjection),
         QStringLiteral("What is it?")},
    };
    for (const auto& c : cases) {
        // No reply is queued, so the request succeeds with the backend's own answer.
        const StreamRecord record = readAll(client.streamPageAnswer(c.page, c.question));
        ASSERT_TRUE(record.end && !record.end->error);
        const QJsonObject body = lastExplainRequest().json();

        QSet<QString> expectedKeys{QStringLiteral("pageContent"), QStringLiteral("question"), QStringLiteral("model"),
                                   QStringLiteral("mode"), QStringLiteral("contextFormat"), QStringLiteral("extractionMethod"),
                                   QStringLiteral("contextSnapshot")};
        if (c.page.windowTitle) expectedKeys << QStringLiteral("pageTitle");
        if (c.page.url) expectedKeys << QStringLiteral("pageUrl");
        EXPECT_EQ(keySet(body), expectedKeys);

        // pageContent carries the assembled tiered context for the question, not the raw page
        // text.
        EXPECT_EQ(body.value("pageContent").toString(), c.page.assembleTieredContext(c.question, scheduler.clock()).text);
        // question is always sent for pages, as a string even when empty.
        ASSERT_TRUE(body.value("question").isString());
        EXPECT_EQ(body.value("question").toString(), c.question);
        // Pages always use the ask model and mode "page", unlike selections.
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("ask-model"));
        EXPECT_EQ(body.value("mode").toString(), QStringLiteral("page"));
        EXPECT_EQ(body.value("extractionMethod").toString(), rawValue(c.page.extractionMethod));
        EXPECT_EQ(body.value("contextSnapshot").toObject(),
                  ContextSnapshot::forPage(c.page, c.question, scheduler.clock()).jsonDictionary(false));
        if (c.page.windowTitle) {
            EXPECT_EQ(body.value("pageTitle").toString(), *c.page.windowTitle);
        }
        if (c.page.url) {
            EXPECT_EQ(body.value("pageUrl").toString(), *c.page.url);
        }
    }
}

TEST_F(AnswerRequestsTest, CarriesExactlyContentTypeAndAuthorization)
{
    readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
    const auto request = lastExplainRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The credential is the device identifier sent as a bearer token.
    EXPECT_EQ(request.header("Authorization"), "Bearer " + identity.deviceIdentifier().identifier.value().toUtf8());

    // Besides these two, only what HTTP itself needs and what Qt's URL loading always adds.
    const QSet<QString> addedByTheTransport{QStringLiteral("host"), QStringLiteral("content-length"),
                                            QStringLiteral("connection"), QStringLiteral("accept-encoding"),
                                            QStringLiteral("accept-language"), QStringLiteral("user-agent")};
    QSet<QString> ours;
    // Header names are compared in lower case, since the transport's own headers may differ in
    // case.
    for (const QString& name : request.headerNames())
        if (!addedByTheTransport.contains(name.toLower())) ours << name;
    EXPECT_EQ(ours, (QSet<QString>{QStringLiteral("Content-Type"), QStringLiteral("Authorization")}));
}

TEST_F(AnswerRequestsTest, EveryStatusEndsTheStreamWithItsError)
{
    // A large non-JSON body, to check that an unreadable error body still gives the generic
    // message.
    const QByteArray longHtml = "<html><body>" + QByteArray(200'000, 'x') + "</body></html>";
    const struct {
        DevBackendReply reply;
        QString message;
    } cases[] = {
        {DevBackendReply::json(401, {{"error", "no session"}}), QStringLiteral("Session not ready. Please try again.")},
        {DevBackendReply::json(429, {{"error", "slow down"}}), QStringLiteral("Too many requests. Please slow down.")},
        {DevBackendReply::json(503, {}), QStringLiteral("Service temporarily unavailable. Please try again later.")},
        {DevBackendReply::json(500, {{"error", "Model overloaded"}}), QStringLiteral("Error (500): Model overloaded")},
        {DevBackendReply::json(404, {{"error", ""}}), QStringLiteral("Error (404): ")},
        {DevBackendReply::json(201, {}), QStringLiteral("Server error: 201")},
        {DevBackendReply::text(500, longHtml, "text/html"), QStringLiteral("Server error: 500")},
    };
    for (const auto& c : cases) {
        const StreamRecord record = explainWith(c.reply);
        // An error status delivers no pieces before the error.
        EXPECT_TRUE(record.pieces.isEmpty());
        ASSERT_TRUE(record.end && record.end->error) << c.message.toStdString();
        EXPECT_EQ(record.end->error->errorDescription(), c.message);
    }
}

// A 401 means the backend lost the session: the device registers again, once, and the request
// goes once more; a second 401, or a registration that fails, is the answer.
TEST_F(AnswerRequestsTest, A401RegistersAgainOnceAndSendsAgain)
{
    const struct {
        const char* name;
        QList<DevBackendReply> replies;
        bool registers;
        int requests;
        std::optional<QString> error;
    } cases[] = {
        {"401, then the answer", {DevBackendReply::json(401, {{"error", "unknown device"}})}, true, 2, std::nullopt},
        {"401 twice",
         {DevBackendReply::json(401, {{"error", "unknown device"}}), DevBackendReply::json(401, {{"error", "unknown device"}})},
         true, 2, QStringLiteral("Session not ready. Please try again.")},
        {"the registration fails", {DevBackendReply::json(401, {{"error", "unknown device"}})}, false, 1,
         QStringLiteral("Session not ready. Please try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int registrations = 0;
        // The hook counts calls and resolves at once with the case's outcome, so the retry runs
        // without waiting.
        client.setReregistration([&registrations, registers = c.registers] {
            ++registrations;
            TaskCompletion<bool> done;
            done.resolve(registers);
            return done.task();
        });
        // The request count is taken before each case, since the log keeps earlier cases'
        // requests.
        const qsizetype before = requestsTo("/api/explain").size();
        // The first case queues only the 401; its second request gets the backend's own answer.
        for (const DevBackendReply& reply : c.replies) server().enqueue(QStringLiteral("/api/explain"), reply);
        const StreamRecord record = readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
        // Each case registers exactly once, even when the second attempt gets another 401.
        EXPECT_EQ(registrations, 1);
        // A failed registration sends no second request: 1 request instead of 2.
        EXPECT_EQ(requestsTo("/api/explain").size() - before, c.requests);
        ASSERT_TRUE(record.end);
        if (c.error) {
            ASSERT_TRUE(record.end->error);
            EXPECT_EQ(record.end->error->errorDescription(), *c.error);
            EXPECT_TRUE(record.pieces.isEmpty());
        } else {
            EXPECT_FALSE(record.end->error);
            EXPECT_EQ(record.text(), devbackend::markdownAnswer(lastExplainRequest().json()));
        }
    }

    // A transcription too.
    int registrations = 0;
    client.setReregistration([&registrations] {
        ++registrations;
        TaskCompletion<bool> done;
        done.resolve(true);
        return done.task();
    });
    server().enqueue(QStringLiteral("/api/transcribe"), DevBackendReply::json(401, {{"error", "unknown device"}}));
    // Transcription follows the same rule: one registration, then the queued 200 answers the
    // retry.
    server().enqueue(QStringLiteral("/api/transcribe"), DevBackendReply::json(200, {{"text", "hello"}, {"language", "de"}}));
    const TranscriptionOutcome outcome = testing::await(scheduler, client.transcribeAudio(QByteArray(100, 'a')));
    EXPECT_EQ(outcome, TranscriptionOutcome(TranscriptionResult{QStringLiteral("hello"), QStringLiteral("de")}));
    EXPECT_EQ(registrations, 1);
}

TEST_F(AnswerRequestsTest, RedirectsAreNotFollowed)
{
    // Another listening server, named by the redirect: the credential must not reach it.
    devbackend::DevBackendThread elsewhere;
    // The redirect points at a second backend that would accept the request if it were followed.
    const QByteArray location = elsewhere.baseUrl().toUtf8() + "/api/explain";
    server().enqueue(QStringLiteral("/api/explain"),
                     DevBackendReply::rawResponse({"HTTP/1.1 302 Found\r\nLocation: " + location
                                                   + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}));
    const StreamRecord record = readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
    ASSERT_TRUE(record.end && record.end->error);
    // A 302 is not followed; it ends the stream as an error naming the status.
    EXPECT_EQ(record.end->error->errorDescription(), QStringLiteral("Server error: 302"));
    EXPECT_EQ(server().requests().size(), 1);
    // The second server never saw a request, so the bearer token did not leave the first host.
    EXPECT_TRUE(elsewhere.server().requests().isEmpty());
}

TEST_F(AnswerRequestsTest, PartialLinesAndCrlfArrivingSlowly)
{
    // The first event uses CRLF line endings and the second LF, so both line endings are read.
    const QByteArray body = DevBackendReply::answerEvent(QStringLiteral("Grüße, ")).replace("\n", "\r\n")
        + DevBackendReply::answerEvent(QStringLiteral("world")) + "data: [DONE]\r\n";
    QList<QByteArray> fragments;
    // 7-byte fragments, one virtual-time unit apart, split lines and multi-byte characters such as
    // ü and ß across deliveries.
    for (qsizetype at = 0; at < body.size(); at += 7) fragments << body.mid(at, 7); // cuts lines and UTF-8 sequences
    const StreamRecord record = explainWith(DevBackendReply::rawStream(fragments).withGap(1));
    // Pieces arrive whole and correctly decoded despite the splits.
    EXPECT_EQ(record.pieces, (QStringList{QStringLiteral("Grüße, "), QStringLiteral("world")}));
    ASSERT_TRUE(record.end);
    EXPECT_FALSE(record.end->error);
}

TEST_F(AnswerRequestsTest, StreamCutWithoutDoneKeepsWhatArrived)
{
    // false: the answer ends without the done marker; the pieces already received still make a
    // normal end.
    const StreamRecord record = explainWith(DevBackendReply::answer({QStringLiteral("a"), QStringLiteral("b")}, false));
    EXPECT_EQ(record.text(), QStringLiteral("ab"));
    ASSERT_TRUE(record.end);
    EXPECT_FALSE(record.end->error);
}

TEST_F(AnswerRequestsTest, ResetMidStreamIsAConnectionRefusedAfterThePieces)
{
    // holdingAfter(2) keeps the server waiting after two pieces until release(), then it resets
    // the connection.
    server().enqueue(QStringLiteral("/api/explain"),
                     DevBackendReply::answer({QStringLiteral("one "), QStringLiteral("two")}, false)
                         .holdingAfter(2)
                         .endingWith(DevBackendReply::Ending::reset));
    AnswerStream stream = client.streamExplanation(sampleSelection(), std::nullopt, false, false);
    StreamRecord record;
    testing::collect(stream, record);
    // Both pieces are delivered before the reset is released.
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return record.pieces.size() == 2; }));
    server().release();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return record.end.has_value(); }));
    EXPECT_EQ(record.text(), QStringLiteral("one two"));
    ASSERT_TRUE(record.end->error);
    // The reset ends the stream with connectionRefused, after the pieces were kept.
    EXPECT_EQ(record.end->error->kind(), NetworkError::Kind::connectionRefused);
}

// The backend on this computer is not running: the card names where nothing answered.
TEST_F(AnswerRequestsTest, ABackendOnThisComputerThatDoesNotListenIsNamedByItsAddress)
{
    QTcpServer closed;
    // Listening on loopback and closing again gives a port that, for this test, has nobody
    // listening.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    defaults.setString(BackendEndpoint::kBaseURLKey, address);
    const StreamRecord record = readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
    ASSERT_TRUE(record.end && record.end->error);
    EXPECT_EQ(record.end->error->kind(), NetworkError::Kind::connectionRefused);
    const QString text = record.end->error->errorDescription();
    // The description starts with the exact address that was configured, followed by a comma.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Nothing answers at ") + address + QLatin1Char(','))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Start it"))) << text.toStdString();
}

TEST_F(AnswerRequestsTest, StalledAnswerTimesOutAfterSixtyIdleSecondsOfVirtualTime)
{
    // The server sends one piece and then sends nothing more without closing.
    server().enqueue(QStringLiteral("/api/explain"),
                     DevBackendReply::answer({QStringLiteral("first")}, false).endingWith(DevBackendReply::Ending::stall));
    AnswerStream stream = client.streamExplanation(sampleSelection(), std::nullopt, false, false);
    StreamRecord record;
    testing::collect(stream, record);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return record.pieces.size() == 1; }));

    // 59.5 s of virtual time idle is under the limit, so the stream must still be open.
    scheduler.advance(Duration(59.5));
    scheduler.runUntilIdle();
    EXPECT_FALSE(record.end); // the idle check has not fired, so nothing aborted the transfer

    // 59.5 + 0.5 = 60 s idle: the idle check fires and aborts the transfer.
    scheduler.advance(Duration(0.5));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return record.end.has_value(); }));
    ASSERT_TRUE(record.end->error);
    EXPECT_EQ(record.end->error->errorDescription(), QStringLiteral("Network error: The request timed out."));
    // Timing out also closes the connection, which the server logs as the client leaving early.
    EXPECT_TRUE(server().waitFor([](const auto& log) { return log.last().clientLeftEarly; }));
}

TEST_F(AnswerRequestsTest, CancellingClosesTheConnectionAtOnceAndEndsQuietly)
{
    server().enqueue(QStringLiteral("/api/explain"),
                     DevBackendReply::answer({QStringLiteral("first"), QStringLiteral("second")}).holdingAfter(1));
    std::optional<AnswerStream> stream = client.streamExplanation(sampleSelection(), std::nullopt, false, false);
    StreamRecord record;
    testing::collect(*stream, record);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return record.pieces.size() == 1; }));

    // Destroying the stream is the only way the consumer cancels.
    stream.reset(); // the consumer goes away
    // Without any virtual time passing, the server sees the client leave.
    EXPECT_TRUE(server().waitFor([](const auto& log) { return log.last().clientLeftEarly; }));
    // Every transfer the transport started has ended, so no connection is left open.
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return transport.transfersEnded() == transport.transfersStarted(); }));
    // The held second piece is released only after cancelling, so delivering it would show the
    // stream is still alive.
    server().release();
    scheduler.runUntilIdle();
    EXPECT_EQ(record.pieces, QStringList{QStringLiteral("first")});
    // A cancelled stream delivers no end event, error or otherwise.
    EXPECT_FALSE(record.end);
}

TEST_F(AnswerRequestsTest, UnreachableBackendIsConnectionRefused)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Points the client at a loopback port that was closed just before use.
    defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));

    const StreamRecord record = readAll(client.streamExplanation(sampleSelection(), std::nullopt, false, false));
    ASSERT_TRUE(record.end && record.end->error);
    EXPECT_EQ(record.end->error->kind(), NetworkError::Kind::connectionRefused);
}

TEST_F(AnswerRequestsTest, CredentialNeverTravelsInClearToAnotherHost)
{
    // A plain http address on a host other than loopback is refused as an invalid URL.
    defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("http://backend.example.com"));
    const StreamRecord record = readAll(client.streamPageAnswer(samplePage(std::nullopt, std::nullopt, ExtractionMethod::axTree), QString()));
    ASSERT_TRUE(record.end && record.end->error);
    EXPECT_EQ(record.end->error->kind(), NetworkError::Kind::invalidURL);
    // The error names the full request URL built from the base address.
    EXPECT_EQ(record.end->error->url(), QStringLiteral("http://backend.example.com/api/explain"));
    EXPECT_TRUE(record.end->error->errorDescription().startsWith(
        QStringLiteral("Invalid API URL: http://backend.example.com/api/explain. Set lumenquill_backend_base_url in ")));
    // No transfer was started, so the token was never sent.
    EXPECT_EQ(transport.transfersStarted(), 0u);
}

TEST_F(AnswerRequestsTest, StreamsRunSideBySide)
{
    std::vector<AnswerStream> streams;
    std::vector<StreamRecord> records(3);
    const QStringList questions{QStringLiteral("one?"), QStringLiteral("two?"), QStringLiteral("three?")};
    for (int i = 0; i < 3; ++i) {
        // Three ask-mode streams, each with its own question, all started before any is read.
        streams.push_back(client.streamExplanation(sampleSelection(), questions[i], false, true));
        testing::collect(streams.back(), records[i]);
    }
    ASSERT_TRUE(pumpUntil(scheduler, [&] {
        return std::all_of(records.begin(), records.end(), [](const auto& r) { return r.end.has_value(); });
    }));
    // Each answer contains its own question, so responses went to the stream that asked.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(records[i].text().contains(questions[i])) << i;
}

} // namespace
} // namespace lq

namespace lq {
namespace {

TEST_F(AnswerRequestsTest, ResponseFramingTellsACompleteAnswerFromACutOne)
{
    // One answer event reused by the cases that deliver a body.
    const QByteArray piece = DevBackendReply::answerEvent(QStringLiteral("kept"));
    const struct {
        const char* name;
        QList<QByteArray> response;
        std::optional<QString> error; // none: a normal end
    } cases[] = {
        {"closed inside a Content-Length body", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", piece},
         QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.")},
        {"closed inside a chunked body", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"},
         QStringLiteral("Can't reach Lumenquill's servers. Check your internet connection and try again.")},
        {"body that ends with the connection", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", piece}, std::nullopt},
        {"not an HTTP response", {"220 mail.example.com ESMTP\r\n"}, QStringLiteral("Server error: 0")},
        {"broken chunk framing", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnot-hex\r\n"},
         QStringLiteral("Network error: The server returned a response that could not be read.")},
    };
    for (const auto& c : cases) {
        const StreamRecord record = explainWith(DevBackendReply::rawResponse(c.response));
        ASSERT_TRUE(record.end) << c.name;
        // Only an error's presence is compared here; its text is checked below when both sides
        // have one.
        EXPECT_EQ(record.end->error.has_value(), c.error.has_value()) << c.name;
        if (c.error && record.end->error) {
            EXPECT_EQ(record.end->error->errorDescription(), *c.error) << c.name;
        }
        // The first three cases deliver the event before the connection ends, so its text is kept
        // even when the end is an error.
        if (QByteArray(c.name).startsWith("closed") || QByteArray(c.name).startsWith("body")) {
            EXPECT_EQ(record.text(), QStringLiteral("kept")) << c.name;
        }
    }
}

} // namespace
} // namespace lq
