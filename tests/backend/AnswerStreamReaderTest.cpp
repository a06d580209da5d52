/*
 * Checks how AnswerStreamReader turns an HTTP response into answer pieces and a single final end
 * on an AnswerChannel, and how StreamLineSplitter cuts raw bytes into lines under a size cap. The
 * response arrives as a status head, then byte chunks, then an end. Each reader test builds a
 * ReaderHarness and calls onHead first, then feed, then onEnd, and last drains the channel the way
 * a consumer would. Many tests feed one body cut at every byte offset, so the results must not
 * depend on where chunks split. Error descriptions are compared as literal strings, so changing
 * the reader's messages means changing these expectations.
 */
#include "backend/AnswerStreamReader.h"
#include "backend/StreamLineSplitter.h"
#include "main/devbackend/DevBackendReply.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using devbackend::DevBackendReply;

QByteArray event(const QString& piece)
{
    return DevBackendReply::answerEvent(piece);
}

/// A reader over a fresh channel, fed by hand; `drain` reads what the consumer would see.
struct ReaderHarness {
    // Shared between the reader, which pushes items into it, and the harness, which drains it and,
    // in the cancellation test, cancels it.
    std::shared_ptr<AnswerChannel> channel = std::make_shared<AnswerChannel>();
    AnswerStreamReader reader{channel};

    // proceed asks for more bytes and stop says the reader wants no more. Later bytes may still be
    // passed in, and they must be ignored.
    ReadStep feed(QByteArrayView bytes) { return reader.onBytes(bytes); }

    /// Pieces delivered so far and the end (none while the stream is open).
    std::pair<QStringList, std::optional<AnswerStreamEnd>> drain()
    {
        // Takes items until one is not ready. A ready QString is a piece, and any other ready item
        // is the end, which finishes the drain.
        QStringList pieces;
        for (;;) {
            const Task<AnswerStreamItem> item = channel->next();
            // An item that is not ready means nothing more is queued, so an open stream drains
            // with no end.
            if (!item.isReady()) return {pieces, std::nullopt};
            if (const auto* piece = std::get_if<QString>(&item.result())) pieces << *piece;
            else return {pieces, std::get<AnswerStreamEnd>(item.result())};
        }
    }
};

TEST(AnswerStreamReaderTest, DeliversPiecesInOrderUntilDoneAndReadsNothingAfterIt)
{
    ReaderHarness h;
    ASSERT_EQ(h.reader.onHead(200), ReadStep::proceed);
    // An empty piece is still a piece and is delivered, so the expected list ends with an empty
    // string.
    EXPECT_EQ(h.feed(event(QStringLiteral("Hel")) + event(QStringLiteral("lo")) + event(QString())), ReadStep::proceed);
    // The done marker turns the step to stop, and the event after it in the same chunk is never
    // delivered.
    EXPECT_EQ(h.feed(DevBackendReply::doneEvent() + event(QStringLiteral("after the end"))), ReadStep::stop);
    // onEnd is still called after stop, and it must not add a second end or turn the end into an
    // error.
    h.reader.onEnd(std::nullopt);
    const auto [pieces, end] = h.drain();
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QString()}));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->error);
}

TEST(AnswerStreamReaderTest, LineBreaksAndChunkBoundariesDoNotChangeThePieces)
{
    const QByteArray body = "data: {\"choices\":[{\"delta\":{\"content\":\"one\"}}]}\r\n\r\n"
                            ": keep-alive comment\r"
                            "data: {\"choices\":[{\"delta\":{\"content\":\"two \\u00e9\"}}]}\n"
                            "\r\n"
                            "data: {\"choices\":[{\"delta\":{\"content\":\"tr\xc3\xa8s\"}}]}\r"
                            "data: [DONE]\r\n";
    const QStringList expected{QStringLiteral("one"), QStringLiteral("two é"), QStringLiteral("très")};
    // Every place the body could be cut by the network, and a byte-by-byte drip.
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        ReaderHarness h;
        h.reader.onHead(200);
        h.feed(QByteArrayView(body).first(cut));
        h.feed(QByteArrayView(body).sliced(cut));
        h.reader.onEnd(std::nullopt);
        const auto [pieces, end] = h.drain();
        EXPECT_EQ(pieces, expected) << "cut at " << cut;
        EXPECT_TRUE(end && !end->error);
    }
    ReaderHarness drip;
    drip.reader.onHead(200);
    // One byte at a time splits every CRLF and every multi-byte character across feeds.
    for (char byte : body) drip.feed(QByteArrayView(&byte, 1));
    EXPECT_EQ(drip.drain().first, expected);
}

