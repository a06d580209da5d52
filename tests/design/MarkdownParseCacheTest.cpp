// The streaming parse: every text it is given, in whatever chunks the text arrives, yields
// exactly the blocks of a parse of the whole text, styled runs included.
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"

#include "MarkdownBlockDescription.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace lq {
namespace {

// Answers as they are written, with the constructs that reinterpret earlier lines: setext
// underlines, table delimiter rows under a paragraph, lazy continuations, list items that end
// or continue lists, fences that open and close, link reference definitions.
const char* const kAnswers[] = {
    "# Plan\n\nThe request returns a `value` when the **cache** is warm, and [falls back](https://x.org/a)"
    " otherwise.\nA second line of the same paragraph.\n\n- first item\n- second item with `code`\n"
    "  - nested item\n  - another\n- back out\n\n1. one\n2. two\n\n   continued\n3. three\n\n"
    "```swift\nlet x = 1\n\nlet y = 2\n```\n\n| step | state |\n|:---|---:|\n| one | `done` |\n"
    "| two | open |\n\n> quoted *text*\n> more\nlazy line\n\n---\n\nThe end.",
    "Intro paragraph\nthat becomes a heading\n===\n\nAnother one\n---\n\nText\n| a | b |\n|---|---|\n"
    "| 1 | 2 |\n\n***\n* a\n* b\n\n+ c\n\nPara\n    not code\n\n    code\n\n<div>\nhtml\n</div>\n\nend",
    "See [the docs][d] and [more].\n\n[d]: https://example.com\n[more]: <https://x.org> \"t\"\n\nafter",
    "  leading spaces\r\nwith CRLF\r\n\r\n- item\r\n- item\r\n\r\n```\r\ncode\r\n```\r\n\r\n~~~ py\nx\n~~~~\n"
    "text <!-- comment\nspanning --> after\n\n> > deep\n> back\n\n2) two\n3) three\n\nx\n\n\n",
    "Heading text\n\n## Real heading ##\n\nA *b **c** d* e ~~f~~ `g` <http://h.org> i\\\nj  \nk\n\n"
    "- [ ] task\n- [x] done\n\n| only header |\n|---|\n\n|a|\n|-|\n|b|\ntext after table\n\n#\n\n-\n\n1.\n",
};

// Markdown soup: tokens that start, end and reinterpret blocks, in random order.
QString soup(std::mt19937& random, int tokens)
{
    static const char* const kTokens[] = {
        "\n", "\n", "\n\n", " ", "  ", "\t", "a", "bc", "word ", "- ", "* ", "+ ", "1. ", "2) ", "> ",
        "#", "# ", "## ", "```", "~~~", "`", "|", " | ", "---", "===", ":-:", "***", "*", "_", "**",
        "~~", "[", "]", "(", ")", "![", "](u)", "]:", "<", ">", "<!--", "-->", "<?", "<div>", "\\",
        "    ", "\r\n", "\r", "&amp;", "é", "\xef\xbb\xbf", "x\n|---|\n", "\n- ", "\n1. ", "\n3) ",
        "\n  - ", "\n   ", "\n| ", "|\n|", "\n|-|-|\n",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
    QString text;
    for (int i = 0; i < tokens; ++i)
        text += QString::fromUtf8(kTokens[pick(random)]);
    return text;
}

bool expectSameBlocks(const std::vector<MarkdownBlock>& streamed, const std::vector<MarkdownBlock>& whole,
                      QStringView prefix, const char* how)
{
    if (streamed == whole)
        return true;
    ADD_FAILURE() << how << ", prefix of " << prefix.size() << " units:\n" << prefix.toString().toStdString()
                  << "\nstreamed: " << ::testing::PrintToString(streamed)
                  << "\nwhole:    " << ::testing::PrintToString(whole);
    return false;
}

/// What a streamed parse shows before its first cut: the whole parse of the trimmed text up to
/// where it last parsed, then the rest as one plain paragraph.
std::vector<MarkdownBlock> streamedBeforeACut(QStringView prefix, qsizetype parsedLength)
{
    const QString trimmed = text::trimmed(prefix);
    std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(QStringView(trimmed).left(parsedLength));
    if (QString rest = text::trimmed(QStringView(trimmed).sliced(parsedLength)); !rest.isEmpty())
        blocks.push_back({static_cast<int>(blocks.size()), MarkdownBlock::Paragraph{ui::AttributedText(std::move(rest))}});
    return blocks;
}

// Feeds `text` to a cache in chunks of nextChunk() units and compares each result with the
// parse of the whole prefix; and to a cache that streams it, whose results until a cut must be
// a whole parse of where it last parsed and the newer text as plain text, and whose parse once
// the text ends the whole parse. Returns how many updates re-parsed only a tail.
template <typename NextChunk>
int expectChunkedEqualsWhole(const QString& text, NextChunk nextChunk)
{
    MarkdownParseCache cache;
    MarkdownParseCache streaming;
    int partial = 0;
    for (qsizetype end = 0; end < text.size();) {
        end = std::min(text.size(), end + nextChunk());
        const QStringView prefix = QStringView(text).left(end);
        const std::vector<MarkdownBlock> whole = MarkdownBlockParser::parse(prefix);
        if (!expectSameBlocks(cache.parse(prefix), whole, prefix, "exact"))
            return partial;
        partial += cache.lastReparseOffset() > 0;
        const std::vector<MarkdownBlock>& streamed = streaming.parseStreaming(prefix);
        if (streaming.lastCut() == 0
            && !expectSameBlocks(streamed, streamedBeforeACut(prefix, streaming.parsedLength()), prefix, "streamed"))
            return partial;
    }
    expectSameBlocks(streaming.parse(text), MarkdownBlockParser::parse(text), text, "streamed, then ended");
    return partial;
}

/// In chunks of 1 to `maxChunk` units, sizes drawn from `random`.
int expectChunkedEqualsWhole(const QString& text, std::mt19937& random, qsizetype maxChunk)
{
    std::uniform_int_distribution<qsizetype> chunk(1, maxChunk);
    return expectChunkedEqualsWhole(text, [&] { return chunk(random); });
}

/// Every text of `texts`, fed in chunks of at most 1, 4 and 13 units, equals its whole parse.
template<std::size_t N>
void expectEveryChunkingEqualsWhole(const char* const (&texts)[N], unsigned seed)
{
    std::mt19937 random(seed);
    for (const char* source : texts) {
        const QString text = QString::fromUtf8(source);
        SCOPED_TRACE(source);
        for (qsizetype maxChunk : {1, 4, 13})
            expectChunkedEqualsWhole(text, random, maxChunk);
    }
}

/// `grown` parses as a whole parse does, and the cache that saw `text` re-parses it from
/// `resumeAtLeast` on or later.
void expectGrowthReparsesFrom(const QString& text, const QString& grown, qsizetype resumeAtLeast)
{
    MarkdownParseCache cache;
    cache.parse(text);
    EXPECT_EQ(cache.parse(grown), MarkdownBlockParser::parse(grown));
    EXPECT_GE(cache.lastReparseOffset(), resumeAtLeast);
}

TEST(MarkdownParseCache, StreamedAnswersEqualWholeParses)
{
    std::mt19937 random(16);
    for (const char* answer : kAnswers) {
        const QString text = QString::fromUtf8(answer);
        for (qsizetype maxChunk : {1, 5, 20})
            expectChunkedEqualsWhole(text, random, maxChunk);
    }
}

TEST(MarkdownParseCache, StreamedSoupEqualsWholeParses)
{
    std::mt19937 random(1616);
    for (int i = 0; i < 250; ++i) {
        const QString text = soup(random, 120);
        SCOPED_TRACE(i);
        expectChunkedEqualsWhole(text, random, 1 + i % 12);
        if (HasFailure())
            return;
    }
}

TEST(MarkdownParseCache, StreamedStretchesPastTheGuardBoundsEqualWholeParses)
{
    // Past a bound, the rest of a stretch is guarded as it arrives (links, images and raw HTML
    // stay text); streamed, it still reads as the whole parse does, up to and after its end.
    QString text = QStringLiteral("Intro [l](u).\n\n");
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("a <!-- ");
    text += QStringLiteral("\n`<b>` [x](y) ![i](p) <i>\n- item [l](u)\n<div>\n\n");
    for (int i = 0; i < 70; ++i)
        text += QStringLiteral("![[]()");
    text += QStringLiteral(" <?x ]\n# h <b>\n\n[after](u) <b>\n");
    std::mt19937 random(65);
    for (qsizetype maxChunk : {1, 7, 20})
        expectChunkedEqualsWhole(text, random, maxChunk);
}

TEST(MarkdownParseCache, GrowingAnswerReparsesOnlyItsTail)
{
    // Each update of a long answer re-parses from the start of its last block or the one before,
    // never the whole text.
    QString answer;
    for (int i = 0; i < 40; ++i)
        answer += QStringLiteral("Paragraph %1 with `code` and **bold** text.\n\n").arg(i);
    std::mt19937 random(3);
    const QString start = QStringLiteral("# Title\n\n");
    MarkdownParseCache cache;
    cache.parse(start);
    const int partial = expectChunkedEqualsWhole(start + answer, random, 12);
    EXPECT_GT(partial, 0);

    const QString grown = start + answer;
    cache.parse(grown);
    cache.parse(grown + QStringLiteral("Last paragraph"));
    EXPECT_GE(cache.lastReparseOffset(), grown.trimmed().lastIndexOf(u"Paragraph 39"));
}

TEST(MarkdownParseCache, LongListsReparseFromTheirLastItemAndEqualWholeParses)
{
    // Lists whose items carry what a resumed item could misread: numbers written out of order,
    // lazy and indented continuations, nested lists and code inside items, a list of another
    // marker or kind after it, a table, quote and paragraph that end it.
    const char* const kLists[] = {
        "- a `b`\n- c **d**\n  lazy\ncontinued\n- e\n\n- loose f\n  - nested g\n  - h\n- i\n"
        "  ```\n  code in item\n  ```\n- j\n* other marker\n* k\n\npara after",
        "3. three\n7. seven\n1. one\n\n   second paragraph\n12) other delimiter\n13) x\n- bullets"
        "\n- y\n  > quoted in item\n- z\n| a | b |\n|---|---|\n| 1 | 2 |\n",
        " - indented\n - items\n   - deeper\n - back\n---\n- after break\n- z\n    code?\n- last",
        "1. a\n1. b\n1. c\n2. d\n\n\n3. e\n   ```\n   unclosed fence\n4. not an item\n",
        // Lists in quotes: after a quote's paragraph, nested deeper or shallower from item to
        // item, with lazy lines, a blank quote line, a marker of another kind, an empty item,
        // and the quote or the list ending.
        "> intro\n> - a `b`\n> - c\nlazy\n> - d\n>\n> - loose e\n>   - nested f\n> + other\n> + g\n> para\n",
        "> > 1. one\n> > 2. two\n> 3. shallower\n> > 4. deeper\n>> 5) other\n>>6) six\n> > -\n> > after\n",
        ">- a\n>- b\n>  > quoted in item\n>- c\n- out of the quote\n- d\n> - back in\n>    - e\n>\n\n> - f",
    };
    expectEveryChunkingEqualsWhole(kLists, 49);

    // A long list re-parses from its last item, not from its first, in quotes too.
    for (const QString& marker : {QStringLiteral(""), QStringLiteral("> "), QStringLiteral("> > ")}) {
        QString list = QStringLiteral("Intro.\n\n");
        for (int i = 0; i < 200; ++i)
            list += marker + QStringLiteral("%1. item with `code`\n").arg(i + 1);
        expectGrowthReparsesFrom(list, list + marker + QStringLiteral("201. next"), list.lastIndexOf(marker + u"200."_qs));
    }

    // So does a list whose items hold sub-lists, from its last item after them.
    QString nested = QStringLiteral("Intro.\n\n");
    for (int i = 0; i < 200; ++i)
        nested += QStringLiteral("- item %1\n  - sub with `code`\n    - deeper\n").arg(i);
    expectGrowthReparsesFrom(nested, nested + QStringLiteral("- item 200\n  - sub"), nested.lastIndexOf(u"- item 199"));
}

TEST(MarkdownParseCache, LongTablesReparseFromTheirLastRowAndEqualWholeParses)
{
    // Tables whose rows a resumed row could misread: rows left empty, short and long rows,
    // escaped pipes, a header taken from a paragraph's last line, CRLF, rows without pipes, a
    // second table straight after, and blocks that end a table.
    const char* const kTables[] = {
        "| a | b |\n|:--|--:|\n| 1 | `2` |\n| | |\n| 3 |\n| 4 | 5 | 6 |\n| \\| x | y |\nno pipe\n"
        "| 7 | 8 |\n\n| c |\n|---|\n| 9 |\n> quote ends it\n",
        "para line\nheader | row\n---|---\nx | y\r\nz | w\r\n| **b** | [l](u) |\n# heading\n| a |\n|-|\n|b|",
        "| h |\n|---|\n| r1 |\n| r2 |\n- list ends it\n- x\n\n| after | list |\n| --- | :-: |\n|1|2|\n",
    };
    expectEveryChunkingEqualsWhole(kTables, 4949);

    QString table = QStringLiteral("Intro.\n\n| name | value |\n|---|---:|\n");
    for (int i = 0; i < 200; ++i)
        table += QStringLiteral("| row %1 | `%1` |\n").arg(i);
    expectGrowthReparsesFrom(table, table + QStringLiteral("| row 200 |"), table.lastIndexOf(u"| row 199"));
}

TEST(MarkdownParseCache, LongParagraphsReparseFromASettledLineAndEqualWholeParses)
{
    // Paragraphs and quotes whose later lines reinterpret earlier ones: emphasis, code spans and
    // links across line ends, openers left for later, hard breaks, lines that start blocks only
    // outside a paragraph, lazy quote lines, quotes nested deeper or shallower from line to line,
    // a setext underline and a table header at the end.
    const char* const kParagraphs[] = {
        "one `code` line\ntwo *em\nphasis* line\nthree `span\nacross` x\nfour [link\ntext](u) y\n"
        "five * open\nsix\nseven * close\neight  \nnine\\\nten\n2. not a list\n    not code\n"
        "<div> not html\neleven\n===\n",
        "> quote one *a*\n> quote two\nlazy line\n> three `c`\n> four\n>\n> second para\n> more\n"
        "> > nested\n> back\n\nplain one\nplain two\nheader | x\n--- | ---\nrow | y\n",
        "a ~~strike\nb~~ c\nd _under_ e\nf <http://x.org> g\nh &amp; i\nj ![img\nk](p) l\nm\n---\n",
        "> > nested one *a*\n> > nested two\n> lazy outer\n> > back in\n>>> three deep `c`\n>>> more\n"
        "> > > even\nlazy\n\n> > x\n>\n> > y\n> > - item in quote\n> > > deeper\n> > z\n> > ```\n> > code\n",
        "> > a\n> >\n> > > b\n> > > c\n> > d\n>  > e\n> >> f\n> > # g\n> > h\n> > ===\n",
    };
    expectEveryChunkingEqualsWhole(kParagraphs, 494949);

    for (const QString& line : {QStringLiteral("a line with `code` and *emphasis*\n"),
                               QStringLiteral("> a quoted line with `code`\n"),
                               QStringLiteral("> > > a line quoted three deep with `code`\n")}) {
        const QString paragraph = QStringLiteral("Intro.\n\n") + line.repeated(200);
        expectGrowthReparsesFrom(paragraph, paragraph + line.left(8), paragraph.size() - 2 * line.size());
    }
}

TEST(MarkdownParseCache, LongCodeBlocksReparseFromTheirLastLineAndEqualWholeParses)
{
    // Fenced code whose lines a resumed line could misread: indented fences, blank lines at
    // either end, tabs, CRLF, closers that are too short or indented too far, a closing fence
    // and what follows it, other line-breaking characters at either end.
    const char* const kCode[] = {
        "```swift\nlet a = 1\n\n  let b = [2]\n\tlet c\n``\n    ```\n```\n\nafter *the* fence\n",
        "  ~~~ py\n  x = 1\n    y = 2\n z\r\nw\r\n\n\n~~~~\n- list after\n",
        "````\n```\ninner\n```\n\n````\n```\n\n\nlate\n",
        "```\n\x0b[starts with a line tabulation](u)\n\nnext\x0b\n\x0c\nlast\n", // trimmed as line ends
    };
    expectEveryChunkingEqualsWhole(kCode, 4994);

    QString code = QStringLiteral("Intro.\n\n```cpp\n");
    for (int i = 0; i < 200; ++i)
        code += QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i);
    expectGrowthReparsesFrom(code, code + QStringLiteral("  let"), code.lastIndexOf(u"  let x199"));
}

TEST(MarkdownParseCache, LongLinesReparseFromTheirLastCharacterAndEqualWholeParses)
{
    // Lines that only grow, with what could still pair across the resume point: brackets before
    // and past their bound, links waiting for a destination, emphasis, code, strikethrough,
    // entities and raw HTML left open, underscores inside words, letters of other scripts, and
    // line ends that make the line a heading or a table header after all.
    const QString brackets = QString(200, u'[');
    const QString texts[] = {
        brackets + u"ab *em* `c` [l](u) &amp; x_y_z ab ~~s~~ <b> cd"_qs,
        QString(200, u']') + u"(u) ab [x](y) cd"_qs,
        u"[a]("_qs + brackets + u"bc) de [f]("_qs + brackets + u"gh)"_qs,
        u"one line *open emphasis and words then* closed `code and words` &am"_qs
            + u"p; and [link](u) [late]( dest) ab_cd_ef __x__ y"_qs,
        u"ab <span title='"_qs + brackets + u"'> cd &#x41; ef"_qs,
        u"see [a link whose text goes on and on](u) and [another one that goes on](v) end"_qs,
        u"Überschrift mit Wörtern und 日本語の文 und ёлка дальше"_qs,
        u"words then a header | xy\n|---|---|\n| a | b |\nmore words"_qs,
        u"one two | three four\n|-|-|\nmore words"_qs,
        u"> quoted words go on and on and on\nlazy words\n===\n"_qs,
        brackets + u"ab\n===\nnext words"_qs,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (qsizetype size = 1; size <= 13; ++size)
            expectChunkedEqualsWhole(text, [size] { return size; });
    }

    // A long line re-parses from its last character, not from its start.
    for (const QString& line : {brackets.repeated(5) + u"abc"_qs, u"a long line of words "_qs.repeated(40) + u"abc"_qs})
        expectGrowthReparsesFrom(line, line + u" and more"_qs, line.size() - 1);
}

TEST(MarkdownParseCache, LongLinesWithDelimitersLeftAsTextEqualWholeParses)
{
    // Lines with emphasis and strikethrough delimiters that pair with nothing so far: inside
    // words, between spaces, closers only, and openers that a much later closer pairs with
    // after all (across emphasis that pairs in between, the rule of three, a closer of another
    // length, underscores by punctuation, entities and escapes next to a delimiter, letters of
    // other scripts, brackets past their bound).
    const QString brackets = QString(140, u'[');
    const QString texts[] = {
        u"call snake_case_name with more_words and x_y then a * b and c* d and e_ f then"_qs
            + u" __init__ and snake_case again *stray opener and words then closed* at last"_qs,
        u"a *stray and *pairs* and **strong** words and more words then it* closes and ab"_qs,
        u"one _under and snake_case and word_ then x *a **b and c* d** e and ***f* g** h"_qs,
        u"rule of *three** and **three* and ***x** y* z and a*b*c and a_b_c and (_x_) ab"_qs,
        u"tildes ~one and ~~two~~ and ~~~three~~~ and ~~open then words and close~~ done"_qs,
        u"escaped \\*x and \\_y and &#65;_z and &#42;a* and é_ü and ü_x and 日本_語 then_ ab"_qs,
        brackets + u"ab *open and words_ then cd_ and closer* and ab"_qs,
        u"ab *open then a chunked closer, split anywhere: wor*ds and *em*ph* and x"_qs,
        u"x ._.opens by punctuation and more words then it_ closes and ab"_qs,
        u"an entity &#65;_opens and more words then it_ closes and ab"_qs,
        u"a *stray opener and then *an*opener*that*closes* too and more words ab"_qs,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (qsizetype size = 1; size <= 13; ++size)
            expectChunkedEqualsWhole(text, [size] { return size; });
    }

    // Delimiters left as text that cannot pair with what follows, or that what follows does not
    // pair with, keep the re-parse at the line's last character.
    const QString snake = u"call snake_case_name and a * b and it* then "_qs.repeated(40) + u"abc"_qs;
    expectGrowthReparsesFrom(snake, snake + u" more_words"_qs, snake.size() - 1);
    const QString stray = u"a *stray opener and then "_qs + u"words with *emphasis* then "_qs.repeated(40) + u"abc"_qs;
    expectGrowthReparsesFrom(stray, stray + u" and *more*"_qs, stray.size() - 1);
    // A closer that pairs with an opener before every point of the line re-parses from the
    // block before the line (the line may yet start another block), not from the start.
    const QString intro = u"Intro paragraph.\n\n"_qs.repeated(20);
    const QString opened = intro + u"*opened by a stray and words ab"_qs;
    expectGrowthReparsesFrom(opened, opened + u" closed* here"_qs, intro.lastIndexOf(u"Intro"));
}

TEST(MarkdownParseCache, TextsTheFuzzerFoundEqualWholeParsesAtTheirChunkEnds)
{
    // Each text with the ends of the chunks it arrived in.
    const struct {
        const char* text;
        std::vector<qsizetype> ends;
    } kFound[] = {
        {"   \n\n7.    \n3. x\x1d\x1d\x1d\x1d\n\n7.    \n3. \x1d", {30, 33}},
        {">\xff\n>*\n>c\0\0", {1, 2, 5, 10}},
        // A run that may close read again as an opener, paired with a later closer.
        {"Call snake_ snake_case_nbarame with a *st/ray ope?ore_word? * Athen *emphas*s* case_nbarame",
         {2, 3, 36, 41, 74, 90}},
        // A vertical tab is no space to the library: the '*' before it may open.
        {"*\vdr*\x03", {4, 6}},
    };
    for (const auto& found : kFound) {
        const QString text = QString::fromUtf8(found.text, qsizetype(found.ends.back()));
        SCOPED_TRACE(found.text);
        MarkdownParseCache cache;
        for (qsizetype end : found.ends) {
            const QStringView prefix = QStringView(text).left(end);
            EXPECT_EQ(cache.parse(prefix), MarkdownBlockParser::parse(prefix)) << end;
        }
    }
}

TEST(MarkdownParseCache, StreamedSparseWideTableEqualsWholeParses)
{
    // Headers over rows of one cell, which the library pads to the header's width, between a
    // heading and prose: 40 by 40 is a table; 40 columns cross the bound of cells per character
    // at their 70th row or so, while the rows are read again from the last one; 120 by 171 is
    // text from its first rows on.
    const auto sparse = [](int columns, int rows) {
        return QStringLiteral("# Results\n\nThe table:\n\n") + QStringLiteral("h|").repeated(columns) + u'\n'
               + QStringLiteral("-|").repeated(columns) + u'\n' + QStringLiteral("a|\n").repeated(rows)
               + QStringLiteral("\nAfter *it*.");
    };
    ASSERT_TRUE(std::holds_alternative<MarkdownBlock::Table>(MarkdownBlockParser::parse(sparse(40, 40)).at(2).kind));
    for (const auto& [columns, rows] : {std::pair{40, 40}, std::pair{40, 120}, std::pair{120, 171}}) {
        const QString answer = sparse(columns, rows);
        if (rows > 40) {
            ASSERT_TRUE(std::holds_alternative<MarkdownBlock::Paragraph>(MarkdownBlockParser::parse(answer).at(2).kind));
        }
        for (qsizetype size : {13, 40})
            expectChunkedEqualsWhole(answer, [size] { return size; });
    }

    // A wide table ends where another block starts, as the library ends it, not only at a blank
    // line: the lines after a thematic break are no rows of it, and counted as rows they put the
    // table past its bound and the whole answer into plain text.
    for (const char* ending : {"***\n", "- - -\n", "# Next\n", "```\ncode\n```\n", "- item\n"}) {
        SCOPED_TRACE(ending);
        const QString answer = QStringLiteral("# Results\n\n") + QStringLiteral("h|").repeated(40) + u'\n'
                               + QStringLiteral("-|").repeated(40) + u'\n' + QStringLiteral("a|\n").repeated(10)
                               + QString::fromLatin1(ending) + QStringLiteral("x\n").repeated(100) + QStringLiteral("\nAfter *it*.");
        const std::vector<MarkdownBlock> whole = MarkdownBlockParser::parse(answer);
        ASSERT_GE(whole.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<MarkdownBlock::Table>(whole[1].kind));
        EXPECT_FALSE(std::holds_alternative<MarkdownBlock::Paragraph>(whole[2].kind));
        for (qsizetype size : {13, 40})
            expectChunkedEqualsWhole(answer, [size] { return size; });
    }

    // Lines that look like such a table inside fenced code are code, whole and streamed.
    const QString fenced = QStringLiteral("```\n") + QStringLiteral("h|").repeated(40) + u'\n'
                           + QStringLiteral("-|").repeated(40) + u'\n' + QStringLiteral("a|\n").repeated(120)
                           + QStringLiteral("```\n\nAfter *it*.");
    ASSERT_TRUE(std::holds_alternative<MarkdownBlock::CodeBlock>(MarkdownBlockParser::parse(fenced).at(0).kind));
    for (qsizetype size : {13, 40})
        expectChunkedEqualsWhole(fenced, [size] { return size; });

    // So are such lines past the cell bound in fenced code of a list item, as the library reads
    // them: the code without the item's indentation, and the text after it parsed with it.
    const QString code = QStringLiteral("h|").repeated(120) + u'\n' + QStringLiteral("-|").repeated(120) + u'\n'
                         + QStringLiteral("a|\n").repeated(170) + QStringLiteral("a|");
    QString inItem = QStringLiteral("- ```\n");
    for (QStringView line : QStringView(code).split(u'\n'))
        inItem += QStringLiteral("  ") + line.toString() + u'\n';
    inItem += QStringLiteral("  ```\n- *next*\n\nAfter.");
    const std::vector<MarkdownBlock> inItemBlocks = MarkdownBlockParser::parse(inItem);
    ASSERT_EQ(inItemBlocks.size(), 3u);
    const auto* codeBlock = std::get_if<MarkdownBlock::CodeBlock>(&inItemBlocks[0].kind);
    ASSERT_TRUE(codeBlock);
    EXPECT_EQ(codeBlock->code, code);
    EXPECT_TRUE(std::holds_alternative<MarkdownBlock::BulletList>(inItemBlocks[1].kind));
    expectChunkedEqualsWhole(inItem, [] { return 41; });

    // One past the cell bound shows as text, streamed too, and the answer goes on around it.
    const QString past = QStringLiteral("Before.\n\n") + QStringLiteral("h|").repeated(500) + u'\n'
                         + QStringLiteral("-|").repeated(500) + u'\n' + QStringLiteral("a|\n").repeated(140)
                         + QStringLiteral("\n- after\n- more *words*\n");
    ASSERT_TRUE(std::holds_alternative<MarkdownBlock::Paragraph>(MarkdownBlockParser::parse(past).at(1).kind));
    expectChunkedEqualsWhole(past, [] { return 37; });
}

// The shapes an answer takes (and adversarial ones), each a unit repeated to some length:
// line ends and indentation, lists of every continuation, tables with pipes in code, footnotes,
// links, scripts, many small blocks, unclosed openers.
const struct {
    const char* name;
    const char* prefix;
    const char* unit;
} kShapes[] = {
    {"crlf", "", "## H\r\n\r\n- a `x`\r\n  - b\r\n\r\n```\r\nc\r\n```\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n\r\nText\r\n---\r\n\r\n"},
    {"tab-indented", "", "-\titem *a*\n\tcontinued\n\t-\tsub\n\t\tdeeper\n\n\tcode\tx\n\n"},
    {"list-2-space", "", "- item\n  continued `x`\n  - sub\n"},
    {"list-4-space", "", "1. step\n    continued `x`\n    - sub\n"},
    {"list-tab", "", "- item\n\tcontinued `x`\n\t- sub\n"},
    {"loose-bullets", "", "- item *a*\n\n  second paragraph\n\n  - sub\n\n"},
    {"list-of-code", "", "1. Run:\n\n   ```sh\n   make\n   ```\n\n"},
    {"quote-list-code", "", "> - item\n>\n>   ```\n>   code\n>   ```\n> - next\n"},
    {"table-code-pipes", "| op | meaning |\n|---|---|\n", "| `a|b` | `x \\| y` or |\n"},
    {"table-escaped", "| a | b | c |\n|---|---|---|\n", "| x \\| y | \\|\\| | *e* |\n"},
    {"task-list", "", "- [ ] task *a*\n- [x] done\n"},
    {"footnotes", "", "Claim holds[^n] and more[^m].\n\n[^n]: Source, p. 3.\n\n"},
    {"autolinks", "", "see <https://a.org/x> or www.b.org and https://c.org/x?q=1 mail@d.org\n"},
    {"long-url", "", "[doc](https://example.org/very/long/path/very/long/path/very/long/path?q=1) https://raw.org/aaaaaaaaaaaaaaaaaaaa\n"},
    {"math", "", "Let $x_1 = a*b_c$ and $$\\sum_{i} x_i^*$$ with $5 or 6$ *e*\n"},
    {"scripts", "", "漢字と日本語 — مرحبا עברית e\xcc\x81" "a\xcc\x88 😀 *强调* `代码`\n"},
    {"zwj", "", "👩\u200d👩\u200d👧 👨\u200d💻\u200c\u200dx\u2060y\ufeffz *e* 🏳\ufe0f\u200d🌈\n"},
    {"long-word", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa_b*"},
    {"one-line-paragraphs", "", "Line with `x`.\n\n"},
    {"heading-lines", "", "## Heading *e*\n"},
    {"html-details", "", "<!-- c -->\n<details>\n<summary>More</summary>\n\nHidden *text*.\n\n</details>\n\n"},
    {"indented-code", "Intro.\n\n", "    let x = f(x[1]);\n"},
    {"setext", "", "Title\nmore title\n===\n"},
    {"thematic-breaks", "", "***\n- - -\n___\n"},
    {"hard-breaks", "", "line ends  \nthen one\\\n"},
    {"nested-emphasis", "", "***a **b *c _d_ c* b** a*** ~~s *t*~~\n"},
    {"open-inlines", "", "**a _b [c `d <e ~~f ![g $h "},
    {"unclosed-fence", "Intro.\n\n```\n", "| a | b |\n- x\n> y\n"},
    {"unclosed-html", "<div>\n", "*a* <b>\n"},
    {"lazy-quote", "> start\n", "lazy *e*\n"},
    {"pipe-line", "", "|"},
    {"pipe-line-in-link", "See *a* [x](http://a.org/", "|"},
    {"pipe-words", "a <b>\n\nx ", "a|b"},
    {"sparse-table", "\n", "h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|h|\n"
                          "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|\n"
                          "a|\na|\na|\na|\na|\na|\na|\na|\na|\na|\n\n"},
};

QString shapeText(const char* prefix, const char* unit, qsizetype length)
{
    QString text = QString::fromUtf8(prefix);
    const QString repeated = QString::fromUtf8(unit);
    while (text.size() < length)
        text += repeated;
    return text;
}

TEST(MarkdownParseCache, StreamedShapesEqualWholeParsesAtEveryChunk)
{
    std::mt19937 random(61);
    for (const auto& shape : kShapes) {
        const QString text = shapeText(shape.prefix, shape.unit, 1'200);
        SCOPED_TRACE(shape.name);
        expectChunkedEqualsWhole(text, [] { return 12; });
        expectChunkedEqualsWhole(text, random, 13);
        if (HasFailure())
            return;
    }
}

TEST(MarkdownParseCache, StreamedRowsOfAWideTableWaitForWhatTheirCellsCost)
{
    // A header of 60 cells over rows of one: a row read again is short text (with the header
    // and delimiter row, under the 256 characters read on every update), but the library pads
    // it to 60 cells, so the next re-parse waits for a quarter of what they cost.
    const QString head = QStringLiteral("Intro.\n\n") + QStringLiteral("h|").repeated(60) + u'\n'
                         + QStringLiteral("-|").repeated(60) + u'\n' + QStringLiteral("a|\n").repeated(4);
    const QString text = head + QStringLiteral("a|\n").repeated(60);
    MarkdownParseCache cache;
    int reparses = 0;
    int updates = 0;
    for (qsizetype end = 12; end < text.size() + 12; end += 12) {
        cache.parseStreaming(QStringView(text).left(std::min(end, text.size())));
        if (end > head.size()) {
            ++updates;
            reparses += !cache.lastParseProvisional();
        }
    }
    ASSERT_EQ(updates, 16);
    EXPECT_LE(reparses, 4);
    EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text));
    expectChunkedEqualsWhole(text, [] { return 12; });
}

// Long runs of the shapes that have no resume point near their end, or had none: items of
// nested lists, closed fences, HTML blocks, definitions, setext headings, paragraphs of any
// character, deep nesting, chains of delimiters.
QString longRunOf(int shape, qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        switch (shape) {
        case 0: text += QStringLiteral("- item %1\n  - sub `x`\n    - deeper\n").arg(i); break;
        case 1: text += QStringLiteral("a%1\n\n```\nb\n```\n\n").arg(i); break;
        case 2: text += QStringLiteral("<div>\nx %1\n</div>\n\n<!-- c -->\n\n<?p ?>\n\n").arg(i); break;
        case 3: text += QStringLiteral("See [r%1] and Step [1]: then\n\n[r%1]: /u%1\n\n").arg(i); break;
        case 4: text += QStringLiteral("Title %1\n---\n\nBody\n===\n\n").arg(i); break;
        case 5: text += QStringLiteral("Q&A %1 <b> `tick * _ ~ [ ] ! \\ ").arg(i); break;
        case 6: text += QString(i % 30 + 1, u'>') + QStringLiteral(" - line %1\n").arg(i); break;
        case 7: text += QStringLiteral("*a **b [c "); break;
        // Blocks that resume near their end but whose storage grows: thousands of items, and a
        // paragraph of thousands of styled spans.
        case 8: text += QStringLiteral("%1. i\n").arg(i + 1); break;
        default: text += QStringLiteral("*e%1* `c` **s**\n").arg(i); break;
        }
    }
    return text.left(length);
}

