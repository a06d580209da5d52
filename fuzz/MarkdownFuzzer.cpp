// libFuzzer target for MarkdownBlockParser::parse and the streaming cache: any bytes (read as
// UTF-8, invalid sequences replaced) must parse without crash, hang or runaway memory, into
// blocks that keep the block model's invariants, the same on a second parse; and the text fed to
// a MarkdownParseCache in chunks (sizes taken from the input's last bytes) must give, after every
// chunk, exactly the blocks of a whole parse of that prefix, and streamed (parseStreaming) the
// blocks its rule allows: before a cut, the whole parse of the text up to where it last parsed
// and the rest as a plain paragraph; after one, the blocks before it unchanged; at every update,
// every block the last one showed (but its last parsed block and the plain text after it) still
// there as the same kind; once the text ends, the whole parse.
//
// An input that starts with the byte 0xF5 (never in UTF-8) is instead a recipe for a long
// answer (20,000 to 200,000 characters) built from a grammar of block and inline kinds, its
// bytes choosing each next piece; it is streamed in chunks and checked halfway and at its end (a
// whole parse of so long a text at every chunk would leave the fuzzer no time for anything else).
//
// An input may cost at most LQ_FUZZ_CPU_SECONDS (10) of this thread's CPU time, checked after
// every streamed chunk and at its end: the input's own cost, whatever else the machine runs. (A
// 200,000-character answer costs 1-2 s of CPU here, yet 10-20 s of wall time on a core shared
// with a busy build; libFuzzer's limit is wall time, so the runs give it a minute, for a parse
// that never returns.)
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"

#include "base/Text.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <variant>

