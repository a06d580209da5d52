/*
 * Tests the text helpers: GraphemeIndex, which splits a QString into user-perceived characters and
 * maps between character indices and UTF-16 offsets, along with its slicing, range conversion,
 * insertion and search, plus the free functions for character classes, trimming, case mapping and
 * normalising captured text. Segmentation is checked against fixed cases and against ICU's
 * character break iterator, on random texts and on every code point. Search and normalisation are
 * also compared with naive reference versions written here. Random tests use fixed seeds, so any
 * failing input can be reproduced.
 */
#include "base/Text.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

#include <random>
#include <string>
#include <vector>

using namespace lq::text;

namespace {

QString qs(const std::u16string& s)
{
    // The size is passed explicitly, so NUL units inside the tables count as text and do not end
    // the string.
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::vector<qsizetype> boundariesOf(const GraphemeIndex& index)
{
    // Offsets of every boundary from character 0 through size(), so n characters give n + 1
    // offsets, from 0 up to the text's length.
    std::vector<qsizetype> offsets;
    for (qsizetype i = 0; i <= index.size(); ++i)
        offsets.push_back(index.utf16Offset(i));
    return offsets;
}

// Boundaries found by ICU's own character break iterator, an independent implementation of the
// same rules over the same character data.
std::vector<qsizetype> referenceBoundaries(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The unique_ptr closes the iterator with ubrk_close on every return path.
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> iterator(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()),
                  static_cast<int32_t>(text.size()), &status),
        &ubrk_close);
    EXPECT_TRUE(U_SUCCESS(status));
    // ubrk_next returns each boundary after the start, ending at the text's length, and then
    // UBRK_DONE; 0 is added by hand to match boundariesOf.
    std::vector<qsizetype> offsets{0};
    for (int32_t b = ubrk_next(iterator.get()); b != UBRK_DONE; b = ubrk_next(iterator.get()))
        offsets.push_back(b);
    return offsets;
}

