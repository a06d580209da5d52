#include "design/markdown/MarkdownSyntaxReader.h"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq {

namespace {

// The number of columns of a table delimiter row ("|:--|--:|", "--- | ---"), or 0 for a line
// that is none: cells of dashes with optional colons, at least one pipe, after any quote
// markers and indentation.
std::size_t delimiterRowColumns(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'>'))
        ++at;
    std::size_t columns = 0;
    bool pipe = false;
    bool dashes = false;
    bool cellOpen = false;
    for (; at < line.size(); ++at) {
        const char16_t c = line[at].unicode();
        if (c == u'|') {
            // Every cell between two pipes holds a marker: the library reads "-||-" as no row.
            if ((cellOpen && !dashes) || (!cellOpen && pipe))
                return 0;
            columns += cellOpen ? 1 : 0;
            pipe = true;
            cellOpen = false;
            dashes = false;
        } else if (c == u'-' || c == u':') {
            cellOpen = true;
            dashes = dashes || c == u'-';
        } else if (c != u' ' && c != u'\t' && c != u'\r') {
            return 0;
        }
    }
    if (cellOpen) {
        if (!dashes)
            return 0;
        ++columns;
    }
    return pipe ? columns : 0;
}

// The cells of a table's header line as the table extension splits it: at pipes not escaped,
// those at either end opening and closing the row (after any quote markers and indentation).
std::size_t headerCells(QStringView line)
{
    qsizetype begin = 0;
    while (begin < line.size() && (line[begin] == u' ' || line[begin] == u'>'))
        ++begin;
    qsizetype end = line.size();
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t' || line[end - 1] == u'\r'))
        --end;
    if (begin == end)
        return 0;
    std::size_t pipes = 0;
    bool lastEscaped = false;
    for (qsizetype at = begin; at < end; ++at) {
        const bool escaped = at > begin && line[at - 1] == u'\\' && !lastEscaped;
        lastEscaped = escaped;
        if (line[at] == u'|' && !escaped)
            ++pipes;
    }
    const bool opens = line[begin] == u'|';
    const bool closes = end - begin > 1 && line[end - 1] == u'|' && !lastEscaped;
    return pipes + 1 - (opens ? 1 : 0) - (closes ? 1 : 0);
}

bool isBlankLine(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// Where a line's text starts after quote markers and indentation, and, with `listMarkers`, after
// the markers of list items too ("- ", "* ", "+ ", "1. ", "1) ").
qsizetype contentStart(QStringView line, bool listMarkers)
{
    qsizetype at = 0;
    for (;;) {
        while (at < line.size() && (line[at] == u' ' || line[at] == u'>'))
            ++at;
        if (!listMarkers || at == line.size())
            return at;
        qsizetype marker = at;
        if (line[at] == u'-' || line[at] == u'*' || line[at] == u'+') {
            ++marker;
        } else {
            while (marker < line.size() && marker - at < 9 && line[marker].isDigit() && line[marker].unicode() < 128)
                ++marker;
            if (marker == at || marker == line.size() || (line[marker] != u'.' && line[marker] != u')'))
                return at;
            ++marker;
        }
        if (marker == line.size() || (line[marker] != u' ' && line[marker] != u'\t'))
            return at;
        at = marker;
    }
}

// Follows fenced code line by line (after any quote markers, list markers and indentation),
// where the library reads no table. Taking too many lines for code only leaves a table
// unbounded; too few could bound lines that are no table.
class FenceTracker {
public:
    /// Whether `line` is a fence or inside fenced code.
    bool fenced(QStringView line)
    {
        // A fence opens in a list item too; inside code, a list marker is code.
        qsizetype at = contentStart(line, length_ == 0);
        const QChar mark = at < line.size() ? line[at] : QChar();
        qsizetype length = 0;
        while (at + length < line.size() && line[at + length] == mark)
            ++length;
        const bool isFence = (mark == u'`' || mark == u'~') && length >= 3;
        if (length_ == 0) {
            if (isFence) {
                mark_ = mark;
                length_ = length;
            }
            return isFence;
        }
        if (isFence && mark == mark_ && length >= length_ && isBlankLine(line.sliced(at + length)))
            length_ = 0;
        return true;
    }

private:
    QChar mark_;
    qsizetype length_ = 0; // of the open fence; 0 outside code
};

// Whether the list marker at the start of `text` ends its line ("-", "1."): an empty item.
bool isEmptyListItem(QStringView text)
{
    qsizetype marker = 0;
    while (marker < text.size() && marker < 9 && text[marker].isDigit() && text[marker].unicode() < 128)
        ++marker;
    const bool ordered = marker > 0;
    if (marker == text.size())
        return false;
    const QChar c = text[marker];
    if (ordered ? (c != u'.' && c != u')') : (c != u'-' && c != u'*' && c != u'+'))
        return false;
    return isBlankLine(text.sliced(marker + 1));
}

// Whether `line` (past its quote markers and indentation) ends a table's rows: a line that is
// a lone pipe (the library reads no cell in it), or the start of another block: a thematic
// break, an ATX heading, a fence or a list item, an empty one too. Other starts are left out:
// counting a row too many only keeps a table's bound on the safe side, but a parse resumed after
// the table no longer counts those rows, so each kind left out makes the two disagree.
bool endsTableRows(QStringView line)
{
    const QStringView rest = line.sliced(contentStart(line, false));
    if (rest.isEmpty())
        return false;
    if (rest[0] == u'|' && isBlankLine(rest.sliced(1)))
        return true;
    if (isEmptyListItem(rest))
        return true;
    const QChar first = rest[0];
    if (first == u'*' || first == u'-' || first == u'_') {
        qsizetype marks = 0;
        bool onlyMarks = true;
        for (QChar c : rest) {
            if (c == first)
                ++marks;
            else if (c != u' ' && c != u'\t')
                onlyMarks = false;
        }
        if (onlyMarks && marks >= 3)
            return true;
    }
    if (first == u'#') {
        qsizetype level = 0;
        while (level < rest.size() && rest[level] == u'#')
            ++level;
        if (level <= 6 && (level == rest.size() || rest[level] == u' ' || rest[level] == u'\t'))
            return true;
    }
    if ((first == u'`' || first == u'~') && rest.startsWith(QString(3, first)))
        return true;
    return contentStart(rest, true) > 0;
}

} // namespace

