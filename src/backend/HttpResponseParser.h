#pragma once
// Reads an HTTP/1.1 response as its bytes arrive: the status line and headers, then the body by
// its framing (chunked, Content-Length, or up to the close of the connection), skipping interim
// 1xx responses. Knowing the framing is what tells a complete body from one cut short by a lost
// connection. A response that does not begin like HTTP is reported as such (head without status).

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace lq {

/// What a reader of a response wants next.
enum class ReadStep { proceed, stop };

/// Receives what the parser finds; either may answer stop to end reading at once.
class HttpResponseSink {
public:
    virtual ~HttpResponseSink() = default;
    /// Once per response; none: the peer does not speak HTTP.
    virtual ReadStep onHead(std::optional<int> statusCode) = 0;
    virtual ReadStep onBody(QByteArrayView bytes) = 0;
};

class HttpResponseParser {
public:
    enum class Status {
        reading,  // more bytes expected
        complete, // the response ended by its own framing (or was not HTTP)
        stopped,  // the sink asked to stop
        malformed // the response broke the protocol
    };

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    Status feed(QByteArrayView bytes, HttpResponseSink& sink);
    /// The connection closed. Complete when the body ends at the close (no framing); a response
    /// still reading is then cut short.
    Status finish();
    Status status() const { return status_; }

private:
    enum class Phase { head, fixedBody, untilClose, chunkSize, chunkData, chunkDataEnd, trailers, done };

    qsizetype readHead(QByteArrayView bytes, HttpResponseSink& sink);
    bool interpretHead(QByteArrayView head, HttpResponseSink& sink);
    qsizetype readBody(QByteArrayView bytes, HttpResponseSink& sink);
    qsizetype readChunkLine(QByteArrayView bytes);
    bool deliver(QByteArrayView bytes, HttpResponseSink& sink);
    void complete() { phase_ = Phase::done; status_ = Status::complete; }

    Status status_ = Status::reading;
    Phase phase_ = Phase::head;
    QByteArray line_; // head or chunk-size line being assembled
    qint64 remaining_ = 0; // bytes left in a fixed body or the current chunk
};

} // namespace lq