// Random texts from pieces that exercise every way a boundary is decided: long and short ASCII
// runs, CRLF, combining marks, ZWJ sequences, regional indicators, Hangul jamo after syllables,
// prepend marks, Indic conjuncts, lone surrogates.
QString randomMixedText(std::mt19937& rng)
{
    static const std::vector<std::u16string> pieces{
        u"a", u"Z", u" ", u"\r", u"\n", u"\r\n", u"1", u"#", u"\u00E9", u"\u0301", u"\u0308",
        u"\u200D", u"\U0001F469", u"\U0001F3FD", u"\U0001F1FA", u"\U0001F1F8", u"\u2764",
        u"\uFE0F", u"\u20E3", u"\u6F22", u"\u3042", u"\uAC00", u"\u1100", u"\u1161", u"\u11A8",
        u"\u0600", u"\u0915", u"\u094D", u"\u0937", u"\u0E33", u"\u00A9", u"\u2019", u"\u0483",
        u"\U0001D11E", std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
        u"\u093C", u"\u0941", u"\u0951", u"\u0995", u"\u09CD", u"\u0B95", u"\u0BCD", u"\U0001F3F4",
        u"\U000E0067", u"\U000E007F", u"\u00AD", u"\u0E01",
    };
    std::uniform_int_distribution<int> pieceCount(0, 40);
    // pick goes one past the last piece, and that extra value appends a run of 1 to 40 x's, so
    // long single-unit runs appear among the mixed pieces.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());
    std::uniform_int_distribution<int> runLength(1, 40);
    QString text;
    // Between 0 and 40 draws, so empty texts come up as well.
    for (int n = pieceCount(rng); n > 0; --n) {
        const std::size_t i = pick(rng);
        if (i == pieces.size())
            text += QString(runLength(rng), QLatin1Char('x'));
        else
            text += qs(pieces[i]);
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segmentation

struct SegmentationCase {
    // Printed for a failing case and used as the test name suffix, so it has to be a valid gtest
    // name.
    const char* name;
    std::u16string text;
    // The expected characters in order; together they make up text.
    std::vector<std::u16string> characters;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const SegmentationCase& c, std::ostream* os) { *os << c.name; }

class GraphemeSegmentation : public ::testing::TestWithParam<SegmentationCase> {};

TEST_P(GraphemeSegmentation, SplitsIntoUserPerceivedCharacters)
{
    const SegmentationCase& c = GetParam();
    const GraphemeIndex index(qs(c.text));
    ASSERT_EQ(index.size(), static_cast<qsizetype>(c.characters.size()));
    // The free characterCount has to agree with the index on the same text.
    EXPECT_EQ(characterCount(qs(c.text)), index.size());
    // Comparing every one-character slice with its expected piece checks the position of every
    // boundary, not just the count.
    for (qsizetype i = 0; i < index.size(); ++i)
        EXPECT_EQ(index.slice(i, i + 1), qs(c.characters[static_cast<std::size_t>(i)])) << "character " << i;
}

// Each case fixes one segmentation rule, as its name says; for example, flags pairs five regional
// indicators into two characters and leaves the fifth alone, and loneSurrogates makes each
// unpaired unit a character of its own.
INSTANTIATE_TEST_SUITE_P(
    Text, GraphemeSegmentation,
    ::testing::Values(
        SegmentationCase{"empty", u"", {}},
        SegmentationCase{"ascii", u"ab c", {u"a", u"b", u" ", u"c"}},
        SegmentationCase{"crlf", u"a\r\nb\n\rc", {u"a", u"\r\n", u"b", u"\n", u"\r", u"c"}},
        SegmentationCase{"combining", u"e\u0301te\u0308\u0301", {u"e\u0301", u"t", u"e\u0308\u0301"}},
        SegmentationCase{"family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466!",
                         {u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", u"!"}},
        SegmentationCase{"flags", u"\U0001F1FA\U0001F1F8\U0001F1EC\U0001F1E7\U0001F1EB",
                         {u"\U0001F1FA\U0001F1F8", u"\U0001F1EC\U0001F1E7", u"\U0001F1EB"}},
        SegmentationCase{"skinTone", u"\U0001F44D\U0001F3FD\U0001F44D", {u"\U0001F44D\U0001F3FD", u"\U0001F44D"}},
        SegmentationCase{"zwjWithSkinTone", u"a\U0001F469\U0001F3FD\u200D\U0001F4BBb",
                         {u"a", u"\U0001F469\U0001F3FD\u200D\U0001F4BB", u"b"}},
        SegmentationCase{"tagFlag", u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
                         {u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"}},
        SegmentationCase{"keycapAfterAscii", u"x1\uFE0F\u20E3", {u"x", u"1\uFE0F\u20E3"}},
        SegmentationCase{"zwjAfterAscii", u"a\u200D\U0001F469", {u"a\u200D", u"\U0001F469"}},
        SegmentationCase{"cjk", u"\u6F22\u5B57\u304B\u306A\u30AB\u30CA", {u"\u6F22", u"\u5B57", u"\u304B", u"\u306A", u"\u30AB", u"\u30CA"}},
        SegmentationCase{"hangulJamo", u"\u1100\u1161\u11A8\uAC00\u11A8\uAC00",
                         {u"\u1100\u1161\u11A8", u"\uAC00\u11A8", u"\uAC00"}},
        SegmentationCase{"surrogatePair", u"\U0001D11Ea", {u"\U0001D11E", u"a"}},
        SegmentationCase{"prepend", u"\u0600ab", {u"\u0600a", u"b"}},
        SegmentationCase{"devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947",
                         {u"\u0928", u"\u092E", u"\u0938\u094D\u0924\u0947"}},
        SegmentationCase{"conjunctThroughNuktaAndZwj", u"\u0915\u093C\u094D\u200D\u0937\u094D",
                         {u"\u0915\u093C\u094D\u200D\u0937\u094D"}},
        SegmentationCase{"vowelSignEndsConjunct", u"\u0915\u0947\u094D\u0937", {u"\u0915\u0947\u094D", u"\u0937"}},
        SegmentationCase{"thaiSpacingMark", u"\u0E01\u0E33a\u0E33\U0001F1F8\u0E33",
                         {u"\u0E01\u0E33", u"a\u0E33", u"\U0001F1F8\u0E33"}},
        SegmentationCase{"loneSurrogates", u"a\xD800" u"b\xDC00", {u"a", u"\xD800", u"b", u"\xDC00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphemeIndex, AgreesWithIcuOnRandomTexts)
{
    // A fixed seed makes a failing text reproducible; each of the 5000 texts must give exactly
    // ICU's boundaries.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 5000; ++round) {
        const QString text = randomMixedText(rng);
        const GraphemeIndex index(text);
        // ASSERT ends the test at the first disagreement and prints that text.
        ASSERT_EQ(boundariesOf(index), referenceBoundaries(text)) << "text: " << text.toStdString();
        ASSERT_EQ(characterCount(text), index.size());
    }
}

// Inserting carries boundaries over and segments only the seams: it must give what segmenting the
// whole new text gives, whatever joins across the seams (marks, ZWJ, flags, CR LF, prepend).
TEST(GraphemeIndex, InsertingAgreesWithSegmentingAnew)
{
    // Each insertion may join text on either side of the seam; the empty one checks that inserting
    // nothing changes no boundary.
    const std::u16string insertions[] = {
        u"\u27E6SELECTION_START\u27E7", u"\u0301x", u"\u200D\U0001F469", u"\U0001F1E6", u"\n", u"\r", u"a\u0600",
        u"\u1161", u"",
    };
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3000; ++round) {
        const GraphemeIndex original(randomMixedText(rng));
        const std::u16string& insertion = insertions[rng() % std::size(insertions)];
        // A character index from 0 to size() inclusive, turned into a UTF-16 offset, so every
        // insertion point is a boundary of the original.
        const qsizetype at = original.utf16Offset(qsizetype(rng() % std::size_t(original.size() + 1)));
        const std::optional<GraphemeIndex> inserted = original.inserting(at, qs(insertion));
        ASSERT_TRUE(inserted.has_value());
        const GraphemeIndex anew(inserted->text());
        // The text has to be the original split at the offset with the insertion placed between
        // the two parts.
        ASSERT_EQ(inserted->text(), original.text().first(at) + qs(insertion) + original.text().sliced(at));
        ASSERT_EQ(boundariesOf(*inserted), boundariesOf(anew)) << "text: " << original.text().toStdString() << " at " << at;
        // The one-unit-per-character flag must match what segmenting the new text from scratch
        // reports.
        ASSERT_EQ(inserted->isOneUnitPerCharacter(), anew.isOneUnitPerCharacter());
    }
    const GraphemeIndex accented(QStringLiteral("e\u0301"));
    // Offset 1 falls between e and its combining mark, so the insertion is refused and nullopt is
    // returned.
    EXPECT_FALSE(accented.inserting(1, u"x").has_value()) << "inside a character";
}

// Both selection markers go in with one copy of the text: the same text and boundaries as two
// insertions one after the other, on texts of one unit per character (where the copy is all the
// work) and on mixed ones, with insertions that join their neighbours.
TEST(GraphemeIndex, InsertingTwoAtOnceAgreesWithOneAfterTheOther)
{
    const std::u16string insertions[] = {
        u"\u27E6SELECTION_START\u27E7", u"\u27E6SELECTION_END\u27E7", u"\u0301x", u"\u200D\U0001F469", u"\n", u"\r",
        u"\u1161", u"",
    };
    // Every fragment holds only one-unit characters, so even rounds mostly give texts of one unit
    // per character; a CR drawn right before an LF forms one two-unit character.
    const std::u16string oneUnitFragments[] = {u"a", u" ", u"\n", u"1", u"\u00E9", u"\u6F22", u"\u2764", u"\r", u"xyz"};
    std::mt19937 rng(20261215);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Even rounds use those fragments, odd rounds randomMixedText.
        if (round % 2 == 0) {
            for (int n = int(rng() % 30); n > 0; --n)
                text += qs(oneUnitFragments[rng() % std::size(oneUnitFragments)]);
        } else {
            text = randomMixedText(rng);
        }
        const GraphemeIndex original(text);
        qsizetype first = qsizetype(rng() % std::size_t(original.size() + 1));
        qsizetype second = qsizetype(rng() % std::size_t(original.size() + 1));
        // Two indices drawn independently and put in order; they may be equal, which puts both
        // insertions at one offset.
        if (first > second)
            std::swap(first, second);
        const qsizetype firstAt = original.utf16Offset(first);
        const qsizetype secondAt = original.utf16Offset(second);
        const QString firstText = qs(insertions[rng() % std::size(insertions)]);
        const QString secondText = qs(insertions[rng() % std::size(insertions)]);

        const std::optional<GraphemeIndex> both = original.inserting(firstAt, firstText, secondAt, secondText);
        // Inserting at the later point first leaves everything before secondAt unchanged, so
        // firstAt still refers to the same place; with equal offsets this puts firstText before
        // secondText.
        const std::optional<GraphemeIndex> withSecond = original.inserting(secondAt, secondText);
        const std::optional<GraphemeIndex> oneByOne =
            withSecond ? withSecond->inserting(firstAt, firstText) : std::optional<GraphemeIndex>();
        // Both ways may fail together: with equal points, a second text starting with a combining
        // mark joins the character before it, so firstAt is no longer a boundary.
        ASSERT_EQ(both.has_value(), oneByOne.has_value()) << "text: " << text.toStdString();
        if (!both)
            continue;
        const GraphemeIndex anew(both->text());
        ASSERT_EQ(both->text(), oneByOne->text());
        // Printed as UTF-8 hex, because the text may hold lone surrogates and control characters.
        ASSERT_EQ(boundariesOf(*both), boundariesOf(anew)) << "text: " << both->text().toUtf8().toHex().toStdString() << " at " << firstAt << "," << secondAt;
        ASSERT_EQ(both->isOneUnitPerCharacter(), anew.isOneUnitPerCharacter());
    }
}

// Every code point of the BMP, the emoji plane and the tag plane (a sample of the others) in
// contexts where its class decides: after a letter (marks), after itself (Hangul jamo, prepend),
// after a virama (conjuncts), after a ZWJ (emoji sequences), before a regional indicator.
TEST(GraphemeIndex, ClassifiesEveryCodePointAsIcuDoes)
{
    QString text;
    auto append = [&](char32_t c) { text += QString::fromUcs4(&c, 1); };
    // Steps by 1 up to 0x1FFFF and through 0xE0000 to 0xE0FFF, and by 251 everywhere else, so the
    // other planes are only sampled.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x20000 || (c >= 0xE0000 && c < 0xE1000)) ? 1 : 251) {
        // Surrogate code points are left out here; lone surrogates are covered by the random
        // texts.
        if (QChar::isSurrogate(c))
            continue;
        text += QLatin1Char('a');
        append(c);
        append(c);
        text += QString::fromUtf16(u"\u0915\u094D");
        append(c);
        text += QChar(0x200D);
        append(c);
        text += QString::fromUtf16(u"\U0001F1E6");
        append(c);
    }
    // All contexts share one long text, so a single comparison covers every code point.
    const std::vector<qsizetype> ours = boundariesOf(GraphemeIndex(text));
    const std::vector<qsizetype> icu = referenceBoundaries(text);
    // mismatch stops at the first position where the lists differ, or reaches both ends when they
    // are equal.
    const auto [oursAt, icuAt] = std::mismatch(ours.begin(), ours.end(), icu.begin(), icu.end());
    if (oursAt != ours.end() || icuAt != icu.end()) {
        // The offset comes from whichever list still has an element there; the twelve units around
        // it are printed in hex.
        const qsizetype near = oursAt != ours.end() ? *oursAt : *icuAt;
        QString context;
        for (QChar u : QStringView(text).mid(std::max<qsizetype>(0, near - 6), 12))
            context += QString::number(u.unicode(), 16) + QLatin1Char(' ');
        FAIL() << "first difference at UTF-16 offset " << near << ", units " << context.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Offsets, slices and ranges

class MixedIndex : public ::testing::Test {
protected:
    // a | 👍🏽 (4 units) | e + U+0301 | CR LF | z : 5 characters, 10 units.
    const GraphemeIndex index{QString::fromUtf16(u"a\U0001F44D\U0001F3FDe\u0301\r\nz")};
};

TEST_F(MixedIndex, MapsOffsetsBothWays)
{
    EXPECT_EQ(index.size(), 5);
    // a ends at 1, the four-unit thumb with its skin tone at 5, e with its accent at 7, CR LF at 9
    // and z at 10.
    EXPECT_EQ(boundariesOf(index), (std::vector<qsizetype>{0, 1, 5, 7, 9, 10}));
    // Character indices outside 0..size() are clamped, so -1 maps to 0 and 99 to the text length,
    // 10.
    EXPECT_EQ(index.utf16Offset(-1), 0);
    EXPECT_EQ(index.utf16Offset(99), 10);

    // The reverse direction returns nullopt for any offset that is not a boundary, such as 2, 3, 6
    // and 8 inside characters, or 11 and -1 outside the text.
    const std::vector<std::pair<qsizetype, std::optional<qsizetype>>> offsets{
        {0, 0}, {1, 1}, {2, std::nullopt}, {3, std::nullopt}, {5, 2}, {6, std::nullopt},
        {7, 3}, {8, std::nullopt}, {9, 4}, {10, 5}, {11, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [offset, expected] : offsets)
        EXPECT_EQ(index.characterIndex(offset), expected) << "offset " << offset;
}

// The search from a known character guesses from the text's mean units per character and steps
// out from there: runs far denser and far sparser than the mean, and hints before, at and after
// the offset (the last searching the whole text) must all give what the boundaries say.
TEST(GraphemeIndexSearch, FromAnyCharacterFindsWhatTheBoundariesSay)
{
    // Forty one-unit characters, twelve ZWJ sequences of eight units each, a combining pair, CR
    // LF, seventy more single units and a four-unit emoji: runs far denser and far sparser than
    // the mean.
    const QString text = QString(40, u'x') + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(12)
                         + QStringLiteral("e\u0301\r\n") + QString(70, u'y') + QStringLiteral("\U0001F44D\U0001F3FD");
    const GraphemeIndex index(text);
    const std::vector<qsizetype> boundaries = boundariesOf(index);
    // Every offset from -1 to one past the end, tried with every hint from -1 to one past the last
    // character, including hints outside the valid range.
    for (qsizetype offset = -1; offset <= text.size() + 1; ++offset) {
        const auto found = std::find(boundaries.begin(), boundaries.end(), offset);
        // The expected index is the offset's position in the boundary list, or nullopt when the
        // offset is not a boundary.
        const std::optional<qsizetype> expected =
            found == boundaries.end() ? std::nullopt : std::optional<qsizetype>(found - boundaries.begin());
        for (qsizetype from = -1; from <= index.size() + 1; ++from)
            ASSERT_EQ(index.characterIndex(offset, from), expected) << "offset " << offset << " from " << from;
    }
}

TEST_F(MixedIndex, SlicesAreClamped)
{
    // view and slice take a start and an end character index; view(1, 3) covers characters 1 and
    // 2, and an end before the start gives an empty result.
    EXPECT_EQ(index.view(1, 3), QString::fromUtf16(u"\U0001F44D\U0001F3FDe\u0301"));
    EXPECT_TRUE(index.view(3, 1).isEmpty());
    // Both ends are clamped into 0..size(): -5 becomes 0 and 99 becomes 5.
    EXPECT_EQ(index.slice(-5, 1), u"a");
    EXPECT_EQ(index.slice(4, 99), u"z");
    EXPECT_EQ(index.prefix(2), QString::fromUtf16(u"a\U0001F44D\U0001F3FD"));
    EXPECT_EQ(index.suffix(2), u"\r\nz");
    EXPECT_EQ(index.suffix(99), index.text());
    EXPECT_EQ(index.prefix(-1), u"");
    // Even the smallest qsizetype clamps to an empty suffix.
    EXPECT_EQ(index.suffix(std::numeric_limits<qsizetype>::min()), u"");
}

TEST_F(MixedIndex, Utf16RangesCuttingACharacterAreRejected)
{
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    // A Utf16Range is a location and a length, and it converts only when both ends are boundaries
    // inside the text; {1, 4} covers units 1 to 5, exactly the thumb, so it becomes {1, 1}, and
    // {10, 0} is the empty range at the end, {5, 0}.
    const std::vector<std::pair<Utf16Range, std::optional<CharacterRange>>> cases{
        {{0, 1}, CharacterRange{0, 1}},
        {{1, 4}, CharacterRange{1, 1}},
        {{0, 10}, CharacterRange{0, 5}},
        {{10, 0}, CharacterRange{5, 0}},
        {{2, 3}, std::nullopt},  // starts inside the surrogate pair
        {{1, 2}, std::nullopt},  // separates the thumb from its skin tone
        {{5, 1}, std::nullopt},  // takes e without its accent
        {{7, 1}, std::nullopt},  // cuts CR LF
        {{9, 2}, std::nullopt},  // leaves the text
        {{-1, 1}, std::nullopt},
        {{0, -1}, std::nullopt},
        {{11, 0}, std::nullopt},
        {{1, huge}, std::nullopt},
    };
    for (const auto& [range, expected] : cases)
        EXPECT_EQ(index.toCharacterRange(range), expected) << range.location << "+" << range.length;
}

TEST_F(MixedIndex, CharacterRangesMapToTheirIntersectionWithTheText)
{
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    // Character ranges are clipped to the text: {1, 2} covers characters 1 and 2, units 1 to 7,
    // giving {1, 6}; {4, 5} keeps only z, giving {9, 1}.
    EXPECT_EQ(index.toUtf16Range({1, 2}), (Utf16Range{1, 6}));
    EXPECT_EQ(index.toUtf16Range({4, 5}), (Utf16Range{9, 1}));
    // {-3, 2} ends before the text and clips to an empty range at 0; {-1, 3} keeps characters 0
    // and 1, units 0 to 5.
    EXPECT_EQ(index.toUtf16Range({-3, 2}), (Utf16Range{0, 0}));
    EXPECT_EQ(index.toUtf16Range({-1, 3}), (Utf16Range{0, 5}));
    // A negative length gives an empty range at the start's offset, here 5 for character 2.
    EXPECT_EQ(index.toUtf16Range({2, -4}), (Utf16Range{5, 0}));
    // {3, huge} clips to characters 3 and 4, units 7 to 10.
    EXPECT_EQ(index.toUtf16Range({3, huge}), (Utf16Range{7, 3}));
    // Every range inside the text, empty ones included, has to survive the round trip through
    // UTF-16 unchanged.
    for (qsizetype from = 0; from <= index.size(); ++from) {
        for (qsizetype to = from; to <= index.size(); ++to) {
            const CharacterRange range{from, to - from};
            EXPECT_EQ(index.toCharacterRange(index.toUtf16Range(range)), range);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Search

struct FindCase {
    const char* name;
    std::u16string text;
    std::u16string needle;
    // A character index, not a UTF-16 offset, where the search starts; negative values start at 0.
    qsizetype from;
    Qt::CaseSensitivity cs;
    // The match in characters, or nullopt when no match both starts and ends on boundaries.
    std::optional<CharacterRange> expected;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class GraphemeFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(GraphemeFind, FindsTheFirstMatchOnCharacterBoundaries)
{
    const FindCase& c = GetParam();
    EXPECT_EQ(GraphemeIndex(qs(c.text)).find(qs(c.needle), c.from, c.cs), c.expected);
}

constexpr auto kCS = Qt::CaseSensitive;
constexpr auto kCI = Qt::CaseInsensitive;

// Matches whose units occur but cut a character are passed over: in fromCountsCharacters, from 2
// lands on b, so the first "ab" counted is characters 4 and 5. overlappingBorders needs the search
// to restart inside a partial match to find "ababac" at 2, and the case-insensitive cases fold one
// code point at a time.
INSTANTIATE_TEST_SUITE_P(
    Text, GraphemeFind,
    ::testing::Values(
        FindCase{"plain", u"hello world", u"world", 0, kCS, CharacterRange{6, 5}},
        FindCase{"emptyNeedle", u"hello", u"", 0, kCS, std::nullopt},
        FindCase{"needleLongerThanText", u"abc", u"abcd", 0, kCS, std::nullopt},
        FindCase{"caseMatters", u"Hello", u"hello", 0, kCS, std::nullopt},
        FindCase{"passesOverLetterInsideCluster", u"e\u0301 e", u"e", 0, kCS, CharacterRange{2, 1}},
        FindCase{"passesOverMatchEndingInsideCluster", u"cafe\u0301 cafe", u"cafe", 0, kCS, CharacterRange{5, 4}},
        FindCase{"markAloneIsNoCharacter", u"e\u0301", u"\u0301", 0, kCS, std::nullopt},
        FindCase{"emojiWithoutItsSkinTone", u"\U0001F44D\U0001F3FD\U0001F44D", u"\U0001F44D", 0, kCS, CharacterRange{1, 1}},
        FindCase{"lineFeedOfCrlf", u"\r\n\n", u"\n", 0, kCS, CharacterRange{1, 1}},
        FindCase{"flagAcrossTwoFlags", u"\U0001F1FA\U0001F1F8\U0001F1F8\U0001F1EA", u"\U0001F1F8\U0001F1F8", 0, kCS, std::nullopt},
        FindCase{"fromCharacter", u"abcabc", u"abc", 1, kCS, CharacterRange{3, 3}},
        FindCase{"fromPastLastMatch", u"abcabc", u"abc", 4, kCS, std::nullopt},
        FindCase{"fromNegative", u"abcabc", u"abc", -3, kCS, CharacterRange{0, 3}},
        FindCase{"fromCountsCharacters", u"\U0001F44D\U0001F3FDab\U0001F44D\U0001F3FDab", u"ab", 2, kCS, CharacterRange{4, 2}},
        FindCase{"overlappingBorders", u"abababac", u"ababac", 0, kCS, CharacterRange{2, 6}},
        FindCase{"insensitiveAscii", u"Hello WORLD", u"world", 0, kCI, CharacterRange{6, 5}},
        FindCase{"insensitiveAccented", u"\u00C9COLE", u"\u00E9cole", 0, kCI, CharacterRange{0, 5}},
        FindCase{"insensitiveSigmas", u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", 0, kCI, CharacterRange{0, 4}},
        FindCase{"insensitiveSurrogates", u"x\U00010400\U00010401", u"\U00010428\U00010429", 0, kCI, CharacterRange{1, 2}},
        FindCase{"simpleFoldingKeepsSharpS", u"Stra\u00DFe", u"STRASSE", 0, kCI, std::nullopt},
        FindCase{"insensitiveStillOnBoundaries", u"e\u0301E", u"e", 0, kCI, CharacterRange{1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphemeIndex, FindStaysCorrectOnNearMissesAndRejectedMatches)
{
    // 1000 a's then b, against a needle of 100 a's then b: every alignment before 900 fails only
    // at its last unit, and the match is characters 900 to 1000, length 101.
    const QString repeats = QString(1000, QLatin1Char('a')) + QLatin1Char('b');
    const QString needle = QString(100, QLatin1Char('a')) + QLatin1Char('b');
    EXPECT_EQ(GraphemeIndex(repeats).find(needle), (CharacterRange{900, 101}));

    // Every "e" + U+0301 + "e" match ends inside the next accented e, except the last one.
    const QString accented = QString::fromUtf16(u"e\u0301").repeated(5000);
    const QString needleAcross = QString::fromUtf16(u"e\u0301e");
    // Without a trailing e, every unit-level match ends inside the next accented character, so
    // nothing is found.
    EXPECT_EQ(GraphemeIndex(accented).find(needleAcross), std::nullopt);
    // With a trailing e, the last accented e (character 4999) and that e (character 5000) form a
    // match two characters long.
    EXPECT_EQ(GraphemeIndex(accented + QLatin1Char('e')).find(needleAcross), (CharacterRange{4999, 2}));
    // Every lowercase e before the final E sits inside an accented character, so only the E at
    // 5000 matches.
    EXPECT_EQ(GraphemeIndex(accented + QLatin1Char('E')).find(QStringLiteral("e"), 0, kCI), (CharacterRange{5000, 1}));
}

TEST(GraphemeIndex, FindAgreesWithANaiveSearch)
{
    // A small alphabet with a combining mark, CR and LF, so unit-level matches often cut a
    // character.
    const std::u16string alphabet = u"abeAE\u00C9\u0301\r\n";
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> textLength(0, 30);
    std::uniform_int_distribution<int> needleLength(1, 4);
    auto randomText = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i)
            s += QChar(alphabet[letter(rng)]);
        return s;
    };
    for (int round = 0; round < 4000; ++round) {
        const QString text = randomText(textLength(rng));
        const QString needle = randomText(needleLength(rng));
        const Qt::CaseSensitivity cs = round % 2 ? kCI : kCS;
        const GraphemeIndex index(text);
        const std::vector<qsizetype> bounds = referenceBoundaries(text);
        // Maps an offset to its character index using ICU's boundaries, or nullopt inside a
        // character.
        auto boundaryIndex = [&](qsizetype offset) -> std::optional<qsizetype> {
            const auto it = std::find(bounds.begin(), bounds.end(), offset);
            return it == bounds.end() ? std::nullopt : std::optional<qsizetype>(it - bounds.begin());
        };
        // Case folding both sides lets insensitive matches be compared unit by unit; folding keeps
        // every unit of this alphabet the same length, so offsets in hay still match offsets in
        // text.
        const QString hay = cs == kCI ? text.toCaseFolded() : text;
        const QString pat = cs == kCI ? needle.toCaseFolded() : needle;
        std::optional<CharacterRange> expected;
        // The first offset where the units match and both ends are boundaries gives the expected
        // range; the loop stops there.
        for (qsizetype p = 0; p + pat.size() <= hay.size() && !expected; ++p) {
            const auto first = boundaryIndex(p);
            const auto last = boundaryIndex(p + pat.size());
            if (first && last && QStringView(hay).mid(p, pat.size()) == pat)
                expected = CharacterRange{*first, *last - *first};
        }
        ASSERT_EQ(index.find(needle, 0, cs), expected) << text.toStdString() << " / " << needle.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Character sets, trimming, case

TEST(Text, CharacterSetsMatchTheirUnicodeDefinitions)
{
    // Every code point, surrogates included; whitespace is the space-separator category plus tab,
    // and newlines are 0x0A to 0x0D plus the three listed code points.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool space = QChar::category(c) == QChar::Separator_Space || c == U'\t';
        const bool newline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        ASSERT_EQ(isWhitespace(c), space) << std::hex << unsigned(c);
        ASSERT_EQ(isNewline(c), newline) << std::hex << unsigned(c);
        ASSERT_EQ(isWhitespaceOrNewline(c), space || newline) << std::hex << unsigned(c);
    }
}

TEST(Text, TrimsWhitespaceAndNewlineCodePoints)
{
    // Only leading and trailing whitespace-or-newline code points go; inner spaces stay and
    // nothing else is touched.
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u" \t\n\u00A0\u2028abc\u3000\r\n\u0085", u"abc"},
        {u"  a b  ", u"a b"},
        {u" \r\n\t ", u""},
        {u"", u""},
        {u"\u200Bx\u200B", u"\u200Bx\u200B"},  // zero-width space is a format character
        {u"\u180Ex", u"\u180Ex"},              // no longer a space separator
        {u" \U0001F600 ", u"\U0001F600"},
        {u" \xD800 ", u"\xD800"},
        {u" \u0301x", u"\u0301x"},             // trimming works on code points, not characters
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(trimmed(qs(text)), qs(expected)) << qs(text).toStdString();
}

TEST(Text, CaseMappingsUseFullDefaultMappings)
{
    // Full mappings can change length: one code point can uppercase to two or three, as the sharp
    // s to "SS" case shows.
    const std::vector<std::pair<std::u16string, std::u16string>> upper{
        {u"stra\u00DFe", u"STRASSE"},
        {u"\u0149", u"\u02BCN"},
        {u"\uFB01", u"FI"},
        {u"\u0390", u"\u0399\u0308\u0301"},
        {u"\U00010428", u"\U00010400"},
    };
    for (const auto& [text, expected] : upper)
        EXPECT_EQ(uppercased(qs(text)), qs(expected)) << qs(text).toStdString();

    // Lowercasing can also lengthen text, and supplementary-plane letters map in both directions.
    const std::vector<std::pair<std::u16string, std::u16string>> lower{
        {u"\u0130", u"i\u0307"},
        {u"\u0391\u0392\u0393 \u00C9T\u00C9", u"\u03B1\u03B2\u03B3 \u00E9t\u00E9"},
        {u"\U00010400", u"\U00010428"},
    };
    for (const auto& [text, expected] : lower)
        EXPECT_EQ(lowercased(qs(text)), qs(expected)) << qs(text).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Captured text normal form

namespace {

// The rule as stated: stray controls out, trim, then replace "\n\n\n" by "\n\n" as long as the
// text contains it.
QString referenceNormalize(const QString& raw)
{
    const QString text = withoutStrayControls(raw);
    // The trimmed set is spelled out rather than taken from isWhitespaceOrNewline, so the
    // reference does not depend on the code under test.
    const QString spaces = QString::fromUtf16(
        u" \t\n\v\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
        u"\u2009\u200A\u2028\u2029\u202F\u205F\u3000");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && spaces.contains(text[begin]))
        ++begin;
    while (end > begin && spaces.contains(text[end - 1]))
        --end;
    QString result = text.mid(begin, end - begin);
    // Each pass shortens every run of line feeds, so a run of any length ends as two: eight line
    // feeds go 8, 6, 4, 3, 2 over four passes.
    while (result.contains(QLatin1String("\n\n\n")))
        result.replace(QLatin1String("\n\n\n"), QLatin1String("\n\n"));
    return result;
}

} // namespace

TEST(Text, NormalizeCapturedTextTable)
{
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"", u""},
        {u"a\n\nb", u"a\n\nb"},
        {u"a\n\n\nb", u"a\n\nb"},
        {u"a\n\n\n\n\n\n\n\nb", u"a\n\nb"},
        {u" \n\n\n a \n\n\n ", u"a"},
        {u"a\r\n\n\nb", u"a\r\n\nb"},  // UTF-16 units: CR LF LF LF holds three line feeds
        {u"a\r\n\r\n\r\nb", u"a\r\n\r\n\r\nb"},
        {u"a\n \n\n\nb\n\n\n", u"a\n \n\nb"},
        {u"\U0001F600\n\n\n\n\U0001F600", u"\U0001F600\n\n\U0001F600"},
        // a NUL at the end of an owner's text, a terminal's escape, DEL and a C1 control go; the
        // tab and every line break stay
        {std::u16string(u"tide turns.\0", 12), u"tide turns."},
        {u"a\x1B[0mb\x7F\x9B" u"c", u"a[0mbc"},
        {u"a\tb\r\nc\vd\fe\u0085f\u2028g", u"a\tb\r\nc\vd\fe\u0085f\u2028g"},
        {std::u16string(u"\0\n\n\0\n a", 7), u"a"},
    };
    // Every case is checked against both the function and the reference, so the table also vouches
    // for the reference that the random test below relies on.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(normalizeCapturedText(qs(text)), qs(expected)) << qs(text).toStdString();
        EXPECT_EQ(referenceNormalize(qs(text)), qs(expected)) << qs(text).toStdString();
    }
}

TEST(Text, StrayControlsAndLoneSurrogatesAreRemoved)
{
    // Control characters like these are removed, and surrogates are kept only as valid pairs; in
    // the last case the stray low unit goes while the pair after it stays.
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"", u""},
        {u"plain \U0001F600 text", u"plain \U0001F600 text"},
        {std::u16string(u"a\0b\x01\x1F\x80\x9F" u"c", 8), u"abc"},
        {u"x\xD83Dy", u"xy"},        // a high surrogate alone
        {u"x\xDE00y\xD83D", u"xy"}, // a low one alone, a high one at the end
        {u"\xDE00\xD83D\xDE00", u"\U0001F600"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(withoutStrayControls(qs(text)), qs(expected)) << qs(text).toStdString();
}

TEST(Text, NormalizeCapturedTextAgreesWithTheRepeatedReplacement)
{
    // Eighteen units, four of them LF so that runs of line feeds are common; the explicit length
    // keeps the NUL in, and the two surrogate halves give both pairs and lone units.
    const std::u16string alphabet = std::u16string(
        u"\n\n\n\n\r \ta\u00A0\u2028\u3000\u0085\u200B\xD83D\xDE00\0\x1B\x9B", 18);
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        for (int i = length(rng); i > 0; --i)
            text += QChar(alphabet[letter(rng)]);
        // ASSERT stops at the first disagreement and prints the text that caused it.
        ASSERT_EQ(normalizeCapturedText(text), referenceNormalize(text)) << text.toStdString();
    }
}