TEST(MarkdownParseCache, StreamedUpdatesReadABoundedStretchWhateverTheBlock)
{
    // Streamed in 12-unit chunks, no update re-parses from further back than the bound; the text
    // shown as plain text while a re-parse waits stays within a quarter of it; a paragraph in
    // flight stays within the bound of its styled spans; after a cut the blocks before it stay as
    // they were; and the parse once the text ends is the whole parse.
    constexpr qsizetype kChunk = 12;
    // What the paragraph in flight holds past its bound: a chunk brings a few spans at most.
    const auto pastBound = [](const MarkdownBlock& block) -> qsizetype {
        if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&block.kind))
            return static_cast<qsizetype>(paragraph->text.spans().size()) - MarkdownParseCache::kMostSpans;
        return 0;
    };
    for (int shape = 0; shape < 10; ++shape) {
        const QString text = longRunOf(shape, 30'000);
        SCOPED_TRACE(text.left(60).toStdString());
        MarkdownParseCache cache;
        std::vector<MarkdownBlock> settled;
        qsizetype cut = 0;
        for (qsizetype end = kChunk; end < text.size() + kChunk; end += kChunk) {
            const QStringView prefix = QStringView(text).left(std::min(end, text.size()));
            const std::vector<MarkdownBlock>& blocks = cache.parseStreaming(prefix);
            if (!cache.lastParseProvisional() && !blocks.empty()) {
                EXPECT_LE(pastBound(blocks.back()), kChunk);
            }
            if (cache.lastParseProvisional()) {
                EXPECT_LE(text::trimmed(prefix).size() - cache.parsedLength(), MarkdownParseCache::kMaxSpan / 4);
            } else {
                EXPECT_LE(text::trimmed(prefix).size() - cache.lastReparseOffset(), MarkdownParseCache::kMaxSpan + kChunk);
            }
            if (cache.lastCut() != cut) {
                EXPECT_GT(cache.lastCut(), cut);
                cut = cache.lastCut();
                // What was settled before this cut is still there.
                ASSERT_GE(blocks.size(), settled.size());
                EXPECT_TRUE(std::equal(settled.begin(), settled.end(), blocks.begin()));
                ASSERT_LE(cache.blocksBeforeCut(), blocks.size());
                settled.assign(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(cache.blocksBeforeCut()));
            }
        }
        EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text));
    }
}

