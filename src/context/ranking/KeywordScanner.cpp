// One file past the usual length: the ASCII, one-unit and mixed scans share the needle tables and
// the bit helpers they inline, and splitting them would put those in a header for all to include.
#include "context/ranking/KeywordScanner.h"

#include "context/ranking/AsciiKernels.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq::ranking {

namespace {

constexpr qsizetype kMinimumKeywordLength = 4;

bool isAsciiWordByte(unsigned char b)
{
    return unsigned(b - 'a') < 26 || unsigned(b - '0') < 10;
}
char16_t lowerAsciiUnit(char16_t u)
{
    return char16_t(u + ((char16_t(u - u'A') < 26) << 5));
}

constexpr std::array<const char16_t*, 30> kStopWords{
    u"the",   u"and",   u"that",  u"this",  u"with",   u"from", u"have",  u"been", u"were", u"will",
    u"would", u"could", u"should", u"their", u"there", u"what", u"when",  u"where", u"which", u"your",
    u"about", u"into",  u"more",  u"some",  u"than",   u"them", u"then",  u"these", u"they", u"very"};

constexpr std::array<QStringView, 19> kInterfaceWords{
    u"button", u"checkbox", u"radio",    u"selected", u"focused",  u"input",    u"field",
    u"label",  u"menu",     u"dialog",   u"error",    u"warning",  u"required", u"disabled",
    u"enabled", u"shortcut", u"command", u"click",    u"press"};

constexpr std::array<QStringView, 14> kBoilerplateChunkPhrases{
    u"cookie",     u"privacy policy", u"terms of service", u"subscribe",       u"newsletter",
    u"advertisement", u"sponsored",   u"sign in",          u"log in",          u"accept all",
    u"allow all",  u"share this",     u"related articles", u"recommended for you"};

const KeywordSet& stopWords()
{
    static const KeywordSet words = [] {
        KeywordSet set;
        for (const char16_t* word : kStopWords)
            set.insert(QString::fromUtf16(word));
        return set;
    }();
    return words;
}

char32_t firstScalar(QStringView character)
{
    if (character.size() >= 2 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character.isEmpty() ? 0 : character[0].unicode();
}

// Letters, marks and digits continue a word; a character is judged by its first scalar.
bool continuesWord(QStringView character)
{
    const char32_t scalar = firstScalar(character);
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

// Calls `visit` with each keyword of an already lower-cased text, in order.
template <typename Visit>
void forEachKeyword(const text::GraphemeIndex& lowered, Visit&& visit)
{
    const qsizetype count = lowered.size();
    qsizetype wordStart = -1;
    const auto endWord = [&](qsizetype end) {
        if (wordStart >= 0 && end - wordStart >= kMinimumKeywordLength) {
            const QStringView word = lowered.view(wordStart, end);
            if (!stopWords().contains(word))
                visit(word);
        }
        wordStart = -1;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (continuesWord(lowered.view(i, i + 1))) {
            if (wordStart < 0)
                wordStart = i;
        } else {
            endWord(i);
        }
    }
    endWord(count);
}

} // namespace

QStringList keywords(QStringView text)
{
    const text::GraphemeIndex lowered(text::lowercased(text));
    QStringList words;
    forEachKeyword(lowered, [&](QStringView word) { words.append(word.toString()); });
    return words;
}

KeywordSet keywordSet(QStringView text)
{
    const text::GraphemeIndex lowered(text::lowercased(text));
    KeywordSet words;
    forEachKeyword(lowered, [&](QStringView word) { words.insert(word.toString()); });
    return words;
}

bool lowercaseInto(QStringView text, QString& out)
{
    const qsizetype n = text.size();
    out.resize(n);
    const char16_t* source = text.utf16();
    auto* target = reinterpret_cast<char16_t*>(out.data());
    // Units beyond ASCII are left as they are unless the platform's tables change them. U+0130 is
    // the one whose lower case is two code points: QChar's single mapping leaves it as it is. The
    // platform mends some lone surrogates, so they go through it too.
    const auto keeps = [&](qsizetype i) {
        const char16_t u = source[i];
        char32_t scalar = u;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(source[i + 1]))
                return false;
            scalar = QChar::surrogateToUcs4(u, source[i + 1]);
        } else if (QChar::isLowSurrogate(u)) {
            // The second unit of a pair was judged with the first.
            return i > 0 && QChar::isHighSurrogate(source[i - 1]);
        }
        return scalar != 0x130 && QChar::toLower(scalar) == scalar;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // 32 units a step: ASCII capitals lowered without a branch, the units beyond ASCII found by a
    // mask and judged one by one.
    const __m128i beyondAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i belowA = _mm_set1_epi16(u'A' - 1);
    const __m128i aboveZ = _mm_set1_epi16(u'Z' + 1);
    for (; i + 32 <= n; i += 32) {
        std::uint32_t others = 0;
        for (int k = 0; k < 2; ++k) {
            __m128i ascii[2];
            for (int h = 0; h < 2; ++h) {
                const qsizetype at = i + 16 * k + 8 * h;
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
                const __m128i capital = _mm_and_si128(_mm_cmpgt_epi16(units, belowA), _mm_cmplt_epi16(units, aboveZ));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at),
                                 _mm_add_epi16(units, _mm_and_si128(capital, caseBit)));
                ascii[h] = _mm_cmpeq_epi16(_mm_and_si128(units, beyondAscii), zero);
            }
            const unsigned asciiBits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(ascii[0], ascii[1])));
            others |= std::uint32_t(~asciiBits & 0xFFFFu) << (16 * k);
        }
        for (; others != 0; others &= others - 1) {
            if (!keeps(i + std::countr_zero(others))) {
                out = text.toString().toLower();
                return false;
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = source[i];
        target[i] = lowerAsciiUnit(u);
        if (u >= 128 && !keeps(i)) {
            out = text.toString().toLower();
            return false;
        }
    }
    return true;
}

