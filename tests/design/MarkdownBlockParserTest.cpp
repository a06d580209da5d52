#include "design/markdown/MarkdownBlockParser.h"

#include "design/markdown/MarkdownSyntaxReader.h"
#include "MarkdownBlockDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lq {
namespace {

using testing::describe;

struct BlockCase {
    const char* name;
    const char* markdown;
    std::vector<std::string> blocks;
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkdownBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MarkdownBlocks, ParseGivesBlocksWithPositionIds)
{
    const BlockCase& c = GetParam();
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(QString::fromUtf8(c.markdown));
    EXPECT_EQ(describe(blocks), c.blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].id, static_cast<int>(i));
    EXPECT_EQ(MarkdownBlockParser::parse(QString::fromUtf8(c.markdown)), blocks) << "not deterministic";
}

// clang-format off
const BlockCase kCases[] = {
    // Empty input.
    {"empty", "", {}},
    {"whitespaceOnly", " \n\t \n ", {}},

    // Headings: any level, plain text, trimmed; a blank heading uses no id.
    {"headingThenParagraph", "# Title\n\nBody text", {"H(Title)", "P(Body text)"}},
    {"levelSixHeading", "###### Six", {"H(Six)"}},
    {"headingTrimmedOfEncodedSpaces", "## &#32; Spaced &#9;", {"H(Spaced)"}},
    {"headingKeepsOnlyPlainText", "# A *b* `c` [d](u)", {"H(A b c d)"}},
    {"setextHeading", "Over\ntwo lines\n===", {"H(Over two lines)"}},
    {"blankHeadingTakesNoId", "# &#32;\n\nNext", {"P(Next)"}},

    // Code blocks: language hints trimmed, code trimmed of newlines only.
    {"languageHintTrimmed", "```  swift  \nlet x = 1\n```", {"CODE<swift>(let x = 1)"}},
    {"languageHintWholeInfoString", "```python title\nx\n```", {"CODE<python title>(x)"}},
    {"spacesOnlyHint", "```   \ncode\n```", {"CODE(code)"}},
    {"noHint", "```\ncode\n```", {"CODE(code)"}},
    {"indentationKept", "```\n\n    indented\n\tx  \n\n```", {"CODE(    indented\n\tx  )"}},
    {"indentedCodeBlock", "Intro\n\n    let a\n    let b", {"P(Intro)", "CODE(let a\nlet b)"}},
    {"emptyCodeBlockDropped", "```\n```\n\nAfter", {"P(After)"}},
    {"blankLinesOnlyCodeDropped", "```\n\n\n```", {}},

    // Lists: gathered per innermost list; a change of list or kind starts a new block.
    {"twoListsAroundParagraph", "- a\n- b\n\npara\n\n- c", {"UL[a|b]", "P(para)", "UL[c]"}},
    {"bulletsThenNumbers", "- a\n- b\n1. c\n2. d", {"UL[a|b]", "OL[1:c|2:d]"}},
    {"numbersThenBullets", "1. a\n- b", {"OL[1:a]", "UL[b]"}},
    {"otherBulletCharacterIsAnotherList", "- a\n* b", {"UL[a]", "UL[b]"}},
    {"ordinalsStartAtThree", "3. three\n4. four\n5. five", {"OL[3:three|4:four|5:five]"}},
    {"laterNumbersFollowTheFirst", "3. a\n1. b\n9. c", {"OL[3:a|4:b|5:c]"}},
    {"itemWithTwoParagraphs", "1. one\n2. two\n\n   more", {"OL[1:one|2:two|2:more]"}},
    {"nestedList", "- a\n  - b\n  - c\n- d", {"UL[a]", "UL[b|c]", "UL[d]"}},
    {"nestedNumberedInBullets", "- a\n  1. x\n  2. y", {"UL[a]", "OL[1:x|2:y]"}},
    {"codeBlockSplitsList", "- a\n\n  ```\n  code\n  ```\n- b", {"UL[a]", "CODE(code)", "UL[b]"}},
    {"headingInItemLeavesList", "- a\n- # H\n- b", {"UL[a]", "H(H)", "UL[b]"}},
    {"blankItemKept", "- a\n- &#32;\n- b", {"UL[a| |b]"}},
    {"emptyItemHasNoText", "- a\n-\n- b", {"UL[a|b]"}},

    // Tables: rows padded to the column count; empty cells and empty tables.
    {"tableWithHeaderAndRows", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |",
     {"T<L,C,R>[h:a|b|c][1|2|3][4|5|6]"}},
    {"shortRowPadded", "| a | b | c |\n|---|---|---|\n| 1 |", {"T<L,L,L>[h:a|b|c][1||]"}},
    {"longRowCut", "| a | b |\n|---|---|\n| 1 | 2 | 3 |", {"T<L,L>[h:a|b][1|2]"}},
    {"emptyCellKeepsItsColumn", "| a | b |\n|---|---|\n|   | x |", {"T<L,L>[h:a|b][|x]"}},
    {"emptyHeaderIsNoHeader", "|   |   |\n|---|---|\n| x | y |", {"T<L,L>[x|y]"}},
    {"emptyRowIsNoRow", "| a | b |\n|---|---|\n|   |   |\n| x |   |", {"T<L,L>[h:a|b][x|]"}},
    {"tableWithoutTextDropped", "|   |   |\n|---|---|\n|   |   |\n\nAfter", {"P(After)"}},
    {"cellsKeepInlineText", "| *a* | `b` |\n|---|---|\n| [c](u) | ~~d~~ |", {"T<L,L>[h:a|b][c|d]"}},
    {"tableAfterListAndTwoTables", "- i\n\n| a |\n|---|\n| 1 |\n\n| b |\n|---|\n| 2 |",
     {"UL[i]", "T<L>[h:a][1]", "T<L>[h:b][2]"}},

    // Quotes: paragraphs in a quote are quotes; other kinds keep their own kind.
    {"quote", "> Quoted *text*", {"Q(Quoted text)"}},
    {"quoteWithTwoParagraphs", "> one\n>\n> two", {"Q(one)", "Q(two)"}},
    {"headingInQuote", "> # Head\n> body", {"H(Head)", "Q(body)"}},
    {"listInQuote", "> - a\n> - b", {"UL[a|b]"}},
    {"codeInQuote", "> ```js\n> x\n> ```", {"CODE<js>(x)"}},
    {"nestedQuote", "> > deep", {"Q(deep)"}},

    // Dividers.
    {"dividerBetweenParagraphs", "one\n\n---\n\ntwo", {"P(one)", "HR", "P(two)"}},
    {"dividerEndsList", "- a\n\n***\n- b", {"UL[a]", "HR", "UL[b]"}},
    {"twoDividers", "***\n___", {"HR", "HR"}},

    // Inline choices: soft break is a space, hard break a newline, raw HTML stays as its
    // source, images leave their description.
    {"softBreakIsSpace", "one\ntwo", {"P(one two)"}},
    {"hardBreakIsNewline", "one  \ntwo\\\nthree", {"P(one\ntwo\nthree)"}},
    {"htmlBlockStaysAsText", "<div>\nhi\n</div>\n\nafter", {"P(<div>\nhi\n</div>)", "P(after)"}},
    {"inlineHtmlStaysAsText", "a <b>bold</b> c", {"P(a <b>bold</b> c)"}},
    {"imageTextStays", "See ![the *chart*](c.png) here", {"P(See the chart here)"}},
    {"paragraphKeepsItsSpaces", "text&#32;", {"P(text )"}},

    // Partial markdown while streaming.
    {"unclosedFence", "Intro\n\n```python\nprint(1)\nprint(", {"P(Intro)", "CODE<python>(print(1)\nprint()"}},
    {"openingFenceOnly", "```", {}},
    {"fenceWithHintOnly", "Intro\n\n```rust", {"P(Intro)"}},
    {"halfTableRow", "| a | b |\n|---|---|\n| 1 | 2", {"T<L,L>[h:a|b][1|2]"}},
    {"halfTableRowOneCell", "| a | b |\n|---|---|\n| 1", {"T<L,L>[h:a|b][1|]"}},
    {"headerBeforeDelimiterRow", "| a | b |\n|--", {"P(| a | b | |--)"}},
    {"headerOnlyTable", "| a | b |\n|---|---|", {"T<L,L>[h:a|b]"}},
    {"halfListItem", "- a\n- ", {"UL[a]"}},
    {"halfNumberedItem", "1. a\n2.", {"OL[1:a]"}},
    {"unclosedEmphasis", "some **bold", {"P(some **bold)"}},
    {"unclosedCodeSpan", "use `foo", {"P(use `foo)"}},
    {"halfLink", "see [docs](http://exa", {"P(see [docs](http://exa)"}},
    {"lazyQuoteContinuation", "> a\nb", {"Q(a b)"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, MarkdownBlocks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(MarkdownBlockParser, StreamedTextKeepsFinishedBlocksAtTheirIds)
{
    const QString answer = QStringLiteral(
        "Intro with `code`.\n\n## Steps\n\n1. first\n2. second\n\n| k | v |\n|---|---|\n| a | 1 |\n");
    const std::vector<MarkdownBlock> whole = MarkdownBlockParser::parse(answer);
    ASSERT_EQ(describe(whole),
              (std::vector<std::string>{"P(Intro with code.)", "H(Steps)", "OL[1:first|2:second]",
                                        "T<L,L>[h:k|v][a|1]"}));
    // Every prefix: the blocks finished before its last blank line are already the final ones,
    // with the same ids; what follows may still be reinterpreted (a lone "|" is a paragraph
    // until the row goes on).
    for (qsizetype cut = 1; cut <= answer.size(); ++cut) {
        const QString prefix = answer.left(cut);
        const qsizetype lastBlankLine = prefix.lastIndexOf(u"\n\n");
        const std::size_t finished =
            lastBlankLine < 0 ? 0 : MarkdownBlockParser::parse(prefix.left(lastBlankLine)).size();
        const std::vector<MarkdownBlock> partial = MarkdownBlockParser::parse(prefix);
        ASSERT_GE(partial.size(), finished);
        for (std::size_t i = 0; i < finished; ++i)
            EXPECT_EQ(partial[i], whole[i]) << "cut at " << cut;
    }
}

TEST(MarkdownBlockParser, SurroundingWhitespaceDoesNotChangeTheBlocks)
{
    EXPECT_EQ(MarkdownBlockParser::parse(u"\n\n  # T\n\n- a\n\n\t"),
              MarkdownBlockParser::parse(u"# T\n\n- a"));
}

TEST(MarkdownBlockParser, AnUnpairedSurrogateReadsAsAQuestionMark)
{
    // As QString::toUtf8 writes it, the library's input being UTF-8; a pair is one character.
    const QString text = u"a"_qs + QChar(0xD800) + u" *b* "_qs + QChar(0xDC00) + u"\n\n`c` \U0001F600"_qs + QChar(0xD83D);
    EXPECT_EQ(MarkdownBlockParser::parse(text), MarkdownBlockParser::parse(u"a? *b* ?\n\n`c` \U0001F600?"));
}

TEST(MarkdownBlockParser, TheTablesCountedBeforeAParseAreTheLibrarysTables)
{
    // A table the count misses is never bounded; a table it sees where the library makes a
    // paragraph refuses the whole text for a bound it does not reach (streamed and whole parses
    // then differ).
    const char* const kTexts[] = {
        "a|b\n-|-\n", "a|b\n|-|-|\n", "a|b\n| :- | -: |\n", "|a|b|\n|---|---|\nc|d\n",
        "a|b\n-||-\n", "a|b|\n-|-||\n", "a||b\n-||-\n", "a|b\n| - | |\n", "a|b\n|-||\n",
        "a|b\n-|:\n", "a|b|c\n-|-\n", "a\n-\n", "> a|b\n> -|-\n",
    };
    for (const char* text : kTexts) {
        const QString markdown = QString::fromUtf8(text);
        const auto blocks = MarkdownBlockParser::parse(markdown);
        const bool libraryTable = std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock& block) {
            return std::holds_alternative<MarkdownBlock::Table>(block.kind);
        });
        EXPECT_EQ(!MarkdownSyntaxReader::tables(markdown).empty(), libraryTable) << text;
    }
}

} // namespace
} // namespace lq
