/*
 * Turns markdown into a flat list of display blocks. The syntax reader splits the trimmed source
 * into runs, and each run carries the innermost block node that holds it. parse classifies each
 * run by testing its intent chain in a fixed order and hands it to a BlockBuilder. The builder
 * buffers consecutive list items or table cells and emits them as one list or table block when a
 * different kind of run arrives or the parse ends. Block IDs count up from 0 in the order blocks
 * are emitted.
 */
#include "design/MarkdownBlockParser.h"

#include "design/MarkdownSyntaxReader.h"

#include "base/Text.h"

#include <map>
#include <utility>

namespace lq {

namespace {

using ColumnAlignment = MarkdownBlock::Table::ColumnAlignment;
using Row = MarkdownBlock::Table::Row;

enum class ParagraphStyle { paragraph, quote };

bool isBlank(QStringView text)
{
    // Text made only of whitespace counts as blank, so such paragraphs and quotes produce no
    // block.
    return text::trimmed(text).isEmpty();
}

// Code keeps its spaces and tabs at both ends (indentation matters); only the line endings that
// fence it are dropped. Every newline character is a single UTF-16 unit.
QString trimmedOfNewlines(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only newline characters are stripped. For example, "\n  x\n\n" becomes "  x". Text made only
    // of newlines becomes empty, and appendCodeBlock then drops it.
    while (begin < end && text::isNewline(text[begin].unicode()))
        ++begin;
    while (end > begin && text::isNewline(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

// The cells of one table gathered run by run; a table becomes a block when it is flushed.
struct PendingTable {
    int tableID = 0;
    std::vector<ColumnAlignment> alignments;
    std::map<int, StyledText> headerCells;
    std::map<int, std::map<int, StyledText>> bodyCells;

    // Exactly one cell per column: the stored text or an empty one. Cells stored under a column
    // beyond the table's are left out.
    Row makeRow(const std::map<int, StyledText>& cells) const
    {
        // resize first gives every column an empty cell, and stored cells then overwrite theirs by
        // index. Example: with 3 columns and cells stored at 0 and 4, the row is [c0, empty,
        // empty]; the map is ordered, so the loop stops at key 4.
        const auto columnCount = static_cast<int>(alignments.size());
        Row row;
        row.cells.resize(alignments.size());
        // lower_bound(0) skips any negative column keys, so they never index the vector.
        for (auto cell = cells.lower_bound(0); cell != cells.end(); ++cell) {
            if (cell->first >= columnCount)
                break;
            row.cells[static_cast<std::size_t>(cell->first)] = cell->second;
        }
        return row;
    }

    // A std::map iterates in key order, so the indexes come out ascending. Body rows are therefore
    // emitted in row order, whatever order their cells arrived in.
    std::vector<int> sortedRowIndexes() const
    {
        std::vector<int> indexes;
        indexes.reserve(bodyCells.size());
        for (const auto& entry : bodyCells)
            indexes.push_back(entry.first);
        return indexes;
    }
};

} // namespace

// Gathers runs into blocks for one parse. At most one of the pending list and the pending table
// holds anything: every step that adds to one first flushes the other.
struct MarkdownBlockParser::BlockBuilder {
    std::vector<MarkdownBlock> blocks;
    int nextID = 0;
    std::optional<int> pendingListID;
    bool pendingIsOrdered = false;
    std::vector<StyledText> pendingBullets;
    std::vector<MarkdownBlock::NumberedItem> pendingNumbered;
    std::optional<PendingTable> pendingTable;

    // IDs are handed out as blocks are appended, so they follow emission order starting at 0.
    void append(MarkdownBlock::Kind kind) { blocks.push_back({nextID++, std::move(kind)}); }

    void appendDivider()
    {
        // Flushing first places any pending list or table ahead of this block in the output.
        flushList();
        flushTable();
        append(MarkdownBlock::Divider{});
    }

    void appendHeading(QStringView text)
    {
        flushList();
        flushTable();
        QString trimmed = text::trimmed(text);
        // A heading that trims to nothing gives no block, but it still closes the pending list or
        // table.
        if (!trimmed.isEmpty())
            append(MarkdownBlock::Heading{std::move(trimmed)});
    }

    void appendCodeBlock(QStringView code, std::optional<QString> language)
    {
        flushList();
        flushTable();
        QString trimmed = trimmedOfNewlines(code);
        if (!trimmed.isEmpty())
            append(MarkdownBlock::CodeBlock{std::move(trimmed), std::move(language)});
    }

    void appendParagraph(StyledText text, ParagraphStyle style)
    {
        flushList();
        flushTable();
        if (isBlank(text.string()))
            return;
        if (style == ParagraphStyle::quote)
            append(MarkdownBlock::Quote{std::move(text)});
        else
            append(MarkdownBlock::Paragraph{std::move(text)});
    }

    void appendListItem(StyledText text, const ListItemInfo& item)
    {
        flushTable();
        // A different list node, or a switch between ordered and unordered, closes the pending
        // list. pendingListID starts empty and never equals an int, so the first item always opens
        // a new list.
        if (pendingListID != item.listID || pendingIsOrdered != item.isOrdered) {
            flushList();
            pendingListID = item.listID;
            pendingIsOrdered = item.isOrdered;
        }
        // Because the kind is part of the check above, only one of the two vectors fills between
        // flushes.
        if (item.isOrdered)
            pendingNumbered.push_back({item.ordinal, std::move(text)});
        else
            pendingBullets.push_back(std::move(text));
    }

    void appendTableCell(StyledText text, const TableCellContext& cell)
    {
        flushList();
        // A cell from a different table node flushes the current table. Alignments are taken from
        // the first cell seen for each table.
        if (!pendingTable || pendingTable->tableID != cell.tableID) {
            flushTable();
            PendingTable table;
            table.tableID = cell.tableID;
            table.alignments.reserve(cell.alignments.size());
            for (TableColumnAlignmentHint hint : cell.alignments)
                table.alignments.push_back(columnAlignment(hint));
            pendingTable = std::move(table);
        }
        // If the same (row, column) appears twice, the last text wins. Header cells go to their
        // own row whatever their rowIndex is.
        if (cell.isHeader)
            pendingTable->headerCells[cell.columnIndex] = std::move(text);
        else
            pendingTable->bodyCells[cell.rowIndex][cell.columnIndex] = std::move(text);
    }

    void flushList()
    {
        // The list ID and kind are reset as well, so the next item always starts a new list.
        if (!pendingBullets.empty())
            append(MarkdownBlock::BulletList{std::exchange(pendingBullets, {})});
        if (!pendingNumbered.empty())
            append(MarkdownBlock::NumberedList{std::exchange(pendingNumbered, {})});
        pendingListID.reset();
        pendingIsOrdered = false;
    }

    void flushTable()
    {
        if (!pendingTable)
            return;
        // The table is moved out and reset first, so the builder is cleared whichever return is
        // taken below.
        const PendingTable table = std::move(*pendingTable);
        pendingTable.reset();
        // A table with no columns, or with neither header nor body cells, is dropped without a
        // block.
        if (table.alignments.empty())
            return;
        MarkdownBlock::Table block;
        block.alignments = table.alignments;
        if (!table.headerCells.empty())
            block.header = table.makeRow(table.headerCells);
        for (int rowIndex : table.sortedRowIndexes())
            block.rows.push_back(table.makeRow(table.bodyCells.at(rowIndex)));
        if (!block.header && block.rows.empty())
            return;
        append(std::move(block));
    }
};

std::vector<MarkdownBlock> MarkdownBlockParser::parse(QStringView markdown)
{
    // Trimming first means input that is empty or only whitespace returns no blocks without
    // calling the reader.
    const QString source = text::trimmed(markdown);
    if (source.isEmpty())
        return {};

    const std::optional<MarkdownRuns> parsed = MarkdownSyntaxReader::read(source);
    // If the reader returns nothing, the whole trimmed source becomes one plain paragraph with ID
    // 0.
    if (!parsed)
        return {MarkdownBlock{0, MarkdownBlock::Paragraph{StyledText(source)}}};

    BlockBuilder builder;
    for (const BlockIntentRun& run : parsed->runs) {
        StyledText text = inlineText(*parsed, run.start, run.length);
        // A run with no block intent is plain paragraph text.
        if (!run.intent) {
            builder.appendParagraph(std::move(text), ParagraphStyle::paragraph);
            continue;
        }
        const BlockIntent intent{&parsed->intents, *run.intent};
        // The order of these tests sets precedence. A code block inside a list item becomes a code
        // block, and a table cell inside a quote becomes a cell. Only runs that match none of the
        // earlier tests are checked for a quote.
        if (intentContains(intent, BlockIntentKind::thematicBreak)) {
            builder.appendDivider();
        } else if (const std::optional<int> level = headerLevel(intent); level && *level >= 1) {
            builder.appendHeading(text.string());
        } else if (std::optional<CodeBlockInfo> code = codeBlockLanguage(intent)) {
            builder.appendCodeBlock(text.string(), std::move(code->language));
        } else if (const std::optional<TableCellContext> cell = tableCellContext(intent)) {
            builder.appendTableCell(std::move(text), *cell);
        } else if (const std::optional<ListItemInfo> item = listItemInfo(intent)) {
            builder.appendListItem(std::move(text), *item);
        } else {
            const bool quoted = intentContains(intent, BlockIntentKind::blockQuote);
            builder.appendParagraph(std::move(text),
                                    quoted ? ParagraphStyle::quote : ParagraphStyle::paragraph);
        }
    }
    // The last runs of the text may leave a list or table pending; these calls emit it.
    builder.flushList();
    builder.flushTable();
    return std::move(builder.blocks);
}

StyledText MarkdownBlockParser::inlineText(const MarkdownRuns& parsed, qsizetype start,
                                           qsizetype length)
{
    StyledText text = parsed.styledText(start, length);
    // There are two separate passes: code spans get the inline code font and a subtle fill, then
    // links get primary colour and a single underline. A link inside a code span gets both sets of
    // attributes.
    text.updateRuns([](TextAttributes& attributes) {
        if (attributes.inlineIntents.contains(InlineIntent::code)) {
            attributes.font = StyledFont::codeInline();
            attributes.backgroundColor = ColorToken::fillSubtle;
        }
    });
    text.updateRuns([](TextAttributes& attributes) {
        if (attributes.link) {
            attributes.foregroundColor = ColorToken::textPrimary;
            attributes.underline = UnderlineStyle::single;
        }
    });
    return text;
}

std::optional<int> MarkdownBlockParser::headerLevel(BlockIntent intent)
{
    // The level comes from the innermost header in the chain, so a nested header takes precedence
    // over an outer one.
    const auto header = intent.tree->innermost(intent.node, BlockIntentKind::header);
    if (!header)
        return std::nullopt;
    return intent.tree->headerLevel(*header);
}

auto MarkdownBlockParser::codeBlockLanguage(BlockIntent intent) -> std::optional<CodeBlockInfo>
{
    const auto codeBlock = intent.tree->innermost(intent.node, BlockIntentKind::codeBlock);
    if (!codeBlock)
        return std::nullopt;
    CodeBlockInfo info;
    // Only a hint that is non-empty after trimming sets the language. An unfenced block or a blank
    // info string leaves it unset, but still counts as a code block.
    if (const std::optional<QString>& hint = intent.tree->languageHint(*codeBlock)) {
        QString language = text::trimmed(*hint);
        if (!language.isEmpty())
            info.language = std::move(language);
    }
    return info;
}

auto MarkdownBlockParser::tableCellContext(BlockIntent intent) -> std::optional<TableCellContext>
{
    const MarkdownIntentTree& tree = *intent.tree;
    const auto table = tree.innermost(intent.node, BlockIntentKind::table);
    const auto cell = tree.innermost(intent.node, BlockIntentKind::tableCell);
    // A run that is not in a cell, or a table whose delimiter row gave no columns, is not treated
    // as a table cell.
    if (!table || !cell || tree.columns(*table).empty())
        return std::nullopt;
    TableCellContext context;
    context.tableID = *table;
    context.alignments = tree.columns(*table);
    // Of several row components the outermost counts; header cells have none and sit in row 0.
    if (const auto row = tree.outermostTableRow(intent.node))
        context.rowIndex = tree.rowIndex(*row);
    context.columnIndex = tree.columnIndex(*cell);
    // Header status comes from any header-row node in the chain, not from the row index.
    context.isHeader = tree.contains(intent.node, BlockIntentKind::tableHeaderRow);
    return context;
}

auto MarkdownBlockParser::listItemInfo(BlockIntent intent) -> std::optional<ListItemInfo>
{
    const MarkdownIntentTree& tree = *intent.tree;
    const auto item = tree.innermost(intent.node, BlockIntentKind::listItem);
    // The list is the one that owns the innermost item, so each nested list keeps its own ID and
    // its items do not mix with the outer list's.
    const auto list = tree.listOfInnermostItem(intent.node);
    if (!item || !list)
        return std::nullopt;
    return ListItemInfo{*list, tree.ordinal(*item),
                        tree.kind(*list) == BlockIntentKind::orderedList};
}

bool MarkdownBlockParser::intentContains(BlockIntent intent, BlockIntentKind kind)
{
    return intent.tree->contains(intent.node, kind);
}

auto MarkdownBlockParser::columnAlignment(TableColumnAlignmentHint hint) -> ColumnAlignment
{
    // Left and no hint both map to leading; right maps to trailing.
    switch (hint) {
    case TableColumnAlignmentHint::center: return ColumnAlignment::center;
    case TableColumnAlignmentHint::right: return ColumnAlignment::trailing;
    case TableColumnAlignmentHint::left:
    case TableColumnAlignmentHint::none: break;
    }
    return ColumnAlignment::leading;
}

} // namespace lq