TEST(MarkdownParseCache, StreamedTablePastItsBoundsAfterACutStaysTextAndTheCutsMoveOn)
{
    // A chunk that brings a whole table past the bounds of its cells after a cut: the parser
    // refuses what follows the cut, which then shows as its text, and nothing before the cut is
    // read again.
    const QString before = QStringLiteral("<div>\n") + QStringLiteral("raw line\n").repeated(600) + QStringLiteral("</div>\n\n");
    const QString table = QStringLiteral("h|").repeated(40) + u'\n' + QStringLiteral("-|").repeated(40) + u'\n'
                          + QStringLiteral("a|\n").repeated(120);
    const QString text = before + table + QStringLiteral("\nAfter *it*.");
    MarkdownParseCache cache;
    for (qsizetype end = 12; end < before.size(); end += 12)
        cache.parseStreaming(QStringView(text).left(end));
    const std::vector<MarkdownBlock>& upToTable = cache.parseStreaming(QStringView(text).left(before.size()));
    const qsizetype cut = cache.lastCut();
    ASSERT_GT(cut, 0);
    const std::vector<MarkdownBlock> settled(upToTable.begin(),
                                             upToTable.begin() + static_cast<std::ptrdiff_t>(cache.blocksBeforeCut()));
    const std::vector<MarkdownBlock> blocks = cache.parseStreaming(QStringView(text).left(before.size() + table.size()));
    EXPECT_GT(cache.lastCut(), cut);
    ASSERT_GE(blocks.size(), settled.size() + 1);
    EXPECT_TRUE(std::equal(settled.begin(), settled.end(), blocks.begin()));
    const auto* shown = std::get_if<MarkdownBlock::Paragraph>(&blocks.back().kind);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.string().endsWith(table.trimmed()));
    cache.parseStreaming(text);
    EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text));
}

