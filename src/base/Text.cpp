#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace lq::text {

namespace {

// ---------------------------------------------------------------------------------------------
// Grapheme boundaries: the extended grapheme cluster rules of UAX #29 (with the Indic conjunct
// rule GB9c) over the system's Unicode character data (ICU). Qt's boundary finder is not used: it
// adds script tailorings (Thai through libthai when that is installed) that even split surrogate
// pairs.

enum class Gcb : std::uint8_t {
    Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT,
};

// Indic_Conjunct_Break, as Unicode 15.1 derives it.
enum class Incb : std::uint8_t { None, Consonant, Linker, Extend };

// Grapheme_Cluster_Break in the low four bits, Extended_Pictographic as a flag, then
// Indic_Conjunct_Break.
using CharClass = std::uint8_t;
constexpr CharClass kPictographic = 0x10;
constexpr int kIncbShift = 5;

Gcb gcbOf(CharClass c) { return static_cast<Gcb>(c & 0x0F); }
bool isPictographic(CharClass c) { return c & kPictographic; }
Incb incbOf(CharClass c) { return static_cast<Incb>(c >> kIncbShift); }

Gcb toGcb(std::uint32_t value)
{
    switch (value) {
    case U_GCB_CR: return Gcb::CR;
    case U_GCB_LF: return Gcb::LF;
    case U_GCB_CONTROL: return Gcb::Control;
    case U_GCB_EXTEND: case U_GCB_E_MODIFIER: return Gcb::Extend;
    case U_GCB_ZWJ: return Gcb::ZWJ;
    case U_GCB_REGIONAL_INDICATOR: return Gcb::RegionalIndicator;
    case U_GCB_PREPEND: return Gcb::Prepend;
    case U_GCB_SPACING_MARK: return Gcb::SpacingMark;
    case U_GCB_L: return Gcb::L;
    case U_GCB_V: return Gcb::V;
    case U_GCB_T: return Gcb::T;
    case U_GCB_LV: return Gcb::LV;
    case U_GCB_LVT: return Gcb::LVT;
    default: return Gcb::Other;
    }
}

bool isConjunctScript(UChar32 c)
{
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
    case USCRIPT_BENGALI: case USCRIPT_DEVANAGARI: case USCRIPT_GUJARATI: case USCRIPT_MALAYALAM:
    case USCRIPT_ORIYA: case USCRIPT_TELUGU:
        return U_SUCCESS(status);
    default:
        return false;
    }
}

// Consonants and viramas of the scripts that form conjuncts; combining marks and ZWJ extend them.
Incb lookUpIncb(UChar32 c, Gcb gcb)
{
    if ((gcb == Gcb::Other || gcb == Gcb::Extend) && isConjunctScript(c)) {
        switch (u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY)) {
        case U_INSC_CONSONANT: return Incb::Consonant;
        case U_INSC_VIRAMA: return Incb::Linker;
        default: break;
        }
    }
    if (gcb == Gcb::ZWJ || (gcb == Gcb::Extend && u_getCombiningClass(c) != 0))
        return Incb::Extend;
    return Incb::None;
}

CharClass lookUpCharClass(UChar32 c)
{
    const Gcb gcb = toGcb(static_cast<std::uint32_t>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)));
    const bool pictographic = u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC);
    return static_cast<CharClass>(static_cast<unsigned>(gcb) | (pictographic ? kPictographic : 0u)
                                  | (static_cast<unsigned>(lookUpIncb(c, gcb)) << kIncbShift));
}

// The classes of the BMP and the first supplementary plane (emoji) in a 128 KiB table filled on
// first use (a few milliseconds, once per process); rarer planes are looked up each time.
class CharClassTable {
public:
    static const CharClassTable& instance()
    {
        static const CharClassTable table;
        return table;
    }

    CharClass at(char32_t c) const
    {
        return c < kSize ? classes_[c] : lookUpCharClass(static_cast<UChar32>(c));
    }

private:
    static constexpr char32_t kSize = 0x20000;

    CharClassTable() : classes_(kSize)
    {
        for (char32_t c = 0; c < kSize; ++c)
            classes_[c] = lookUpCharClass(static_cast<UChar32>(c));
    }

