/*
 * Builds markdown texts of many shapes to a requested length, for benchmarks and for tests that
 * stream them through the parse cache. Each StreamShape pairs a name with a fixed prefix and a
 * generator that maps a block index to text. streamShapeText writes the prefix, appends the
 * generator's output for indices 0, 1, 2 and on until the length is reached, then cuts the text to
 * exactly that length. A shape with no generator is prose from AnswerWriter instead. Generators
 * depend only on their index (grammarBlock seeds its own engine from it), so a name and a length
 * always give the same text.
 */
#pragma once
// The answer shapes the markdown benchmarks stream, shared with the tests that stream them
// through the parse cache. Seeded, so every program reads the same texts.

#include "AnswerWriter.h"

#include <QString>

#include <array>
#include <cstdint>
#include <random>

namespace lq::markdownshapes {

// One long block of each shape, as a model repeating itself writes it: every block and inline
// kind the parser knows, the forms answers give them (nested lists, code blocks between prose,
// definitions) and the runs on which the library itself slows down (deep nesting, chains of
// delimiters, a line of list markers).
struct StreamShape {
    const char* name;
    // Written once before the first generated block, such as a table header, an opening fence or
    // an opening tag, so that every generated block continues that one block; most shapes leave it
    // empty.
    const char16_t* prefix;
    // Returns the text for block index i, counting from 0; null means the shape is prose, which
    // streamShapeText takes from AnswerWriter and for which it ignores the prefix.
    QString (*line)(int index);
};

// The seven kinds of HTML block, in turn, each closed and followed by prose.
inline QString htmlBlock(int i)
{
    // Index i picks kind i % 7; for example i = 9 gives case 2, the processing-instruction block,
    // with 9 in both its body and its prose.
    switch (i % 7) {
    case 0: return QStringLiteral("<script>\nlet x%1 = 1;\n</script>\n\nText %1.\n\n").arg(i);
    case 1: return QStringLiteral("<!-- note %1\nspans lines -->\n\nText %1.\n\n").arg(i);
    case 2: return QStringLiteral("<?php echo %1;\n?>\n\nText %1.\n\n").arg(i);
    case 3: return QStringLiteral("<!DOCTYPE html%1>\n\nText %1.\n\n").arg(i);
    case 4: return QStringLiteral("<![CDATA[\ndata %1\n]]>\n\nText %1.\n\n").arg(i);
    case 5: return QStringLiteral("<div class=\"x\">\n<p>cell %1</p>\n</div>\n\nText %1.\n\n").arg(i);
    // The custom tag has no closing tag, so only the blank line after raw separates the block from
    // the prose that follows.
    default: return QStringLiteral("<my-tag data=\"%1\">\nraw\n\nText %1.\n\n").arg(i);
    }
}

// Every kind in turn, as a long answer mixes them.
inline QString mixedBlock(int i)
{
    // Index i picks kind i % 12; for example i = 13 gives case 1, the prose line of inlines. Every
    // case ends in a blank line, so each block starts fresh and none continues the one before.
    switch (i % 12) {
    case 0: return QStringLiteral("## Section %1\n\n").arg(i);
    case 1: return QStringLiteral("Some *prose* with `code`, a [link](https://x.org/%1) and **bold**.\n\n").arg(i);
    case 2: return QStringLiteral("- item %1\n  - sub item with `x`\n    1. deeper\n- next\n\n").arg(i);
    case 3: return QStringLiteral("```cpp\nint x%1 = 0;\n```\n\n").arg(i);
    case 4: return QStringLiteral("| a | b |\n|---|---|\n| %1 | `y` |\n\n").arg(i);
    case 5: return QStringLiteral("> quoted %1\n> - in a list\n\n").arg(i);
    case 6: return QStringLiteral("Heading %1\n---\n\n").arg(i);
    // A reference definition and its use, followed by a bare ampersand, inline HTML and a backtick
    // that nothing closes.
    case 7: return QStringLiteral("[r%1]: https://x.org/%1\n\nSee [r%1] and Q&A <b>tag</b> `tick.\n\n").arg(i);
    case 8: return QStringLiteral("<div>\nhtml %1\n</div>\n\n").arg(i);
    // The only case that ignores the index, so every twelfth block is the same break.
    case 9: return QStringLiteral("***\n\n");
    // Four spaces start an indented code block only because the block before ended in a blank
    // line; after a paragraph line they would continue the paragraph.
    case 10: return QStringLiteral("    indented code %1\n\n").arg(i);
    default: return QStringLiteral("1. one %1\n2. two ~~struck~~ &amp; &copy;\n\n").arg(i);
    }
}

// Every kind in turn, as a long answer mixes them, drawn at random from a small grammar of
// blocks and inlines (seeded by the block's index, so every run reads the same text).
inline QString grammarBlock(int i)
{
    // Each index seeds an engine of its own, so block i is the same whatever blocks were generated
    // before it and in whatever order; the multiply wraps in unsigned 32-bit arithmetic.
    std::mt19937 random(static_cast<std::uint32_t>(i) * 2'654'435'761u + 17);
    // Returns a uniform integer from 0 to count - 1, drawing from the one engine, so the sequence
    // of picks fixes the block's text; count must be at least 1.
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // The inline pieces drawn from: closed spans, unmatched openers such as a lone asterisk,
    // bracket, backtick or angle bracket, mixed scripts, a combining mark, a joined emoji, and two
    // hard-break forms (two trailing spaces, a backslash) that end in a line feed.
    static const std::array kInlines{
        u"word ", u"*em* ", u"**strong** ", u"***both*** ", u"_u_ ", u"~~s~~ ", u"`code` ",
        u"`a|b` ", u"[link](https://x.org/a) ", u"https://raw.example.org/path?q=1 ", u"<https://a.org> ",
        u"$x^2$ ", u"&amp; ", u"<kbd>K</kbd> ", u"\\| ", u"[^1] ", u"日本語 ", u"שלום ", u"e\u0301 ",
        u"👩\u200d💻 ", u"* ", u"_ ", u"[ ", u"` ", u"< ", u"Q&A ", u"a  \n", u"b\\\n",
    };
    // Concatenates count pieces picked at random; a count of 0 gives an empty string.
    const auto inlines = [&](int count) {
        QString text;
        for (int k = 0; k < count; ++k)
            text += QString::fromUtf16(kInlines[static_cast<std::size_t>(pick(static_cast<int>(kInlines.size())))]);
        return text;
    };
    // Fourteen outcomes over thirteen case bodies: cases 1 and 2 share the paragraph, so
    // paragraphs are drawn twice as often as any other kind.
    switch (pick(14)) {
    // An ATX heading of level 1 to 6 (pick(6) + 1 hash signs).
    case 0: return QString(pick(6) + 1, u'#') + u' ' + inlines(3) + u"\n\n"_qs;
    // A two-line paragraph of 4 to 15 pieces, then 3 to 10.
    case 1: case 2: return inlines(4 + pick(12)) + u'\n' + inlines(3 + pick(8)) + u"\n\n"_qs;
    case 3: {
        QString list;
        // One to six items, each indented by 0, 2 or 4 spaces; pick(3) is nonzero two times in
        // three, so most items are bullets and the rest are ordered.
        for (int item = 0, items = 1 + pick(6); item < items; ++item)
            list += QString(2 * pick(3), u' ') + (pick(3) ? u"- "_qs : u"1. "_qs) + inlines(2 + pick(5)) + u'\n';
        return list + u'\n';
    }
    // One to eight copies of a code line whose pipe sits inside a fence, where it must not start a
    // table cell.
    case 4: return u"```py\n"_qs + u"x = f(a[1])  # | not a cell\n"_qs.repeated(1 + pick(8)) + u"```\n\n"_qs;
    // A table with a centred second column and one to six rows, each ending in a code span that
    // holds a pipe.
    case 5: return u"| a | b |\n|---|:-:|\n"_qs + (u"| "_qs + inlines(1) + u"| `x|y` |\n"_qs).repeated(1 + pick(6)) + u'\n';
    // A quote holding a list item, an empty quote line and code indented inside the quote.
    case 6: return u"> "_qs + inlines(3) + u"\n> - "_qs + inlines(2) + u"\n>\n>       code\n\n"_qs;
    // A setext heading whose underline is chosen at random as level 1 or level 2.
    case 7: return inlines(3) + (pick(2) ? u"\n===\n\n"_qs : u"\n---\n\n"_qs);
    // An HTML details block whose markdown body stands between blank lines.
    case 8: return u"<details>\n<summary>More</summary>\n\n"_qs + inlines(4) + u"\n\n</details>\n\n"_qs;
    case 9: return u"[^1]: a note "_qs + inlines(2) + u"\n\n"_qs;
    case 10: return u"- [x] "_qs + inlines(2) + u"\n- [ ] "_qs + inlines(2) + u"\n\n"_qs;
    case 11: return u"    indented "_qs + inlines(2) + u"\n\n"_qs;
    case 12: return u"***\n\n"_qs;
    // Pick 13: two lines ended by CRLF, then a CRLF blank line.
    default: return inlines(2) + u"\r\n"_qs + inlines(2) + u"\r\n\r\n"_qs;
    }
}

// The same block with its line ends written as CRLF, as some services send them.
inline QString withCrlf(QString text)
{
    // Turns every line feed into CRLF on the copy it was given; a text that already holds CRLF
    // would get a doubled carriage return.
    return text.replace(u'\n', u"\r\n"_qs);
}

// Shapes without a trailing line feed in their generator (amp-line, long-line, brackets,
// marker-line and others) build one ever-growing line, and shapes with a prefix continue a single
// block for the whole text.
inline const std::array kStreamShapes{
    StreamShape{"prose", u"", nullptr},
    // Blocks.
    StreamShape{"list", u"", [](int i) { return QStringLiteral("- item %1 with `code` and **bold** words\n").arg(i); }},
    StreamShape{"ordered-list", u"", [](int i) { return QStringLiteral("%1. step with `code` and *words*\n").arg(i + 1); }},
    StreamShape{"nested-list", u"", [](int i) {
                    // Three levels of bullets per block, with the deepest one carrying the index.
                    return QStringLiteral("- item %1 with `code`\n  - sub item and **bold**\n  - another\n    - deeper %1\n").arg(i);
                }},
    StreamShape{"deep-list", u"", [](int i) { return QString(2 * (i % 50), u' ') + QStringLiteral("- level %1\n").arg(i % 50); }},
    StreamShape{"loose-list", u"", [](int i) { return QStringLiteral("1. step %1\n\n   continued paragraph of it\n\n").arg(i + 1); }},
    StreamShape{"task-list", u"", [](int i) { return QStringLiteral("- [%1] task %2\n").arg(i % 2 ? u'x' : u' ').arg(i); }},
    StreamShape{"table", u"| name | value | note |\n|---|---:|:-:|\n",
                [](int i) { return QStringLiteral("| row %1 | `%1` | **n** |\n").arg(i); }},
    // A data table of short numeric cells, and a schedule whose rows name only their task under
    // a header of 32 columns: realistic tables of many cells, tables at any length.
    StreamShape{"data-table", u"| id | a | b | c | d | e | f | g | h | i |\n|---|---|---|---|---|---|---|---|---|---|\n",
                [](int i) { return QStringLiteral("| %1 | %2 | 3 | 4.5 | 6 | 7 | 8 | 9 | 0 | 1 |\n").arg(i).arg(i % 97); }},
    StreamShape{"schedule-table",
                u"| Task | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 18 | 19 | 20"
                u" | 21 | 22 | 23 | 24 | 25 | 26 | 27 | 28 | 29 | 30 | 31 |\n"
                u"|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---"
                u"|---|---|---|---|---|---|---|\n",
                [](int i) { return QStringLiteral("| Task %1 |\n").arg(i); }},
    StreamShape{"sparse-table", u"", [](int i) {
                    // Wide headers over rows of one cell, table after table.
                    return i % 60 == 0 ? QStringLiteral("\n") + QStringLiteral("h|").repeated(120) + u'\n'
                                             + QStringLiteral("-|").repeated(120) + u'\n'
                                       : QStringLiteral("a|\n");
                }},
    StreamShape{"quote", u"", [](int i) { return QStringLiteral("> quoted line %1 with *emphasis*\n").arg(i); }},
    StreamShape{"deep-quote", u"", [](int i) { return QString(i % 40 + 1, u'>') + QStringLiteral(" line %1\n").arg(i); }},
    // A quote a hundred deep on every line, list markers nested on every line, and a CDATA
    // block that never closes: nesting the library keeps open across lines.
    StreamShape{"deep-blockquote", u"", [](int i) { return QString(100, u'>') + QStringLiteral(" line %1 *e*\n").arg(i); }},
    StreamShape{"nested-list-lines", u"", [](int i) { return QStringLiteral("- ").repeated(12) + QStringLiteral("item %1\n").arg(i); }},
    StreamShape{"cdata-block", u"<![CDATA[\n", [](int i) { return QStringLiteral("data %1 ]] > <x> *y*\n").arg(i); }},
    StreamShape{"quoted-list", u"", [](int i) { return QStringLiteral("> - quoted item %1 with `code` and *words*\n").arg(i); }},
    StreamShape{"code-block", u"```cpp\n", [](int i) { return QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i); }},
    StreamShape{"fenced-blocks", u"", [](int i) {
                    // Each code fence closes and sits between prose paragraphs.
                    return QStringLiteral("Step %1:\n\n```js\nconst a%1 = [1, 2];\nfn(a%1);\n```\n\n").arg(i);
                }},
    StreamShape{"diff", u"", [](int i) {
                    // The lines starting with minus and plus sit inside a fence, so they are code,
                    // not list items.
                    return QStringLiteral("```diff\n- let old%1 = f(x);\n+ let new%1 = g(x);\n  unchanged();\n```\n\n"
                                          "The change %1 renames *it*.\n\n").arg(i);
                }},
    StreamShape{"indented-code", u"Intro.\n\n", [](int i) { return QStringLiteral("    let x%1 = f(x[%1]);\n").arg(i); }},
    StreamShape{"html-blocks", u"", htmlBlock},
    StreamShape{"reference-defs", u"", [](int i) {
                    // The reference and the footnote are used in the paragraph before their
                    // definitions appear.
                    return QStringLiteral("See [ref %1][r%1] and [^%1].\n\n[r%1]: https://x.org/%1 \"t\"\n[^%1]: a note\n\n").arg(i);
                }},
    StreamShape{"index-signature", u"```ts\n", [](int i) { return QStringLiteral("type T%1 = { [key: string]: number };\n").arg(i); }},
    StreamShape{"setext-headings", u"", [](int i) { return QStringLiteral("Title %1\n%2\n\nBody text %1.\n\n").arg(i).arg(i % 2 ? u"---"_qs : u"==="_qs); }},
    StreamShape{"atx-headings", u"", [](int i) { return QStringLiteral("%1 Heading %2\n\nText %2.\n\n").arg(QString(i % 6 + 1, u'#')).arg(i); }},
    StreamShape{"breaks", u"", [](int i) { return QStringLiteral("text %1\n\n%2\n\n").arg(i).arg(i % 2 ? u"---"_qs : u"***"_qs); }},
    StreamShape{"paragraph", u"", [](int i) { return QStringLiteral("sentence %1 has `code` and *emphasis* then\n").arg(i); }},
    StreamShape{"mixed", u"", mixedBlock},
    // Inlines, in one paragraph of many lines or on one long line.
    StreamShape{"emphasis", u"", [](int i) { return QStringLiteral("a *b %1* c **d** e _f_ __g__ ***h***\n").arg(i); }},
    StreamShape{"strikethrough", u"", [](int i) { return QStringLiteral("a ~~b %1~~ c ~d~ e\n").arg(i); }},
    StreamShape{"code-spans", u"", [](int i) { return QStringLiteral("a `b %1` c ``d ` e`` f\n").arg(i); }},
    StreamShape{"links", u"", [](int i) { return QStringLiteral("a [b %1](https://x.org/%1 \"t\") ![i](p.png) <https://y.org> c\n").arg(i); }},
    StreamShape{"entities", u"", [](int i) { return QStringLiteral("a &amp; b &copy; &#%1; &#x41; c\n").arg(40 + i % 80); }},
    StreamShape{"inline-html", u"", [](int i) { return QStringLiteral("a <b>bold %1</b> <span class=\"x\">c</span> <br/> d\n").arg(i); }},
    StreamShape{"escapes", u"", [](int i) { return QStringLiteral("a \\*b\\* \\[c\\] \\`d %1\\` e\\\nf  \n").arg(i); }},
    StreamShape{"stray-punctuation", u"", [](int i) { return QStringLiteral("x * y _ z ~ [ ] ! ` < > \\ %1\n").arg(i); }},
    StreamShape{"amp-line", u"", [](int i) { return QStringLiteral("Q&A %1 on one line & more ").arg(i); }},
    StreamShape{"backtick-line", u"An `unmatched tick ", [](int i) { return QStringLiteral("then words %1 and <tag ").arg(i); }},
    StreamShape{"brackets", u"", [](int) { return QStringLiteral("["); }},
    StreamShape{"closers", u"", [](int) { return QStringLiteral("]"); }},
    StreamShape{"long-line", u"", [](int i) { return QStringLiteral("sentence %1 has `code` and *emphasis* then ").arg(i); }},
    // One line of identifiers and a stray asterisk that no later one closes, then emphasis.
    StreamShape{"snake-line", u"Call it with a *stray asterisk and ",
                [](int i) { return QStringLiteral("snake_case_%1 and more_words * then *emphasis* ").arg(i); }},
    StreamShape{"emphasis-chain", u"", [](int) { return QStringLiteral("*a **b "); }},
    StreamShape{"marker-line", u"", [](int) { return QStringLiteral("- "); }},
    // The forms answers take that no shape above names, and adversarial ones among them.
    // Line ends and indentation.
    StreamShape{"crlf", u"", [](int i) { return withCrlf(mixedBlock(i)); }},
    StreamShape{"tab-indented", u"", [](int i) {
                    // Tabs separate the list markers from their text and indent both the
                    // continuations and the code after the list.
                    return QStringLiteral("-\titem %1\n\tcontinued *line*\n\t-\tsub\n\t\tdeeper\n\n\tcode\tafter tab %1\n\n").arg(i);
                }},
    StreamShape{"list-2-space", u"", [](int i) { return QStringLiteral("- item %1\n  continued `x`\n  - sub %1\n").arg(i); }},
    StreamShape{"list-4-space", u"", [](int i) { return QStringLiteral("1. step %1\n    continued `x`\n    - sub %1\n").arg(i + 1); }},
    StreamShape{"list-tab", u"", [](int i) { return QStringLiteral("- item %1\n\tcontinued `x`\n\t- sub %1\n").arg(i); }},
    StreamShape{"loose-bullets", u"", [](int i) {
                    // Blank lines between an item's paragraphs and its sub item make the list
                    // loose.
                    return QStringLiteral("- item %1 *a*\n\n  second paragraph\n\n  - sub\n\n").arg(i);
                }},
    StreamShape{"list-of-code", u"", [](int i) {
                    // Item numbers run 1 to 9 and start over, for example i = 9 gives 1; the fence
                    // is indented three spaces to sit inside the item.
                    return QStringLiteral("%1. Run:\n\n   ```sh\n   make -j%1\n   ```\n\n").arg(i % 9 + 1);
                }},
    StreamShape{"quote-list-code", u"", [](int i) {
                    // A fenced block inside a list item inside a quote, with the quote marker kept
                    // on its empty line.
                    return QStringLiteral("> - item %1\n>\n>   ```\n>   code %1\n>   ```\n> - next\n").arg(i);
                }},
    // Tables and lists of special forms.
    StreamShape{"table-code-pipes", u"| op | meaning |\n|---|---|\n",
                [](int i) { return QStringLiteral("| `a|b` %1 | `x \\| y` or |\n").arg(i); }},
    StreamShape{"table-escaped", u"| a | b | c |\n|---|---|---|\n",
                [](int i) { return QStringLiteral("| x \\| %1 | \\|\\| | *e* |\n").arg(i); }},
    StreamShape{"footnotes", u"", [](int i) {
                    // Each block defines its own footnote, but the shared [^m] is referenced in
                    // every block and never defined.
                    return QStringLiteral("Claim %1 holds[^n%1] and more[^m].\n\n[^n%1]: Source %1, p. 3.\n\n").arg(i);
                }},
    // Inlines: links, math, scripts.
    StreamShape{"autolinks", u"", [](int i) {
                    // Four link forms in one line: angle-bracket, www, a bare URL with a query,
                    // and an email address.
                    return QStringLiteral("see <https://a.org/%1> or www.b.org/%1 and https://c.org/x?q=%1 mail@d.org\n").arg(i);
                }},
    StreamShape{"long-urls", u"", [](int i) {
                    // For i = 0 the link's path repeats the 17-character segment very/long/path-0/
                    // 30 times (510 characters), then a bare URL ends in 300 letters.
                    return QStringLiteral("[doc](https://example.org/") + QStringLiteral("very/long/path-%1/").arg(i).repeated(30)
                           + QStringLiteral("?q=1) and https://raw.example.org/") + QString(300, u'a') + u'\n';
                }},
    StreamShape{"math", u"", [](int i) { return QStringLiteral("Let $x_%1 = a*b_c$ and $$\\sum_{i} x_i^*$$ with $5 or 6$ *e*\n").arg(i); }},
    StreamShape{"scripts", u"", [](int i) {
                    // CJK, Arabic and Hebrew text, combining marks and emoji around emphasis and a
                    // code span.
                    return QStringLiteral("漢字と日本語 %1 — مرحبا بالعالم עברית e\u0301a\u0308 😀🎉 *强调* `代码`\n").arg(i);
                }},
    StreamShape{"zwj", u"", [](int i) {
                    // Joined emoji, a zero-width non-joiner, a word joiner, a byte-order mark and
                    // a variation selector between plain letters and emphasis.
                    return QStringLiteral("👩\u200d👩\u200d👧 %1 👨\u200d💻\u200c\u200dx\u2060y\ufeffz *e* 🏳\ufe0f\u200d🌈\n").arg(i);
                }},
    StreamShape{"long-word", u"", [](int i) { return QString(997, QChar(u'a' + i % 26)) + u"* "_qs; }},
    // Many small blocks.
    StreamShape{"one-line-paragraphs", u"", [](int i) { return QStringLiteral("Line %1 with `x`.\n\n").arg(i); }},
    StreamShape{"heading-lines", u"", [](int i) { return QStringLiteral("## Heading %1 *e*\n").arg(i); }},
    StreamShape{"html-details", u"", [](int i) {
                    // An HTML comment, then a details block whose hidden markdown stands between
                    // blank lines.
                    return QStringLiteral("<!-- c %1 -->\n<details>\n<summary>More %1</summary>\n\nHidden *text*.\n\n</details>\n\n").arg(i);
                }},
    StreamShape{"setext-paragraphs", u"", [](int i) { return QStringLiteral("Title %1\nmore title\n===\n").arg(i); }},
    StreamShape{"thematic-breaks", u"", [](int i) { return QStringLiteral("%1\n").arg(i % 3 == 0 ? u"***"_qs : i % 3 == 1 ? u"- - -"_qs : u"___"_qs); }},
    StreamShape{"hard-breaks", u"", [](int i) { return QStringLiteral("line %1 ends  \nthen one\\\n").arg(i); }},
    StreamShape{"nested-emphasis", u"", [](int i) { return QStringLiteral("***a **b *c _d %1_ c* b** a*** ~~s *t*~~\n").arg(i); }},
    StreamShape{"grammar", u"", grammarBlock},
    // Adversarial: unclosed openers of every inline kind, and blocks that never close.
    StreamShape{"open-inlines", u"", [](int i) { return QStringLiteral("**a %1 _b [c `d <e ~~f ![g $h ").arg(i); }},
    StreamShape{"unclosed-fence", u"Intro.\n\n```\n", [](int i) { return QStringLiteral("| a | %1 |\n- x\n> y\n").arg(i); }},
    StreamShape{"unclosed-html", u"<div>\n", [](int i) { return QStringLiteral("*a* %1 <b>\n").arg(i); }},
    StreamShape{"pipe-line", u"", [](int) { return QStringLiteral("|"); }},
    StreamShape{"lazy-quote", u"> start\n", [](int i) { return QStringLiteral("lazy %1 *e*\n").arg(i); }},
};

// Writes the shape's text to exactly length characters.
inline QString streamShapeText(const StreamShape& shape, qsizetype length)
{
    // Prose comes from AnswerWriter with a fixed seed, so it is the same each call.
    if (!shape.line)
        return AnswerWriter(20'240'603).writeProse(length);
    QString text = QString::fromUtf16(shape.prefix);
    // Appends whole blocks until the text reaches or passes length; a length no longer than the
    // prefix appends none. Each generator returns non-empty text, which this loop needs in order
    // to end.
    for (int i = 0; text.size() < length; ++i)
        text += shape.line(i);
    // The cut usually lands inside a block, as a stream would leave it; for example the table
    // shape at length 10 ends with the header cut off after the letter v.
    return text.left(length);
}

} // namespace lq::markdownshapes