TEST(MarkdownParseCache, TextsThatAreNotExtensionsAreParsedWhole)
{
    MarkdownParseCache cache;
    const QString texts[] = {
        QStringLiteral("# A\n\nfirst paragraph\n\nsecond"),
        QStringLiteral("# A\n\nfirst paragraph\n\nsecond and more"),
        QStringLiteral("# B\n\nfirst paragraph\n\nsecond"), // an edit before the end
        QStringLiteral("   "),
        QStringLiteral("# B\n\n[x]\n\n[x]: /u"), // a definition reaches back
        QStringLiteral("# B\n\n[x]\n\n[x]: /u\n\nmore"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text)) << text.toStdString();
    EXPECT_EQ(cache.lastReparseOffset(), 0);
}

TEST(MarkdownParseCache, ALastLineThatCannotBecomeAnotherBlockIsReadAgainFromItsStart)
{
    // A table's row that opens with a pipe and a paragraph's line that opens as no block would
    // stay what they are however they grow; a line that could become a header's or an
    // underline, or that read on its own starts another block, is read from before.
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4");
    expectGrowthReparsesFrom(table, table + QStringLiteral(" and `more` |\n| 5 |"), table.lastIndexOf(u'\n') + 1);
    const QString header = QStringLiteral("Intro.\n\nFirst line\nname | value");
    for (const QString& grown : {header + QStringLiteral("\n|---|---|\n| 1 | 2 |"), header + QStringLiteral(" more\n===")})
        expectGrowthReparsesFrom(header, grown, 0);

    const struct {
        const char* line;
        bool readFromItsStart;
    } kLines[] = {
        {"second *line* grows", true},  {"***a **b *c* b** a*** ~~s", true}, {"_under_ and", true},
        {"`code` first", true},         {"~~struck~~ first", true},          {"2024 was", true},
        {"   *three* spaces", true},    {"+x plus", true},
        {"- item", false},              {"-x", false},                       {"=x", false},
        {"|x|", false},                 {":x", false},                       {"# not", false},
        {"> not", false},               {"<b>x", false},                     {"2. two", false},
        {"3) three", false},            {"+ item", false},                   {"* item", false},
        {"    four spaces", false},     {"\tx", false},                      {"\f-x", false},
        {"\vx", false},
    };
    for (const auto& [line, readFromItsStart] : kLines) {
        SCOPED_TRACE(line);
        // (Ending in a semicolon: no place inside the line to read it again from.)
        const QString paragraph = QStringLiteral("Intro.\n\nFirst line of it\n") + QString::fromUtf8(line) + u';';
        const qsizetype lineStart = paragraph.lastIndexOf(u'\n') + 1;
        MarkdownParseCache cache;
        cache.parse(paragraph);
        const QString grown = paragraph + QStringLiteral(" longer *e*");
        EXPECT_EQ(cache.parse(grown), MarkdownBlockParser::parse(grown));
        EXPECT_EQ(cache.lastReparseOffset() == lineStart, readFromItsStart) << cache.lastReparseOffset();
        // Whatever the line grows into, streamed at every length, it reads as the whole text does.
        for (const char* ending : {"\n===\n", "\n---\nnext", "\n|-|\n|a|", "\na|b\n\f-|-\nx|y", " a\nb *c*\n\n- d", "-- x\n```\nc\n"}) {
            std::mt19937 random(lineStart);
            expectChunkedEqualsWhole(paragraph + QString::fromUtf8(ending), random, 3);
        }
    }
}