TEST(AnswerStreamReaderTest, IgnoresEverythingThatIsNotAPieceWithoutEndingTheStream)
{
    // The done marker must match exactly, and only a lowercase data field at the start of the line
    // counts. content must be a string inside an array made only of objects under choices. An
    // error key holding null is not treated as an error.
    const QList<QByteArray> skipped = {
        "data: [DONE] ",                                     // not the end marker
        "data:  [DONE]",                                     // only one space is the field's
        "event: message",
        "id: 7",
        "data: not json",
        "data: [1,2,3]",
        "data: {\"choices\":[]}",
        "data: {\"choices\":[{}]}",
        "data: {\"choices\":[{\"delta\":{\"content\":null}}]}",
        "data: {\"choices\":[{\"delta\":{\"content\":42}}]}",
        "data: {\"choices\":[{\"delta\":\"content\"}]}",
        "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}, 5]}", // not an array of objects
        "data: {\"choices\":{\"delta\":{\"content\":\"x\"}}}",
        "data: {\"error\":null}",
        "DATA: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}",
        " data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}",
    };
    ReaderHarness h;
    h.reader.onHead(200);
    for (const QByteArray& line : skipped) EXPECT_EQ(h.feed(line + "\n"), ReadStep::proceed) << line.constData();
    // A real event after all the skipped lines proves that none of them ended or broke the stream.
    h.feed(event(QStringLiteral("still open")));
    auto [pieces, end] = h.drain();
    EXPECT_EQ(pieces, QStringList{QStringLiteral("still open")});
    EXPECT_FALSE(end);
}

// Every framing of a data line the event-stream format allows: with or without the space after
// the colon, ended by LF, CR or CRLF, blank lines or not between events, each split at every
// byte.
TEST(AnswerStreamReaderTest, EveryFramingTheFormatAllowsIsRead)
{
    const QByteArray json = R"({"choices":[{"delta":{"content":"x"}}]})";
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"space, LF", "data: " + json + "\n\ndata: " + json + "\n\ndata: [DONE]\n\n"},
        {"no space, LF", "data:" + json + "\n\ndata:" + json + "\n\ndata:[DONE]\n\n"},
        {"no space, CRLF", "data:" + json + "\r\n\r\ndata:" + json + "\r\n\r\ndata:[DONE]\r\n\r\n"},
        {"space, CRLF", "data: " + json + "\r\n\r\ndata: " + json + "\r\n\r\ndata: [DONE]\r\n\r\n"},
        {"no space, CR", "data:" + json + "\r\rdata:" + json + "\r\rdata:[DONE]\r\r"},
        {"space, CR, no blank lines", "data: " + json + "\rdata: " + json + "\rdata: [DONE]\r"},
        {"mixed, with other fields", "event: message\r\nid: 1\r\ndata:" + json + "\r\n\r\n: ping\nretry: 10\ndata: " + json
                                         + "\r\rdata:[DONE]\n"},
        {"no end marker, no last break", "data:" + json + "\r\ndata:" + json},
    };
    for (const auto& c : cases) {
        for (qsizetype cut = 0; cut <= c.body.size(); ++cut) {
            ReaderHarness h;
            h.reader.onHead(200);
            h.feed(QByteArrayView(c.body).first(cut));
            h.feed(QByteArrayView(c.body).sliced(cut));
            h.reader.onEnd(std::nullopt);
            const auto [pieces, end] = h.drain();
            EXPECT_EQ(pieces, (QStringList{QStringLiteral("x"), QStringLiteral("x")})) << c.name << ", cut at " << cut;
            EXPECT_TRUE(end && !end->error) << c.name;
        }
    }
}

