// libFuzzer target for MarkdownBlockParser::parse and the streaming cache: any bytes (read as
// UTF-8, invalid sequences replaced) must parse without crash, hang or runaway memory, into
// blocks that keep the block model's invariants, the same on a second parse; and the text fed to
// a MarkdownParseCache in chunks (sizes taken from the input's last bytes) must give, after every
// chunk, exactly the blocks of a whole parse of that prefix.
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/MarkdownBlockParser.h"
#include "design/MarkdownParseCache.h"

#include "base/Text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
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

void checkStyledText(const lq::ui::AttributedText& text)
{
    qsizetype end = 0;
    const lq::ui::AttributedText::Span* previous = nullptr;
    for (const lq::ui::AttributedText::Span& span : text.spans()) {
        check(span.start >= end, "spans in order without overlap");
        check(span.length > 0, "no empty span");
        check(!(span.attributes == lq::ui::TextAttributes{}), "spans carry attributes");
        check(!previous || previous->start + previous->length < span.start
                  || !(previous->attributes == span.attributes),
              "neighbouring spans differ");
        const bool code = span.attributes.inlineIntents.contains(lq::ui::InlineIntent::code);
        check(code == (span.attributes.font == lq::DSFont::codeInline), "inline code font");
        check(code == (span.attributes.background == lq::DSColor::fillSubtle), "inline code fill");
        check(span.attributes.link.has_value() == span.attributes.underline, "links underlined");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
    qsizetype end = 0;
    for (std::size_t i = 0; i < 16 && end < markdown.size(); ++i) {
        const std::uint8_t step = size > i ? data[size - 1 - i] : 1;
        end = i == 15 ? markdown.size() : std::min(markdown.size(), end + 1 + step % 97);
        const QStringView prefix = QStringView(markdown).left(end);
        check(cache.parse(prefix) == lq::MarkdownBlockParser::parse(prefix),
              "streamed parse equals whole parse");
    }
    return 0;
}