auto MarkdownSyntaxReader::tables(QStringView text) -> std::vector<TableExtent>
{
    // Lines end as the library ends them: at a line feed, a carriage return, or both.
    std::vector<qsizetype> lineStarts{0};
    const char16_t* const chars = text.utf16();
    const auto visit = [&](qsizetype i) {
        if (chars[i] == u'\n' || (chars[i] == u'\r' && (i + 1 == text.size() || chars[i + 1] != u'\n')))
            lineStarts.push_back(i + 1);
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time, looked at one by one only where they hold a line end.
    const __m128i newline = _mm_set1_epi16(u'\n');
    const __m128i carriageReturn = _mm_set1_epi16(u'\r');
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        // One bit per unit (each sets two bytes), lowest first.
        auto bits = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, newline), _mm_cmpeq_epi16(v, carriageReturn))))
                    & 0x5555u;
        for (; bits != 0; bits &= bits - 1)
            visit(i + std::countr_zero(bits) / 2);
    }
#endif
    for (; i < text.size(); ++i)
        visit(i);
    const auto line = [&](std::size_t index) {
        const qsizetype start = lineStarts[index];
        qsizetype end = index + 1 < lineStarts.size() ? lineStarts[index + 1] - 1 : text.size();
        if (end > start && text[end - 1] == u'\r')
            --end;
        return text.sliced(start, end - start);
    };
    std::vector<TableExtent> found;
    FenceTracker fences;
    bool headerFenced = fences.fenced(line(0));
    for (std::size_t index = 1; index < lineStarts.size(); ++index) {
        const bool fenced = fences.fenced(line(index));
        const bool afterFenced = std::exchange(headerFenced, fenced);
        // The library makes a table only of a header with as many cells as the delimiter row,
        // outside fenced code.
        const std::size_t columns = fenced || afterFenced ? 0 : delimiterRowColumns(line(index));
        if (columns == 0 || isBlankLine(line(index - 1)) || headerCells(line(index - 1)) != columns)
            continue;
        std::size_t end = index + 1;
        while (end < lineStarts.size() && !isBlankLine(line(end)) && !endsTableRows(line(end)))
            ++end;
        found.push_back({lineStarts[index - 1], end < lineStarts.size() ? lineStarts[end] : text.size(), columns,
                         columns * (end - index)});
        // The rows and the blank line after them go past the fence tracker too.
        for (std::size_t row = index + 1; row <= end && row < lineStarts.size(); ++row)
            headerFenced = fences.fenced(line(row));
        index = end;
    }
    return found;
}

} // namespace lq