TEST(AnswerStreamReaderTest, AnErrorObjectInsideTheAnswerEndsItWithItsMessage)
{
    // Skipped, such a failure would pass for a complete (or empty) answer.
    const struct {
        QByteArray line;
        QString shown;
    } cases[] = {
        {R"(data: {"error":"quota exceeded"})", QStringLiteral("Error (200): quota exceeded")},
        {R"(data: {"error":{"message":"model overloaded","code":503}})", QStringLiteral("Error (200): model overloaded")},
        {R"(data: {"error":true,"message":"try later"})", QStringLiteral("Error (200): try later")},
        {R"(data: {"error":{"code":7}})", QStringLiteral("Server error: 200")},
    };
    for (const auto& c : cases) {
        ReaderHarness h;
        h.reader.onHead(200);
        h.feed(event(QStringLiteral("Half")));
        // The error line stops reading, so "after" is dropped while the earlier "Half" stays
        // delivered.
        EXPECT_EQ(h.feed(c.line + "\n" + event(QStringLiteral("after"))), ReadStep::stop) << c.line.constData();
        const auto [pieces, end] = h.drain();
        EXPECT_EQ(pieces, QStringList{QStringLiteral("Half")});
        ASSERT_TRUE(end && end->error) << c.line.constData();
        EXPECT_EQ(end->error->errorDescription(), c.shown);
        // The error carries the status of the head, here 200, even though the failure came from
        // inside the body.
        EXPECT_EQ(end->error->statusCode(), 200);
    }
}

TEST(AnswerStreamReaderTest, InvalidUtf8ReadsAsReplacementCharacters)
{
    ReaderHarness h;
    h.reader.onHead(200);
    // The literal is split after \xff because otherwise the hex escape would swallow the following
    // b.
    h.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\xff" "b\"}}]}\n");
    EXPECT_EQ(h.drain().first, QStringList{QStringLiteral("a\uFFFDb")});
}

TEST(AnswerStreamReaderTest, BodyEndingWithoutDoneEndsNormallyWithItsLastLine)
{
    ReaderHarness h;
    h.reader.onHead(200);
    h.feed(event(QStringLiteral("first")));
    h.feed(event(QStringLiteral("last")).trimmed()); // no line break after the last line
    h.reader.onEnd(std::nullopt);
    const auto [pieces, end] = h.drain();
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->error);
}

