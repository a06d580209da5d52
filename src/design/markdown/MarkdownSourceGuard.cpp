#include "design/markdown/MarkdownSourceGuard.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>

#include <QStringEncoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq {

namespace {

// Candidates for the stand-ins: the noncharacters U+FDD0-U+FDEF first (no text means anything by
// them), then the private use area. The library treats all of them as plain text.
constexpr char16_t kNoncharacterFirst = 0xFDD0;
constexpr int kNoncharacterCount = 32;
constexpr char16_t kPrivateUseFirst = 0xE000;
constexpr int kPrivateUseCount = 0xF900 - 0xE000;
constexpr int kCandidateCount = kNoncharacterCount + kPrivateUseCount;

// Candidates for the one-byte separator stand-in: ASCII control characters that neither the
// library nor our text handling reads as a space or a line end (tab to carriage return and the
// separators 0x1C-0x1F are left out).
constexpr bool isShortCandidate(char16_t c)
{
    return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1B);
}

int candidateIndex(char16_t c)
{
    if (c >= kNoncharacterFirst && c < kNoncharacterFirst + kNoncharacterCount)
        return c - kNoncharacterFirst;
    if (c >= kPrivateUseFirst && c < kPrivateUseFirst + kPrivateUseCount)
        return kNoncharacterCount + (c - kPrivateUseFirst);
    return -1;
}

char16_t candidate(int index)
{
    return index < kNoncharacterCount
               ? static_cast<char16_t>(kNoncharacterFirst + index)
               : static_cast<char16_t>(kPrivateUseFirst + (index - kNoncharacterCount));
}

bool isLineEndUnit(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// Characters the scanner has to look at; any other one only ends what the one before it opened
// and makes its line non-blank. Most of a text is made of the others.
constexpr bool isPlain(char16_t c)
{
    switch (c) {
    case u'\\': case u'!': case u'<': case u'\n': case u'\r': case u'|': case u'[': case u']':
    case u'?': case u' ': case u'\t':
        return false;
    default:
        return true;
    }
}

// What stands in for `c` in a stretch past its bound: the characters that open or close a
// link, an image or raw HTML.
std::optional<char16_t> openerStandIn(char16_t c, const MarkdownSourceGuard::Markers& markers)
{
    switch (c) {
    case u'[': return markers.bracket;
    case u']': return markers.closingBracket;
    case u'!': return markers.bang;
    case u'<': return markers.angle;
    default: return std::nullopt;
    }
}

constexpr bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// How the scanner sees each ASCII character, looked up once per character on the long runs of
// plain text and spaces; every other character is plain.
enum class CharClass : unsigned char { plain, space, other };
constexpr std::array<CharClass, 128> kAsciiClasses = [] {
    std::array<CharClass, 128> classes{};
    for (char16_t c = 0; c < 128; ++c)
        classes[c] = isSpace(c) ? CharClass::space : isPlain(c) ? CharClass::plain : CharClass::other;
    return classes;
}();

CharClass classOf(char16_t c)
{
    return c < 128 ? kAsciiClasses[c] : CharClass::plain;
}

// The end of the run of plain characters and spaces from `from` on (the first other character,
// or `size`); `plain` is set when the run holds a plain one. Eight units at a time where the
// processor has vectors: most of a text is such runs.
qsizetype runEnd(const char16_t* chars, qsizetype from, qsizetype size, bool& plain)
{
    qsizetype at = from;
#if defined(__SSE2__)
    const auto equal = [](__m128i v, char16_t c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))); };
    for (; at + 8 <= size; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        const __m128i other = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(equal(v, u'\\'), equal(v, u'!')), _mm_or_si128(equal(v, u'<'), equal(v, u'\n'))),
            _mm_or_si128(_mm_or_si128(_mm_or_si128(equal(v, u'\r'), equal(v, u'|')), _mm_or_si128(equal(v, u'['), equal(v, u']'))),
                         equal(v, u'?')));
        const __m128i space = _mm_or_si128(equal(v, u' '), equal(v, u'\t'));
        const auto otherBytes = static_cast<unsigned>(_mm_movemask_epi8(other));
        const auto plainBytes = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(other, space))) & 0xFFFFu;
        if (otherBytes == 0) {
            plain = plain || plainBytes != 0;
            continue;
        }
        const int first = std::countr_zero(otherBytes); // two bytes a unit
        plain = plain || (plainBytes & ((1u << first) - 1)) != 0;
        return at + first / 2;
    }
