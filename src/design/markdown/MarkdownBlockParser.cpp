#include "design/markdown/MarkdownBlockParser.h"

#include "design/DSColor.h"
#include "design/DSFont.h"
#include "design/markdown/MarkdownSyntaxReader.h"

#include "base/Text.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace lq {

namespace {

using ColumnAlignment = MarkdownBlock::Table::ColumnAlignment;
using Row = MarkdownBlock::Table::Row;

enum class ParagraphStyle { paragraph, quote };

bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return !c.isSurrogate() && text::isWhitespaceOrNewline(c.unicode());
    });
}

// Code keeps its spaces and tabs at both ends (indentation matters); only the line endings that
// fence it are dropped. Every newline character is a single UTF-16 unit.
QString trimmedOfNewlines(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text::isNewline(text[begin].unicode()))
        ++begin;
    while (end > begin && text::isNewline(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

// The cells of one table gathered run by run; a table becomes a block when it is flushed. A row
// holds exactly one cell per column, empty where no text came; text under a column beyond the
// table's is left out. Runs arrive in document order: a row's cells together, rows in turn.
struct PendingTable {
    int tableID = 0;
    std::vector<ColumnAlignment> alignments;
    /// The header, once text of it came.
    std::optional<Row> header;
    /// The rows of the table made by an earlier parse, then those of this one.
    std::vector<Row> rows;
    /// The row index of the row last added by this parse (0: none yet).
    int lastRowIndex = 0;

    void add(ui::AttributedText text, int rowIndex, int columnIndex, bool isHeader)
    {
        Row* row = nullptr;
        if (isHeader) {
            if (!header)
                header = emptyRow();
            row = &*header;
        } else {
            if (lastRowIndex == 0 || rowIndex != lastRowIndex) {
                rows.push_back(emptyRow());
                lastRowIndex = rowIndex;
            }
            row = &rows.back();
        }
        if (columnIndex >= 0 && static_cast<std::size_t>(columnIndex) < alignments.size())
            row->cells[static_cast<std::size_t>(columnIndex)] = std::move(text);
    }

private:
    Row emptyRow() const
    {
        Row row;
        row.cells.resize(alignments.size());
        return row;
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
    std::vector<ui::AttributedText> pendingBullets;
    std::vector<MarkdownBlock::NumberedItem> pendingNumbered;
    std::optional<PendingTable> pendingTable;

    void append(MarkdownBlock::Kind kind) { blocks.push_back({nextID++, std::move(kind)}); }

    // A new block at the top of the document begins. Nothing pending can continue into it (its
    // lists and tables are other nodes), so flushing here yields the blocks a parse of the whole
    // text has made before it.
    int beginTopLevel()
    {
        flushList();
        flushTable();
        return nextID;
    }

    void appendDivider()
    {
        flushList();
        flushTable();
        append(MarkdownBlock::Divider{});
    }

    void appendHeading(QStringView text)
    {
        flushList();
        flushTable();
        QString trimmed = text::trimmed(text);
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

    void appendParagraph(ui::AttributedText text, ParagraphStyle style)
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

    void appendListItem(ui::AttributedText text, const ListItemInfo& item)
    {
        flushTable();
        if (pendingListID != item.listID || pendingIsOrdered != item.isOrdered) {
            flushList();
            pendingListID = item.listID;
            pendingIsOrdered = item.isOrdered;
        }
        if (item.isOrdered)
            pendingNumbered.push_back({item.ordinal, std::move(text)});
        else
            pendingBullets.push_back(std::move(text));
    }

    void appendTableCell(ui::AttributedText text, const TableCellContext& cell)
    {
        flushList();
        if (!pendingTable || pendingTable->tableID != cell.tableID) {
            flushTable();
            PendingTable table;
            table.tableID = cell.tableID;
            table.alignments.reserve(cell.alignments.size());
            for (TableColumnAlignmentHint hint : cell.alignments)
                table.alignments.push_back(columnAlignment(hint));
            pendingTable = std::move(table);
        }
        pendingTable->add(std::move(text), cell.rowIndex, cell.columnIndex, cell.isHeader);
    }

    void flushList()
    {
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
        PendingTable table = std::move(*pendingTable);
        pendingTable.reset();
        if (table.alignments.empty())
            return;
        if (!table.header && table.rows.empty())
            return;
        MarkdownBlock::Table block;
        block.alignments = std::move(table.alignments);
        block.header = std::move(table.header);
        block.rows = std::move(table.rows);
        append(std::move(block));
    }
};

QStringView MarkdownBlockParser::trimmedView(QStringView text)
{
    // Every whitespace and newline character is a single UTF-16 unit, never a surrogate.
    const auto trims = [](QChar c) { return !c.isSurrogate() && text::isWhitespaceOrNewline(c.unicode()); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text[begin]))
        ++begin;
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

std::vector<MarkdownBlock> MarkdownBlockParser::parse(QStringView markdown)
{
    const QStringView source = trimmedView(markdown);
    if (source.isEmpty())
        return {};

    std::vector<MarkdownBlock> blocks;
    if (!parseGuarded(source, blocks))
        return parseAroundOversizedTables(source);
    return blocks;
}

std::vector<MarkdownBlock> MarkdownBlockParser::parseAroundOversizedTables(QStringView source)
{
    // The library refused the text (a table with more cells than it may pad in): each such table
    // shows as its plain text, and the text between them is parsed on its own; a part that is
    // still refused shows as plain text too.
    std::vector<MarkdownBlock> blocks;
    const auto appendPlain = [&](QStringView text) {
        QString plain = text::trimmed(text);
        if (!plain.isEmpty())
            blocks.push_back({static_cast<int>(blocks.size()), MarkdownBlock::Paragraph{ui::AttributedText(std::move(plain))}});
    };
    const auto appendParsed = [&](QStringView text) {
        const QStringView part = trimmedView(text);
        if (part.isEmpty())
            return;
        const std::size_t before = blocks.size();
        if (!parseGuarded(part, blocks)) {
            blocks.resize(before);
            appendPlain(part);
        }
    };
    qsizetype at = 0;
    for (const MarkdownSyntaxReader::TableExtent& table : MarkdownSyntaxReader::tables(source)) {
        if (table.withinBounds())
            continue;
        appendParsed(QStringView(source).sliced(at, table.start - at));
        appendPlain(QStringView(source).sliced(table.start, table.end - table.start));
        at = table.end;
    }
    appendParsed(QStringView(source).sliced(at));
    return blocks;
}

bool MarkdownBlockParser::parseGuarded(QStringView source, std::vector<MarkdownBlock>& blocks)
{
    // The text is searched for unused markers only when the guard acts; a text that holds every
    // candidate and needs guarding is refused rather than parsed in quadratic time.
    if (!MarkdownSourceGuard::wouldChange(source))
        return parseFrom(source, 0, nullptr, blocks, nullptr);
    const std::optional<MarkdownSourceGuard::Markers> markers = MarkdownSourceGuard::markersFor(source);
    if (!markers)
        return false;
    // Guarded as it is converted for the library: no guarded copy of the whole text.
    return parseFrom(source, 0, &*markers, blocks, nullptr, nullptr, MarkdownSyntaxReader::Guarding::whileConverting);
}

// The text a parse from `from` reads: with a table resumed at a row, its header and delimiter
// lines again before it; with a code block resumed at a line, its opening fence.
struct MarkdownBlockParser::TailText {
    QString withHeader;
    QStringView text;
    qsizetype headerSize = 0;
    int headerLines = 0;
};

auto MarkdownBlockParser::tailText(QStringView guarded, qsizetype from, const ListContinuation* continuation)
    -> std::optional<TailText>
{
    TailText tail;
    const bool resumesTable = continuation && continuation->isTable;
    const bool resumesCode = continuation && continuation->code;
    if (!resumesTable && !resumesCode) {
        tail.text = guarded.sliced(from);
        return tail;
    }
    const QStringView header =
        guarded.sliced(continuation->headerOffset, continuation->bodyOffset - continuation->headerOffset);
    // A header line ending in "\r" before a line that is empty would read as one "\r\n".
    if (header.endsWith(u'\r') && guarded.sliced(from).startsWith(u'\n'))
        return std::nullopt;
    tail.withHeader = header.toString().append(guarded.sliced(from));
    tail.text = tail.withHeader;
    tail.headerSize = header.size();
    tail.headerLines = resumesTable ? 2 : 1;
    return tail;
}

auto MarkdownBlockParser::continuedBlock(const MarkdownRuns& parsed, const ListContinuation* continuation)
    -> std::optional<ContinuedBlock>
{
    if (!continuation)
        return ContinuedBlock{};
    if (continuation->paragraph)
        return continuesParagraph(parsed, continuation->quoteDepth) ? std::optional(ContinuedBlock{}) : std::nullopt;
    if (continuation->code)
        return continuesCode(parsed) ? std::optional(ContinuedBlock{}) : std::nullopt;
    // Resumed inside a list (a table), the text must open with an item of a list of the same
    // kind (a row of a table).
    if (parsed.topLevelItems.empty() || parsed.topLevel.empty())
        return std::nullopt;
    const MarkdownRuns::TopLevelItem& first = parsed.topLevelItems.front();
    const BlockIntentKind kind = parsed.intents.kind(first.list);
    const bool fits = continuation->isTable
        ? first.isRow && first.startLine == 3 && parsed.topLevel.front().isTable
        : !first.isRow && first.startLine == 1 && parsed.topLevel.front().startLine == 1
              && (kind == BlockIntentKind::orderedList) == continuation->isOrdered
              && opensInQuotes(parsed, first.list, continuation->quoteDepth);
    if (!fits)
        return std::nullopt;
    // The list read from the item on starts at the item's written number.
    return ContinuedBlock{first.list, continuation->ordinal - first.ordinal};
}

// One parse from a line: the tail's runs built into blocks after the kept ones, and the places a
// later parse may resume from recorded as the runs pass them, with the builder's state there.
struct MarkdownBlockParser::TailParse {
    TailParse(MarkdownRuns& parsed, const TailText& tail, qsizetype from, ListContinuation* continuation,
              ContinuedBlock continued, ResumePoints* resume)
        : parsed(parsed)
        , styles(restyleAttributeSets(parsed))
        , from(from)
        , origin(from - tail.headerSize)
        , headerLines(tail.headerLines)
        , continuation(continuation)
        , continued(continued)
        , resume(resume)
        , resumesTable(continuation && continuation->isTable)
        , resumesCode(continuation && continuation->code)
        , resumesParagraph(continuation && continuation->paragraph)
    {
        // UTF-16 offsets of the tail's lines, as the library counts them ("\r\n" is one line end).
        const char16_t* const chars = tail.text.utf16();
        for (qsizetype i = 0; resume && i < tail.text.size(); ++i) {
            const char16_t c = chars[i];
            if (c > u'\r')
                continue;
            if (c == u'\n' || (c == u'\r' && (i + 1 == tail.text.size() || tail.text[i + 1] != u'\n')))
                lineStarts.push_back(i + 1);
        }
    }

    void build(std::vector<MarkdownBlock>& blocks)
    {
        builder.blocks = std::move(blocks);
        builder.nextID = static_cast<int>(builder.blocks.size());
        // A parse from the start makes about a block per block at the top: room for them at
        // once rather than doubled through fresh pages. (Blocks kept from an earlier parse grow
        // as a vector does: an exact reserve per update would copy them all each time.)
        if (builder.blocks.empty())
            builder.blocks.reserve(parsed.topLevel.size());
        continueBlock();
        for (std::size_t r = 0; r < parsed.runs.size(); ++r) {
            recordUpTo(r);
            appendRun(r);
        }
        recordUpTo(parsed.runs.size());
        builder.flushList();
        builder.flushTable();
        blocks = std::move(builder.blocks);
        if (!resume)
            return;
        // (The builder drops a blank paragraph; the cache resumes only in one that ends in letters.)
        resume->endsInSettledParagraph = parsed.endsInSettledParagraph && !blocks.empty()
                                         && std::holds_alternative<MarkdownBlock::Paragraph>(blocks.back().kind);
        resume->openersLeft = parsed.openersLeft;
        resume->closersLeft = parsed.closersLeft;
    }

private:
    std::optional<qsizetype> lineOffset(int line) const
    {
        if (line <= headerLines || static_cast<std::size_t>(line) > lineStarts.size())
            return std::nullopt;
        return origin + lineStarts[static_cast<std::size_t>(line - 1)];
    }

    // The block resumed inside goes on: what it kept is pending, and it is not a new block at
    // the top.
    void continueBlock()
    {
        if (!continuation)
            return;
        nextTopLevel = 1;
        if (resumesCode) {
            paragraphShift = continuation->code->size();
        } else if (resumesParagraph) {
            paragraphShift = continuation->paragraph->length();
        } else if (resumesTable) {
            PendingTable table;
            table.tableID = *continued.list;
            for (TableColumnAlignmentHint hint : parsed.intents.columns(*continued.list))
                table.alignments.push_back(columnAlignment(hint));
            table.rows = std::move(continuation->rows);
            builder.pendingTable = std::move(table);
            tableHeads[*continued.list] = {continuation->headerOffset, continuation->bodyOffset};
        } else {
            builder.pendingListID = *continued.list;
            builder.pendingIsOrdered = continuation->isOrdered;
            builder.pendingBullets = std::move(continuation->bullets);
            builder.pendingNumbered = std::move(continuation->numbered);
        }
    }

    void recordUpTo(std::size_t run)
    {
        beginTopLevelsUpTo(run);
        if (!resume)
            return;
        recordItemStartsUpTo(run);
        recordParagraphLinesUpTo(run);
        recordCodeLinesUpTo(run);
    }

    void beginTopLevelsUpTo(std::size_t run)
    {
        for (; nextTopLevel < parsed.topLevel.size() && parsed.topLevel[nextTopLevel].firstRun <= run;
             ++nextTopLevel) {
            const MarkdownRuns::TopLevelBlock& top = parsed.topLevel[nextTopLevel];
            const int blocksBefore = builder.beginTopLevel();
            if (!resume)
                continue;
            const std::optional<qsizetype> offset = lineOffset(top.startLine);
            // The table extension misreports the lines of a table and of the paragraph before it.
            const bool nextIsTable =
                nextTopLevel + 1 < parsed.topLevel.size() && parsed.topLevel[nextTopLevel + 1].isTable;
            resume->blocks.push_back({offset.value_or(from), blocksBefore,
                                     offset.has_value() && !top.isTable && !nextIsTable});
        }
    }

    void recordItemStartsUpTo(std::size_t run)
    {
        for (; nextItem < parsed.topLevelItems.size() && parsed.topLevelItems[nextItem].firstRun <= run; ++nextItem) {
            const MarkdownRuns::TopLevelItem& item = parsed.topLevelItems[nextItem];
            const std::optional<qsizetype> offset = lineOffset(item.startLine);
            // An item or row without text of its own lends its first run from whatever follows
            // it: when that is a later block, the builder has already closed the item's list.
            const bool inItsBlock = nextTopLevel > 0 && parsed.topLevel[nextTopLevel - 1].node == item.top;
            if (!offset || !inItsBlock)
                continue;
            ItemStart start{*offset, static_cast<int>(builder.blocks.size())};
            start.isRow = item.isRow;
            if (item.isRow ? rowStart(item, start) : listItemStart(item, start))
                resume->items.push_back(start);
        }
    }

    // Fills in a row's table; false where more than the row's own table is pending.
    bool rowStart(const MarkdownRuns::TopLevelItem& item, ItemStart& start)
    {
        // The first body row comes straight after the header and delimiter lines.
        const std::optional<qsizetype> headerOffset = lineOffset(item.startLine - 2);
        if (!tableHeads.contains(item.list) && headerOffset)
            tableHeads[item.list] = {*headerOffset, start.offset};
        const auto head = tableHeads.find(item.list);
        if (head == tableHeads.end() || builder.pendingListID || !builder.pendingTable
            || builder.pendingTable->tableID != item.list)
            return false;
        std::tie(start.headerOffset, start.bodyOffset) = head->second;
        start.openItems =
            static_cast<int>(builder.pendingTable->rows.size());
        return true;
    }

    // Fills in an item's list; false where a table is pending.
    bool listItemStart(const MarkdownRuns::TopLevelItem& item, ItemStart& start) const
    {
        if (builder.pendingTable)
            return false;
        start.isOrdered = parsed.intents.kind(item.list) == BlockIntentKind::orderedList;
        start.quoteDepth = item.quoteDepth;
        start.ordinal = item.ordinal + (item.list == continued.list ? continued.ordinalShift : 0);
        if (builder.pendingListID && *builder.pendingListID != item.list) {
            // Another list is pending (one nested in the item before, or one that ended): the
            // item closes it into a block of its own and begins a new block of its list.
            const bool flushes = !builder.pendingBullets.empty() || !builder.pendingNumbered.empty();
            start.blocksBefore += flushes ? 1 : 0;
            start.openItems = 0;
            return true;
        }
        const auto open = start.isOrdered ? builder.pendingNumbered.size() : builder.pendingBullets.size();
        start.openItems = builder.pendingListID ? static_cast<int>(open) : 0;
        return true;
    }

    void recordParagraphLinesUpTo(std::size_t run)
    {
        for (; nextLine < parsed.paragraphLines.size() && parsed.paragraphLines[nextLine].run <= run; ++nextLine) {
            const MarkdownRuns::ParagraphLine& line = parsed.paragraphLines[nextLine];
            const std::optional<qsizetype> offset = lineOffset(line.startLine);
            if (!offset || builder.pendingListID || builder.pendingTable)
                continue;
            ItemStart start{*offset, static_cast<int>(builder.blocks.size())};
            start.isParagraphLine = true;
            const BlockIntent intent{&parsed.intents, *parsed.runs[line.run].intent};
            start.isQuote = intentContains(intent, BlockIntentKind::blockQuote);
            for (auto up = parsed.intents.parent(intent.node); up; up = parsed.intents.parent(*up))
                ++start.quoteDepth;
            start.textBefore = line.textBefore + (resumesParagraph && line.run == 0 ? paragraphShift : 0);
            resume->items.push_back(start);
        }
    }

    void recordCodeLinesUpTo(std::size_t run)
    {
        for (; nextCodeLine < parsed.codeLines.size() && parsed.codeLines[nextCodeLine].run <= run; ++nextCodeLine) {
            const MarkdownRuns::ParagraphLine& line = parsed.codeLines[nextCodeLine];
            const bool goesOn = resumesCode && line.run == 0;
            const std::optional<qsizetype> offset = lineOffset(line.startLine);
            // The code block is the block at the top begun last; its opening fence is the line
            // before its first line of code.
            const MarkdownRuns::TopLevelBlock* top = nextTopLevel > 0 ? &parsed.topLevel[nextTopLevel - 1] : nullptr;
            const std::optional<qsizetype> fence = top ? lineOffset(top->startLine) : std::nullopt;
            const std::optional<qsizetype> body = top ? lineOffset(top->startLine + 1) : std::nullopt;
            if (!offset || builder.pendingListID || builder.pendingTable || (!goesOn && (!fence || !body)))
                continue;
            ItemStart start{*offset, static_cast<int>(builder.blocks.size())};
            start.isCodeLine = true;
            start.headerOffset = goesOn ? continuation->headerOffset : *fence;
            start.bodyOffset = goesOn ? continuation->bodyOffset : *body;
            start.textBefore = line.textBefore + (goesOn ? paragraphShift : 0);
            resume->items.push_back(start);
        }
    }

    QStringView runText(const BlockIntentRun& run) const
    {
        return QStringView(parsed.text).sliced(run.start, run.length);
    }

    void appendRun(std::size_t r)
    {
        const BlockIntentRun& run = parsed.runs[r];
        if (r == 0 && resumesCode)
            return appendContinuedCode(run);
        if (r == 0 && resumesParagraph) {
            ui::AttributedText text = std::move(*continuation->paragraph);
            text.appendRuns(inlineText(parsed, styles, run.start, run.length, nextInlineRun));
            return builder.appendParagraph(std::move(text),
                                           continuation->isQuote ? ParagraphStyle::quote : ParagraphStyle::paragraph);
        }
        if (!run.intent)
            return builder.appendParagraph(inlineText(parsed, styles, run.start, run.length, nextInlineRun), ParagraphStyle::paragraph);
        const BlockIntent intent{&parsed.intents, *run.intent};
        if (intentContains(intent, BlockIntentKind::thematicBreak)) {
            builder.appendDivider();
        } else if (const std::optional<int> level = headerLevel(intent); level && *level >= 1) {
            builder.appendHeading(runText(run));
        } else if (std::optional<CodeBlockInfo> code = codeBlockLanguage(intent)) {
            builder.appendCodeBlock(runText(run), std::move(code->language));
        } else if (const std::optional<TableCellContext> cell = tableCellContext(intent)) {
            builder.appendTableCell(inlineText(parsed, styles, run.start, run.length, nextInlineRun), *cell);
        } else if (std::optional<ListItemInfo> item = listItemInfo(intent)) {
            if (item->listID == continued.list)
                item->ordinal += continued.ordinalShift;
            builder.appendListItem(inlineText(parsed, styles, run.start, run.length, nextInlineRun), *item);
        } else {
            const bool quoted = intentContains(intent, BlockIntentKind::blockQuote);
            builder.appendParagraph(inlineText(parsed, styles, run.start, run.length, nextInlineRun),
                                    quoted ? ParagraphStyle::quote : ParagraphStyle::paragraph);
        }
    }

    void appendContinuedCode(const BlockIntentRun& run)
    {
        QString code = std::move(*continuation->code);
        code.append(runText(run));
        while (!code.isEmpty() && text::isNewline(code.back().unicode()))
            code.chop(1);
        std::optional<CodeBlockInfo> info = codeBlockLanguage({&parsed.intents, *run.intent});
        builder.append(MarkdownBlock::CodeBlock{std::move(code), std::move(info->language)});
    }

    const MarkdownRuns& parsed;
    RunStyles styles;
    const qsizetype from;
    const qsizetype origin; // where the text read starts in the guarded text
    const int headerLines;
    ListContinuation* const continuation;
    const ContinuedBlock continued;
    ResumePoints* const resume; // none: nothing is recorded
    const bool resumesTable;
    const bool resumesCode;
    const bool resumesParagraph;
    std::vector<qsizetype> lineStarts{0};
    std::size_t nextInlineRun = 0; // the first inline run the blocks built so far have not passed
    BlockBuilder builder;
    std::size_t nextTopLevel = 0;
    std::size_t nextItem = 0;
    std::size_t nextLine = 0;
    std::size_t nextCodeLine = 0;
    // The settled length of a paragraph or code block resumed inside.
    qsizetype paragraphShift = 0;
    // Where the header line and first body row of each table at the top are.
    std::map<MarkdownIntentTree::NodeId, std::pair<qsizetype, qsizetype>> tableHeads;
};

bool MarkdownBlockParser::parseFrom(QStringView guarded, qsizetype from,
                                    const MarkdownSourceGuard::Markers* markers,
                                    std::vector<MarkdownBlock>& blocks, ResumePoints* resume,
                                    ListContinuation* continuation, MarkdownSyntaxReader::Guarding guarding)
{
    const std::optional<TailText> tail = tailText(guarded, from, continuation);
    if (!tail)
        return false;
    // A table read again from a row counts the rows kept, and their text, too against the bounds
    // of its cells, as a parse of the whole text would.
    if (continuation && continuation->isTable && !continuation->rows.empty()) {
        const std::vector<MarkdownSyntaxReader::TableExtent> tables = MarkdownSyntaxReader::tables(tail->text);
        if (!tables.empty()) {
            const MarkdownSyntaxReader::TableExtent& table = tables.front();
            const std::size_t cells = table.cells + table.columns * continuation->rows.size();
            const qsizetype length = table.end - table.start + (from - continuation->bodyOffset);
            if (!MarkdownSyntaxReader::withinTableBounds(cells, length))
                return false;
        }
    }
    std::optional<MarkdownRuns> parsed = MarkdownSyntaxReader::read(
        tail->text, markers,
        resume ? MarkdownSyntaxReader::Recording::resumePoints : MarkdownSyntaxReader::Recording::runs, guarding);
    if (!parsed)
        return false;
    const std::optional<ContinuedBlock> continued = continuedBlock(*parsed, continuation);
    if (!continued)
        return false;
    TailParse(*parsed, *tail, from, continuation, *continued, resume).build(blocks);
    if (resume) {
        resume->readLength = tail->text.size() - tail->headerSize;
        resume->readCost = tail->text.size() + kCharactersPerBlock * static_cast<qsizetype>(parsed->intents.size());
    }
    return true;
}

bool MarkdownBlockParser::continuesParagraph(const MarkdownRuns& parsed, int quoteDepth)
{
    // The text read from a line of a paragraph must open with that paragraph: its first run is
    // a paragraph that is the first block at the top, or the first block inside as many quotes,
    // each the first block of the one around it, as the paragraph had.
    if (parsed.runs.empty() || !parsed.runs.front().intent || parsed.runs.front().start != 0
        || parsed.topLevel.empty() || parsed.topLevel.front().startLine != 1
        || parsed.topLevel.front().firstRun != 0)
        return false;
    const MarkdownIntentTree::NodeId paragraph = *parsed.runs.front().intent;
    return parsed.intents.kind(paragraph) == BlockIntentKind::paragraph
           && opensInQuotes(parsed, paragraph, quoteDepth);
}

bool MarkdownBlockParser::opensInQuotes(const MarkdownRuns& parsed, MarkdownIntentTree::NodeId block, int quoteDepth)
{
    // Nodes are numbered in document order: the block's quotes are the nodes just before it
    // when each is the first block of the one around it; a block without text (an empty list
    // item, say) before the block would take one of their numbers.
    const MarkdownIntentTree& tree = parsed.intents;
    const MarkdownIntentTree::NodeId top = parsed.topLevel.front().node;
    if (block != top + quoteDepth)
        return false;
    MarkdownIntentTree::NodeId node = block;
    for (int level = 0; level < quoteDepth; ++level) {
        const std::optional<MarkdownIntentTree::NodeId> around = tree.parent(node);
        if (!around || tree.kind(*around) != BlockIntentKind::blockQuote)
            return false;
        node = *around;
    }
    return node == top && !tree.parent(node);
}

bool MarkdownBlockParser::continuesCode(const MarkdownRuns& parsed)
{
    // The text read from a line of a code block after its opening fence must open with that
    // block, holding that line and more.
    if (parsed.runs.empty() || !parsed.runs.front().intent || parsed.runs.front().start != 0
        || parsed.runs.front().length == 0 || parsed.topLevel.empty()
        || parsed.topLevel.front().startLine != 1 || parsed.topLevel.front().firstRun != 0)
        return false;
    const MarkdownIntentTree::NodeId code = *parsed.runs.front().intent;
    return parsed.intents.kind(code) == BlockIntentKind::codeBlock
           && code == parsed.topLevel.front().node && parsed.intents.languageHint(code).has_value();
}

void MarkdownBlockParser::restyle(ui::TextAttributes& attributes)
{
    if (attributes.inlineIntents.contains(ui::InlineIntent::code)) {
        attributes.font = DSFont::codeInline;
        attributes.background = DSColor::fillSubtle;
    }
    if (attributes.link) {
        attributes.foreground = DSColor::textPrimary;
        attributes.underline = true;
    }
}

auto MarkdownBlockParser::restyleAttributeSets(MarkdownRuns& parsed) -> RunStyles
{
    // In place: every link has a set of its own, and an answer of links has thousands.
    static const ui::TextAttributes plain;
    RunStyles styles;
    styles.bySet.reserve(parsed.attributeSets.size());
    for (std::shared_ptr<ui::TextAttributes>& attributes : parsed.attributeSets) {
        restyle(*attributes);
        styles.bySet.push_back(!attributes->link && *attributes == plain ? nullptr : attributes);
    }
    return styles;
}

ui::AttributedText MarkdownBlockParser::inlineText(const MarkdownRuns& parsed, const RunStyles& styles, qsizetype start,
                                                   qsizetype length, std::size_t& cursor)
{
    // The characters are copied at once, and the spans made as appending the runs one by one
    // would make them: none for plain runs, one for adjacent runs of equal attributes.
    const qsizetype end = start + length;
    // (All of the text, as one paragraph or code makes it, is shared rather than copied.)
    ui::AttributedText text(start == 0 && length == parsed.text.size() ? parsed.text
                                                                     : QStringView(parsed.text).sliced(start, length).toString());
    const ui::TextAttributes* spanStyle = nullptr;
    std::size_t spanSet = 0;
    qsizetype spanStart = 0;
    qsizetype spanEnd = 0;
    const auto flush = [&] {
        if (!spanStyle)
            return;
        text.addSpan(spanStart, spanEnd - spanStart, styles.bySet[spanSet]);
        spanStyle = nullptr;
    };
    // The first inline run that ends after `start` (blocks are built in order: the runs of those
    // before are behind the cursor), and the first that starts at `end` or later.
    const std::vector<MarkdownRuns::InlineRun>& runs = parsed.inlineRuns;
    while (cursor < runs.size() && runs[cursor].start + runs[cursor].length <= start)
        ++cursor;
    auto run = runs.begin() + static_cast<std::ptrdiff_t>(cursor);
    auto last = run;
    std::size_t styled = 0;
    for (; last != runs.end() && last->start < end; ++last)
        styled += styles.bySet[static_cast<std::size_t>(last->attributeSet)] ? 1 : 0;
    text.reserveSpans(styled);
    for (; run != last; ++run) {
        const qsizetype from = std::max(run->start, start) - start;
        const qsizetype to = std::min(run->start + run->length, end) - start;
        const auto set = static_cast<std::size_t>(run->attributeSet);
        const ui::TextAttributes* style = styles.bySet[set].get();
        if (to <= from || !style)
            continue;
        if (spanStyle && spanEnd == from && (spanStyle == style || *spanStyle == *style)) {
            spanEnd = to;
            continue;
        }
        flush();
        spanStyle = style;
        spanSet = set;
        spanStart = from;
        spanEnd = to;
    }
    flush();
    return text;
}

std::optional<int> MarkdownBlockParser::headerLevel(BlockIntent intent)
{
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
    if (!table || !cell || tree.columns(*table).empty())
        return std::nullopt;
    TableCellContext context;
    context.tableID = *table;
    context.alignments = tree.columns(*table);
    // Of several row components the outermost counts; header cells have none and sit in row 0.
    if (const auto row = tree.outermostTableRow(intent.node))
        context.rowIndex = tree.rowIndex(*row);
    context.columnIndex = tree.columnIndex(*cell);
    context.isHeader = tree.contains(intent.node, BlockIntentKind::tableHeaderRow);
    return context;
}

auto MarkdownBlockParser::listItemInfo(BlockIntent intent) -> std::optional<ListItemInfo>
{
    const MarkdownIntentTree& tree = *intent.tree;
    const auto item = tree.innermost(intent.node, BlockIntentKind::listItem);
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
    switch (hint) {
    case TableColumnAlignmentHint::center: return ColumnAlignment::center;
    case TableColumnAlignmentHint::right: return ColumnAlignment::trailing;
    case TableColumnAlignmentHint::left:
    case TableColumnAlignmentHint::none: break;
    }
    return ColumnAlignment::leading;
}

} // namespace lq
