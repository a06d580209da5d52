#pragma once
// Splits a byte stream into lines as it arrives: a line ends at a line feed, a carriage return or
// the pair of them; the break is not part of the line, empty lines are dropped, and the bytes
// after the last break form the last line once the stream ends. Lines are handed on as bytes:
// the breaks are ASCII, so a UTF-8 sequence is never cut, and decoding (with replacement) is
// left to the reader of the line, which mostly needs only an ASCII prefix test.
//
// Linear in the input: each byte is scanned once, however the stream is chunked. A line longer
// than the cap ends the splitting: a peer that never sends a break cannot grow the buffer forever.

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace lq {

class StreamLineSplitter {
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 1024 * 1024;

    explicit StreamLineSplitter(qsizetype maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    /// Feeds the next bytes; calls `onLine(QByteArrayView)` for each complete non-empty line.
    /// `onLine` returns false to stop: the rest is dropped and feed returns false. A line over the
    /// cap also makes feed return false, and overflowed() true; nothing more is read after it.
    template<typename OnLine>
    bool feed(QByteArrayView bytes, OnLine&& onLine)
    {
        if (overflowed_) return false;
        const char* data = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype start = 0;
        while (start < size) {
            const qsizetype breakAt = findBreak(data, start, size);
            const qsizetype lineEnd = breakAt < 0 ? size : breakAt;
            if (pending_.size() + (lineEnd - start) > maxLineBytes_) {
                overflowed_ = true;
                pending_ = QByteArray();
                return false;
            }
            if (breakAt < 0) {
                pending_.append(data + start, size - start);
                return true;
            }
            if (!emitLine(QByteArrayView(data + start, breakAt - start), onLine)) return false;
            start = breakAt + 1;
        }
        return true;
    }

    /// The stream ended: hands on the bytes after the last break as the last line.
    template<typename OnLine>
    bool finish(OnLine&& onLine)
    {
        if (overflowed_) return false;
        return emitLine(QByteArrayView(), onLine);
    }

    /// Bytes of the line not yet complete.
    qsizetype pendingSize() const { return pending_.size(); }
    /// A line passed the cap.
    bool overflowed() const { return overflowed_; }

private:
    static qsizetype findBreak(const char* data, qsizetype from, qsizetype size)
    {
        for (qsizetype i = from; i < size; ++i)
            if (data[i] == '\n' || data[i] == '\r') return i;
        return -1;
    }

    template<typename OnLine>
    bool emitLine(QByteArrayView tail, OnLine& onLine)
    {
        if (pending_.isEmpty()) return tail.isEmpty() || onLine(tail);
        pending_.append(tail.data(), tail.size());
        const QByteArray line = std::move(pending_);
        pending_ = QByteArray();
        return onLine(QByteArrayView(line));
    }

    qsizetype maxLineBytes_;
    QByteArray pending_;
    bool overflowed_ = false;
};

} // namespace lq