// -------------------------------------------------------------------------------------------------
// KeywordScanner

namespace {

using Mark = KeywordScanner::Mark;

struct Needle {
    QStringView text;
    Mark mark;
};

// The same, for text lowered into bytes.
struct AsciiNeedle {
    std::string bytes;
    Mark mark;
};

// Text with characters of several units is read as bytes like ASCII: a unit beyond ASCII becomes
// kOtherByte, "•" kBulletByte; neither is a word byte nor in any listed word or mark.
constexpr unsigned char kOtherByte = 0x80;
constexpr unsigned char kBulletByte = 0x81;

// Every listed word and mark, by its first unit; all of them but "• " start with an ASCII unit.
struct NeedleTable {
    std::array<std::vector<Needle>, 128> byFirstUnit;
    std::array<std::vector<AsciiNeedle>, 128> asciiByFirstUnit;
    // Marks of the needles that an ASCII text can hold at a place, by its first two units (the
    // second 0 at the text's last unit): nearly every place rules out every needle at once.
    std::array<std::array<std::uint16_t, 128>, 128> marksByPair{};
    std::uint16_t all = 0;
    // In lowered ASCII the places where a needle can start are found in blocks: the needles of
    // four units or more (interface words and boilerplate phrases, all ASCII) through a sieve,
    // the shorter ones by their first byte. What is sought depends only on the marks settled,
    // so it is prepared for each set of them.
    std::optional<NeedleSieve> sieve;
    std::array<SieveState, 128> sieveStates{};
    // The same for text packed from units beyond ASCII too, where "• " may open a list.
    std::array<SieveState, 128> mixedSieveStates{};

    NeedleTable()
    {
        const auto add = [&](QStringView text, Mark mark) {
            const char16_t first = text[0].unicode();
            byFirstUnit[first].push_back({text, mark});
            asciiByFirstUnit[first].push_back({text.toString().toStdString(), mark});
            if (text.size() == 1) {
                for (std::uint16_t& pair : marksByPair[first])
                    pair |= mark;
            } else {
                marksByPair[first][text[1].unicode()] |= mark;
            }
            all |= mark;
        };
        add(u":", Mark::colon);
        add(u"- ", Mark::list);
        add(u"```", Mark::code);
        add(u"| ", Mark::table);
        add(u"> ", Mark::quote);
        for (QStringView word : kInterfaceWords)
            add(word, Mark::interface);
        for (QStringView phrase : kBoilerplateChunkPhrases)
            add(phrase, Mark::boilerplate);
        all |= Mark::list; // "• " is tried on its own
        static_assert((Mark::colon | Mark::list | Mark::code | Mark::table | Mark::quote | Mark::interface
                       | Mark::boilerplate)
                          == 0x7F,
                      "the settled marks index the sieve states");
        std::vector<SieveNeedle> longNeedles;
        std::vector<const AsciiNeedle*> shortNeedles;
        for (const auto& byUnit : asciiByFirstUnit) {
            for (const AsciiNeedle& needle : byUnit) {
                if (needle.bytes.size() >= 4)
                    longNeedles.push_back({needle.bytes, needle.mark == Mark::interface ? 0 : 1});
                else
                    shortNeedles.push_back(&needle);
            }
        }
        sieve.emplace(longNeedles);
        for (std::uint16_t settled = 0; settled < sieveStates.size(); ++settled) {
            SieveState& state = sieveStates[settled];
            state.buckets = std::uint8_t((settled & Mark::interface ? 0 : sieve->groupBuckets[0])
                                         | (settled & Mark::boilerplate ? 0 : sieve->groupBuckets[1]));
            std::size_t count = 0;
            for (const AsciiNeedle* needle : shortNeedles) {
                const auto first = static_cast<unsigned char>(needle->bytes[0]);
                if (!(settled & needle->mark) && count < state.shortUnits.size()
                    && std::find(state.shortUnits.begin(), state.shortUnits.begin() + count, first)
                           == state.shortUnits.begin() + count)
                    state.shortUnits[count++] = first;
            }
            mixedSieveStates[settled] = state;
            if (!(settled & Mark::list) && count < state.shortUnits.size())
                mixedSieveStates[settled].shortUnits[count] = kBulletByte;
        }
    }
};

const NeedleTable& needles()
{
    static const NeedleTable table;
    return table;
}

constexpr QStringView kBulletNeedle = u"• ";

bool isWordScalar(char32_t scalar)
{
    if (scalar < 128)
        return (scalar >= u'a' && scalar <= u'z') || (scalar >= u'0' && scalar <= u'9') || (scalar >= u'A' && scalar <= u'Z');
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

// Lower-cases an ASCII text into bytes, `kAsciiPadding` zeros behind, and marks its word units
// [a-z0-9] in `wordBits` (as many words as the text has bits, and one more); false (and both
// unusable) soon after the first unit that is not ASCII.
bool lowerAscii(QStringView in, std::vector<unsigned char>& out, std::vector<std::uint64_t>& wordBits)
{
    const qsizetype n = in.size();
    out.resize(static_cast<std::size_t>(n) + kAsciiPadding);
    std::memset(out.data() + n, 0, kAsciiPadding);
    wordBits.assign(static_cast<std::size_t>(n / 64 + 1), 0);
    return lowerAsciiUnits(in.utf16(), n, out.data(), wordBits.data());
}

// Whether lower-casing changed only letters into letters of the same boundary class, so the
// lowered text has the boundaries of the original.
bool keepsBoundaries(QStringView original, QStringView lowered)
{
    if (original.size() != lowered.size())
        return false;
    for (qsizetype i = 0; i < original.size(); ++i) {
        if (original[i] != lowered[i] && !(text::isSimpleUnit(original[i]) && text::isSimpleUnit(lowered[i])))
            return false;
    }
    return true;
}

// Bits [0, count) set; count in [0, 64].
constexpr std::uint64_t lowBits(qsizetype count)
{
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}
// Bits [from, to) set; 0 <= from <= to <= 64.
constexpr std::uint64_t bitRange(qsizetype from, qsizetype to)
{
    return lowBits(to) & ~lowBits(from);
}

// Without the POPCNT instruction in the target, std::popcount is a library call.
inline int countBits(std::uint64_t x)
{
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
#endif
}

// Entries of a boundary table (64 bytes of them a step) asked for ahead of their use.
constexpr std::size_t kTableLookahead = 256;
inline void prefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

bool bitAt(const std::vector<std::uint64_t>& bits, qsizetype at)
{
    return (bits[static_cast<std::size_t>(at / 64)] >> (at % 64)) & 1;
}

// Set bits among [start, start + length) of `bits`.
qsizetype bitsWithin(const std::vector<std::uint64_t>& bits, qsizetype start, qsizetype length)
{
    auto w = static_cast<std::size_t>(start / 64);
    const qsizetype offset = start % 64;
    if (offset + length <= 64)
        return countBits((bits[w] >> offset) & lowBits(length));
    qsizetype count = countBits(bits[w] >> offset);
    for (length -= 64 - offset, ++w; length > 0; length -= 64, ++w)
        count += countBits(bits[w] & lowBits(length));
    return count;
}

// Whether any of [start, start + length) is set.
bool anyWithin(const std::vector<std::uint64_t>& bits, qsizetype start, qsizetype length)
{
    auto w = static_cast<std::size_t>(start / 64);
    const qsizetype offset = start % 64;
    if (offset + length <= 64)
        return ((bits[w] >> offset) & lowBits(length)) != 0;
    return bitsWithin(bits, start, length) != 0;
}

// What a 64-unit block holds, a bit per unit.
struct PackedBlock {
    std::uint64_t ascii = 0;
    std::uint64_t wordBytes = 0; // [a-z0-9]
    std::uint64_t carriageReturns = 0;
    std::uint64_t lineFeeds = 0;
};

// Packs 64 units into bytes (kOtherByte or kBulletByte for the units beyond ASCII) and classifies
// them without a branch per unit where SSE2 is at hand.
PackedBlock packBlock(const char16_t* source, unsigned char* target)
{
    PackedBlock block;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i beyondAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i other = _mm_set1_epi16(kOtherByte);
    const __m128i bullet = _mm_set1_epi16(short(0x2022));
    const __m128i bulletFlip = _mm_set1_epi16(kOtherByte ^ kBulletByte);
    const auto squeeze = [&](__m128i units) {
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, beyondAscii), zero);
        const __m128i placeholder = _mm_xor_si128(other, _mm_and_si128(_mm_cmpeq_epi16(units, bullet), bulletFlip));
        return _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, placeholder));
    };
    const auto within = [](__m128i v, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(char(hi + 1))));
    };
    for (int k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * k + 8));
        const __m128i bytes = _mm_packus_epi16(squeeze(a), squeeze(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16 * k), bytes);
        const auto bits = [&](__m128i mask) { return std::uint64_t(unsigned(_mm_movemask_epi8(mask))) << (16 * k); };
        // The placeholders are the only bytes with the top bit set.
        block.ascii |= bits(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-1)));
        block.wordBytes |= bits(_mm_or_si128(within(bytes, 'a', 'z'), within(bytes, '0', '9')));
        block.carriageReturns |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
        block.lineFeeds |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const char16_t u = source[i];
        const auto byte = static_cast<unsigned char>(u < 128 ? u : u == 0x2022 ? kBulletByte : kOtherByte);
        target[i] = byte;
        const std::uint64_t bit = std::uint64_t{1} << i;
        block.ascii |= u < 128 ? bit : 0;
        block.wordBytes |= isAsciiWordByte(byte) ? bit : 0;
        block.carriageReturns |= byte == '\r' ? bit : 0;
        block.lineFeeds |= byte == '\n' ? bit : 0;
    }
