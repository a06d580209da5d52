// Markdown parse cost, each engine measured in the same run on the same inputs, with ratios
// printed at the end:
//
//   Parse/<engine>/<chars>     one parse of a realistic answer (ours: parse plus block build)
//   Stream/<engine>            a 10,000-character answer arriving in ~850 chunks of 3-20
//                              characters, parsed after every chunk: ours through the streaming
//                              cache, ours parsing every prefix whole, md4c parsing every prefix
//   Shape/<shape>              200,000 characters of one input shape on which the bare library
//                              is quadratic, against 200,000 characters of ordinary prose:
//                              paragraphs of wrapped lines with inline code, emphasis and links
//   Stream/<shape>/<chars>     one long run of a shape (each block and inline kind, the forms
//                              answers give them, and runs on which the library slows down),
//                              streamed in 12-character chunks through the cache, three times:
//                              the stream's CPU time and its worst single update (each update's
//                              least time), against prose streamed the same way; the most page
//                              faults one update took; and the exact parse that settles it when
//                              it ends against the bare cmark-gfm parse of the same text
//   Whole/<shape>              one whole parse of 200,000 characters of the shape: ours (parse
//                              and blocks) and the bare cmark-gfm parse in turn, each engine's
//                              least CPU time over the iterations, so both meet the same load
//
// Our inputs are UTF-16, the C libraries get the same text as UTF-8; all from fixed seeds.
#include "AnswerWriter.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <sys/resource.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const QString& answerOfLength(qsizetype length)
{
    static std::map<qsizetype, QString> answers;
    auto found = answers.find(length);
    if (found == answers.end())
        found = answers.emplace(length, AnswerWriter(20'240'601).write(length)).first;
    return found->second;
}

// Chunk ends over a 10,000-character answer: every chunk 3 to 20 characters, sizes drawn from a
// fixed seed (about 850 chunks).
std::vector<qsizetype> streamingCuts()
{
    constexpr qsizetype kLength = 10'000;
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> chunk(3, 20);
    std::vector<qsizetype> cuts;
    for (qsizetype end = 0; end < kLength;)
        cuts.push_back(end = std::min(kLength, end + chunk(random)));
    return cuts;
}

// The shapes on which cmark-gfm 0.29 alone takes time quadratic in the text, and prose (no unit).
struct Shape {
    const char* name;
    const char16_t* prefix;
    const char16_t* unit;
};
constexpr qsizetype kShapeLength = 200'000;
constexpr std::array kShapes{
    Shape{"prose", u"", nullptr},
    Shape{"image-link", u"", u"![[]()"},
    Shape{"image-text-link", u"", u"![a[b]() "},
    Shape{"processing-instruction", u"a", u"<?"},
    Shape{"declaration", u"a", u"<!A "},
    Shape{"cdata", u"a", u"<![CDATA["},
    Shape{"comment", u"a", u"<!--"},
    Shape{"table-row", u"| a | b |\n|---|---|\n", u"| "},
};

QString shapeText(const Shape& shape)
{
    // Prose as answers have it: one sentence repeated without a line break or markup is a
    // single text node to the library, a baseline no answer comes near.
    if (!shape.unit)
        return AnswerWriter(20'240'602).writeProse(kShapeLength);
    QString text = QString::fromUtf16(shape.prefix);
    const QString unit = QString::fromUtf16(shape.unit);
    while (text.size() + unit.size() <= kShapeLength)
        text += unit;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The engines

std::size_t cmarkParse(const char* text, std::size_t length)
{
    static cmark_syntax_extension* const table = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("table");
    }();
    static cmark_syntax_extension* const strikethrough = cmark_find_syntax_extension("strikethrough");
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_attach_syntax_extension(parser, strikethrough);
    cmark_parser_feed(parser, text, length);
    cmark_node* root = cmark_parser_finish(parser);
    std::size_t blocks = 0;
    for (cmark_node* node = cmark_node_first_child(root); node; node = cmark_node_next(node))
        ++blocks;
    cmark_node_free(root);
    cmark_parser_free(parser);
    return blocks;
}

