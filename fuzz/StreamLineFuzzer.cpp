// libFuzzer target for the answer stream's line reader: the input's first byte picks a line cap,
// the rest is fed in chunks whose sizes come from the input itself. However it is chunked, the
// lines and the overflow are those of the whole input fed at once; the buffer never holds more
// than the cap; every line parses (as a piece, the end or nothing) without crash or hang.
#include "backend/AnswerLine.h"
#include "backend/StreamLineSplitter.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "line reader invariant violated: %s\n", what);
        std::abort();
    }
}

struct Reading {
    QList<QByteArray> lines;
    bool overflowed = false;
};

template<typename Chunks>
Reading read(qsizetype cap, QByteArrayView body, Chunks nextChunk)
{
    Reading reading;
    lq::StreamLineSplitter splitter(cap);
    auto onLine = [&](QByteArrayView line) {
        check(!line.isEmpty() && line.size() <= cap, "lines are non-empty and within the cap");
        check(!line.contains('\n') && !line.contains('\r'), "no break inside a line");
        (void)lq::AnswerLine::parse(line);
        reading.lines << line.toByteArray();
        return true;
    };
    qsizetype at = 0;
    bool open = true;
    while (open && at < body.size()) {
        const qsizetype size = std::min(nextChunk(), body.size() - at);
        open = splitter.feed(body.sliced(at, size), onLine);
        check(splitter.pendingSize() <= cap, "the buffer stays within the cap");
        at += size;
    }
    if (open) splitter.finish(onLine);
    reading.overflowed = splitter.overflowed();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const qsizetype cap = data[0] == 0 ? lq::StreamLineSplitter::kDefaultMaxLineBytes : qsizetype(data[0]) * 16;
    const QByteArrayView body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Reading whole = read(cap, body, [&] { return body.size(); });
    std::size_t next = 0;
    const Reading chunked = read(cap, body, [&] { return qsizetype(1 + data[(next++) % size] % 97); });
    check(whole.overflowed == chunked.overflowed, "the same overflow however the input is chunked");
    if (!whole.overflowed) check(whole.lines == chunked.lines, "the same lines however the input is chunked");
    return 0;
}