#endif
    return block;
}

} // namespace

namespace {

// FNV-1a over the units and the length: words are short, and the table holds a few dozen.
inline std::size_t wordHash(QStringView word)
{
    std::size_t hash = 14695981039346656037ull ^ std::size_t(word.size());
    for (const QChar unit : word)
        hash = (hash ^ unit.unicode()) * 1099511628211ull;
    return hash;
}

// The first 16 bytes of a word of `length` bytes (zeros beyond it), read from a lowered text
// with its padding; words that long or longer are told apart by their length and, when
// needed, their remaining bytes.
struct AsciiKey {
    std::uint64_t low;
    std::uint64_t high;
};
constexpr std::array<std::uint64_t, 17> kLowKeyMask = [] {
    std::array<std::uint64_t, 17> masks{};
    for (std::size_t i = 0; i <= 16; ++i)
        masks[i] = i >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * i)) - 1;
    return masks;
}();
constexpr std::array<std::uint64_t, 17> kHighKeyMask = [] {
    std::array<std::uint64_t, 17> masks{};
    for (std::size_t i = 0; i <= 16; ++i)
        masks[i] = i >= 16 ? ~std::uint64_t{0} : i <= 8 ? 0 : (std::uint64_t{1} << (8 * (i - 8))) - 1;
    return masks;
}();

AsciiKey asciiKey(const unsigned char* word, qsizetype length)
{
    const auto kept = static_cast<std::size_t>(std::min<qsizetype>(length, 16));
    AsciiKey key;
    std::memcpy(&key.low, word, 8);
    std::memcpy(&key.high, word + 8, 8);
    key.low &= kLowKeyMask[kept];
    key.high &= kHighKeyMask[kept];
    return key;
}

