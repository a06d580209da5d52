/*
 * Tests an incremental HTTP response parser that can be fed the bytes in any split. It reports the
 * final status to a sink through onHead (none when the reply is not HTTP) and the body through
 * onBody, and the sink can ask it to stop. feed() returns a status as it goes, and finish() gives
 * the verdict at connection close. That verdict says whether the framing completed (complete), was
 * still open (reading), broke (malformed) or was stopped by the sink.
 */
#include "backend/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace lq {
namespace {

// The recorder keeps every head and every body byte; a non-negative stopAfterBytes asks the parser
// to stop once at least that many body bytes have come.
struct Recorder : HttpResponseSink {
    std::vector<std::optional<int>> heads;
    QByteArray body;
    qsizetype stopAfterBytes = -1;

    ReadStep onHead(std::optional<int> status) override
    {
        heads.push_back(status);
        return ReadStep::proceed;
    }
    ReadStep onBody(QByteArrayView bytes) override
    {
        body.append(bytes.data(), bytes.size());
        // The limit is checked after appending, so a single delivery larger than the limit is kept
        // whole.
        return stopAfterBytes >= 0 && body.size() >= stopAfterBytes ? ReadStep::stop : ReadStep::proceed;
    }
};

using Status = HttpResponseParser::Status;

/// Parses `response` cut in two at `cut`, then the close of the connection.
std::pair<Status, Recorder> parse(const QByteArray& response, qsizetype cut)
{
    HttpResponseParser parser;
    Recorder recorder;
    // Two feeds followed by finish() stand for a response that arrives in two reads and then the
    // connection closing.
    parser.feed(QByteArrayView(response).first(cut), recorder);
    parser.feed(QByteArrayView(response).sliced(cut), recorder);
    return {parser.finish(), recorder};
}

TEST(HttpResponseParserTest, FramingDecidesWhetherTheBodyIsComplete)
{
    const struct {
        const char* name;
        QByteArray response;
        Status atClose;
        std::optional<int> status;
        QByteArray body;
    } cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\n",
         Status::complete, 200, "hello, world"},
        {"chunked, cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         Status::reading, 200, "hello"},
        {"chunked, cut inside a chunk", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nA\r\n01234", Status::reading, 200, "01234"},
        {"content length", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", Status::complete, 404, "nope"},
        {"content length, cut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", Status::reading, 200, "short"},
        {"empty body", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", Status::complete, 500, ""},
        {"body up to the close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", Status::complete, 200, "until the end"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", Status::complete, 204, ""},
        {"interim response first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         Status::complete, 201, "ok"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", Status::complete, 200, "hi"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", Status::complete, std::nullopt, ""},
        {"head cut", "HTTP/1.1 200 OK\r\nContent-Le", Status::reading, std::nullopt, ""},
        {"bad status line", "HTTP/1.1 abc\r\n\r\n", Status::malformed, std::nullopt, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Status::malformed, 200, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", Status::malformed,
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Every cut position from zero to the full length is tried, so the outcome must not depend
        // on where reads split, whether inside a header name, a line ending or a chunk size.
        for (qsizetype cut = 0; cut <= c.response.size(); ++cut) {
            const auto [status, recorder] = parse(c.response, cut);
            ASSERT_EQ(status, c.atClose) << c.name << ", cut at " << cut;
            EXPECT_EQ(recorder.body, c.body) << c.name << ", cut at " << cut;
            // Only malformed cases with no expected status skip the check that at most one head
            // was reported.
            if (c.status || status != Status::malformed) {
                ASSERT_LE(recorder.heads.size(), 1u) << c.name;
            }
            // In the interim-response case the 100 head is not reported; the first head seen is
            // 201.
            if (!recorder.heads.empty()) {
                EXPECT_EQ(recorder.heads.front(), c.status) << c.name;
            }
        }
    }
}

TEST(HttpResponseParserTest, StopsWhenTheReaderHasEnoughAndIgnoresWhatFollowsTheFraming)
{
    HttpResponseParser parser;
    Recorder recorder;
    recorder.stopAfterBytes = 3;
    // The stop shows up in feed's own return value; all ten bytes arrived in one onBody call
    // before it.
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", recorder), Status::stopped);
    EXPECT_EQ(recorder.body, "0123456789"); // one delivery, then the stop

    HttpResponseParser complete;
    Recorder second;
    // Bytes beyond the two announced by Content-Length are not passed to the body.
    EXPECT_EQ(complete.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", second), Status::complete);
    EXPECT_EQ(second.body, "ok");
}

TEST(HttpResponseParserTest, RefusesAnEndlessHead)
{
    HttpResponseParser parser;
    Recorder recorder;
    // A header value of kMaxHeadBytes bytes, after the status line, goes past the head limit, so
    // the parser fails before calling onHead.
    const QByteArray endless = "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpResponseParser::kMaxHeadBytes, 'a');
    EXPECT_EQ(parser.feed(endless, recorder), Status::malformed);
    EXPECT_TRUE(recorder.heads.empty());
}

} // namespace
} // namespace lq
