/*
 * Turns a stream of response bytes into calls on an HttpResponseSink, driven by feed. Each loop
 * hands the unread bytes to the head reader or the body reader for the current phase, and that
 * reader returns how many bytes it used, until the status leaves reading. line_ is shared by the
 * head and by chunk framing lines, and is cleared each time a whole head or line is taken out.
 * finish is called once the connection closes and decides whether a body that ran to the close
 * counts as complete.
 */
#include "backend/HttpResponseParser.h"

#include <QList>

namespace lq {

namespace {

// The longest chunk size line, chunk break or trailer line held while waiting for its line feed;
// anything longer is malformed.
constexpr qsizetype kMaxChunkLine = 4096;

// Strips spaces, tabs and carriage returns from both ends, so lines split on '\n' also lose their
// trailing '\r'.
QByteArrayView trimmedView(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r')) v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.chop(1);
    return v;
}

/// "HTTP/1.1 200 OK" -> 200; none when it is not a status line.
std::optional<int> parseStatusLine(QByteArrayView line)
{
    if (!line.startsWith("HTTP/")) return std::nullopt;
    const qsizetype space = line.indexOf(' ');
    // The space must be followed by three more bytes: "HTTP/1.1 200" has its space at 8 and size
    // 12, which is just enough.
    if (space < 0 || line.size() < space + 4) return std::nullopt;
    const QByteArrayView digits = line.sliced(space + 1, 3);
    int code = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
    }
    // After the three digits only a space or the end may follow, so "HTTP/1.1 2000" is refused
    // while "HTTP/1.1 200 OK" gives 200.
    if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
    return code;
}

} // namespace

HttpResponseParser::Status HttpResponseParser::feed(QByteArrayView bytes, HttpResponseSink& sink)
{
    // Each step returns the bytes it consumed. The loop ends on the first status other than
    // reading, leaving any later bytes unread.
    while (status_ == Status::reading && !bytes.isEmpty()) {
        const qsizetype used = phase_ == Phase::head ? readHead(bytes, sink) : readBody(bytes, sink);
        bytes = bytes.sliced(used);
    }
    return status_;
}

HttpResponseParser::Status HttpResponseParser::finish()
{
    // Only a body framed by the close can end here. A fixed or chunked body still expecting bytes
    // keeps reading, which callers take as cut short.
    if (status_ == Status::reading && phase_ == Phase::untilClose) complete();
    return status_;
}

// Collects the head up to its empty line; returns the bytes used.
qsizetype HttpResponseParser::readHead(QByteArrayView bytes, HttpResponseSink& sink)
{
    // Remembers how much of the head was held before this feed, so the bytes used can be counted
    // in this feed's terms.
    const qsizetype before = line_.size();
    line_.append(bytes.data(), bytes.size());
    // Not HTTP at all: decided as soon as the first bytes differ from "HTTP/".
    const QByteArrayView start = QByteArrayView(line_).first(std::min<qsizetype>(5, line_.size()));
    // Compares at most five bytes: "HT" alone may still be HTTP and waits for more, while "<htm"
    // settles at once that the response is not HTTP. The whole feed is then counted as used.
    if (!QByteArrayView("HTTP/").startsWith(start)) {
        if (sink.onHead(std::nullopt) == ReadStep::stop) status_ = Status::stopped;
        else complete();
        return bytes.size();
    }
    // The search starts three bytes back, so a "\r\n\r\n" split over two feeds is still found, for
    // example "\r\n\r" at the end of one feed and "\n" at the start of the next.
    qsizetype end = line_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
    qsizetype separator = 4;
    // A bare "\n\n" ending is also accepted, and whichever ending comes first wins.
    if (const qsizetype bare = line_.indexOf("\n\n", std::max<qsizetype>(0, before - 1)); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        separator = 2;
    }
    if (end < 0) {
        if (line_.size() > kMaxHeadBytes) status_ = Status::malformed;
        return bytes.size();
    }
    const QByteArray head = line_.left(end);
    // Counts the bytes of this feed up to the end of the blank line. With 10 bytes held before and
    // the blank line at 20 with separator 4, 14 bytes are used; the rest of the feed is body or
    // the next head.
    const qsizetype used = end + separator - before;
    line_.clear();
    // On false the status is no longer reading, so the whole feed is reported as used and the loop
    // in feed ends.
    if (!interpretHead(head, sink)) return bytes.size();
    return used;
}