// Its top bits pick a slot; `seed` is odd and chosen per table.
std::uint64_t asciiHash(AsciiKey key, qsizetype length, std::uint64_t seed)
{
    return (key.low ^ std::rotl(key.high, 29) ^ (std::uint64_t(length) << 58)) * seed;
}

// Calls visit(start, length) for each run of set bits (a word of lowered ASCII) in order, until
// it returns true. Within 64 units starts and ends alternate, so after an end that closes a word
// left open by the previous 64, the n-th start left pairs with the n-th end left.
template <typename Visit>
void forEachAsciiWord(const std::vector<std::uint64_t>& wordBits, Visit&& visit)
{
    qsizetype open = 0;
    std::uint64_t carry = 0; // the last unit of the previous 64 is a word unit
    for (std::size_t w = 0; w < wordBits.size(); ++w) {
        const std::uint64_t bits = wordBits[w];
        const std::uint64_t before = (bits << 1) | carry;
        std::uint64_t starts = bits & ~before;
        std::uint64_t ends = ~bits & before; // the first unit after a word
        const auto base = qsizetype(w * 64);
        if (carry != 0 && ends != 0) {
            const qsizetype end = base + std::countr_zero(ends);
            ends &= ends - 1;
            if (visit(open, end - open))
                return;
        }
        carry = bits >> 63;
        while (ends != 0) {
            // As many starts as ends are left, so neither is zero (which spares its test).
            const qsizetype start = base + __builtin_ctzll(starts);
            const qsizetype end = base + __builtin_ctzll(ends);
            starts &= starts - 1;
            ends &= ends - 1;
            if (visit(start, end - start))
                return;
        }
        if (starts != 0)
            open = base + std::countr_zero(starts);
    }
}

} // namespace

KeywordScanner::KeywordScanner(const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords, ScanPath path)
    : path_(path), selectionSize_(selectionKeywords.size()), questionSize_(questionKeywords.size())
{
    const auto add = [&](const QString& word, bool selection) {
        auto found = std::find_if(wanted_.begin(), wanted_.end(), [&](const Wanted& w) { return w.word == word; });
        if (found == wanted_.end()) {
            wanted_.push_back({word, wordHash(word)});
            found = wanted_.end() - 1;
            wantedLengths_ |= std::uint64_t{1} << std::min<qsizetype>(word.size(), 63);
        }
        (selection ? found->inSelection : found->inQuestion) = true;
    };
    for (const QString& word : selectionKeywords)
        add(word, true);
    for (const QString& word : questionKeywords)
        add(word, false);
    std::size_t capacity = 4;
    while (capacity < 2 * wanted_.size())
        capacity *= 2;
    slots_.assign(capacity, -1);
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        std::size_t slot = wanted_[i].hash & (capacity - 1);
        while (slots_[slot] >= 0)
            slot = (slot + 1) & (capacity - 1);
        slots_[slot] = std::int32_t(i);
    }
    buildAsciiTable();
}

void KeywordScanner::buildAsciiTable()
{
    std::vector<std::size_t> asciiWords;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        const QString& word = wanted_[i].word;
        // Only words of [a-z0-9] can equal a word of lower-cased ASCII.
        if (std::all_of(word.begin(), word.end(),
                        [](QChar u) { return u.unicode() < 128 && isAsciiWordByte(static_cast<unsigned char>(u.unicode())); }))
            asciiWords.push_back(i);
    }
    std::vector<AsciiWanted> entries;
    asciiSelectionBits_ = 0;
    asciiQuestionBits_ = 0;
    for (const std::size_t i : asciiWords) {
        const QString& word = wanted_[i].word;
        std::array<unsigned char, 24> bytes{};
        for (qsizetype k = 0; k < std::min<qsizetype>(word.size(), 16); ++k)
            bytes[static_cast<std::size_t>(k)] = static_cast<unsigned char>(word[k].unicode());
        const AsciiKey key = asciiKey(bytes.data(), word.size());
        const std::uint64_t bit = entries.size() < 64 ? std::uint64_t{1} << entries.size() : 0;
        entries.push_back({key.low, key.high, std::int32_t(word.size()), std::int32_t(i), 0, wanted_[i].inSelection,
                           wanted_[i].inQuestion, bit});
        asciiSelectionBits_ |= wanted_[i].inSelection ? bit : 0;
        asciiQuestionBits_ |= wanted_[i].inQuestion ? bit : 0;
    }
    int bits = 2;
    while ((std::size_t{1} << bits) < 2 * asciiWords.size())
        ++bits;
    // A few dozen words usually find a seed that gives each a slot of its own in a table 16 times
    // their number; more words are placed one after another.
    asciiSlotPerWord_ = false;
    if (asciiWords.size() <= 64) {
        const int spacious = std::max(bits + 3, 6);
        for (std::uint64_t seed = 1; seed < 64 && !asciiSlotPerWord_; seed += 2) {
            asciiSlots_.assign(std::size_t{1} << spacious, AsciiWanted{});
            asciiSlotPerWord_ = true;
            for (std::size_t k = 0; k < entries.size() && asciiSlotPerWord_; ++k) {
                const AsciiWanted& entry = entries[k];
                AsciiWanted& slot = asciiSlots_[asciiHash({entry.low, entry.high}, entry.length, seed * 0x9E3779B97F4A7C15ull)
                                                >> (64 - spacious)];
                asciiSlotPerWord_ = slot.wanted < 0;
                slot = entries[k];
            }
            asciiShift_ = 64 - spacious;
            asciiSeed_ = seed * 0x9E3779B97F4A7C15ull;
        }
    }
    if (!asciiSlotPerWord_) {
        asciiShift_ = 64 - bits;
        asciiSeed_ = 0x9E3779B97F4A7C15ull;
        asciiSlots_.assign(std::size_t{1} << bits, AsciiWanted{});
        const std::size_t mask = asciiSlots_.size() - 1;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const AsciiWanted& entry = entries[k];
            std::size_t slot = asciiHash({entry.low, entry.high}, entry.length, asciiSeed_) >> asciiShift_;
            while (asciiSlots_[slot].wanted >= 0)
                slot = (slot + 1) & mask;
            asciiSlots_[slot] = entries[k];
        }
    }
    asciiWanted_ = asciiWords.size();
}

