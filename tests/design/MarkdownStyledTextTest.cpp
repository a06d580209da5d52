/*
 * Checks the attributed text that the block parser gives a block's inline markdown: which runs it
 * splits into, which intent flags each run carries, and the font, colour, underline or link that
 * go with them. The expected side is built from runs by `styled`, and `intents`, `inlineCode` and
 * `link` stack looks onto a run's attributes. `onlyText` parses one block and takes its first
 * text, whatever the block's kind. The last two tests check `AttributedText` itself: how appended
 * runs merge into spans, and how equality follows the look rather than run boundaries or where a
 * set is stored.
 */
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/markdown/MarkdownBlockParser.h"

#include "MarkdownBlockDescription.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using ui::AttributedText;
using ui::InlineIntent;
using ui::TextAttributes;

// A run written as expected text plus attributes.
struct ExpectedRun {
    QString text;
    TextAttributes attributes;
};

// Goes through `append` like the parser does, so equal neighbours merge here too: {"a", {}},
// {"bc", {}} equals plain "abc", as the attributed-text test checks.
AttributedText styled(const std::vector<ExpectedRun>& runs)
{
    AttributedText text;
    for (const ExpectedRun& run : runs)
        text.append(run.text, run.attributes);
    return text;
}

// The flags, with the look that goes with each: emphasis italic, strong emphasis bold,
// strikethrough struck through.
TextAttributes intents(std::initializer_list<InlineIntent> flags)
{
    TextAttributes attributes;
    // Flags other than the three with a look, such as softBreak, lineBreak or inlineHTML, add only
    // their intent bit and leave italic, bold and strikethrough false.
    for (InlineIntent flag : flags) {
        attributes.inlineIntents = attributes.inlineIntents.with(flag);
        attributes.italic = attributes.italic || flag == InlineIntent::emphasized;
        attributes.bold = attributes.bold || flag == InlineIntent::stronglyEmphasized;
        attributes.strikethrough = attributes.strikethrough || flag == InlineIntent::strikethrough;
    }
    return attributes;
}

TextAttributes inlineCode(TextAttributes attributes = {})
{
    // Builds on `attributes` rather than defaults, so code inside strong text or a link keeps
    // those looks; the strong-code and link-code expectations depend on this.
    attributes.inlineIntents = attributes.inlineIntents.with(InlineIntent::code);
    attributes.font = DSFont::codeInline;
    attributes.background = DSColor::fillSubtle;
    return attributes;
}

TextAttributes link(QString url, TextAttributes attributes = {})
{
    // Like `inlineCode`, this stacks on what it is given. With `inlineCode()` as the base, the run
    // has link, foreground, underline, and the code font and fill: the four attributes the
    // link-in-code test names.
    attributes.link = std::move(url);
    attributes.foreground = DSColor::textPrimary;
    attributes.underline = true;
    return attributes;
}

// The styled text of the single block that `markdown` makes, whatever its kind.
AttributedText onlyText(const char* markdown)
{
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(QString::fromUtf8(markdown));
    // Any other count records a failure. The empty case returns empty text, so the caller's
    // comparison fails as well, instead of indexing a missing block.
    EXPECT_EQ(blocks.size(), 1u) << markdown;
    if (blocks.empty())
        return {};
    if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&blocks[0].kind))
        return paragraph->text;
    if (const auto* quote = std::get_if<MarkdownBlock::Quote>(&blocks[0].kind))
        return quote->text;
    // A list gives its first item and a table its first body cell, not the header. So in "| h
    // |\n|---|\n| x `y` |" the checked text is "x `y`". `at` throws when the list or row is empty.
    if (const auto* bullets = std::get_if<MarkdownBlock::BulletList>(&blocks[0].kind))
        return bullets->items.at(0);
    if (const auto* table = std::get_if<MarkdownBlock::Table>(&blocks[0].kind))
        return table->rows.at(0).cells.at(0);
    // Headings, code blocks and numbered lists are not handled here; a test that reaches one
    // fails.
    ADD_FAILURE() << "unexpected block " << testing::describe(blocks[0]);
    return {};
}

TEST(MarkdownInlineStyle, InlineCodeGetsCodeFontOnSubtleFillAndTheRestIsUntouched)
{
    EXPECT_EQ(onlyText("Run `npm i` now"),
              styled({{"Run ", {}}, {"npm i", inlineCode()}, {" now", {}}}));
}