#endif
    for (; at < size; ++at) {
        const CharClass c = classOf(chars[at]);
        if (c == CharClass::other)
            break;
        plain = plain || c == CharClass::plain;
    }
    return at;
}

// The end of the run of '|' from `from` on; eight units at a time where the processor has vectors.
qsizetype pipeRunEnd(const char16_t* chars, qsizetype from, qsizetype size)
{
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i pipe = _mm_set1_epi16(static_cast<short>(u'|'));
    for (; at + 8 <= size; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        const auto other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, pipe))) & 0xFFFFu;
        if (other != 0)
            return at + std::countr_zero(other) / 2;
    }
#endif
    while (at < size && chars[at] == u'|')
        ++at;
    return at;
}

// Whether `c` may be a candidate for a stand-in: below 0x1C or from 0xE000 on. Most of a text is
// neither, and is passed over eight units at a time where the processor has vectors.
constexpr bool mayBeCandidate(char16_t c)
{
    return c < 0x1C || c >= 0xE000;
}

template <typename Visit>
void forEachPossibleCandidate(const char16_t* chars, qsizetype size, Visit&& visit)
{
    qsizetype at = 0;
#if defined(__SSE2__)
    // Unsigned comparisons as signed ones, with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i low = _mm_set1_epi16(static_cast<short>(0x1C ^ 0x8000));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xDFFF ^ 0x8000));
    for (; at + 8 <= size; at += 8) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at)), flip);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high))) == 0)
            continue;
        for (qsizetype i = at; i < at + 8; ++i) {
            if (mayBeCandidate(chars[i]))
                visit(chars[i]);
        }
    }
#endif
    for (; at < size; ++at) {
        if (mayBeCandidate(chars[at]))
            visit(chars[at]);
    }
}

} // namespace

std::optional<MarkdownSourceGuard::Markers> MarkdownSourceGuard::markersFor(QStringView text)
{
    std::bitset<kCandidateCount> used;
    std::bitset<0x20> usedShort;
    forEachPossibleCandidate(text.utf16(), text.size(), [&](char16_t c) {
        if (const int index = candidateIndex(c); index >= 0)
            used.set(static_cast<std::size_t>(index));
        else if (c < 0x20)
            usedShort.set(c);
    });
    constexpr int kMarkers = 5;
    char16_t found[kMarkers] = {};
    int count = 0;
    for (int i = 0; i < kCandidateCount && count < kMarkers; ++i) {
        if (!used.test(static_cast<std::size_t>(i)))
            found[count++] = candidate(i);
    }
    if (count < kMarkers)
        return std::nullopt;
    Markers markers{found[0], found[0], found[1], found[2], found[3], found[4]};
    for (char16_t c = 1; c < 0x20; ++c) {
        if (isShortCandidate(c) && !usedShort.test(c)) {
            markers.shortPipe = c;
            break;
        }
    }
    return markers;
}

bool MarkdownSourceGuard::accepts(QStringView more) const
{
    for (QChar c : more) {
        const char16_t u = c.unicode();
        if (u == markers_.pipe || u == markers_.shortPipe || u == markers_.bracket || u == markers_.angle
            || u == markers_.bang || u == markers_.closingBracket)
            return false;
    }
    return true;
}

void MarkdownSourceGuard::standIn(qsizetype index, qsizetype count, char16_t marker)
{
    std::fill_n(text_.writableFrom(index), count, QChar(marker));
    changed_ = true;
}