const KeywordScanner::Wanted* KeywordScanner::findWanted(QStringView word) const
{
    const std::size_t hash = wordHash(word);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] >= 0; slot = (slot + 1) & mask) {
        const Wanted& candidate = wanted_[static_cast<std::size_t>(slots_[slot])];
        if (candidate.hash == hash && QStringView(candidate.word) == word)
            return &candidate;
    }
    return nullptr;
}

bool KeywordScanner::isBoundary(qsizetype offset) const
{
    if (starts_.empty())
        return true;
    // Only asked where a listed word or mark matched, so a search beats a bitmap built per text.
    return std::binary_search(starts_.begin(), starts_.end(), static_cast<quint32>(offset + base_));
}

void KeywordScanner::lowerAndSegment(const ChunkText& chunk)
{
    starts_ = {};
    // Its copy of the last lowered text would make reusing that buffer copy it first.
    ownIndex_.reset();
    base_ = 0;
    ascii_ = false;
    mixed_ = false;
    if (path_ == ScanPath::fastest && lowerAscii(chunk.text, asciiBytes_, asciiWordBits_)) {
        ascii_ = true;
        // In ASCII only "\r\n" joins two units, and neither unit belongs to a word or to any
        // listed word or mark, so reading unit by unit finds the same words and marks. The text
        // itself is left for the heading marks at its start, which hold no letters.
        text_ = chunk.text;
        return;
    }
    // The general path lowers through the platform's tables alone, to check the fast lowering.
    bool sameCharacters = false;
    if (path_ == ScanPath::fastest)
        sameCharacters = lowercaseInto(chunk.text, lowered_);
    else
        lowered_ = chunk.text.toString().toLower();
    text_ = lowered_;
    if (path_ == ScanPath::fastest) {
        if (text::isOneUnitPerCharacter(text_)) {
            // starts_ stays empty: every unit a character.
        } else if (chunk.document && chunk.length >= 0 && (sameCharacters || keepsBoundaries(chunk.text, text_))
                   && !chunk.document->isOneUnitPerCharacter()) {
            const std::span<const quint32> table = chunk.document->boundaryTable();
            starts_ = table.subspan(static_cast<std::size_t>(chunk.firstCharacter),
                                    static_cast<std::size_t>(chunk.length) + 1);
            base_ = starts_.front();
        } else {
            ownIndex_.emplace(lowered_);
            starts_ = ownIndex_->boundaryTable();
        }
        mixed_ = true;
        packMixed();
        return;
    }
    ownIndex_.emplace(lowered_);
    starts_ = ownIndex_->boundaryTable();
    if (starts_.empty() && path_ == ScanPath::general) {
        // The general path reads through a table even where every unit is a character.
        ownIndex_.reset();
        ownTable_.resize(static_cast<std::size_t>(text_.size()) + 1);
        for (std::size_t i = 0; i < ownTable_.size(); ++i)
            ownTable_[i] = quint32(i);
        starts_ = ownTable_;
    }
}

bool KeywordScanner::countWanted(QStringView word, Features& features)
{
    const Wanted* found = findWanted(word);
    return found && count(*found, features);
}

bool KeywordScanner::count(const Wanted& wanted, Features& features) const
{
    if (wanted.seenInScan == scanNumber_)
        return false;
    wanted.seenInScan = scanNumber_;
    features.selectionHits += wanted.inSelection;
    features.questionHits += wanted.inQuestion;
    return true;
}

// Lower-cased ASCII: words are runs of [a-z0-9], each unit a character. The runs are read off
// the word bits 64 units at a time and looked up by their first 16 bytes and their length, so
// words are neither hashed unit by unit nor walked.
void KeywordScanner::findAsciiKeywords(Features& features)
{
    const unsigned char* const bytes = asciiBytes_.data();
    const std::size_t mask = asciiSlots_.size() - 1;
    // Once every wanted word that ASCII can hold is seen, the rest of the text can add nothing.
    std::size_t unseen = asciiWanted_;
    if (unseen == 0)
        return;
    const auto restMatches = [&](const AsciiWanted& candidate, qsizetype start, qsizetype length) {
        const QString& word = wanted_[std::size_t(candidate.wanted)].word;
        for (qsizetype k = 16; k < length; ++k) {
            if (word[k].unicode() != bytes[start + k])
                return false;
        }
        return true;
    };
    // With a slot of its own for each wanted word (64 at most), every word is looked up in one
    // slot, and the words seen are bits, summed at the end: the text decides no branch but the
    // last one. Kept in locals: the compiler cannot tell that nothing else changes them.
    const AsciiWanted* const slotTable = asciiSlots_.data();
    const std::uint64_t seed = asciiSeed_;
    const int shift = asciiShift_;
    const std::uint64_t everyWord = asciiWanted_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << asciiWanted_) - 1;
    std::uint64_t seen = 0;
    const auto lookUpInItsSlot = [&](qsizetype start, qsizetype length) {
        const AsciiKey key = asciiKey(bytes + start, length);
        const AsciiWanted& slot = slotTable[asciiHash(key, length, seed) >> shift];
        const std::uint64_t differs = (slot.low ^ key.low) | (slot.high ^ key.high)
                                      | std::uint64_t(std::uint32_t(slot.length) ^ std::uint32_t(length));
        std::uint64_t same = std::uint64_t(differs == 0);
        if (length > 16 && differs == 0) [[unlikely]]
            same &= std::uint64_t(restMatches(slot, start, length));
        seen |= slot.bit & (0 - same);
        return seen == everyWord;
    };
    const auto lookUp = [&](qsizetype start, qsizetype length) {
        if (length < kMinimumKeywordLength || !((wantedLengths_ >> std::min<qsizetype>(length, 63)) & 1))
            return false;
        const AsciiKey key = asciiKey(bytes + start, length);
        for (std::size_t slot = asciiHash(key, length, asciiSeed_) >> asciiShift_;; slot = (slot + 1) & mask) {
            AsciiWanted& candidate = asciiSlots_[slot];
            if (candidate.wanted < 0)
                return false;
            if (candidate.low != key.low || candidate.high != key.high || candidate.length != length
                || (length > 16 && !restMatches(candidate, start, length)))
                continue;
            if (candidate.seenInScan == scanNumber_)
                return false;
            candidate.seenInScan = scanNumber_;
            features.selectionHits += candidate.inSelection;
            features.questionHits += candidate.inQuestion;
            return --unseen == 0;
        }
    };
    if (asciiSlotPerWord_) {
        forEachAsciiWord(asciiWordBits_, lookUpInItsSlot);
        features.selectionHits += std::popcount(seen & asciiSelectionBits_);
        features.questionHits += std::popcount(seen & asciiQuestionBits_);
    } else {
        forEachAsciiWord(asciiWordBits_, lookUp);
    }
}