TEST(AnswerStreamReaderTest, ErrorBodiesAreReadUpToTheCap)
{
    const QByteArray padding(20'000, 'x');
    const struct {
        int status;
        QByteArray body;
        bool readsToTheEnd;
        QString message;
    } cases[] = {
        {500, R"({"error":"Model overloaded"})", true, QStringLiteral("Error (500): Model overloaded")},
        {401, R"({"error":"who?"})", true, QStringLiteral("Session not ready. Please try again.")},
        {429, "", true, QStringLiteral("Too many requests. Please slow down.")},
        {503, "<html>down</html>", true, QStringLiteral("Service temporarily unavailable. Please try again later.")},
        {404, R"({"error":"Not found."})", true, QStringLiteral("Error (404): Not found.")},
        // A long HTML page: reading stops once more than 10,000 bytes are in.
        {500, "<html>" + padding + "</html>", false, QStringLiteral("Server error: 500")},
        // The message of a JSON body cut by the cap is lost with it.
        {500, R"({"error":"lost","pad":")" + padding + "\"}", false, QStringLiteral("Server error: 500")},
        // 10,000 bytes exactly are read whole.
        {400, R"({"error":"fits","pad":")" + QByteArray(10'000 - 26, 'y') + "\"}", true, QStringLiteral("Error (400): fits")},
    };
    for (const auto& c : cases) {
        ReaderHarness h;
        ASSERT_EQ(h.reader.onHead(c.status), ReadStep::proceed);
        ReadStep step = ReadStep::proceed;
        qsizetype offered = 0;
        // Feeds 4096-byte chunks and stops as soon as the reader answers stop, the way a transport
        // would.
        for (qsizetype at = 0; at < c.body.size() && step == ReadStep::proceed; at += 4096) {
            const QByteArrayView chunk = QByteArrayView(c.body).sliced(at, std::min<qsizetype>(4096, c.body.size() - at));
            offered += chunk.size();
            step = h.feed(chunk);
        }
        EXPECT_EQ(step == ReadStep::proceed, c.readsToTheEnd) << c.status;
        if (!c.readsToTheEnd) {
            // Reading may stop in the chunk that crosses the cap. With the 20,000-byte page, the
            // chunks end at 4096, 8192 and 12288 bytes, and 12288 is within 10,001 + 4096.
            EXPECT_LE(offered, 10'001 + 4096);
        }
        // onEnd is called whether or not reading stopped early. Only then is the error end, built
        // from the buffered body, expected.
        h.reader.onEnd(std::nullopt);
        const auto [pieces, end] = h.drain();
        EXPECT_TRUE(pieces.isEmpty());
        ASSERT_TRUE(end && end->error) << c.status;
        EXPECT_EQ(end->error->errorDescription(), c.message) << c.status;
    }
}

TEST(AnswerStreamReaderTest, TransportFailuresAndResponsesThatAreNotHttp)
{
    const struct {
        std::optional<TransportError> failure;
        bool headArrived;
        std::optional<NetworkError::Kind> kind; // none: a quiet end
    } cases[] = {
        {TransportError::url(-1005), true, NetworkError::Kind::connectionRefused},
        {TransportError::url(-1004), false, NetworkError::Kind::connectionRefused},
        {TransportError::url(-1001), true, NetworkError::Kind::networkError},
        {TransportError::url(-1009), false, NetworkError::Kind::networkError},
        {TransportError::url(-999), true, std::nullopt},
    };
    for (const auto& c : cases) {
        ReaderHarness h;
        if (c.headArrived) {
            h.reader.onHead(200);
            // One full event, then a data line with no break that the failure cuts off.
            h.feed(event(QStringLiteral("partial")) + "data: {\"choices\":[{\"delta\":{\"content\":\"cut");
        }
        h.reader.onEnd(c.failure);
        const auto [pieces, end] = h.drain();
        EXPECT_EQ(pieces.size(), c.headArrived ? 1 : 0); // the cut last line is not delivered
        ASSERT_TRUE(end);
        EXPECT_EQ(end->error.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(end->error->kind(), *c.kind);
        }
    }

    ReaderHarness notHttp;
    // A head with no status is answered with stop at once, and an error end using status 0 is
    // queued without any onEnd call.
    EXPECT_EQ(notHttp.reader.onHead(std::nullopt), ReadStep::stop);
    const auto end = notHttp.drain().second;
    ASSERT_TRUE(end && end->error);
    EXPECT_EQ(end->error->errorDescription(), QStringLiteral("Server error: 0"));
}

TEST(AnswerStreamReaderTest, CancellationStopsReadingAtTheNextLineAndEndsQuietly)
{
    ReaderHarness h;
    int cancelHandlerRuns = 0;
    // Counts handler runs so the test can show that cancel() calls it exactly once.
    h.channel->setCancelHandler([&] { ++cancelHandlerRuns; });
    h.reader.onHead(200);
    h.feed(event(QStringLiteral("seen")));
    h.channel->cancel();
    EXPECT_EQ(cancelHandlerRuns, 1);
    // After cancel, the next feed returns stop instead of delivering the event.
    EXPECT_EQ(h.feed(event(QStringLiteral("never seen"))), ReadStep::stop);
    // A cancelled transport error yields an end without error, as a quiet end.
    h.reader.onEnd(TransportError::url(URLErrorCode::cancelled));
    const auto [pieces, end] = h.drain();
    EXPECT_TRUE(pieces.isEmpty()); // the consumer dropped what it had not read
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->error);
}