    std::vector<CharClass> classes_;
};

// The boundary rules between two code points, with the state that GB9c (Indic conjuncts), GB11
// (emoji ZWJ sequences) and GB12/GB13 (pairs of regional indicators) need.
class GraphemeBreaker {
public:
    explicit GraphemeBreaker(CharClass first) { restart(first); }

    // Starts over at `c` as if it began the text: nothing before a simple unit can matter.
    void restart(CharClass c)
    {
        previous_ = gcbOf(c);
        pictographicRun_ = isPictographic(c);
        zwjAfterPictographic_ = false;
        oddRegionalIndicators_ = previous_ == Gcb::RegionalIndicator;
        conjunct_ = incbOf(c) == Incb::Consonant ? Conjunct::Consonant : Conjunct::None;
    }

    // Whether a boundary separates the code points seen so far from `next`, which is recorded.
    bool breaksBefore(CharClass next)
    {
        const Gcb gcb = gcbOf(next);
        const bool boundary = decide(gcb, isPictographic(next), incbOf(next));
        conjunct_ = nextConjunct(incbOf(next));
        zwjAfterPictographic_ = gcb == Gcb::ZWJ && pictographicRun_;
        pictographicRun_ = isPictographic(next) || (pictographicRun_ && gcb == Gcb::Extend);
        oddRegionalIndicators_ = gcb == Gcb::RegionalIndicator
            && !(previous_ == Gcb::RegionalIndicator && oddRegionalIndicators_);
        previous_ = gcb;
        return boundary;
    }

private:
    static bool isControlLike(Gcb g) { return g == Gcb::CR || g == Gcb::LF || g == Gcb::Control; }

    enum class Conjunct : std::uint8_t { None, Consonant, Linked };

    // Consonant [Extend Linker]* so far, and whether a Linker was among them.
    Conjunct nextConjunct(Incb next) const
    {
        switch (next) {
        case Incb::Consonant: return Conjunct::Consonant;
        case Incb::Linker: return conjunct_ == Conjunct::None ? Conjunct::None : Conjunct::Linked;
        case Incb::Extend: return conjunct_;
        case Incb::None: break;
        }
        return Conjunct::None;
    }

    bool decide(Gcb next, bool nextPictographic, Incb nextIncb) const
    {
        if (previous_ == Gcb::CR && next == Gcb::LF)
            return false; // GB3
        if (isControlLike(previous_) || isControlLike(next))
            return true; // GB4, GB5
        if (previous_ == Gcb::L && (next == Gcb::L || next == Gcb::V || next == Gcb::LV || next == Gcb::LVT))
            return false; // GB6
        if ((previous_ == Gcb::LV || previous_ == Gcb::V) && (next == Gcb::V || next == Gcb::T))
            return false; // GB7
        if ((previous_ == Gcb::LVT || previous_ == Gcb::T) && next == Gcb::T)
            return false; // GB8
        if (next == Gcb::Extend || next == Gcb::ZWJ || next == Gcb::SpacingMark)
            return false; // GB9, GB9a
        if (previous_ == Gcb::Prepend)
            return false; // GB9b
        if (conjunct_ == Conjunct::Linked && nextIncb == Incb::Consonant)
            return false; // GB9c
        if (previous_ == Gcb::ZWJ && zwjAfterPictographic_ && nextPictographic)
            return false; // GB11
        if (previous_ == Gcb::RegionalIndicator && next == Gcb::RegionalIndicator && oddRegionalIndicators_)
            return false; // GB12, GB13
        return true; // GB999
    }

    Gcb previous_ = Gcb::Control;
    bool pictographicRun_ = false; // the last code points are Extended_Pictographic Extend*
    bool zwjAfterPictographic_ = false; // ... followed by a ZWJ
    bool oddRegionalIndicators_ = false; // the last code points are an odd run of regional indicators
    Conjunct conjunct_ = Conjunct::None;
};

struct UnitRange {
    char16_t first;
    char16_t last;
};

