/*
 * Checks ContentQuality::evaluate against worked numbers for each field: contentLength,
 * signalRatio, structureScore, dedupScore and overallScore. Inputs are built to an exact UTF-16
 * length. Each expected value is written as the arithmetic behind it and compared with a 1e-12
 * tolerance.
 */
#include "context/browser/ContentQuality.h"

#include <QString>

#include <gtest/gtest.h>

namespace lq {
namespace {

// Appends whole copies until the length is reached, then cuts to exactly `length` units, so the
// last copy may be partial: "cookie " to 1000 is 142 copies plus "cookie".
QString repeated(const QString& unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

TEST(ContentQuality, WorkedValues)
{
    // Empty text has no signal or structure, yet counts as free of repeats.
    const ContentQuality empty = ContentQuality::evaluate(u"");
    EXPECT_EQ(empty.contentLength, 0);
    EXPECT_EQ(empty.signalRatio, 0.0);
    EXPECT_EQ(empty.structureScore, 0.0);
    EXPECT_EQ(empty.dedupScore, 1.0);
    EXPECT_NEAR(empty.overallScore, 0.275, 1e-12);

    // 143 occurrences of six characters in 1000.
    const ContentQuality cookies = ContentQuality::evaluate(repeated(QStringLiteral("cookie "), 1000));
    EXPECT_EQ(cookies.contentLength, 1000);
    // Trace: 143 × 6 = 858 phrase characters, and 1 − 858/1000 = 0.142.
    EXPECT_NEAR(cookies.signalRatio, 0.142, 1e-12);

    // Ten identical lines are nine repeats, so the score is 1 − 9/10.
    EXPECT_NEAR(ContentQuality::evaluate(repeated(QStringLiteral("same line\n"), 100)).dedupScore, 0.1, 1e-12);
}

TEST(ContentQuality, SignalRatioCountsPhrasesWithoutOverlapOnCharacters)
{
    struct Case {
        const char* name;
        QString text;
        double expected;
    };
    // Each expected ratio is 1 − phrase characters / all characters: 21 of 31 in the first case,
    // 18 of 18 in the second, none where the accent makes the final e another character, and 6 of
    // 6 for "log in".
    const Case cases[] = {
        // "ad " inside "read " counts: a plain substring, as the phrase list intends.
        {"case-insensitive, every phrase", QStringLiteral("Sign In or SIGN UP to read GDPR"), 1.0 - (7 + 7 + 3 + 4) / 31.0},
        {"non-overlapping repeats", QStringLiteral("cookiecookiecookie"), 0.0},
        {"a mark on the last letter is another character", QStringLiteral("cookie\u0301 jar!"), 1.0},
        {"all boilerplate", QStringLiteral("log in"), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ContentQuality::evaluate(c.text).signalRatio, c.expected, 1e-12);
    }
}

TEST(ContentQuality, StructureScoreTable)
{
    struct Case {
        const char* name;
        QString text;
        double expected;
    };
    // Headings are a line fraction scaled and capped at 0.3. "# T" plus nineteen "\nx" makes 20
    // lines, so one heading gives 0.25. "\r\n" counts as two breaks, so "# a\r\nb" has three
    // lines.
    const Case cases[] = {
        {"plain line", QStringLiteral("just words"), 0.0},
        {"one heading in two lines, capped", QStringLiteral("# Title\nbody"), 0.3},
        {"one heading in twenty lines", QStringLiteral("# T") + repeated(QStringLiteral("\nx"), 38), 0.25},
        {"indented bullets count, trimmed of blanks and tabs", QStringLiteral(" \t- a\nb\nc\nd\ne\nf\ng\nh\ni\nj"), 0.2},
        {"one fence is not a block", QStringLiteral("```\ncode"), 0.0},
        {"two fences", QStringLiteral("```\ncode\n```"), 0.05},
        {"table rows start with a bar untrimmed", QStringLiteral("| a |\n | b |\nc\nd\ne\nf\ng\nh\ni\nj"), 0.15},
        {"paragraphs: four parts at \\n\\n", QStringLiteral("a\n\nb\n\nc\n\nd"), std::min(0.2, 2.0 * 3 / 7)},
        {"CRLF splits into two line breaks", QStringLiteral("# a\r\nb"), std::min(0.3, 1.0 / 3 * 5.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ContentQuality::evaluate(c.text).structureScore, c.expected, 1e-12);
    }
}

TEST(ContentQuality, DedupIgnoresBlankLinesAndSurroundingBlanks)
{
    EXPECT_EQ(ContentQuality::evaluate(u"only line\n\n\n").dedupScore, 1.0);
    // The trimmed non-blank lines are a, a, b and c: one repeat in four gives 0.75.
    EXPECT_NEAR(ContentQuality::evaluate(u"a\n  a\t\n\nb\nc").dedupScore, 1.0 - 1.0 / 4, 1e-12);
}

TEST(ContentQuality, LengthTermSteps)
{
    // Text with no boilerplate, structure or repeats: 0.3 + 0.25 + the length term.
    const auto overall = [](qsizetype n) { return ContentQuality::evaluate(QString(n, u'x')).overallScore; };
    // 99 and 100 straddle a step of the length term (0.025 to 0.075); the later lengths pin 0.15,
    // 0.2 and 0.25.
    EXPECT_NEAR(overall(99), 0.55 + 0.025, 1e-12);
    EXPECT_NEAR(overall(100), 0.55 + 0.075, 1e-12);
    EXPECT_NEAR(overall(500), 0.55 + 0.15, 1e-12);
    EXPECT_NEAR(overall(2000), 0.55 + 0.2, 1e-12);
    EXPECT_NEAR(overall(10000), 0.55 + 0.25, 1e-12);
}

} // namespace
} // namespace lq