TEST(MarkdownInlineStyle, LinkIsPrimaryAndUnderlined)
{
    EXPECT_EQ(onlyText("See [the docs](https://example.com/a?b=1) here"),
              styled({{"See ", {}}, {"the docs", link("https://example.com/a?b=1")}, {" here", {}}}));
    EXPECT_EQ(onlyText("<https://example.com>"),
              styled({{"https://example.com", link("https://example.com")}}));
}

TEST(MarkdownInlineStyle, LinkInsideCodeGetsAllFourAttributes)
{
    // One link around mixed content gives more than one run: "a " carries only the link, "b"
    // carries the link plus code, and both point to "v".
    EXPECT_EQ(onlyText("[`run()`](u) and [a `b`](v)"),
              styled({{"run()", link("u", inlineCode())},
                      {" and ", {}},
                      {"a ", link("v")},
                      {"b", link("v", inlineCode())}}));
}

TEST(MarkdownInlineStyle, EmphasisAndStrikethroughStayAsFlagsOnly)
{
    // "***c***" sets both flags, and a single tilde strikes through just as a double one does.
    EXPECT_EQ(onlyText("*a* **b** ***c*** ~~d~~ ~e~"),
              styled({{"a", intents({InlineIntent::emphasized})},
                      {" ", {}},
                      {"b", intents({InlineIntent::stronglyEmphasized})},
                      {" ", {}},
                      {"c", intents({InlineIntent::emphasized, InlineIntent::stronglyEmphasized})},
                      {" ", {}},
                      {"d", intents({InlineIntent::strikethrough})},
                      {" ", {}},
                      {"e", intents({InlineIntent::strikethrough})}}));
    EXPECT_EQ(onlyText("**bold `code`**"),
              styled({{"bold ", intents({InlineIntent::stronglyEmphasized})},
                      {"code", inlineCode(intents({InlineIntent::stronglyEmphasized}))}}));
}

TEST(MarkdownInlineStyle, BreaksAreFlaggedSpaceAndNewline)
{
    // Two trailing spaces before the newline make a hard break kept as "\n". A bare newline is a
    // soft break shown as one space. Each is a run of its own with its flag.
    EXPECT_EQ(onlyText("a\nb  \nc"),
              styled({{"a", {}},
                      {" ", intents({InlineIntent::softBreak})},
                      {"b", {}},
                      {"\n", intents({InlineIntent::lineBreak})},
                      {"c", {}}}));
}

TEST(MarkdownInlineStyle, RawHtmlIsFlaggedSourceText)
{
    // Raw HTML is kept as its source characters. A tag inside a paragraph is flagged inline, and a
    // line that is all HTML is flagged as block HTML. Text between tags stays unflagged.
    EXPECT_EQ(onlyText("a <b onclick=\"x()\">b</b>"),
              styled({{"a ", {}},
                      {"<b onclick=\"x()\">", intents({InlineIntent::inlineHTML})},
                      {"b", {}},
                      {"</b>", intents({InlineIntent::inlineHTML})}}));
    EXPECT_EQ(onlyText("<script>alert(1)</script>"),
              styled({{"<script>alert(1)</script>", intents({InlineIntent::blockHTML})}}));
}

TEST(MarkdownInlineStyle, ImagesLeaveTheirDescriptionAndLinksWithoutDestinationTheirText)
{
    // An image leaves only its description, with that description's own styling. An image inside a
    // link takes the link's attributes, and a link with an empty destination leaves plain text.
    EXPECT_EQ(onlyText("![a *chart*](c.png)"),
              styled({{"a ", {}}, {"chart", intents({InlineIntent::emphasized})}}));
    EXPECT_EQ(onlyText("[![logo](l.png)](https://x.org)"), styled({{"logo", link("https://x.org")}}));
    EXPECT_EQ(onlyText("[nowhere]()"), styled({{"nowhere", {}}}));
}

TEST(MarkdownInlineStyle, RestylingReachesListItemsQuotesAndCells)
{
    const AttributedText expected = styled({{"x ", {}}, {"y", inlineCode()}});
    EXPECT_EQ(onlyText("- x `y`"), expected);
    EXPECT_EQ(onlyText("> x `y`"), expected);
    EXPECT_EQ(onlyText("| h |\n|---|\n| x `y` |"), expected);
}