namespace {

[[noreturn]] void violated(const char* what)
{
    std::fprintf(stderr, "markdown invariant violated: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        violated(what);
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU time one input may take, from LQ_FUZZ_CPU_SECONDS.
double cpuSecondsPerInput()
{
    static const double seconds = [] {
        const char* set = std::getenv("LQ_FUZZ_CPU_SECONDS");
        const double value = set ? std::atof(set) : 0;
        return value > 0 ? value : 10.0;
    }();
    return seconds;
}

// The CPU time the current input has taken since it started.
struct InputCost {
    double start = threadCpuSeconds();

    void check() const
    {
        if (threadCpuSeconds() - start > cpuSecondsPerInput())
            violated("an input took more CPU time than LQ_FUZZ_CPU_SECONDS allows");
    }
};

void checkStyledText(const lq::ui::AttributedText& text)
{
    qsizetype end = 0;
    const lq::ui::AttributedText::Span* previous = nullptr;
    for (const lq::ui::AttributedText::Span& span : text.spans()) {
        check(span.start >= end, "spans in order without overlap");
        check(span.length > 0, "no empty span");
        check(!(span.attributes() == lq::ui::TextAttributes{}), "spans carry attributes");
        check(!previous || previous->start + previous->length < span.start
                  || !(previous->attributes() == span.attributes()),
              "neighbouring spans differ");
        const bool code = span.attributes().inlineIntents.contains(lq::ui::InlineIntent::code);
        check(code == (span.attributes().font == lq::DSFont::codeInline), "inline code font");
        check(code == (span.attributes().background == lq::DSColor::fillSubtle), "inline code fill");
        check(span.attributes().link.has_value() == span.attributes().underline, "links underlined");
        previous = &span;
        end = span.start + span.length;
    }
    check(end <= text.length(), "spans within the text");
}

bool isBlank(QStringView text)
{
    return lq::text::trimmed(text).isEmpty();
}

void checkBlock(const lq::MarkdownBlock& block)
{
    using B = lq::MarkdownBlock;
    if (const auto* paragraph = std::get_if<B::Paragraph>(&block.kind)) {
        checkStyledText(paragraph->text);
        check(!isBlank(paragraph->text.string()), "paragraph not blank");
    } else if (const auto* quote = std::get_if<B::Quote>(&block.kind)) {
        checkStyledText(quote->text);
        check(!isBlank(quote->text.string()), "quote not blank");
    } else if (const auto* heading = std::get_if<B::Heading>(&block.kind)) {
        check(!heading->text.isEmpty() && lq::text::trimmed(heading->text) == heading->text,
              "heading trimmed and not empty");
    } else if (const auto* code = std::get_if<B::CodeBlock>(&block.kind)) {
        check(!code->code.isEmpty(), "code not empty");
        check(!lq::text::isNewline(code->code.front().unicode())
                  && !lq::text::isNewline(code->code.back().unicode()),
              "code trimmed of newlines");
        check(!code->language || (!code->language->isEmpty()
                                  && lq::text::trimmed(*code->language) == *code->language),
              "language trimmed");
    } else if (const auto* bullets = std::get_if<B::BulletList>(&block.kind)) {
        check(!bullets->items.empty(), "bullet list not empty");
        for (const lq::ui::AttributedText& item : bullets->items)
            checkStyledText(item);
    } else if (const auto* numbered = std::get_if<B::NumberedList>(&block.kind)) {
        check(!numbered->items.empty(), "numbered list not empty");
        for (const B::NumberedItem& item : numbered->items)
            checkStyledText(item.text);
    } else if (const auto* table = std::get_if<B::Table>(&block.kind)) {
        check(!table->alignments.empty(), "table has columns");
        check(table->header || !table->rows.empty(), "table has a row");
        if (table->header)
            check(table->header->cells.size() == table->alignments.size(), "header width");
        for (const B::Table::Row& row : table->rows) {
            check(row.cells.size() == table->alignments.size(), "row width");
            for (const lq::ui::AttributedText& cell : row.cells)
                checkStyledText(cell);
        }
    }
}

// What a streamed parse may show before its first cut: the whole parse of the trimmed text up to
// where it last parsed, then the rest as one plain paragraph.
std::vector<lq::MarkdownBlock> streamedBeforeACut(QStringView prefix, qsizetype parsedLength)
{
    const QString trimmed = lq::text::trimmed(prefix);
    std::vector<lq::MarkdownBlock> blocks = lq::MarkdownBlockParser::parse(QStringView(trimmed).left(parsedLength));
    if (QString rest = lq::text::trimmed(QStringView(trimmed).sliced(parsedLength)); !rest.isEmpty())
        blocks.push_back({static_cast<int>(blocks.size()), lq::MarkdownBlock::Paragraph{lq::ui::AttributedText(std::move(rest))}});
    return blocks;
}

// Follows a streaming cache: its blocks before each cut stay as they were.
struct StreamWatch {
    explicit StreamWatch(const InputCost& inputCost) : cost(inputCost) {}

    const InputCost& cost;
    lq::MarkdownParseCache cache;
    qsizetype cut = 0;
    std::vector<lq::MarkdownBlock> settled;
    const std::vector<lq::MarkdownBlock>* last = nullptr; // the blocks of the last update
    // The kinds of the blocks the last update showed, all but its last parsed block and the plain
    // text after it, which the next text may still turn into another block.
    std::vector<std::size_t> shownKinds;

    // Streams `prefix`; `compare` also checks the rule before a cut (a whole parse).
    void update(QStringView prefix, bool compare)
    {
        const std::vector<lq::MarkdownBlock>& blocks = cache.parseStreaming(prefix);
        cost.check();
        for (std::size_t i = 0; i < blocks.size(); ++i)
            check(blocks[i].id == static_cast<int>(i), "streamed ids are positions");
        check(blocks.size() >= shownKinds.size(), "no block shown disappears");
        for (std::size_t i = 0; i < shownKinds.size(); ++i)
            check(blocks[i].kind.index() == shownKinds[i], "no block shown turns into another kind");
        const std::size_t open = 1 + (cache.lastParseProvisional() ? 1 : 0);
        shownKinds.clear();
        for (std::size_t i = 0; i + open < blocks.size(); ++i)
            shownKinds.push_back(blocks[i].kind.index());
        if (cache.lastCut() != cut) {
            // The last few blocks settled before are still there (all of them at the end), and
            // those settled since are kept: linear in the answer, however many cuts.
            check(cache.lastCut() > cut, "cuts only move on");
            check(cache.blocksBeforeCut() >= settled.size() && cache.blocksBeforeCut() <= blocks.size(),
                  "blocks before the cut are shown");
            const std::size_t recent = settled.size() - std::min<std::size_t>(settled.size(), 3);
            check(std::equal(settled.begin() + static_cast<std::ptrdiff_t>(recent), settled.end(),
                             blocks.begin() + static_cast<std::ptrdiff_t>(recent)),
                  "blocks before a cut stay");
            settled.insert(settled.end(), blocks.begin() + static_cast<std::ptrdiff_t>(settled.size()),
                           blocks.begin() + static_cast<std::ptrdiff_t>(cache.blocksBeforeCut()));
            cut = cache.lastCut();
        }
        last = &blocks;
        if (compare && cut == 0)
            check(blocks == streamedBeforeACut(prefix, cache.parsedLength()), "streamed parse follows its rule");
    }

    void finish(QStringView text, const std::vector<lq::MarkdownBlock>& whole)
    {
        check(!last || (last->size() >= settled.size() && std::equal(settled.begin(), settled.end(), last->begin())),
              "blocks before a cut stay");
        check(cache.parse(text) == whole, "streamed parse ends in the whole parse");
    }
};

// Builds a long answer from `recipe`, whose bytes choose each next piece (cycled through).
class AnswerGrammar {
public:
    AnswerGrammar(const std::uint8_t* recipe, std::size_t size) : recipe_(recipe), size_(size) {}

    QString write(qsizetype length)
    {
        QString text;
        while (text.size() < length)
            block(text);
        return text.left(length);
    }

private:
    int next(int count)
    {
        const std::uint8_t byte = size_ ? recipe_[at_++ % size_] : 0;
        return (byte + static_cast<int>(at_ / (size_ ? size_ : 1)) * 7) % count;
    }

    void inlines(QString& text, int count)
    {
        static const char* const kInlines[] = {
            "word ", "*em* ", "**strong** ", "_u_ ", "__uu__ ", "~~s~~ ", "`code` ", "``a ` b`` ",
            "[link](https://x.org/a \"t\") ", "![img](p.png) ", "<https://a.org> ", "&amp; ", "&#65; ",
            "&copy; ", "<b>h</b> ", "<span x=\"1\"> ", "\\* ", "\\[ ", "a\\\n", "b  \n", "* ", "_ ",
            "[ ", "] ", "! ", "` ", "< ", "> ", "Q&A ", "[r1] ", "[^1] ", "Step [1]: ", "snake_case ",
            "日本語 ", "café ", "**open ", "*a **b ", "[[x]] ",
            // Scripts, joiners and combining marks, math, raw and long links, pipes in code.
            "مرحبا עברית ", "e\u0301a\u0308 ", "👩\u200d💻\u200c\u2060\ufeff ", "😀🎉 ", "$x_1 = a*b$ ",
            "$$\\sum_i x_i^*$$ ", "https://raw.example.org/a?q=1 ", "www.b.org ", "mail@d.org ", "`a|b` ",
            "\\| ", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa_x ",
        };
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(kInlines[next(static_cast<int>(std::size(kInlines)))]);
    }

    void block(QString& text)
    {
        switch (next(26)) {
        case 0: text += QString(next(6) + 1, u'#') + u' '; inlines(text, 3); text += u"\n\n"_qs; break;
        case 1: inlines(text, 2 + next(6)); text += u'\n'; text += next(2) ? u"===\n\n"_qs : u"---\n\n"_qs; break;
        case 2: case 3:
            for (int line = 0, lines = 1 + next(6); line < lines; ++line) {
                inlines(text, 3 + next(8));
                text += u'\n';
            }
            text += u'\n';
            break;
        case 4: case 5:
            for (int item = 0, items = 1 + next(8); item < items; ++item) {
                text += QString(2 * next(5), u' ') + (next(3) ? u"- "_qs : u"1. "_qs);
                if (!next(4))
                    text += next(2) ? u"[x] "_qs : u"[ ] "_qs;
                inlines(text, 2 + next(5));
                text += u'\n';
            }
            text += next(2) ? u"\n"_qs : u""_qs;
            break;
        case 6: {
            const QString fence = next(2) ? u"```"_qs : u"~~~"_qs;
            text += fence + (next(2) ? u"ts\n"_qs : u"\n"_qs);
            for (int line = 0, lines = 1 + next(8); line < lines; ++line)
                text += next(3) ? u"let x: { [key: string]: number } = f(a[1]);\n"_qs : u"\n"_qs;
            if (next(8))
                text += fence + u"\n\n"_qs;
            break;
        }
        case 7: text += u"    indented code\n    more\n\n"_qs; break;
        case 8:
            for (int line = 0, lines = 1 + next(5); line < lines; ++line) {
                text += QString(1 + next(4), u'>') + u' ';
                if (!next(3))
                    text += u"- "_qs;
                inlines(text, 2 + next(4));
                text += u'\n';
            }
            text += u'\n';
            break;
        case 9: case 10: {
            const int columns = 1 + (next(8) ? next(6) : next(130));
            text += u"h|"_qs.repeated(columns) + u'\n' + u"-|"_qs.repeated(columns) + u'\n';
            for (int row = 0, rows = next(8) ? next(10) : next(180); row < rows; ++row) {
                if (next(3))
                    text += u"a|\n"_qs;
                else {
                    inlines(text, 1);
                    text += u"| `c` |\n"_qs;
                }
            }
            text += u'\n';
            break;
        }
        case 11: {
            static const char* const kHtml[] = {
                "<script>\nx\n</script>\n", "<!-- c\nd -->\n", "<?p x\n?>\n", "<!DOCTYPE html>\n",
                "<![CDATA[\nd\n]]>\n", "<div>\n*x*\n</div>\n", "<my-tag a=\"1\">\nraw\n",
            };
            text += QString::fromUtf8(kHtml[next(7)]) + u'\n';
            break;
        }
        case 12: text += u"[r1]: https://x.org/r \"t\"\n[^1]: a note\n\n"_qs; break;
        case 13: text += next(2) ? u"***\n\n"_qs : u"- - -\n\n"_qs; break;
        case 14: text += u"\n"_qs; break;
        case 15:
            // One long line.
            inlines(text, 40 + next(200));
            text += u"\n\n"_qs;
            break;
        case 16: text += u"- "_qs.repeated(1 + next(40)) + u"deep\n\n"_qs; break;
        case 17: text += QString(1 + next(60), u'>') + u" deep quote\n\n"_qs; break;
        case 18: {
            // Any block with CRLF line ends.
            QString crlf;
            block(crlf);
            text += crlf.replace(u'\n', u"\r\n"_qs);
            break;
        }
        case 19:
            // Continuation lines indented by two, four spaces or a tab, and loose items.
            for (int item = 0, items = 1 + next(6); item < items; ++item) {
                static const char16_t* const kIndents[] = {u"  ", u"    ", u"\t"};
                const QString indent = QString::fromUtf16(kIndents[next(3)]);
                text += (next(2) ? u"- "_qs : u"1. "_qs);
                inlines(text, 2);
                text += next(3) ? u"\n"_qs + indent : u"\n\n"_qs + indent;
                inlines(text, 2);
                text += u"\n"_qs + indent + u"- "_qs;
                inlines(text, 1);
                text += next(2) ? u"\n"_qs : u"\n\n"_qs;
            }
            break;
        case 20: text += u"1. Run:\n\n   ```sh\n   make | tee\n   ```\n\n"_qs; break;
        case 21: text += u"> - item\n>\n>   ```\n>   code\n>   ```\n> - next\n\n"_qs; break;
        case 22: text += u"<!-- c -->\n<details>\n<summary>More</summary>\n\n"_qs; inlines(text, 3); text += u"\n\n</details>\n\n"_qs; break;
        case 23:
            // Many one-line paragraphs or headings.
            for (int line = 0, lines = 1 + next(30); line < lines; ++line) {
                text += next(2) ? u"## "_qs : u""_qs;
                inlines(text, 2);
                text += next(2) ? u"\n"_qs : u"\n\n"_qs;
            }
            break;
        default: inlines(text, 4 + next(12)); text += u"\n\n"_qs; break;
        }
    }

    const std::uint8_t* recipe_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void fuzzLongAnswer(const std::uint8_t* data, std::size_t size, const InputCost& cost)
{
    // Mostly shorter answers, now and then up to 200,000 characters.
    const qsizetype scale = size > 1 ? data[1] : 0;
    const qsizetype length = 20'000 + scale * scale * 180'000 / (255 * 255);
    const QString text = AnswerGrammar(data + std::min<std::size_t>(size, 2), size > 2 ? size - 2 : 0).write(length);
    const std::vector<lq::MarkdownBlock> whole = lq::MarkdownBlockParser::parse(text);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        check(whole[i].id == static_cast<int>(i), "ids are positions");
        checkBlock(whole[i]);
    }

    // Chunks of 1 to 509 characters; the rule checked halfway, the whole parse at the end. Past
    // 100,000 characters chunks reach twice as far: the answer then takes about as many updates
    // as one of 100,000, which keeps an input within a couple of seconds under the sanitizers.
    StreamWatch streamed(cost);
    std::size_t step = 2;
    bool checkedHalfway = false;
    const std::size_t spread = text.size() > 100'000 ? 2 : 1;
    for (qsizetype end = 0; end < text.size();) {
        const std::uint8_t byte = size > step ? data[step] : 13;
        step = step + 1 < size ? step + 1 : 2;
        end = std::min(text.size(), end + 1 + static_cast<qsizetype>((byte * 2 * spread + step) % (509 * spread)));
        const bool compare = !checkedHalfway && end >= text.size() / 2;
        checkedHalfway = checkedHalfway || compare;
        streamed.update(QStringView(text).left(end), compare);
    }
    streamed.finish(text, whole);
}

} // namespace

// The parse arena keeps what a long parse needed for the next one. Filled once here, before any
// input runs: an input that grew it would end with more allocations than frees, and libFuzzer
// runs such an input a second time to look for a leak (a long answer's time twice over).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QString nested;
    while (nested.size() < 400'000)
        nested += u"- item *a* [b](c)\n  - sub `d`\n    > quoted **e**\n"_qs;
    lq::MarkdownBlockParser::parse(nested);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InputCost cost;
    if (size > 0 && data[0] == 0xF5) {
        fuzzLongAnswer(data, size, cost);
        cost.check();
        return 0;
    }
    const QString markdown =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<lq::MarkdownBlock> blocks = lq::MarkdownBlockParser::parse(markdown);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        check(blocks[i].id == static_cast<int>(i), "ids are positions");
        checkBlock(blocks[i]);
    }
    if (isBlank(markdown))
        check(blocks.empty(), "blank text gives no blocks");
    check(lq::MarkdownBlockParser::parse(markdown) == blocks, "deterministic");

    // Streamed in at most 16 chunks whose sizes come from the input's last bytes.
    lq::MarkdownParseCache cache;
    StreamWatch streamed(cost);
    qsizetype end = 0;
    for (std::size_t i = 0; i < 16 && end < markdown.size(); ++i) {
        const std::uint8_t step = size > i ? data[size - 1 - i] : 1;
        end = i == 15 ? markdown.size() : std::min(markdown.size(), end + 1 + step % 97);
        const QStringView prefix = QStringView(markdown).left(end);
        check(cache.parse(prefix) == lq::MarkdownBlockParser::parse(prefix),
              "streamed parse equals whole parse");
        streamed.update(prefix, true);
    }
    if (!markdown.isEmpty())
        streamed.finish(markdown, blocks);
    cost.check();
    return 0;
}