// md4c 0.4.8 reads past the end of some prefixes; it gets each one in a buffer padded with NULs.
std::size_t md4cParse(std::vector<char>& buffer, const char* text, std::size_t length)
{
    constexpr std::size_t kPadding = 64;
    buffer.assign(length + kPadding, '\0');
    std::memcpy(buffer.data(), text, length);
    std::size_t blocks = 0;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* user) {
        ++*static_cast<std::size_t*>(user);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(buffer.data(), static_cast<MD_SIZE>(length), &parser, &blocks);
    return blocks;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

enum class Engine { ours, cmark, md4c, oursWhole };

void parse(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(state.range(0));
    const std::string utf8 = answer.toStdString();
    std::vector<char> buffer;
    for (auto _ : state) {
        switch (engine) {
        case Engine::ours:
        case Engine::oursWhole: benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(answer)); break;
        case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size())); break;
        case Engine::md4c: benchmark::DoNotOptimize(md4cParse(buffer, utf8.data(), utf8.size())); break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
}

void stream(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(10'000);
    const std::vector<qsizetype> cuts = streamingCuts();
    const std::string utf8 = answer.toStdString();
    std::vector<std::size_t> utf8Ends;
    for (qsizetype cut : cuts)
        utf8Ends.push_back(static_cast<std::size_t>(answer.left(cut).toUtf8().size()));
    std::vector<char> buffer;
    for (auto _ : state) {
        lq::MarkdownParseCache cache;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const QStringView prefix = QStringView(answer).left(cuts[i]);
            switch (engine) {
            case Engine::ours: benchmark::DoNotOptimize(cache.parse(prefix).size()); break;
            case Engine::oursWhole: benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(prefix)); break;
            case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8Ends[i])); break;
            case Engine::md4c: benchmark::DoNotOptimize(md4cParse(buffer, utf8.data(), utf8Ends[i])); break;
            }
        }
    }
    state.counters["parses"] = static_cast<double>(cuts.size());
}

void shape(benchmark::State& state, const Shape& shape)
{
    const QString text = shapeText(shape);
    for (auto _ : state)
        benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(text));
}

// One long block of each shape, as a model repeating itself writes it: every block and inline
// kind the parser knows, the forms answers give them (nested lists, code blocks between prose,
// definitions) and the runs on which the library itself slows down (deep nesting, chains of
// delimiters, a line of list markers).
struct StreamShape {
    const char* name;
    const char16_t* prefix;
    QString (*line)(int index);
};

// The seven kinds of HTML block, in turn, each closed and followed by prose.
QString htmlBlock(int i)
{
    switch (i % 7) {
    case 0: return QStringLiteral("<script>\nlet x%1 = 1;\n</script>\n\nText %1.\n\n").arg(i);
    case 1: return QStringLiteral("<!-- note %1\nspans lines -->\n\nText %1.\n\n").arg(i);
    case 2: return QStringLiteral("<?php echo %1;\n?>\n\nText %1.\n\n").arg(i);
    case 3: return QStringLiteral("<!DOCTYPE html%1>\n\nText %1.\n\n").arg(i);
    case 4: return QStringLiteral("<![CDATA[\ndata %1\n]]>\n\nText %1.\n\n").arg(i);
    case 5: return QStringLiteral("<div class=\"x\">\n<p>cell %1</p>\n</div>\n\nText %1.\n\n").arg(i);
    default: return QStringLiteral("<my-tag data=\"%1\">\nraw\n\nText %1.\n\n").arg(i);
    }
}

// Every kind in turn, as a long answer mixes them.
QString mixedBlock(int i)
{
    switch (i % 12) {
    case 0: return QStringLiteral("## Section %1\n\n").arg(i);
    case 1: return QStringLiteral("Some *prose* with `code`, a [link](https://x.org/%1) and **bold**.\n\n").arg(i);
    case 2: return QStringLiteral("- item %1\n  - sub item with `x`\n    1. deeper\n- next\n\n").arg(i);
    case 3: return QStringLiteral("```cpp\nint x%1 = 0;\n```\n\n").arg(i);
    case 4: return QStringLiteral("| a | b |\n|---|---|\n| %1 | `y` |\n\n").arg(i);
    case 5: return QStringLiteral("> quoted %1\n> - in a list\n\n").arg(i);
    case 6: return QStringLiteral("Heading %1\n---\n\n").arg(i);
    case 7: return QStringLiteral("[r%1]: https://x.org/%1\n\nSee [r%1] and Q&A <b>tag</b> `tick.\n\n").arg(i);
    case 8: return QStringLiteral("<div>\nhtml %1\n</div>\n\n").arg(i);
    case 9: return QStringLiteral("***\n\n");
    case 10: return QStringLiteral("    indented code %1\n\n").arg(i);
    default: return QStringLiteral("1. one %1\n2. two ~~struck~~ &amp; &copy;\n\n").arg(i);
    }
}