template <typename StandIn>
void MarkdownSourceGuard::scan(QStringView more, StandIn&& standIn)
{
    const qsizetype size = more.size();
    for (qsizetype index = 0; index < size; ++index) {
        const char16_t c = more[index].unicode();
        if (classOf(c) != CharClass::other) {
            // A run of plain characters and spaces ends whatever the character before it opened;
            // only a plain one makes its line non-blank.
            bool plain = false;
            index = runEnd(more.utf16(), index, size, plain) - 1;
            escaped_ = bangOpen_ = angleOpen_ = afterCarriageReturn_ = false;
            if (plain) lineBlank_ = false;
            continue;
        }

        if (c == u'|' && !escaped_) {
            // A run of separators at once (a line of thousands of them is read unit by unit
            // nowhere): those past the line's bound stand in.
            const qsizetype end = pipeRunEnd(more.utf16(), index + 1, size);
            bangOpen_ = angleOpen_ = afterCarriageReturn_ = false;
            lineBlank_ = false;
            const qsizetype within = std::clamp<qsizetype>(kMaxCellSeparatorsPerLine - separators_, 0, end - index);
            separators_ = static_cast<int>(std::min<qsizetype>(separators_ + (end - index), kMaxCellSeparatorsPerLine + 1));
            if (index + within < end
                && !standIn(index + within, end - index - within, linkMayOpen_ ? markers_.pipe : markers_.shortPipe))
                return;
            index = end - 1;
            continue;
        }

        const bool escaped = escaped_;
        escaped_ = c == u'\\' && !escaped;
        const bool bangBefore = bangOpen_;
        const bool angleBefore = angleOpen_;
        bangOpen_ = c == u'!' && !escaped;
        angleOpen_ = c == u'<' && !escaped;

        if (isLineEndUnit(c)) {
            // "\r\n" is one line end: its '\n' neither ends a line nor makes one blank.
            const bool secondHalf = c == u'\n' && afterCarriageReturn_;
            afterCarriageReturn_ = c == u'\r';
            if (secondHalf)
                continue;
            if (lineBlank_) {
                imageOpeners_ = declarationOpeners_ = openBrackets_ = strayClosers_ = 0;
                linkMayOpen_ = false;
            }
            lineBlank_ = true;
            separators_ = 0;
            continue;
        }
        afterCarriageReturn_ = false;
        if (c != u' ' && c != u'\t')
            lineBlank_ = false;
        // (Escaped or not: a label or destination may hold either.)
        linkMayOpen_ = linkMayOpen_ || c == u'[' || c == u']' || c == u'<';
        if (escaped)
            continue;

        if (c == u'|') {
            if (++separators_ > kMaxCellSeparatorsPerLine && !standIn(index, 1, markers_.pipe))
                return;
            continue;
        }
        if (stretchPastBound()) {
            // The rest of the stretch opens no link, image or raw HTML: one text to the library.
            const std::optional<char16_t> marker = openerStandIn(c, markers_);
            if (marker && !standIn(index, 1, *marker))
                return;
            continue;
        }
        if ((c == u'[' || c == u']') && countBracket(c)) {
            if (!standIn(index, 1, *openerStandIn(c, markers_)))
                return;
            continue;
        }
        if (c == u'[' && bangBefore) {
            if (++imageOpeners_ > kMaxImageOpenersPerStretch && !standIn(index, 1, markers_.bracket))
                return;
        } else if ((c == u'?' || c == u'!') && angleBefore) {
            // The '<' may have ended the text before `more` (index -1).
            if (++declarationOpeners_ > kMaxDeclarationOpenersPerStretch
                && !standIn(index - 1, 1, markers_.angle))
                return;
        }
    }
}

bool MarkdownSourceGuard::countBracket(char16_t c)
{
    if (c == u'[')
        ++openBrackets_;
    else if (openBrackets_ > 0)
        --openBrackets_;
    else
        ++strayClosers_;
    return stretchPastBound();
}