TEST(AnswerStreamReaderTest, ALineWithoutBreakBeyondOneMegabyteEndsTheStreamAsUnreadable)
{
    ReaderHarness h;
    h.reader.onHead(200);
    h.feed(event(QStringLiteral("before")));
    const QByteArray chunk(64 * 1024, 'x');
    // Opens a data line that the loop below never ends. The 4 MiB bound keeps the test from
    // looping forever if the cap were never hit.
    ReadStep step = h.feed("data: ");
    qsizetype fed = 0;
    while (step == ReadStep::proceed && fed < 4 * 1024 * 1024) {
        step = h.feed(chunk);
        fed += chunk.size();
    }
    EXPECT_EQ(step, ReadStep::stop);
    // The overflow is seen in the chunk that crosses the cap, so at most one chunk beyond it is
    // fed.
    EXPECT_LE(fed, StreamLineSplitter::kDefaultMaxLineBytes + chunk.size());
    h.reader.onEnd(std::nullopt);
    const auto [pieces, end] = h.drain();
    EXPECT_EQ(pieces, QStringList{QStringLiteral("before")});
    ASSERT_TRUE(end && end->error);
    EXPECT_EQ(end->error->errorDescription(),
              QStringLiteral("Network error: The server returned a response that could not be read."));
}

TEST(StreamLineSplitterTest, SplitsAtEveryBreakDropsEmptyLinesAndKeepsTheTail)
{
    StreamLineSplitter splitter;
    QList<QByteArray> lines;
    auto onLine = [&](QByteArrayView line) {
        lines << line.toByteArray();
        return true;
    };
    // CRLF counts as one break, and CR and LF alone each count as one. Empty lines are dropped,
    // and the trailing d stays pending, which is the 1 checked next.
    splitter.feed("a\r\nb\rc\n\n\r\r\nd", onLine);
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "c"}));
    EXPECT_EQ(splitter.pendingSize(), 1);
    splitter.feed("ef", onLine);
    // "ef" joins the pending d, and finish() delivers the last line even though no break follows
    // it.
    splitter.finish(onLine);
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "c", "def"}));

    // A consumer that stops gets nothing more.
    StreamLineSplitter stopping;
    int calls = 0;
    // The callback returns true once and then false. feed therefore stops after two calls, never
    // sees z, and returns false.
    EXPECT_FALSE(stopping.feed("x\ny\nz\n", [&](QByteArrayView) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(StreamLineSplitterTest, ALineIsCappedWhereverTheChunksAreCut)
{
    const struct {
        QList<QByteArray> chunks;
        bool overflows;
    } cases[] = {
        {{"12345678\n"}, false},             // exactly the cap
        {{"1234", "5678", "\n"}, false},
        {{"123456789\n"}, true},             // one byte over, in one chunk
        {{"12345", "6789"}, true},           // over the cap while buffered
        {{"ok\n12345678", "9\nnever\n"}, true},
    };
    for (const auto& c : cases) {
        // A cap of 8 bytes per line, so eight-byte lines fit and nine-byte ones overflow.
        StreamLineSplitter splitter(8);
        QList<QByteArray> lines;
        bool reading = true;
        for (const QByteArray& chunk : c.chunks)
            reading = splitter.feed(chunk, [&](QByteArrayView line) {
                lines << line.toByteArray();
                return true;
            }) && reading;
        EXPECT_EQ(splitter.overflowed(), c.overflows) << c.chunks.join('|').constData();
        EXPECT_EQ(reading, !c.overflows);
        EXPECT_FALSE(lines.contains("never"));
        // Even after an overflow, the buffered tail never grows past the cap.
        EXPECT_LE(splitter.pendingSize(), 8);
    }
}

} // namespace
} // namespace lq