// Every kind in turn, as a long answer mixes them, drawn at random from a small grammar of
// blocks and inlines (seeded by the block's index, so every run reads the same text).
QString grammarBlock(int i)
{
    std::mt19937 random(static_cast<std::uint32_t>(i) * 2'654'435'761u + 17);
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    static const std::array kInlines{
        u"word ", u"*em* ", u"**strong** ", u"***both*** ", u"_u_ ", u"~~s~~ ", u"`code` ",
        u"`a|b` ", u"[link](https://x.org/a) ", u"https://raw.example.org/path?q=1 ", u"<https://a.org> ",
        u"$x^2$ ", u"&amp; ", u"<kbd>K</kbd> ", u"\\| ", u"[^1] ", u"日本語 ", u"שלום ", u"e\u0301 ",
        u"👩\u200d💻 ", u"* ", u"_ ", u"[ ", u"` ", u"< ", u"Q&A ", u"a  \n", u"b\\\n",
    };
    const auto inlines = [&](int count) {
        QString text;
        for (int k = 0; k < count; ++k)
            text += QString::fromUtf16(kInlines[static_cast<std::size_t>(pick(static_cast<int>(kInlines.size())))]);
        return text;
    };
    switch (pick(14)) {
    case 0: return QString(pick(6) + 1, u'#') + u' ' + inlines(3) + u"\n\n"_qs;
    case 1: case 2: return inlines(4 + pick(12)) + u'\n' + inlines(3 + pick(8)) + u"\n\n"_qs;
    case 3: {
        QString list;
        for (int item = 0, items = 1 + pick(6); item < items; ++item)
            list += QString(2 * pick(3), u' ') + (pick(3) ? u"- "_qs : u"1. "_qs) + inlines(2 + pick(5)) + u'\n';
        return list + u'\n';
    }
    case 4: return u"```py\n"_qs + u"x = f(a[1])  # | not a cell\n"_qs.repeated(1 + pick(8)) + u"```\n\n"_qs;
    case 5: return u"| a | b |\n|---|:-:|\n"_qs + (u"| "_qs + inlines(1) + u"| `x|y` |\n"_qs).repeated(1 + pick(6)) + u'\n';
    case 6: return u"> "_qs + inlines(3) + u"\n> - "_qs + inlines(2) + u"\n>\n>       code\n\n"_qs;
    case 7: return inlines(3) + (pick(2) ? u"\n===\n\n"_qs : u"\n---\n\n"_qs);
    case 8: return u"<details>\n<summary>More</summary>\n\n"_qs + inlines(4) + u"\n\n</details>\n\n"_qs;
    case 9: return u"[^1]: a note "_qs + inlines(2) + u"\n\n"_qs;
    case 10: return u"- [x] "_qs + inlines(2) + u"\n- [ ] "_qs + inlines(2) + u"\n\n"_qs;
    case 11: return u"    indented "_qs + inlines(2) + u"\n\n"_qs;
    case 12: return u"***\n\n"_qs;
    default: return inlines(2) + u"\r\n"_qs + inlines(2) + u"\r\n\r\n"_qs;
    }
}

// The same block with its line ends written as CRLF, as some services send them.
QString withCrlf(QString text)
{
    return text.replace(u'\n', u"\r\n"_qs);
}

const std::array kStreamShapes{
    StreamShape{"prose", u"", nullptr},
    // Blocks.
    StreamShape{"list", u"", [](int i) { return QStringLiteral("- item %1 with `code` and **bold** words\n").arg(i); }},
    StreamShape{"ordered-list", u"", [](int i) { return QStringLiteral("%1. step with `code` and *words*\n").arg(i + 1); }},
    StreamShape{"nested-list", u"", [](int i) {
                    return QStringLiteral("- item %1 with `code`\n  - sub item and **bold**\n  - another\n    - deeper %1\n").arg(i);
                }},
    StreamShape{"deep-list", u"", [](int i) { return QString(2 * (i % 50), u' ') + QStringLiteral("- level %1\n").arg(i % 50); }},
    StreamShape{"loose-list", u"", [](int i) { return QStringLiteral("1. step %1\n\n   continued paragraph of it\n\n").arg(i + 1); }},
    StreamShape{"task-list", u"", [](int i) { return QStringLiteral("- [%1] task %2\n").arg(i % 2 ? u'x' : u' ').arg(i); }},
    StreamShape{"table", u"| name | value | note |\n|---|---:|:-:|\n",
                [](int i) { return QStringLiteral("| row %1 | `%1` | **n** |\n").arg(i); }},
    StreamShape{"sparse-table", u"", [](int i) {
                    // Wide headers over rows of one cell, table after table.
                    return i % 60 == 0 ? QStringLiteral("\n") + QStringLiteral("h|").repeated(120) + u'\n'
                                             + QStringLiteral("-|").repeated(120) + u'\n'
                                       : QStringLiteral("a|\n");
                }},
    StreamShape{"quote", u"", [](int i) { return QStringLiteral("> quoted line %1 with *emphasis*\n").arg(i); }},
    StreamShape{"deep-quote", u"", [](int i) { return QString(i % 40 + 1, u'>') + QStringLiteral(" line %1\n").arg(i); }},
    StreamShape{"quoted-list", u"", [](int i) { return QStringLiteral("> - quoted item %1 with `code` and *words*\n").arg(i); }},
    StreamShape{"code-block", u"```cpp\n", [](int i) { return QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i); }},
    StreamShape{"fenced-blocks", u"", [](int i) {
                    return QStringLiteral("Step %1:\n\n```js\nconst a%1 = [1, 2];\nfn(a%1);\n```\n\n").arg(i);
                }},
    StreamShape{"indented-code", u"Intro.\n\n", [](int i) { return QStringLiteral("    let x%1 = f(x[%1]);\n").arg(i); }},
    StreamShape{"html-blocks", u"", htmlBlock},
    StreamShape{"reference-defs", u"", [](int i) {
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
                    return QStringLiteral("-\titem %1\n\tcontinued *line*\n\t-\tsub\n\t\tdeeper\n\n\tcode\tafter tab %1\n\n").arg(i);
                }},
    StreamShape{"list-2-space", u"", [](int i) { return QStringLiteral("- item %1\n  continued `x`\n  - sub %1\n").arg(i); }},
    StreamShape{"list-4-space", u"", [](int i) { return QStringLiteral("1. step %1\n    continued `x`\n    - sub %1\n").arg(i + 1); }},
    StreamShape{"list-tab", u"", [](int i) { return QStringLiteral("- item %1\n\tcontinued `x`\n\t- sub %1\n").arg(i); }},
    StreamShape{"loose-bullets", u"", [](int i) {
                    return QStringLiteral("- item %1 *a*\n\n  second paragraph\n\n  - sub\n\n").arg(i);
                }},
    StreamShape{"list-of-code", u"", [](int i) {
                    return QStringLiteral("%1. Run:\n\n   ```sh\n   make -j%1\n   ```\n\n").arg(i % 9 + 1);
                }},
    StreamShape{"quote-list-code", u"", [](int i) {
                    return QStringLiteral("> - item %1\n>\n>   ```\n>   code %1\n>   ```\n> - next\n").arg(i);
                }},
    // Tables and lists of special forms.
    StreamShape{"table-code-pipes", u"| op | meaning |\n|---|---|\n",
                [](int i) { return QStringLiteral("| `a|b` %1 | `x \\| y` or |\n").arg(i); }},
    StreamShape{"table-escaped", u"| a | b | c |\n|---|---|---|\n",
                [](int i) { return QStringLiteral("| x \\| %1 | \\|\\| | *e* |\n").arg(i); }},
    StreamShape{"footnotes", u"", [](int i) {
                    return QStringLiteral("Claim %1 holds[^n%1] and more[^m].\n\n[^n%1]: Source %1, p. 3.\n\n").arg(i);
                }},
    // Inlines: links, math, scripts.
    StreamShape{"autolinks", u"", [](int i) {
                    return QStringLiteral("see <https://a.org/%1> or www.b.org/%1 and https://c.org/x?q=%1 mail@d.org\n").arg(i);
                }},
    StreamShape{"long-urls", u"", [](int i) {
                    return QStringLiteral("[doc](https://example.org/") + QStringLiteral("very/long/path-%1/").arg(i).repeated(30)
                           + QStringLiteral("?q=1) and https://raw.example.org/") + QString(300, u'a') + u'\n';
                }},
    StreamShape{"math", u"", [](int i) { return QStringLiteral("Let $x_%1 = a*b_c$ and $$\\sum_{i} x_i^*$$ with $5 or 6$ *e*\n").arg(i); }},
    StreamShape{"scripts", u"", [](int i) {
                    return QStringLiteral("漢字と日本語 %1 — مرحبا بالعالم עברית e\u0301a\u0308 😀🎉 *强调* `代码`\n").arg(i);
                }},
    StreamShape{"zwj", u"", [](int i) {
                    return QStringLiteral("👩\u200d👩\u200d👧 %1 👨\u200d💻\u200c\u200dx\u2060y\ufeffz *e* 🏳\ufe0f\u200d🌈\n").arg(i);
                }},
    StreamShape{"long-word", u"", [](int i) { return QString(997, QChar(u'a' + i % 26)) + u"* "_qs; }},
    // Many small blocks.
    StreamShape{"one-line-paragraphs", u"", [](int i) { return QStringLiteral("Line %1 with `x`.\n\n").arg(i); }},
    StreamShape{"heading-lines", u"", [](int i) { return QStringLiteral("## Heading %1 *e*\n").arg(i); }},
    StreamShape{"html-details", u"", [](int i) {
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

QString streamShapeText(const StreamShape& shape, qsizetype length)
{
    if (!shape.line)
        return AnswerWriter(20'240'603).writeProse(length);
    QString text = QString::fromUtf16(shape.prefix);
    for (int i = 0; text.size() < length; ++i)
        text += shape.line(i);
    return text.left(length);
}

// The CPU time of this thread: a parse's own cost, not the time another process held the core.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The text streamed three times over; each update's time is the least of its three, so a
// preemption or another process's burst on the machine (which may fall on any update once) is
// not taken for the cost of that update, while a cost the update itself has shows in all three.
// Manual time: the whole stream per iteration (this thread's CPU time); as counters the least
// total, the worst update (its least time), the most page faults one update took, and the exact
// parse that settles the text once the answer ends with the bare library's parse of the same
// text right after it (each its least time; the first, on memory the run has not used yet, with
// its page faults).
constexpr int kStreamRounds = 3;

// What one update may take of a frame, at any length: a sixteenth of a 60 Hz frame (an eighth at
// 120 Hz). The card's own frame (evaluation, layout and paint, bench_markdownview) takes about
// 1.5 ms, 3.5 ms while a 50,000-character list is in flight, against its 4 ms bound: parse and
// frame together stay under 5 ms, under a third of a 60 Hz frame.
constexpr double kFrameShareMs = 1.0;

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void streamShape(benchmark::State& state, const StreamShape& shape)
{
    constexpr qsizetype kChunk = 12;
    const QString text = streamShapeText(shape, state.range(0));
    const std::string utf8 = text.toStdString();
    std::vector<double> updates;
    double total = 1e9;
    double settle = 1e9;
    double bare = 1e9;
    long mostFaults = 0;
    bool first = true;
    for (auto _ : state) {
        lq::MarkdownParseCache cache;
        double stream = 0;
        std::size_t update = 0;
        for (qsizetype end = 0; end < text.size(); ++update) {
            end = std::min(text.size(), end + kChunk);
            const long faults = pageFaults();
            const double start = threadSeconds();
            benchmark::DoNotOptimize(cache.parseStreaming(QStringView(text).left(end)).size());
            const double took = threadSeconds() - start;
            mostFaults = std::max(mostFaults, pageFaults() - faults);
            stream += took;
            if (update == updates.size())
                updates.push_back(took);
            updates[update] = std::min(updates[update], took);
        }
        total = std::min(total, stream);
        const long faults = pageFaults();
        const double start = threadSeconds();
        benchmark::DoNotOptimize(cache.parse(text).size());
        const double between = threadSeconds();
        const long betweenFaults = pageFaults();
        benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size()));
        const double end = threadSeconds();
        settle = std::min(settle, between - start);
        bare = std::min(bare, end - between);
        if (std::exchange(first, false)) {
            state.counters["settle_cold_ms"] = (between - start) * 1e3;
            state.counters["settle_cold_faults"] = static_cast<double>(betweenFaults - faults);
            state.counters["cmark_cold_ms"] = (end - between) * 1e3;
            state.counters["cmark_cold_faults"] = static_cast<double>(pageFaults() - betweenFaults);
        }
        state.SetIterationTime(stream);
    }
    state.counters["total_ms"] = total * 1e3;
    state.counters["worst_ms"] = *std::max_element(updates.begin(), updates.end()) * 1e3;
    state.counters["most_faults"] = static_cast<double>(mostFaults);
    state.counters["settle_ms"] = settle * 1e3;
    state.counters["cmark_ms"] = bare * 1e3;
}

// One whole parse of a shape's 200,000 characters, ours (parse and blocks) and the bare library
// in turn in every iteration; the least time of each (this thread's CPU time) as counters.
constexpr int kWholeRounds = 10;

void wholeShape(benchmark::State& state, const StreamShape& shape)
{
    const QString text = streamShapeText(shape, 200'000);
    const std::string utf8 = text.toStdString();
    double ours = 1e9;
    double bare = 1e9;
    for (auto _ : state) {
        double start = threadSeconds();
        benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(text));
        const double between = threadSeconds();
        benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size()));
        const double end = threadSeconds();
        ours = std::min(ours, between - start);
        bare = std::min(bare, end - between);
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["cmark_ms"] = bare * 1e3;
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("chars")->Arg(1'000)->Arg(10'000)->Arg(50'000);
}

BENCHMARK_CAPTURE(parse, ours, Engine::ours)->Apply(sizes)->Name("Parse/ours");
BENCHMARK_CAPTURE(parse, cmark, Engine::cmark)->Apply(sizes)->Name("Parse/cmark-gfm");
BENCHMARK_CAPTURE(parse, md4c, Engine::md4c)->Apply(sizes)->Name("Parse/md4c");
BENCHMARK_CAPTURE(stream, ours, Engine::ours)->Name("Stream/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream, oursWhole, Engine::oursWhole)->Name("Stream/ours-whole")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream, md4c, Engine::md4c)->Name("Stream/md4c")->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kShapesRegistered = [] {
    for (const Shape& s : kShapes) {
        benchmark::RegisterBenchmark((std::string("Shape/") + s.name).c_str(), shape, s)
            ->Unit(benchmark::kMillisecond);
    }
    for (const StreamShape& s : kStreamShapes) {
        benchmark::RegisterBenchmark((std::string("Stream/") + s.name).c_str(), streamShape, s)
            ->ArgName("chars")->Arg(20'000)->Arg(200'000)->UseManualTime()->Iterations(kStreamRounds)
            ->Unit(benchmark::kMillisecond);
        // Ten rounds: the first ones meet memory the run has not used yet (page faults), the
        // parse arena's chunks and the C heap's alike.
        benchmark::RegisterBenchmark((std::string("Whole/") + s.name).c_str(), wholeShape, s)
            ->Iterations(kWholeRounds)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// Keeps each benchmark's CPU time per iteration, for the ratios printed after the run: the least
// of its repetitions (--benchmark_repetitions), the one least disturbed on a shared machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const auto [it, added] = cpu_.try_emplace(run.run_name.str(), run.GetAdjustedCPUTime());
            if (!added)
                it->second = std::min(it->second, run.GetAdjustedCPUTime());
            if (const auto worst = run.counters.find("worst_ms"); worst != run.counters.end())
                streams_[run.run_name.function_name + "/" + run.run_name.args] = {
                    run.counters.at("total_ms").value, worst->second.value, run.counters.at("settle_ms").value,
                    run.counters.at("cmark_ms").value, run.counters.at("most_faults").value};
            if (const auto ours = run.counters.find("ours_ms"); ours != run.counters.end()) {
                const Whole whole{ours->second.value, run.counters.at("cmark_ms").value};
                const auto [kept, first] = wholes_.try_emplace(run.run_name.function_name, whole);
                if (!first)
                    kept->second = {std::min(kept->second.ours, whole.ours), std::min(kept->second.bare, whole.bare)};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* what, const std::string& ours, const std::string& peer,
                    const char* target) const
    {
        const auto a = cpu_.find(ours);
        const auto b = cpu_.find(peer);
        if (a == cpu_.end() || b == cpu_.end() || b->second <= 0)
            return;
        std::printf("  %-58s %6.2fx   (%s)\n", what, a->second / b->second, target);
    }

    // Each streamed shape against prose of the same length: total and worst parse while
    // streaming, and the exact parse when the answer ends, in ms of CPU time; then each shape's
    // whole parse against the bare library's on the same text.
    void printStreams() const
    {
        for (const char* chars : {"20000", "200000"}) {
            const auto prose = streams_.find(std::string("Stream/prose/chars:") + chars);
            if (prose == streams_.end())
                continue;
            const double worstTarget = kFrameShareMs;
            std::printf("  streamed in 12-char chunks, %s chars (prose: %.1f ms total, worst parse %.3f ms)\n",
                        chars, prose->second.total, prose->second.worst);
            for (const StreamShape& s : kStreamShapes) {
                const auto found = streams_.find(std::string("Stream/") + s.name + "/chars:" + chars);
                if (found == streams_.end())
                    continue;
                const double ratio = found->second.total / prose->second.total;
                const bool holds = ratio <= 3 && found->second.worst <= worstTarget;
                std::printf("    %-19s total %7.1f ms = %5.2fx prose (<= 3)  worst update %6.3f ms (<= %.1f), %4.0f faults"
                            "  settle %7.2f ms = %5.2fx cmark-gfm  %s\n",
                            s.name, found->second.total, ratio, found->second.worst, worstTarget, found->second.faults,
                            found->second.settle, found->second.settle / found->second.bare, holds ? "ok" : "MISSED");
            }
        }
        std::printf("  whole parse of 200000 chars, ours (parse + blocks) / bare cmark-gfm (<= 1.5):\n");
        for (const StreamShape& s : kStreamShapes) {
            const auto whole = wholes_.find(std::string("Whole/") + s.name);
            if (whole == wholes_.end() || whole->second.bare <= 0)
                continue;
            const double ratio = whole->second.ours / whole->second.bare;
            std::printf("    %-17s %9.2f ms / %9.2f ms = %5.2fx  %s\n", s.name, whole->second.ours,
                        whole->second.bare, ratio, ratio <= 1.5 ? "ok" : "MISSED");
        }
    }

private:
    struct Stream {
        double total = 0;
        double worst = 0;
        double settle = 0;
        double bare = 0; // the bare library's parse of the same text
        double faults = 0;
    };
    std::map<std::string, double> cpu_;
    std::map<std::string, Stream> streams_;
    // Each shape's whole parse, ours and the bare library's, in ms.
    struct Whole {
        double ours = 0;
        double bare = 0;
    };
    std::map<std::string, Whole> wholes_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (CPU time, same run):\n");
    for (const char* chars : {"1000", "10000", "50000"}) {
        reporter.printRatio((std::string("parse + blocks / bare cmark-gfm, ") + chars + " chars").c_str(),
                            std::string("Parse/ours/chars:") + chars,
                            std::string("Parse/cmark-gfm/chars:") + chars, "target <= 1.5 at 10000");
    }
    reporter.printRatio("stream: cache / md4c parsing every prefix", "Stream/ours", "Stream/md4c",
                        "target < 1");
    reporter.printRatio("stream: cache / our whole parse of every prefix", "Stream/ours",
                        "Stream/ours-whole", "lower is better");
    for (const Shape& s : kShapes) {
        if (std::string(s.name) == "prose")
            continue;
        reporter.printRatio((std::string("200k ") + s.name + " / 200k prose").c_str(),
                            std::string("Shape/") + s.name, "Shape/prose", "target <= 5");
    }
    reporter.printStreams();
    benchmark::Shutdown();
    return 0;
}