// Common BMP code points of class Other (Control, CR, LF in ASCII; LV, LVT for Hangul
// syllables): between two of them there is always a boundary except inside "\r\n", so runs of
// them skip the rules, which resume with the class of the run's last unit.
constexpr std::array kSimpleRanges{
    UnitRange{0x0000, 0x007F}, // ASCII
    UnitRange{0x00A0, 0x00A8}, UnitRange{0x00AA, 0x00AC}, // Latin-1 punctuation without ©, ®, soft hyphen
    UnitRange{0x00AF, 0x024F}, // Latin-1 letters, Latin Extended-A and -B
    UnitRange{0x0370, 0x0377}, UnitRange{0x037A, 0x037F}, UnitRange{0x0384, 0x038A},
    UnitRange{0x038C, 0x038C}, UnitRange{0x038E, 0x03A1}, UnitRange{0x03A3, 0x03FF}, // Greek
    UnitRange{0x0400, 0x0482}, UnitRange{0x048A, 0x052F}, // Cyrillic without combining marks
    UnitRange{0x2010, 0x2027}, UnitRange{0x2030, 0x203B}, // dashes, quotes, bullets, ellipsis
    UnitRange{0x27E6, 0x27EF}, // mathematical brackets, the selection markers among them
    UnitRange{0x3001, 0x3003}, UnitRange{0x3008, 0x3011}, // CJK punctuation and brackets
    UnitRange{0x3041, 0x3096}, UnitRange{0x30A1, 0x30FA}, // Hiragana, Katakana
    UnitRange{0x3400, 0x4DBF}, UnitRange{0x4E00, 0x9FFF}, // CJK ideographs
    UnitRange{0xAC00, 0xD7A3}, // Hangul syllables
    UnitRange{0xFF01, 0xFF5E}, // full-width ASCII
};

using UnitBitmap = std::array<std::uint64_t, 0x10000 / 64>;

constexpr UnitBitmap makeSimpleUnitBitmap()
{
    UnitBitmap bits{};
    for (const UnitRange range : kSimpleRanges) {
        for (std::uint32_t u = range.first; u <= range.last; ++u)
            bits[u / 64] |= std::uint64_t{1} << (u % 64);
    }
    return bits;
}

constexpr UnitBitmap kSimpleUnits = makeSimpleUnitBitmap();

inline bool simpleUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (kSimpleUnits[u / 64] >> (u % 64)) & 1;
}

// The code point at `i` (a lone surrogate stands for itself) and its length in units.
std::pair<char32_t, qsizetype> decodeAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

// Calls onBoundary(offset) for every character boundary of `text` in increasing order, 0 and the
// end included (an empty text has the single boundary 0).
template <typename OnBoundary>
void forEachBoundary(QStringView text, OnBoundary&& onBoundary)
{
    const qsizetype n = text.size();
    onBoundary(qsizetype{0});
    if (n == 0)
        return;
    const CharClassTable& classes = CharClassTable::instance();
    auto [first, firstLength] = decodeAt(text, 0);
    GraphemeBreaker breaker(classes.at(first));
    qsizetype i = firstLength;
    while (i < n) {
        if (simpleUnit(text[i - 1]) && simpleUnit(text[i])) {
            // Inside a run of simple units: a boundary everywhere but inside CR LF.
            for (; i < n && simpleUnit(text[i]); ++i) {
                if (!(text[i - 1] == u'\r' && text[i] == u'\n'))
                    onBoundary(i);
            }
            breaker.restart(classes.at(text[i - 1].unicode()));
            continue;
        }
        const auto [c, length] = decodeAt(text, i);
        if (breaker.breaksBefore(classes.at(c)))
            onBoundary(i);
        i += length;
    }
    onBoundary(n);
}

// Boundary offsets of a text that is not one unit per character, or none when it turns out to be.
// Boundaries are first marked in a bitmap so the table is allocated at its exact size.
std::vector<quint32> buildBoundaryTable(QStringView text)
{
    const qsizetype n = text.size();
    std::vector<std::uint64_t> marks(static_cast<std::size_t>(n / 64 + 1));
    std::size_t count = 0;
    forEachBoundary(text, [&](qsizetype offset) {
        marks[static_cast<std::size_t>(offset / 64)] |= std::uint64_t{1} << (offset % 64);
        ++count;
    });
    if (count == static_cast<std::size_t>(n) + 1)
        return {};
    std::vector<quint32> starts;
    starts.reserve(count);
    for (std::size_t word = 0; word < marks.size(); ++word) {
        for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1)
            starts.push_back(static_cast<quint32>(word * 64 + std::countr_zero(bits)));
    }
    return starts;
}

} // namespace