void KeywordScanner::findKeywords(Features& features)
{
    if (wanted_.empty())
        return;
    ++scanNumber_;
    if (ascii_) {
        findAsciiKeywords(features);
        return;
    }
    if (mixed_) {
        findMixedKeywords(features);
        return;
    }
    const qsizetype units = text_.size();
    const qsizetype characters = starts_.empty() ? units : qsizetype(starts_.size()) - 1;
    // Once every wanted word is seen, the rest of the text can add nothing.
    std::size_t unseen = wanted_.size();
    qsizetype wordStart = -1;
    const auto endWord = [&](qsizetype end) {
        if (wordStart < 0)
            return false;
        const qsizetype from = startOf(wordStart);
        const qsizetype wordUnits = startOf(end) - from;
        // Wanted words are never stop words, so only the wanted set is consulted.
        const bool counted = end - wordStart >= kMinimumKeywordLength
                             && ((wantedLengths_ >> std::min<qsizetype>(wordUnits, 63)) & 1)
                             && countWanted(text_.sliced(from, wordUnits), features);
        wordStart = -1;
        return counted && --unseen == 0;
    };
    for (qsizetype k = 0; k < characters; ++k) {
        const qsizetype at = startOf(k);
        char32_t scalar = text_[at].unicode();
        if (text_[at].isHighSurrogate() && at + 1 < units && text_[at + 1].isLowSurrogate())
            scalar = QChar::surrogateToUcs4(text_[at], text_[at + 1]);
        if (isWordScalar(scalar)) {
            if (wordStart < 0)
                wordStart = k;
        } else if (endWord(k)) {
            return;
        }
    }
    endWord(characters);
}

// Packs the lowered text (not all ASCII) into bytes and marks, 64 units at a time, the units of
// word characters and the units that do not start a character. Only "\r\n" joins two ASCII
// units, so a run of ASCII is split where every unit starts a character but inside "\r\n"; the
// boundaries are read off the table only around units beyond ASCII and the unit after them.
void KeywordScanner::packMixed()
{
    const qsizetype n = text_.size();
    const auto blocks = static_cast<std::size_t>(n / 64 + 1);
    mixedBytes_.resize(blocks * 64 + kAsciiPadding);
    mixedWordBits_.resize(blocks);
    mixedContinuation_.resize(blocks);
    mixedOddBits_.resize(blocks);
    const char16_t* const source = text_.utf16();
    unsigned char* const bytes = mixedBytes_.data();
    qsizetype k = 0; // characters that start before the place reached
    qsizetype pending = 0; // units at the start of the block that continue a character begun before it
    std::uint64_t carryAscii = 1; // about the unit before the block
    std::uint64_t carryReturn = 0;
    std::uint64_t carryWord = 0;
    std::size_t prefetched = 0;
    for (std::size_t w = 0; w < blocks; ++w) {
        const qsizetype b = qsizetype(w) * 64;
        const qsizetype count = std::min<qsizetype>(n - b, 64);
        PackedBlock block;
        if (count == 64) {
            block = packBlock(source + b, bytes + b);
        } else {
            // The last block, zeros behind the text (ASCII, no word): they start the padding.
            std::array<char16_t, 64> tail{};
            std::copy(source + b, source + n, tail.begin());
            block = packBlock(tail.data(), bytes + b);
        }
        const std::uint64_t valid = lowBits(count);
        const std::uint64_t simple = block.ascii & ((block.ascii << 1) | carryAscii);
        const std::uint64_t joined = block.lineFeeds & ((block.carriageReturns << 1) | carryReturn);
        std::uint64_t word = block.wordBytes & simple;
        std::uint64_t continuation = joined;
        std::uint64_t others = ~simple & valid;
        qsizetype reached = 0;
        if (pending > 0) {
            reached = std::min<qsizetype>(pending, 64);
            pending -= reached;
            const std::uint64_t covered = lowBits(reached);
            continuation |= covered;
            word |= carryWord ? covered : 0;
            others &= ~covered;
        }
        while (others != 0) {
            const int from = std::countr_zero(others);
            const int to = from + std::countr_zero(~(others >> from));
            // Every unit between starts a character but the line feeds of "\r\n".
            k += from - reached;
            if (const std::uint64_t inside = joined & bitRange(reached, from))
                k -= countBits(inside);
            qsizetype at = startOf(k) - b;
            if (at > from) {
                // The rest of the character before.
                const std::uint64_t rest = bitRange(from, std::min<qsizetype>(at, 64));
                continuation |= rest;
                const bool before = from > 0 ? (word >> (from - 1)) & 1 : carryWord != 0;
                word |= before ? rest : 0;
            }
            for (; at < to; ++k) {
                const qsizetype next = startOf(k + 1) - b;
                const qsizetype unit = b + at;
                char32_t scalar = source[unit];
                if (QChar::isHighSurrogate(scalar) && unit + 1 < n && QChar::isLowSurrogate(source[unit + 1]))
                    scalar = QChar::surrogateToUcs4(source[unit], source[unit + 1]);
                const std::uint64_t units = bitRange(at, std::min<qsizetype>(next, 64));
                continuation |= units & ~(std::uint64_t{1} << at);
                word |= isWordScalar(scalar) ? units : 0;
                at = next;
            }
            reached = at;
            others &= ~lowBits(reached);
        }
        if (reached > 64) {
            pending = reached - 64;
        } else if (reached < count) {
            k += count - reached;
            if (const std::uint64_t inside = joined & bitRange(reached, count))
                k -= countBits(inside);
        }
        // The document's table is read far from where it was written, so it is rarely in
        // cache: it is asked for a few hundred characters ahead of the blocks.
        for (const std::size_t ahead = std::min(std::size_t(k) + kTableLookahead, starts_.size()); prefetched < ahead;
             prefetched += 16)
            prefetch(starts_.data() + prefetched);
        mixedWordBits_[w] = word;
        mixedContinuation_[w] = continuation;
        mixedOddBits_[w] = word & ~(block.wordBytes & ~continuation);
        carryAscii = block.ascii >> 63;
        carryReturn = block.carriageReturns >> 63;
        carryWord = word >> 63;
    }
    std::fill(mixedBytes_.begin() + qsizetype(blocks) * 64, mixedBytes_.end(), 0);
}