TEST(MarkdownParseCache, ALineReadAgainFromItsStartStaysWhereTheNextUpdateResumes)
{
    // Each update that lengthens a paragraph's last line reads from that line's start or later
    // (a code block's from the line before it, as its last line may become the closing fence),
    // not from a line further back every other update.
    for (const QString& lineText : {QStringLiteral("***a **b *c _d_ c* b** a*** ~~s *t*~~\n"),
                                    QStringLiteral("  let x = f(x[1]); // *not* emphasis\n")}) {
        SCOPED_TRACE(lineText.toStdString());
        const bool isCode = lineText.startsWith(u' ');
        QString text = QStringLiteral("Intro.\n\n") + (isCode ? QStringLiteral("```cpp\n") : QString()) + lineText.repeated(20);
        MarkdownParseCache cache;
        cache.parse(text);
        const QString more = lineText.repeated(3);
        for (qsizetype at = 0; at < more.size(); at += 8) {
            const QStringView chunk = QStringView(more).sliced(at, std::min<qsizetype>(8, more.size() - at));
            const bool lineGrows = !text.endsWith(u'\n') && !chunk.contains(u'\n');
            const qsizetype lineStart = text.lastIndexOf(u'\n') + 1;
            const qsizetype from = isCode ? text.lastIndexOf(u'\n', lineStart - 2) + 1 : lineStart;
            text += chunk;
            EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text));
            if (lineGrows) {
                EXPECT_GE(cache.lastReparseOffset(), from) << text.sliced(lineStart).toStdString();
            }
        }
    }
}

TEST(MarkdownParseCache, StreamedTextsEditedAtTheirSeamsAreParsedWholeAndAnEndedOneIsExact)
{
    // A stream only appends, so a streamed text is compared with the last at its start and at
    // the seam; an edit anywhere else is caught by the exact parse once the answer ends.
    const QString body = QStringLiteral("word ").repeated(100);
    const QString texts[] = {
        QStringLiteral("# A\n\n") + body + QStringLiteral("\n\nend"),
        QStringLiteral("# B\n\n") + body + QStringLiteral("\n\nend and more"), // its start
        QStringLiteral("# B\n\n") + body + QStringLiteral("\n\nEND and more, longer"), // the seam
    };
    MarkdownParseCache cache;
    for (const QString& text : texts) {
        EXPECT_EQ(cache.parseStreaming(text), MarkdownBlockParser::parse(text)) << text.toStdString();
        EXPECT_EQ(cache.lastReparseOffset(), 0);
    }
    QString inside = texts[2] + QStringLiteral(" still");
    inside[200] = u'*';
    cache.parseStreaming(inside);
    EXPECT_EQ(cache.parse(inside), MarkdownBlockParser::parse(inside));
}

} // namespace
} // namespace lq