bool isSimpleUnit(QChar c)
{
    return simpleUnit(c);
}

bool isOneUnitPerCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!simpleUnit(text[i]) || (text[i] == u'\n' && i > 0 && text[i - 1] == u'\r'))
            return false;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Literal search

// Simple case folding of one code point, kept only when it needs as many UTF-16 units, so folded
// offsets are the original offsets.
char32_t foldedCodePoint(char32_t c)
{
    const char32_t folded = QChar::toCaseFolded(c);
    return QChar::requiresSurrogates(folded) == QChar::requiresSurrogates(c) ? folded : c;
}

// Unit `i` of the simple case folding of `s`; surrogate pairs fold as one code point.
char16_t foldedUnitAt(QStringView s, qsizetype i)
{
    const char16_t u = s[i].unicode();
    if (!QChar::isSurrogate(u))
        return static_cast<char16_t>(foldedCodePoint(u));
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::highSurrogate(foldedCodePoint(QChar::surrogateToUcs4(u, s[i + 1].unicode())));
    if (QChar::isLowSurrogate(u) && i > 0 && s[i - 1].isHighSurrogate())
        return QChar::lowSurrogate(foldedCodePoint(QChar::surrogateToUcs4(s[i - 1].unicode(), u)));
    return u;
}

QString foldedCopy(QStringView s)
{
    QString folded(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        folded[i] = QChar(foldedUnitAt(s, i));
    return folded;
}

// Knuth–Morris–Pratt over UTF-16 units: each text unit is read once, so the search stays linear
// however many matches are reported and rejected.
class KmpMatcher {
public:
    explicit KmpMatcher(QStringView pattern) : pattern_(pattern), border_(pattern.size(), 0)
    {
        qsizetype k = 0;
        for (qsizetype i = 1; i < pattern_.size(); ++i) {
            while (k > 0 && pattern_[i] != pattern_[k])
                k = border_[k - 1];
            if (pattern_[i] == pattern_[k])
                ++k;
            border_[i] = k;
        }
    }

    // Calls accept(start) for each match start in text units [from, to) until it returns true.
    // unitAt(i) yields text unit i.
    template <typename UnitAt, typename Accept>
    void find(qsizetype from, qsizetype to, UnitAt&& unitAt, Accept&& accept) const
    {
        const qsizetype m = pattern_.size();
        qsizetype k = 0;
        for (qsizetype i = from; i < to; ++i) {
            const QChar c(unitAt(i));
            while (k > 0 && c != pattern_[k])
                k = border_[k - 1];
            if (c == pattern_[k])
                ++k;
            if (k == m) {
                if (accept(i + 1 - m))
                    return;
                k = border_[m - 1];
            }
        }
    }

private:
    QStringView pattern_;
    std::vector<qsizetype> border_;
};

// Character index of boundary offsets asked in non-decreasing order: amortised O(1).
class BoundaryCursor {
public:
    BoundaryCursor(const std::vector<quint32>& starts, qsizetype from)
        : begin_(starts.data()), end_(starts.data() + starts.size()),
          it_(std::lower_bound(begin_, end_, static_cast<quint32>(from)))
    {
    }

    std::optional<qsizetype> indexOf(qsizetype offset)
    {
        while (it_ != end_ && *it_ < offset)
            ++it_;
        if (it_ != end_ && *it_ == offset)
            return it_ - begin_;
        return std::nullopt;
    }

private:
    const quint32* begin_;
    const quint32* end_;
    const quint32* it_;
};

// ---------------------------------------------------------------------------------------------
// Character sets and case

// Every whitespace and newline character is in the BMP, so trimming unit by unit is trimming code
// point by code point and never cuts a surrogate pair.
bool isWhitespaceOrNewlineUnit(QChar c)
{
    return !c.isSurrogate() && isWhitespaceOrNewline(c.unicode());
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespaceOrNewlineUnit(text[begin]))
        ++begin;
    while (end > begin && isWhitespaceOrNewlineUnit(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The first of the ascending [begin, end) not below `value`, searched for outwards from `guess`
// (inside the range) in doubling steps and then by bisection of the last step.
const quint32* gallopingLowerBound(const quint32* begin, const quint32* end, const quint32* guess, quint32 value)
{
    qsizetype step = 1;
    if (*guess < value) {
        const quint32* low = guess + 1; // everything before it is below the value
        while (step < end - low && low[step - 1] < value) {
            low += step;
            step *= 2;
        }
        return std::lower_bound(low, end - low > step ? low + step : end, value);
    }
    const quint32* high = guess; // not below the value
    while (step <= high - begin && high[-step] >= value) {
        high -= step;
        step *= 2;
    }
    return std::lower_bound(step <= high - begin ? high - step + 1 : begin, high + 1, value);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// GraphemeIndex

GraphemeIndex::GraphemeIndex(QString text) : text_(std::move(text))
{
    if (text_.size() >= std::numeric_limits<quint32>::max() || text::isOneUnitPerCharacter(text_))
        return;
    starts_ = buildBoundaryTable(text_);
}

qsizetype GraphemeIndex::size() const
{
    return starts_.empty() ? text_.size() : static_cast<qsizetype>(starts_.size()) - 1;
}

qsizetype GraphemeIndex::utf16Offset(qsizetype index) const
{
    index = std::clamp<qsizetype>(index, 0, size());
    return starts_.empty() ? index : static_cast<qsizetype>(starts_[static_cast<std::size_t>(index)]);
}

std::optional<qsizetype> GraphemeIndex::characterIndex(qsizetype utf16Offset) const
{
    return characterIndex(utf16Offset, 0);
}

std::optional<qsizetype> GraphemeIndex::characterIndex(qsizetype utf16Offset, qsizetype from) const
{
    if (utf16Offset < 0 || utf16Offset > text_.size())
        return std::nullopt;
    if (starts_.empty())
        return utf16Offset;
    const auto table = static_cast<qsizetype>(starts_.size());
    if (from < 0 || from >= table || starts_[static_cast<std::size_t>(from)] > utf16Offset)
        from = 0;
    // Every character has a unit at least, so the offset's character lies no further from `from`
    // than the offset lies from that character's start.
    const qsizetype distance = utf16Offset - qsizetype(starts_[static_cast<std::size_t>(from)]);
    const qsizetype last = std::min(table, from + distance + 1);
    const quint32* const begin = starts_.data() + from;
    const quint32* const end = starts_.data() + last;
    // A guess at the text's mean units per character, then steps doubling from it: a bisection
    // of a large table would wait on memory at nearly every step.
    const auto guess = static_cast<qsizetype>(double(distance) * double(table - 1) / double(text_.size()));
    const quint32* const it = gallopingLowerBound(begin, end, begin + std::min(guess, last - from - 1),
                                                  static_cast<quint32>(utf16Offset));
    if (it == end || *it != utf16Offset)
        return std::nullopt;
    return it - starts_.data();
}

QStringView GraphemeIndex::view(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, size());
    to = std::clamp<qsizetype>(to, from, size());
    const qsizetype begin = utf16Offset(from);
    return QStringView(text_).mid(begin, utf16Offset(to) - begin);
}

std::optional<GraphemeIndex> GraphemeIndex::inserting(qsizetype utf16Offset, QStringView insertion) const
{
    const std::optional<qsizetype> at = characterIndex(utf16Offset);
    if (!at)
        return std::nullopt;
    const qsizetype n = text_.size();
    const qsizetype added = insertion.size();
    QString text;
    text.reserve(n + added);
    text += QStringView(text_).first(utf16Offset);
    text += insertion;
    text += QStringView(text_).sliced(utf16Offset);
    if (text.size() >= std::numeric_limits<quint32>::max())
        return GraphemeIndex(std::move(text));

    // Boundaries before the seam are decided by what precedes them, so they stay. From the
    // start of the character before the seam (a boundary, where the rules start afresh), segment
    // again past the inserted text up to the first place that follows a simple unit: there the
    // rules' state depends on that unit alone, as at the same place of the original, so the
    // boundaries from there on (that place's own included) follow the original's, shifted. One
    // code point after the insertion is not enough: "\u200D\U0001F469" put in before a ZWJ that
    // began the text makes that ZWJ join the emoji after it.
    const qsizetype from = this->utf16Offset(std::max<qsizetype>(*at - 1, 0));
    qsizetype to = utf16Offset + added;
    if (utf16Offset < n)
        to += decodeAt(text_, utf16Offset).second;
    while (to < text.size() && !simpleUnit(text[to - 1]))
        ++to;
    const QStringView seam = QStringView(text).sliced(from, to - from);

    GraphemeIndex result;
    result.text_ = std::move(text);
    // Every unit a character before, and none joined in the seam: still so (the pairs at the
    // seam's edges are pairs of the original).
    if (starts_.empty() && text::isOneUnitPerCharacter(seam))
        return result;
    std::vector<quint32>& starts = result.starts_;
    starts.reserve(static_cast<std::size_t>(size() + added + 1));
    const qsizetype kept = std::max<qsizetype>(*at - 1, 0) + 1;
    if (starts_.empty()) {
        for (qsizetype k = 0; k < kept; ++k)
            starts.push_back(static_cast<quint32>(k));
    } else {
        starts.insert(starts.end(), starts_.begin(), starts_.begin() + kept);
    }
    forEachBoundary(seam, [&](qsizetype offset) {
        const qsizetype position = from + offset;
        if (position > from && position < to)
            starts.push_back(static_cast<quint32>(position));
    });
    const qsizetype carriedFrom = to - added; // in the original
    if (starts_.empty()) {
        for (qsizetype k = carriedFrom; k <= n; ++k)
            starts.push_back(static_cast<quint32>(k + added));
    } else {
        for (auto it = std::lower_bound(starts_.begin(), starts_.end(), static_cast<quint32>(carriedFrom));
             it != starts_.end(); ++it)
            starts.push_back(static_cast<quint32>(*it + added));
    }
    if (starts.size() == static_cast<std::size_t>(result.text_.size()) + 1)
        starts.clear();
    return result;
}

std::optional<GraphemeIndex> GraphemeIndex::inserting(qsizetype firstOffset, QStringView first, qsizetype secondOffset,
                                                      QStringView second) const
{
    const qsizetype n = text_.size();
    const bool simple = starts_.empty() && firstOffset >= 0 && firstOffset <= secondOffset && secondOffset <= n
                        && n + first.size() + second.size() < std::numeric_limits<quint32>::max();
    if (simple) {
        QString text;
        text.reserve(n + first.size() + second.size());
        text += QStringView(text_).first(firstOffset);
        text += first;
        text += QStringView(text_).sliced(firstOffset, secondOffset - firstOffset);
        text += second;
        text += QStringView(text_).sliced(secondOffset);
        // Every unit was a character. Where each insertion and its neighbouring units (one on
        // each side) are still one unit per character, no rule joins anything across a seam, and
        // the whole text stays so: segmenting the seams decides it.
        const auto seamIsSimple = [&](qsizetype from, qsizetype to) {
            from = std::max<qsizetype>(from, 0);
            to = std::min(to, text.size());
            return text::isOneUnitPerCharacter(QStringView(text).sliced(from, to - from));
        };
        const qsizetype firstEnd = firstOffset + first.size();
        const qsizetype secondAt = secondOffset + first.size();
        if (seamIsSimple(firstOffset - 1, firstEnd + 1) && seamIsSimple(secondAt - 1, secondAt + second.size() + 1)) {
            GraphemeIndex result;
            result.text_ = std::move(text);
            return result;
        }
    }
    const std::optional<GraphemeIndex> withSecond = inserting(secondOffset, second);
    if (!withSecond)
        return std::nullopt;
    return withSecond->inserting(firstOffset, first);
}

std::optional<CharacterRange> GraphemeIndex::toCharacterRange(Utf16Range range) const
{
    if (range.location < 0 || range.length < 0 || range.location > text_.size()
        || range.length > text_.size() - range.location)
        return std::nullopt;
    const auto first = characterIndex(range.location);
    const auto last = characterIndex(range.location + range.length);
    if (!first || !last)
        return std::nullopt;
    return CharacterRange{*first, *last - *first};
}

Utf16Range GraphemeIndex::toUtf16Range(CharacterRange range) const
{
    const qsizetype count = size();
    const qsizetype length = std::max<qsizetype>(range.length, 0);
    const qsizetype end = range.location > count - length ? count : range.location + length;
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, count);
    const qsizetype to = std::clamp<qsizetype>(end, from, count);
    const qsizetype begin = utf16Offset(from);
    return Utf16Range{begin, utf16Offset(to) - begin};
}

std::optional<CharacterRange> GraphemeIndex::find(QStringView needle, qsizetype from,
                                                  Qt::CaseSensitivity cs) const
{
    const qsizetype begin = utf16Offset(from);
    if (needle.isEmpty() || needle.size() > text_.size() - begin)
        return std::nullopt;

    const bool fold = cs == Qt::CaseInsensitive;
    const QString foldedNeedle = fold ? foldedCopy(needle) : QString();
    const KmpMatcher matcher(fold ? QStringView(foldedNeedle) : needle);

    BoundaryCursor startCursor(starts_, begin);
    BoundaryCursor endCursor(starts_, begin);
    std::optional<CharacterRange> found;
    auto accept = [&](qsizetype start) {
        if (starts_.empty()) {
            found = CharacterRange{start, needle.size()};
            return true;
        }
        const auto first = startCursor.indexOf(start);
        const auto last = endCursor.indexOf(start + needle.size());
        if (first && last)
            found = CharacterRange{*first, *last - *first};
        return found.has_value();
    };
    const QStringView haystack(text_);
    if (fold)
        matcher.find(begin, haystack.size(), [&](qsizetype i) { return foldedUnitAt(haystack, i); }, accept);
    else
        matcher.find(begin, haystack.size(), [&](qsizetype i) { return haystack[i]; }, accept);
    return found;
}

// -------------------------------------------------------------------------------------------------
// Free functions

qsizetype characterCount(QStringView text)
{
    if (isOneUnitPerCharacter(text))
        return text.size();
    qsizetype boundaries = 0;
    forEachBoundary(text, [&](qsizetype) { ++boundaries; });
    return boundaries - 1;
}

bool isNewline(char32_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c)
{
    // General Category Zs plus the tab.
    switch (c) {
    case 0x0009: case 0x0020: case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isWhitespace(c) || isNewline(c);
}

QString trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

QString lowercased(QStringView text)
{
    return text.toString().toLower();
}

QString uppercased(QStringView text)
{
    return text.toString().toUpper();
}

namespace {

// Controls other than the tab and the line breaks (a NUL ends a C string and shows as a box), and
// surrogates without their partner (no character at all).
bool isStrayUnit(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c < 0x20) return c != u'\t' && !isNewline(c);
    if (c >= 0x7F && c <= 0x9F) return !isNewline(c);
    if (QChar::isHighSurrogate(c)) return i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode());
    if (QChar::isLowSurrogate(c)) return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
    return false;
}

} // namespace

QString withoutStrayControls(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && !isStrayUnit(text, first))
        ++first;
    if (first == text.size()) return text.toString();
    QString kept;
    kept.reserve(text.size());
    kept.append(text.first(first));
    for (qsizetype i = first + 1; i < text.size(); ++i)
        if (!isStrayUnit(text, i)) kept.append(text[i]);
    return kept;
}

QString normalizeCapturedText(QStringView raw)
{
    const QString cleaned = withoutStrayControls(raw);
    const QStringView text = cleaned;
    // Runs of line feeds are counted in UTF-16 units, as the platform's replacement matches them:
    // "\r\n\n\n" holds "\n\n\n" and becomes "\r\n\n".
    const QStringView body = trimmedView(text);
    QString result;
    result.reserve(body.size());
    qsizetype copiedUpTo = 0;
    qsizetype i = 0;
    while (i < body.size()) {
        if (body[i] != u'\n') {
            ++i;
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < body.size() && body[runEnd] == u'\n')
            ++runEnd;
        if (runEnd - i > 2) {
            result.append(body.mid(copiedUpTo, i + 2 - copiedUpTo));
            copiedUpTo = runEnd;
        }
        i = runEnd;
    }
    result.append(body.mid(copiedUpTo));
    return result;
}

} // namespace lq::text