void MarkdownSourceGuard::append(QStringView more)
{
    const qsizetype first = text_.size();
    text_.append(more);
    scan(more, [&](qsizetype index, qsizetype count, char16_t marker) {
        standIn(first + index, count, marker);
        return true;
    });
}

void MarkdownSourceGuard::guardWhole(QStringView text, const Markers& markers, QString& into)
{
    into.resize(text.size()); // (keeps the storage it has when that is large enough)
    QChar* const data = into.data();
    std::copy(text.begin(), text.end(), data);
    MarkdownSourceGuard guard(markers);
    guard.scan(text, [data](qsizetype index, qsizetype count, char16_t marker) {
        std::fill_n(data + index, count, QChar(marker));
        return true;
    });
}

namespace {

// `count` times `marker` in UTF-8: one byte for a control character, three for the others.
char* writeMarkers(char* out, char16_t marker, qsizetype count)
{
    if (marker < 0x80)
        return static_cast<char*>(std::memset(out, marker, static_cast<std::size_t>(count))) + count;
    const char bytes[3] = {static_cast<char>(0xE0 | (marker >> 12)), static_cast<char>(0x80 | ((marker >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (marker & 0x3F))};
    for (qsizetype i = 0; i < count; ++i, out += 3)
        std::memcpy(out, bytes, 3);
    return out;
}

} // namespace

std::optional<char*> MarkdownSourceGuard::guardWholeToUtf8(QStringView text, const Markers& markers, char* out)
{
    // The text is converted up to each stand-in as the scan meets it (stand-ins replace ASCII
    // characters, so no conversion stops inside a surrogate pair), then the stand-ins.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    qsizetype written = 0; // units of the text converted so far
    bool inOrder = true;
    MarkdownSourceGuard guard(markers);
    guard.scan(text, [&](qsizetype index, qsizetype count, char16_t marker) {
        // (Stand-ins come in order; one behind the conversion would have to be written back.)
        inOrder = index >= written;
        if (!inOrder)
            return false;
        out = encoder.appendToBuffer(out, text.sliced(written, index - written));
        out = writeMarkers(out, marker, count);
        written = index + count;
        return true;
    });
    if (!inOrder)
        return std::nullopt;
    out = encoder.appendToBuffer(out, text.sliced(written));
    if (encoder.hasError())
        return std::nullopt;
    return out;
}

namespace {

// The characters at which the guard's first stand-in can fall or its counts restart; the others
// count only next to them ('!' before '[', '!' and '?' after '<', backslashes before any).
constexpr bool isCountedAt(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'|' || c == u'[' || c == u']' || c == u'<';
}

// Calls `visit(index)` for each such character of `chars`, in order, until it returns true;
// whether one did. Sixteen units at a time where the processor has vectors.
template <typename Visit>
bool anyCountedAt(const char16_t* chars, qsizetype size, Visit&& visit)
{
    qsizetype at = 0;
#if defined(__SSE2__)
    const auto equal = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    for (; at + 16 <= size; at += 16) {
        // Narrowed to a byte a unit: every unit above 0xFF saturates to 0 or 0xFF, which is none
        // of the characters looked for.
        const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at + 8)));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_or_si128(equal(v, '\n'), equal(v, '\r')),
                                                       _mm_or_si128(equal(v, '|'), equal(v, '<'))),
                                          _mm_or_si128(equal(v, '['), equal(v, ']')));
        // One bit per unit, lowest first.
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
            if (visit(at + std::countr_zero(bits)))
                return true;
        }
    }
#endif
    for (; at < size; ++at) {
        if (isCountedAt(chars[at]) && visit(at))
            return true;
    }
    return false;
}

} // namespace