// Words are runs of word units. A run of ASCII letters and digits is looked up by its bytes like
// an ASCII word (it can only be a wanted word of [a-z0-9]), any other by its units; the shortest
// keyword is counted in characters. The two kinds of wanted word are kept apart, so each has its
// own mark of being seen.
void KeywordScanner::findMixedKeywords(Features& features)
{
    const unsigned char* const bytes = mixedBytes_.data();
    std::size_t unseen = wanted_.size();
    const auto restMatches = [&](const AsciiWanted& candidate, qsizetype start, qsizetype length) {
        const QString& word = wanted_[std::size_t(candidate.wanted)].word;
        return std::equal(word.utf16() + 16, word.utf16() + length, bytes + start + 16);
    };
    // As in ASCII: with a slot of its own for each wanted word, a word is counted without a
    // branch on whether it was found.
    AsciiWanted* const slotTable = asciiSlots_.data();
    const std::size_t mask = asciiSlots_.size() - 1;
    const std::uint64_t seed = asciiSeed_;
    const int shift = asciiShift_;
    const std::uint32_t scan = scanNumber_;
    qsizetype selectionHits = 0;
    qsizetype questionHits = 0;
    const auto lookUpAscii = [&](qsizetype start, qsizetype length) {
        const AsciiKey key = asciiKey(bytes + start, length);
        std::size_t at = asciiHash(key, length, seed) >> shift;
        if (!asciiSlotPerWord_) {
            for (; slotTable[at].wanted >= 0; at = (at + 1) & mask) {
                const AsciiWanted& candidate = slotTable[at];
                if (candidate.low == key.low && candidate.high == key.high && candidate.length == length
                    && (length <= 16 || restMatches(candidate, start, length)))
                    break;
            }
        }
        AsciiWanted& slot = slotTable[at];
        const std::uint64_t differs = (slot.low ^ key.low) | (slot.high ^ key.high)
                                      | std::uint64_t(std::uint32_t(slot.length) ^ std::uint32_t(length));
        std::uint32_t fresh = std::uint32_t(differs == 0) & std::uint32_t(slot.seenInScan != scan);
        if (length > 16 && differs == 0) [[unlikely]]
            fresh &= std::uint32_t(restMatches(slot, start, length));
        slot.seenInScan ^= (slot.seenInScan ^ scan) & (0u - fresh);
        selectionHits += fresh & std::uint32_t(slot.inSelection);
        questionHits += fresh & std::uint32_t(slot.inQuestion);
        unseen -= fresh;
    };
    forEachAsciiWord(mixedWordBits_, [&](qsizetype start, qsizetype length) {
        if (length < kMinimumKeywordLength || !((wantedLengths_ >> std::min<qsizetype>(length, 63)) & 1))
            return false;
        if (!anyWithin(mixedOddBits_, start, length)) {
            lookUpAscii(start, length);
        } else if (length - bitsWithin(mixedContinuation_, start, length) >= kMinimumKeywordLength) {
            const Wanted* found = findWanted(text_.sliced(start, length));
            if (found && count(*found, features))
                --unseen;
        }
        return unseen == 0;
    });
    features.selectionHits += selectionHits;
    features.questionHits += questionHits;
}

namespace {

/// Tries each place where the sieve says a needle still sought can start, narrowing the sieve to
/// `states[settled]` each time `tryAt` settles a mark, until all are settled or the text ends.
template <typename TryAt>
void trySieveCandidates(const unsigned char* units, qsizetype n, const NeedleSieve& sieve,
                        const std::array<SieveState, 128>& states, std::uint16_t all, const std::uint16_t& settled,
                        TryAt&& tryAt)
{
    qsizetype at = 0;
    while (at < n && settled != all) {
        const SieveState& state = states[settled];
        const std::uint16_t before = settled;
        while (settled == before) {
            const SieveCandidates found = nextSieveCandidates(units, at, n, sieve, state);
            at = found.next;
            if (found.bits == 0)
                break;
            for (std::uint32_t candidates = found.bits; candidates != 0; candidates &= candidates - 1) {
                const qsizetype place = found.block + std::countr_zero(candidates);
                tryAt(place);
                if (settled != before) {
                    at = place + 1;
                    break;
                }
            }
        }
    }
}

} // namespace

