#include "design/markdown/MarkdownLineScan.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq {

namespace {

// The characters a table's delimiter row is made of, quote markers and line ends included.
constexpr bool inDelimiterRow(char c)
{
    return c == '|' || c == '-' || c == ':' || c == ' ' || c == '\t' || c == '>' || c == '\r' || c == '\n';
}

} // namespace

LineShape lineShape(Utf8Text utf8)
{
    LineShape shape;
    if (!utf8.view().contains('|')) { // the lines alone: most answers have no pipe
        // A '\r' ends a line unless a '\n' follows (a CRLF answer would otherwise count twice the
        // lines, and twice the cells its tables could be padded to).
        // (The text ends in a '\0', so the byte after the last may be read.)
        std::size_t lineEnds = 0;
        const char* data = utf8.data;
        qsizetype i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time, each line end a 1 summed by the vector unit.
        const __m128i newline = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        const __m128i one = _mm_set1_epi8(1);
        for (; i + 16 <= utf8.size; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            const __m128i ends = _mm_or_si128(
                _mm_cmpeq_epi8(v, newline),
                _mm_andnot_si128(_mm_cmpeq_epi8(after, newline), _mm_cmpeq_epi8(v, carriageReturn)));
            const __m128i sums = _mm_sad_epu8(_mm_and_si128(ends, one), _mm_setzero_si128());
            lineEnds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        }
#endif
        for (; i < utf8.size; ++i)
            lineEnds += static_cast<std::size_t>(data[i] == '\n')
                        + static_cast<std::size_t>(data[i] == '\r' && data[i + 1] != '\n');
        shape.lines += lineEnds;
        return shape;
    }
    std::size_t pipes = 0;
    bool lineHasOther = false; // the line so far holds a character no delimiter row has
    bool lineHasDash = false;
    const char* data = utf8.data;
    const auto endLine = [&] {
        shape.mostPipes = std::max(shape.mostPipes, pipes);
        shape.mayHoldDelimiterRow = shape.mayHoldDelimiterRow || (pipes > 0 && lineHasDash && !lineHasOther);
        pipes = 0;
        lineHasOther = false;
        lineHasDash = false;
    };
    const auto countByte = [&](qsizetype i) {
        const char c = data[i];
        if (c == '\r' && data[i + 1] == '\n')
            return;
        if (c == '\n' || c == '\r') {
            ++shape.lines;
            endLine();
        } else if (c == '|') {
            ++pipes;
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: of those without a line end only the pipes count, and whether
    // one is a character no delimiter row has.
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i pipe = _mm_set1_epi8('|');
    const __m128i one = _mm_set1_epi8(1);
    const auto equal = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    for (; i + 16 <= utf8.size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, carriageReturn));
        const __m128i pipes16 = _mm_cmpeq_epi8(v, pipe);
        const bool lineEnds = _mm_movemask_epi8(ends) != 0;
        // One bit per byte outside a delimiter row's characters (per dash), lowest first; not
        // looked for within a line already known to be no delimiter row.
        unsigned others = 0;
        unsigned dashes = 0;
        if (lineEnds || !lineHasOther) {
            const __m128i dashes16 = equal(v, '-');
            const __m128i inRow = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(ends, pipes16), _mm_or_si128(dashes16, equal(v, ':'))),
                _mm_or_si128(_mm_or_si128(equal(v, ' '), equal(v, '\t')), equal(v, '>')));
            others = static_cast<unsigned>(_mm_movemask_epi8(inRow)) ^ 0xFFFFu;
            dashes = static_cast<unsigned>(_mm_movemask_epi8(dashes16));
        }
        if (!lineEnds) {
            // (Summed by the vector unit: a popcount instruction is not in the baseline.)
            const __m128i sums = _mm_sad_epu8(_mm_and_si128(pipes16, one), _mm_setzero_si128());
            pipes += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
            lineHasOther = lineHasOther || others != 0;
            lineHasDash = lineHasDash || dashes != 0;
            continue;
        }
        // Only the line ends and pipes among them, lowest first; the other characters and dashes
        // before each belong to the line it is in.
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, pipes16))); bits != 0;
             bits &= bits - 1) {
            const unsigned below = (bits & (0u - bits)) - 1;
            lineHasOther = lineHasOther || (others & below) != 0;
            lineHasDash = lineHasDash || (dashes & below) != 0;
            others &= ~below;
            dashes &= ~below;
            countByte(i + std::countr_zero(bits));
        }
        lineHasOther = lineHasOther || others != 0;
        lineHasDash = lineHasDash || dashes != 0;
    }
#endif
    for (; i < utf8.size; ++i) {
        lineHasOther = lineHasOther || !inDelimiterRow(data[i]);
        lineHasDash = lineHasDash || data[i] == '-';
        countByte(i);
    }
    endLine();
    return shape;
}

} // namespace lq
