#pragma once
// Turns one markdown text, complete or cut off anywhere while it streams, into the flat list of
// blocks that the document view shows. A pure function of the text: no state between calls, no
// cache, never fails. Block ids are positions, so a block keeps its id while the text grows.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownDelimiterRuns.h"
#include "design/markdown/MarkdownIntentTree.h"
#include "design/markdown/MarkdownSourceGuard.h"
#include "design/markdown/MarkdownSyntaxReader.h"
#include "ui/AttributedText.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lq {

struct MarkdownRuns;

class MarkdownBlockParser {
public:
    MarkdownBlockParser() = delete;

    /// The blocks of `markdown`; empty when there is nothing to show. Callable from any thread.
    static std::vector<MarkdownBlock> parse(QStringView markdown);

    /// Where a run sits in a table. The columns are those of the table's node, viewed rather than
    /// copied, since every cell of a wide table has a context of its own.
    struct TableCellContext {
        int tableID = 0;
        std::span<const TableColumnAlignmentHint> alignments;
        bool isHeader = false;
        int rowIndex = 0;
        int columnIndex = 0;
    };

    struct ListItemInfo {
        int listID = 0;
        std::int64_t ordinal = 0;
        bool isOrdered = false;
    };

    struct CodeBlockInfo {
        std::optional<QString> language;
    };

    /// A run's block intent: the chain from `node` outward.
    struct BlockIntent {
        const MarkdownIntentTree* tree = nullptr;
        MarkdownIntentTree::NodeId node = 0;
    };

private:
    friend class MarkdownParseCache;
    struct BlockBuilder;
    struct TailText;
    struct TailParse;

    /// Where a block at the top of the document starts in the trimmed text, and how many blocks
    /// the text before it makes.
    struct TopLevelStart {
        qsizetype offset = 0;
        int blocksBefore = 0;
        /// Whether `offset` is known to be the block's first line.
        bool exact = false;
    };

    /// Where an item of a list (at the top, or inside `quoteDepth` quotes at the top), or a body
    /// row of a table at the top, starts, and the blocks built before it: `blocksBefore`
    /// finished blocks, then the first `openItems` items (rows) of block `blocksBefore`, a list
    /// of the item's kind (a table), which is still growing.
    struct ItemStart {
        qsizetype offset = 0;
        int blocksBefore = 0;
        int openItems = 0;
        bool isOrdered = false;
        /// The item's ordinal in its whole list.
        std::int64_t ordinal = 0;
        /// A row's table: where its header line starts and its first body row.
        bool isRow = false;
        qsizetype headerOffset = 0;
        qsizetype bodyOffset = 0;
        /// A line of the paragraph (in a quote) of block `blocksBefore`, whose first
        /// `textBefore` characters are settled.
        bool isParagraphLine = false;
        bool isQuote = false;
        /// The quotes around the paragraph (the item's list), one inside the other.
        int quoteDepth = 0;
        qsizetype textBefore = 0;
        /// A line of the fenced code block of block `blocksBefore`, after its first; the
        /// opening fence line is [headerOffset, bodyOffset).
        bool isCodeLine = false;
    };

    /// A parse that begins at an item of a list at the top (a body row of a table, a line of a
    /// paragraph): the
    /// list's items before it that are still open and the ordinal the item has in the whole list
    /// (the table's rows before it, and where its header and delimiter lines are, read again
    /// before the row; the paragraph's settled text).
    struct ListContinuation {
        bool isOrdered = false;
        std::vector<ui::AttributedText> bullets;
        std::vector<MarkdownBlock::NumberedItem> numbered;
        std::int64_t ordinal = 0;
        bool isTable = false;
        std::vector<MarkdownBlock::Table::Row> rows;
        qsizetype headerOffset = 0;
        qsizetype bodyOffset = 0;
        /// The settled start of a paragraph (in a quote) resumed at one of its lines.
        std::optional<ui::AttributedText> paragraph;
        bool isQuote = false;
        /// The quotes around the paragraph or the list.
        int quoteDepth = 0;
        /// The settled start of a fenced code block resumed at one of its lines.
        std::optional<QString> code;
    };

    /// Where a parse may later resume: the starts of blocks at the top and of their list items.
    struct ResumePoints {
        std::vector<TopLevelStart> blocks;
        std::vector<ItemStart> items;
        /// The last block is a paragraph at the top, a plain one, whose text nothing added to its
        /// last line changes but for the characters next to the end, and but for the delimiters
        /// left as text that may open if a later one pairs with them.
        bool endsInSettledParagraph = false;
        /// The characters of the runs the last block, a paragraph, left as text that may open
        /// (close) emphasis or strikethrough.
        MarkdownDelimiterRuns::Set openersLeft;
        MarkdownDelimiterRuns::Set closersLeft;
        /// How much text the last parse read from where it began (a table header or opening
        /// fence read again before it not counted: a wide table resumed at its last row is a
        /// block that resumes near its end, never one to cut).
        qsizetype readLength = 0;
        /// What the last parse cost, in characters: those it read, and kCharactersPerBlock for
        /// each block the library made of them (a wide table pads every row with a cell per
        /// column, however short the row's text).
        qsizetype readCost = 0;
    };
    static constexpr qsizetype kCharactersPerBlock = 4;