TEST(MarkdownInlineStyle, LibraryRefusalGivesPlainTrimmedSource)
{
    // A table whose short rows the library would pad to the header's width: 20 kB of text that
    // would take hundreds of megabytes, which the parse refuses.
    QString refused = u"\n  |"_qs;
    for (int i = 0; i < 500; ++i)
        refused += QStringLiteral("a|");
    refused += QStringLiteral("\n|");
    for (int i = 0; i < 500; ++i)
        refused += QStringLiteral("-|");
    refused += QStringLiteral("\n");
    for (int i = 0; i < 3000; ++i)
        refused += QStringLiteral("x *y*\n");

    // 500 header cells over 3,000 one-cell rows is the shape the comment above describes. The
    // refused parse gives one paragraph with id 0 whose text is the trimmed source, unstyled, so
    // "*y*" keeps its asterisks.
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(refused);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].id, 0);
    const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&blocks[0].kind);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text, AttributedText(refused.trimmed()));

    // The library is usable again at once.
    EXPECT_EQ(testing::describe(MarkdownBlockParser::parse(u"| a |\n|:-:|\n| ~~b~~ |")),
              std::vector<std::string>{"T<C>[h:a][b]"});
}

TEST(MarkdownAttributedText, AppendMergesEqualNeighboursAndEqualityFollowsTheLook)
{
    AttributedText pieces;
    // The empty append between "ab" and "cd" does not stop them merging into one span of 4.
    // Unstyled "ef" gets no span, which is why the second span starts at 6 and there are only two.
    pieces.append(u"ab", intents({InlineIntent::emphasized}));
    pieces.append(u"");
    pieces.append(u"cd", intents({InlineIntent::emphasized}));
    pieces.append(u"ef");
    pieces.append(u"gh", intents({InlineIntent::emphasized}));
    EXPECT_EQ(pieces.string(), u"abcdefgh");
    ASSERT_EQ(pieces.spans().size(), 2u);
    EXPECT_EQ(pieces.spans()[0].length, 4);
    EXPECT_EQ(pieces.spans()[1].start, 6);
    EXPECT_EQ(pieces, styled({{"abcd", intents({InlineIntent::emphasized})},
                              {"ef", {}},
                              {"gh", intents({InlineIntent::emphasized})}}));
    // Run boundaries do not matter for equality, and an empty text has no spans at all.
    EXPECT_EQ(AttributedText(u"abc"_qs), styled({{"a", {}}, {"bc", {}}}));
    EXPECT_TRUE(AttributedText(QString()).spans().empty());
}

TEST(MarkdownAttributedText, SpansShareTheirSetsAndCompareByWhatTheSetsHold)
{
    // `sameLink` is a separate set with the same content. `share({})` and a default-constructed
    // set both count as no attributes, so "ef" and "gh" add no span. The merged span keeps the
    // first set it was given, `link`.
    const AttributedText::SharedAttributes link = AttributedText::share({.underline = true, .link = u"u"_qs});
    const AttributedText::SharedAttributes sameLink = AttributedText::share(*link);
    AttributedText text;
    text.append(u"ab", link);
    text.append(u"cd", sameLink); // an equal set in another place continues the span
    text.append(u"ef", AttributedText::share({}));
    text.append(u"gh", AttributedText::SharedAttributes{});
    ASSERT_EQ(text.spans().size(), 1u);
    EXPECT_EQ(text.spans()[0].length, 4);
    EXPECT_EQ(text.spans()[0].shared, link);

    // Runs appended from another text keep its sets, not copies of them.
    AttributedText joined(u"x"_qs);
    joined.appendRuns(text);
    ASSERT_EQ(joined.spans().size(), 1u);
    EXPECT_EQ(joined.spans()[0].shared, link);
    // "x" is unstyled, so the only span is "abcd". Changing just the link value is enough to make
    // the texts unequal.
    EXPECT_EQ(joined, styled({{"x", {}}, {"abcd", *link}, {"efgh", {}}}));
    EXPECT_NE(joined, styled({{"x", {}}, {"abcd", {.underline = true, .link = u"v"_qs}}, {"efgh", {}}}));
}

} // namespace
} // namespace lq
