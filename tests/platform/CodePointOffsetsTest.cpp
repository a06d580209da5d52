// Text offsets between AT-SPI (code points, or UTF-16 units for some toolkits) and the
// accessibility interface (UTF-16 units).

#include "platform/linux/atspi/CodePointOffsets.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Span = std::pair<qsizetype, qsizetype>;

// "a", U+1F600 (a surrogate pair), " b", U+1D11E (another pair), "c".
const QString kText = QStringLiteral("a\U0001F600 b\U0001D11Ec");

TEST(CodePointOffsets, CodePointRangesBecomeUtf16RangesAndBack)
{
    struct Case {
        const char* name;
        qsizetype start, end;       // code points
        text::Utf16Range utf16;     // the same range in UTF-16 units
    };
    const Case cases[] = {
        {"before the pair", 0, 1, {0, 1}},
        {"the pair alone", 1, 2, {1, 2}},
        {"after the pair", 2, 4, {3, 2}},
        {"second pair", 4, 5, {5, 2}},
        {"caret at the end", 6, 6, {8, 0}},
        {"whole text", 0, 6, {0, 8}},
        {"past the end is clamped", 5, 40, {7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codepoints::toUtf16Range(kText, c.start, c.end), c.utf16);
        if (c.end <= 6) {
            EXPECT_EQ(codepoints::fromUtf16Range(kText, c.utf16), Span(c.start, c.end));
        }
    }
    EXPECT_EQ(codepoints::count(kText), 6);
}

TEST(CodePointOffsets, UnitRangeInsideASurrogatePairTakesTheWholeCharacter)
{
    EXPECT_EQ(codepoints::fromUtf16Range(kText, {1, 1}), Span(1, 2));
    EXPECT_EQ(codepoints::fromUtf16Range(kText, {2, 2}), Span(1, 3));
    // A lone surrogate counts as a code point of its own.
    const QString lone = QString(QChar(0xD83D)) + QStringLiteral("x");
    EXPECT_EQ(codepoints::count(lone), 2);
    EXPECT_EQ(codepoints::toUtf16Range(lone, 1, 2), (text::Utf16Range{1, 1}));
}

TEST(CodePointOffsets, UnitsAreDetectedFromTheReportedCount)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype reportedCount;
        bool utf16;
    };
    const Case cases[] = {
        {"code points", kText, 6, false},
        {"UTF-16 units", kText, 8, true},
        {"no pairs: the same either way", QStringLiteral("plain"), 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto units = codepoints::TextUnits::detect(c.text, c.reportedCount);
        EXPECT_EQ(units.utf16, c.utf16);
        // " b" starts at code point 2, UTF-16 unit 3: each unit maps its own offsets.
        const qsizetype start = c.utf16 ? 3 : 2;
        if (c.text == kText) {
            EXPECT_EQ(units.toUtf16Range(c.text, start, start + 2), (text::Utf16Range{3, 2}));
            EXPECT_EQ(units.fromUtf16Range(c.text, {3, 2}), Span(start, start + 2));
        }
    }
}

} // namespace
} // namespace lq