// False when reading stops here (stopped, malformed, or a response without a body).
bool HttpResponseParser::interpretHead(QByteArrayView head, HttpResponseSink& sink)
{
    const QList<QByteArrayView> lines = [&] {
        QList<QByteArrayView> out;
        qsizetype from = 0;
        // Uses <= so a head ending in a line feed still yields a last, empty line. Lines with no
        // name before ':' are skipped below.
        while (from <= head.size()) {
            qsizetype lf = head.indexOf('\n', from);
            if (lf < 0) lf = head.size();
            out << trimmedView(head.sliced(from, lf - from));
            from = lf + 1;
        }
        return out;
    }();
    const std::optional<int> status = parseStatusLine(lines.value(0));
    if (!status) {
        status_ = Status::malformed;
        return false;
    }
    // Interim responses reach no sink call. The phase stays head and line_ is empty, so the next
    // head is read from the bytes after this one.
    if (*status >= 100 && *status < 200) return true; // interim response: the real one follows

    std::optional<qint64> contentLength;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArrayView name = trimmedView(lines[i].first(colon));
        const QByteArrayView value = trimmedView(lines[i].sliced(colon + 1));
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // The last Transfer-Encoding header decides, and any value ending in "chunked", in any
            // letter case, counts.
            chunked = value.toByteArray().toLower().endsWith("chunked");
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // Repeated Content-Length headers must agree. A negative, unparsable or conflicting
            // value ends the response as malformed before the sink hears of it.
            if (!ok || length < 0 || (contentLength && *contentLength != length)) {
                status_ = Status::malformed;
                return false;
            }
            contentLength = length;
        }
    }
    if (sink.onHead(*status) == ReadStep::stop) {
        status_ = Status::stopped;
        return false;
    }
    // 204 and 304 responses carry no body, whatever their headers say.
    if (*status == 204 || *status == 304) {
        complete();
        return false;
    }
    // Chunked framing is chosen over Content-Length when both appear. With neither, the body runs
    // until the connection closes.
    if (chunked) {
        phase_ = Phase::chunkSize;
    } else if (contentLength) {
        phase_ = Phase::fixedBody;
        remaining_ = *contentLength;
        if (remaining_ == 0) {
            complete();
            return false;
        }
    } else {
        phase_ = Phase::untilClose;
    }
    return true;
}

qsizetype HttpResponseParser::readBody(QByteArrayView bytes, HttpResponseSink& sink)
{
    switch (phase_) {
    case Phase::untilClose:
        deliver(bytes, sink);
        return bytes.size();
    case Phase::fixedBody:
    case Phase::chunkData: {
        // Never takes past the end of the current body or chunk, so later bytes are left for the
        // next phase.
        const qsizetype take = qsizetype(std::min<qint64>(remaining_, bytes.size()));
        remaining_ -= take;
        // The sink asked to stop: the status is now stopped, and the loop ends before any phase
        // change.
        if (!deliver(bytes.first(take), sink)) return take;
        if (remaining_ == 0) {
            if (phase_ == Phase::fixedBody) complete();
            else phase_ = Phase::chunkDataEnd;
        }
        return take;
    }
    case Phase::chunkSize:
    case Phase::chunkDataEnd:
    case Phase::trailers: return readChunkLine(bytes);
    case Phase::head:
    case Phase::done: return bytes.size();
    }
    return bytes.size();
}

// Reads one line of the chunk framing: a size line, the break after chunk data, or a trailer.
qsizetype HttpResponseParser::readChunkLine(QByteArrayView bytes)
{
    // Nothing is taken until a whole line is present; partial bytes are held in line_.
    const qsizetype lf = bytes.indexOf('\n');
    if (lf < 0) {
        line_.append(bytes.data(), bytes.size());
        if (line_.size() > kMaxChunkLine) status_ = Status::malformed;
        return bytes.size();
    }
    line_.append(bytes.data(), lf);
    const QByteArray line = trimmedView(line_).toByteArray();
    line_.clear();
    switch (phase_) {
    case Phase::chunkSize: {
        const qsizetype semicolon = line.indexOf(';');
        bool ok = false;
        // The size is hexadecimal, and any extension after ';' is ignored, so "1a;x=y" gives a
        // chunk of 26 bytes. A size of 0 starts the trailers.
        const qint64 size = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            status_ = Status::malformed;
            break;
        }
        remaining_ = size;
        phase_ = size == 0 ? Phase::trailers : Phase::chunkData;
        break;
    }
    case Phase::chunkDataEnd:
        // The line after chunk data must be empty apart from the '\r' that trimming removed.
        if (!line.isEmpty()) status_ = Status::malformed;
        else phase_ = Phase::chunkSize;
        break;
    case Phase::trailers:
        // Trailer lines are read and dropped; the first empty one completes the response.
        if (line.isEmpty()) complete();
        break;
    default: break;
    }
    return lf + 1;
}

bool HttpResponseParser::deliver(QByteArrayView bytes, HttpResponseSink& sink)
{
    // Empty slices, such as a zero-byte take, never reach the sink.
    if (bytes.isEmpty()) return true;
    if (sink.onBody(bytes) == ReadStep::proceed) return true;
    status_ = Status::stopped;
    return false;
}

} // namespace lq