bool MarkdownSourceGuard::wouldChange(QStringView text)
{
    // The scan's decisions for a text read whole, visiting only the characters that count and
    // reading the few beside them where they stand: whether one is escaped (after an odd run of
    // backslashes), whether a line ending is a blank line's (after spaces and tabs only).
    const char16_t* const chars = text.utf16();
    const qsizetype size = text.size();
    const auto escapedAt = [chars](qsizetype index) {
        qsizetype run = index;
        while (run > 0 && chars[run - 1] == u'\\')
            --run;
        return (index - run) % 2 == 1;
    };
    int separators = 0;
    int imageOpeners = 0;
    int declarationOpeners = 0;
    int openBrackets = 0;
    int strayClosers = 0;
    return anyCountedAt(chars, size, [&](qsizetype i) {
        const char16_t c = chars[i];
        if (isLineEndUnit(c)) {
            if (c == u'\n' && i > 0 && chars[i - 1] == u'\r')
                return false; // "\r\n" is one line end
            separators = 0;
            // (A blank line restarts the stretch's counts: looked for only when one counts.)
            if ((imageOpeners | declarationOpeners | openBrackets | strayClosers) == 0)
                return false;
            qsizetype start = i;
            while (start > 0 && isSpace(chars[start - 1]))
                --start;
            if (start == 0 || isLineEndUnit(chars[start - 1]))
                imageOpeners = declarationOpeners = openBrackets = strayClosers = 0;
            return false;
        }
        if (escapedAt(i))
            return false;
        if (c == u'|')
            return ++separators > kMaxCellSeparatorsPerLine;
        if (c == u'<') {
            const bool declaration = i + 1 < size && (chars[i + 1] == u'?' || chars[i + 1] == u'!');
            return declaration && ++declarationOpeners > kMaxDeclarationOpenersPerStretch;
        }
        if (c == u'[')
            ++openBrackets;
        else if (openBrackets > 0)
            --openBrackets;
        else
            ++strayClosers;
        if (openBrackets + strayClosers > kMaxUnpairedBracketsPerStretch)
            return true;
        const bool image = c == u'[' && i > 0 && chars[i - 1] == u'!' && !escapedAt(i - 1);
        return image && ++imageOpeners > kMaxImageOpenersPerStretch;
    });
}

bool MarkdownSourceGuard::restore(QChar* begin, QChar* end, const Markers& markers)
{
    bool pastBound = false;
    QChar* c = begin;
#if defined(__SSE2__)
    // Eight units at a time: short separator stand-ins put back in place, and the units looked
    // at one by one only where one may be another stand-in (all from 0xE000 on).
    const __m128i shortPipe = _mm_set1_epi16(static_cast<short>(markers.shortPipe));
    const __m128i pipe = _mm_set1_epi16(static_cast<short>(u'|'));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xDFFF ^ 0x8000));
    for (; end - c >= 8; c += 8) {
        auto* at = reinterpret_cast<__m128i*>(c);
        __m128i v = _mm_loadu_si128(at);
        const __m128i isShort = _mm_cmpeq_epi16(v, shortPipe);
        if (_mm_movemask_epi8(isShort) != 0) {
            v = _mm_or_si128(_mm_andnot_si128(isShort, v), _mm_and_si128(isShort, pipe));
            _mm_storeu_si128(at, v);
        }
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_xor_si128(v, flip), high)) != 0)
            pastBound = restoreOneByOne(c, c + 8, markers) || pastBound;
    }
#endif
    return restoreOneByOne(c, end, markers) || pastBound;
}

bool MarkdownSourceGuard::restoreOneByOne(QChar* begin, QChar* end, const Markers& markers)
{
    bool pastBound = false;
    for (QChar* c = begin; c != end; ++c) {
        const char16_t u = c->unicode();
        if (u == markers.pipe || u == markers.shortPipe) {
            *c = u'|';
            continue;
        }
        if (u == markers.bracket)
            *c = u'[';
        else if (u == markers.angle)
            *c = u'<';
        else if (u == markers.bang)
            *c = u'!';
        else if (u == markers.closingBracket)
            *c = u']';
        else
            continue;
        pastBound = true;
    }
    return pastBound;
}

} // namespace lq