    /// `text` without leading and trailing whitespace and newlines, as text::trimmed trims it.
    static QStringView trimmedView(QStringView text);
    /// The blocks of trimmed `source`, which the library refused: its tables past the cell
    /// bound as plain text, the text between them parsed part by part.
    static std::vector<MarkdownBlock> parseAroundOversizedTables(QStringView source);
    /// Guards and parses trimmed, non-empty `source`. False when the library refuses it.
    static bool parseGuarded(QStringView source, std::vector<MarkdownBlock>& blocks);
    /// Parses `guarded` from `from` on, the start of a line that begins a block at the top of
    /// the document (or, with `continuation`, an item of a list at the top), as a document of its
    /// own, and appends its blocks to `blocks` (the blocks of the text before `from`) and its
    /// resume points to `resume` (none: a parse that is not resumed records none); the kept
    /// items or rows are moved out of `continuation`. False
    /// when the library refuses it or the text from `from` is not what `continuation` says;
    /// `blocks` is then unspecified.
    static bool parseFrom(QStringView guarded, qsizetype from,
                          const MarkdownSourceGuard::Markers* markers,
                          std::vector<MarkdownBlock>& blocks, ResumePoints* resume,
                          ListContinuation* continuation = nullptr,
                          MarkdownSyntaxReader::Guarding guarding = MarkdownSyntaxReader::Guarding::done);

    /// The list or table that a parse resumed inside goes on with, and the shift from the
    /// ordinals read to those of the whole list; no list for other parses.
    struct ContinuedBlock {
        std::optional<MarkdownIntentTree::NodeId> list;
        std::int64_t ordinalShift = 0;
    };
    /// The text that a parse from `from` reads (the table header or opening fence again before
    /// it); none when that text would not read as the block it continues.
    static std::optional<TailText> tailText(QStringView guarded, qsizetype from,
                                            const ListContinuation* continuation);
    /// Whether `parsed` opens with what `continuation` says it continues; none when it does not.
    static std::optional<ContinuedBlock> continuedBlock(const MarkdownRuns& parsed,
                                                        const ListContinuation* continuation);

    /// Whether `parsed`, read from a line of a paragraph (in a quote at the top), opens with
    /// that paragraph.
    static bool continuesParagraph(const MarkdownRuns& parsed, int quoteDepth);
    /// Whether `block` is the first block at the top of `parsed` inside `quoteDepth` quotes, each
    /// the first block of the one around it (the block itself at the top when there are none).
    static bool opensInQuotes(const MarkdownRuns& parsed, MarkdownIntentTree::NodeId block, int quoteDepth);
    /// Whether `parsed`, read from an opening fence and a later line of its code, opens with
    /// that code block.
    static bool continuesCode(const MarkdownRuns& parsed);

    static MarkdownBlock::Table::ColumnAlignment columnAlignment(TableColumnAlignmentHint hint);

    /// The attributes of a run restyled for display: inline code in the code font on the subtle
    /// fill, links in the primary text colour and underlined.
    static void restyle(ui::TextAttributes& attributes);
    /// The restyled attribute sets of a parse, by set (none for those that add no span: plain
    /// text), each shared by every span made with it.
    struct RunStyles {
        std::vector<ui::AttributedText::SharedAttributes> bySet;
    };
    /// Restyles the attribute sets of `parsed` in place; the spans made share them.
    static RunStyles restyleAttributeSets(MarkdownRuns& parsed);
    /// Characters [start, start + length) of the parsed text with their restyled attributes
    /// (`styles`). `cursor`: an inline run at or before the first that ends after `start`, moved
    /// on to it; calls for ranges in order share one.
    static ui::AttributedText inlineText(const MarkdownRuns& parsed, const RunStyles& styles,
                                         qsizetype start, qsizetype length, std::size_t& cursor);

    // Questions put to a run's block intent, each about the components met from the innermost
    // outward.

    /// The level of the first header component.
    static std::optional<int> headerLevel(BlockIntent intent);
    /// The first code-block component, with its language hint trimmed (none when it trims to
    /// nothing).
    static std::optional<CodeBlockInfo> codeBlockLanguage(BlockIntent intent);
    /// The cell's table, row and column; none outside a table cell or for a table without
    /// columns.
    static std::optional<TableCellContext> tableCellContext(BlockIntent intent);
    /// The first list item and the list it belongs to (the first list component after it).
    static std::optional<ListItemInfo> listItemInfo(BlockIntent intent);
    static bool intentContains(BlockIntent intent, BlockIntentKind kind);
};

} // namespace lq