// The marks of lowered text packed into bytes: as in ASCII, but a needle counts only where it
// starts a character and ends on a boundary.
std::uint16_t KeywordScanner::findMixedMarks(std::uint16_t settled, std::uint16_t alike) const
{
    const NeedleTable& table = needles();
    const unsigned char* const units = mixedBytes_.data();
    const qsizetype n = text_.size();
    const auto startsCharacter = [&](qsizetype at) { return !bitAt(mixedContinuation_, at); };
    const auto settle = [&](Mark mark) { settled |= (mark & alike) ? alike : std::uint16_t(mark); };
    const auto tryAt = [&](qsizetype at) {
        const unsigned char first = units[at];
        if (!startsCharacter(at))
            return;
        if (first == kBulletByte) {
            if (!(settled & Mark::list) && units[at + 1] == ' ' && startsCharacter(at + 2))
                settle(Mark::list);
            return;
        }
        // A placeholder second byte rules out every needle longer than one unit.
        const unsigned char second = units[at + 1] < 128 ? units[at + 1] : 0;
        if (first >= 128 || !(table.marksByPair[first][second] & ~settled))
            return;
        for (const AsciiNeedle& needle : table.asciiByFirstUnit[first]) {
            const auto size = qsizetype(needle.bytes.size());
            if (!(settled & needle.mark) && size <= n - at && (size == 1 || second == needle.bytes[1])
                && std::memcmp(units + at, needle.bytes.data(), std::size_t(size)) == 0 && startsCharacter(at + size))
                settle(needle.mark);
        }
    };
    // As in ASCII, with the bullet's byte among the short needles' first bytes while a list mark
    // is still sought.
    trySieveCandidates(units, n, *table.sieve, table.mixedSieveStates, table.all, settled, tryAt);
    return settled;
}

void KeywordScanner::findMarks(Features& features, std::uint16_t wantedMarks, std::uint16_t alike) const
{
    const NeedleTable& table = needles();
    const qsizetype units = text_.size();
    const auto matchesAt = [&](qsizetype at, QStringView needle) {
        if (needle.size() > units - at)
            return false;
        // The second unit rejects nearly every candidate before a full comparison.
        if (needle.size() > 1 && text_[at + 1] != needle[1])
            return false;
        return text_.sliced(at, needle.size()) == needle && isBoundary(at + needle.size());
    };
    if (matchesAt(0, u"#")) {
        features.marks |= Mark::startsWithHash;
        if (matchesAt(0, u"# ") || matchesAt(0, u"## "))
            features.marks |= Mark::startsWithTopHeading;
        else if (matchesAt(0, u"### ") || matchesAt(0, u"#### "))
            features.marks |= Mark::startsWithSubHeading;
    }
    // Marks already found, and those not asked for, are not sought again.
    std::uint16_t settled = std::uint16_t(table.all & ~wantedMarks);
    const auto tryAt = [&](qsizetype at) {
        const char16_t unit = text_[at].unicode();
        if (unit < 128) {
            for (const Needle& needle : table.byFirstUnit[unit]) {
                if (!(settled & needle.mark) && matchesAt(at, needle.text))
                    settled |= (needle.mark & alike) ? alike : std::uint16_t(needle.mark);
            }
        } else if (unit == kBulletNeedle[0].unicode() && !(settled & Mark::list) && matchesAt(at, kBulletNeedle)) {
            settled |= Mark::list;
        }
    };
    if (ascii_) {
        settled = findAsciiMarks(settled, alike);
    } else if (mixed_) {
        settled = findMixedMarks(settled, alike);
    } else {
        // The general path tries every needle at every character start.
        for (std::size_t k = 0; k + 1 < starts_.size() && settled != table.all; ++k)
            tryAt(qsizetype(starts_[k]) - base_);
    }
    features.marks |= std::uint16_t(settled & wantedMarks);
}

// The marks of lower-cased ASCII (every unit a character, no "• "), `settled` on entry being
// those not sought. Which marks a text holds does not depend on the order in which places are
// tried, so only places where a needle still sought can start are tried, and the sieve is
// narrowed each time a mark settles.
std::uint16_t KeywordScanner::findAsciiMarks(std::uint16_t settled, std::uint16_t alike) const
{
    const NeedleTable& table = needles();
    const unsigned char* const units = asciiBytes_.data();
    const qsizetype n = text_.size();
    const auto tryAt = [&](qsizetype at) {
        // The byte after the last is a zero of the padding, as the pair table expects.
        if (!(table.marksByPair[units[at]][units[at + 1]] & ~settled))
            return;
        for (const AsciiNeedle& needle : table.asciiByFirstUnit[units[at]]) {
            const auto size = qsizetype(needle.bytes.size());
            if (!(settled & needle.mark) && size <= n - at && (size == 1 || units[at + 1] == needle.bytes[1])
                && std::memcmp(units + at, needle.bytes.data(), std::size_t(size)) == 0)
                settled |= (needle.mark & alike) ? alike : std::uint16_t(needle.mark);
        }
    };
    // Blocks of places where a needle still sought can start (a short needle's first unit, or
    // a long one's first bytes as the sieve admits them); each candidate is then tried in full.
    trySieveCandidates(units, n, *table.sieve, table.sieveStates, table.all, settled, tryAt);
    return settled;
}

KeywordScanner::Features KeywordScanner::scan(const ChunkText& chunk, std::uint16_t wantedMarks, std::uint16_t alike)
{
    Features features;
    features.length = chunk.length >= 0 ? chunk.length : text::characterCount(chunk.text);
    lowerAndSegment(chunk);
    findKeywords(features);
    findMarks(features, wantedMarks, alike);
    return features;
}

} // namespace lq::ranking
