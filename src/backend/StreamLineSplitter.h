#pragma once
// Splits a byte stream into lines as it arrives: a line ends at a line feed, a carriage return or
// the pair of them; the break is not part of the line, empty lines are dropped, and the bytes
// after the last break form the last line once the stream ends. Lines are handed on as bytes:
// the breaks are ASCII, so a UTF-8 sequence is never cut, and decoding (with replacement) is
// left to the reader of the line, which mostly needs only an ASCII prefix test.
//
// Linear in the input: each byte is scanned once, however the stream is chunked.

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace lq {

class StreamLineSplitter {
public:
    /// Feeds the next bytes; calls `onLine(QByteArrayView)` for each complete non-empty line.
    /// `onLine` returns false to stop: the rest is dropped and feed returns false.
    template<typename OnLine>
    bool feed(QByteArrayView bytes, OnLine&& onLine)
    {
        const char* data = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype start = 0;
        while (start < size) {
            const qsizetype breakAt = findBreak(data, start, size);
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
        return emitLine(QByteArrayView(), onLine);
    }

    /// Bytes of the line not yet complete.
    qsizetype pendingSize() const { return pending_.size(); }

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

    QByteArray pending_;
};

} // namespace lq
