#pragma once
// The markdown library's side of the parse: cmark-gfm (CommonMark with the GitHub table and
// strikethrough extensions) parses the text, and its syntax tree is turned into one styled text
// with inline attributes plus runs of equal block intent over it.

#include "design/markdown/MarkdownDelimiterRuns.h"
#include "design/markdown/MarkdownIntentTree.h"
#include "design/markdown/MarkdownSourceGuard.h"
#include "ui/AttributedText.h"

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

/// Characters [start, start + length) of the parsed text that share one block intent: the chain
/// from `intent` outward; none for characters outside every block.
struct BlockIntentRun {
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<MarkdownIntentTree::NodeId> intent;
};

/// What the library made of a text: its characters with inline attributes, and runs of equal
/// block intent over them.
struct MarkdownRuns {
    /// Characters [start, start + length) with the attributes attributeSets[attributeSet].
    struct InlineRun {
        qsizetype start = 0;
        qsizetype length = 0;
        int attributeSet = 0;
    };

    /// A block at the top of the document: the line it starts on (1 for the first line of the
    /// text read) as the library reports it, and its first block-intent run.
    struct TopLevelBlock {
        int startLine = 0;
        std::size_t firstRun = 0;
        /// The table extension reports the lines of a table, and of the paragraph that its
        /// header row was taken from, unreliably.
        bool isTable = false;
        MarkdownIntentTree::NodeId node = 0;
    };

    /// An item of a list, or a body row of a table, at the top of the document (an item also
    /// of a list inside quotes, and nothing else, at the top): the line it starts on (reliable
    /// for rows too), its first block-intent run, an item's ordinal, the intent node of its list
    /// or table, the quotes around that and the block at the top.
    struct TopLevelItem {
        int startLine = 0;
        std::size_t firstRun = 0;
        std::int64_t ordinal = 0;
        MarkdownIntentTree::NodeId list = 0;
        bool isRow = false;
        int quoteDepth = 0;
        MarkdownIntentTree::NodeId top = 0;
    };

    /// A line of a paragraph at the top (or inside quotes, and nothing else, at the top) that the
    /// paragraph can be read again from: everything before it is settled, its first `textBefore`
    /// characters including the soft break that ends the line before. Recorded where no inline
    /// construct spans the line break and no character before it is left unmatched (one that a
    /// later one could still pair with).
    struct ParagraphLine {
        int startLine = 0;
        std::size_t run = 0;
        qsizetype textBefore = 0;
    };

    /// Every character of the document.
    QString text;
    /// The attribute sets the runs refer to; one set serves many runs, which keeps a long
    /// document's runs small. Every link has a set of its own. Each is made where it will be
    /// shared by the spans of the styled text, so building the text copies none.
    std::vector<std::shared_ptr<ui::TextAttributes>> attributeSets;
    /// Runs of equal inline attributes covering `text` in order.
    std::vector<InlineRun> inlineRuns;
    MarkdownIntentTree intents;
    /// Maximal runs of equal block intent in document order. A thematic break has no characters
    /// of its own and is handed over as an empty run.
    std::vector<BlockIntentRun> runs;
    std::vector<TopLevelBlock> topLevel;
    std::vector<TopLevelItem> topLevelItems;
    std::vector<ParagraphLine> paragraphLines;
    /// Lines of fenced code blocks at the top, after the first one (the text before each does
    /// not open with a line end): `textBefore` is where the line starts in the block's text.
    std::vector<ParagraphLine> codeLines;
    /// Whether the last block at the top is a paragraph whose text nothing added to its last
    /// line can change, but for the characters next to the end and the emphasis and
    /// strikethrough delimiters it left as text that may open (`openersLeft`), which a later
    /// delimiter might still pair with.
    bool endsInSettledParagraph = false;
    /// The characters of the runs that the last block at the top, a paragraph, left as text and
    /// that may open (close) emphasis or strikethrough.
    MarkdownDelimiterRuns::Set openersLeft;
    MarkdownDelimiterRuns::Set closersLeft;
};

class MarkdownSyntaxReader {
public:
    MarkdownSyntaxReader() = delete;

    /// A table's cells (columns times rows, header included) are bounded by its text: the
    /// library pads every short row to the header's width, making a node for every cell it pads
    /// in, so past kOrdinaryTableCells a table may have at most kCellsPerTableChar cells per
    /// character of its text. A row written out needs a character per cell and realistic tables
    /// (short cells, rows naming only their first column) stay under it at any length; only a
    /// wide header over rows of a cell or two passes it, on which the library would spend many
    /// times what the text costs elsewhere. The bound is one of work and memory per character,
    /// not of cells.
    static constexpr std::size_t kOrdinaryTableCells = 2'048;
    static constexpr std::size_t kCellsPerTableChar = 4;

    /// Whether a table of `cells` cells written in `length` characters is shown as a table;
    /// one past the bounds shows as its plain text.
    static constexpr bool withinTableBounds(std::size_t cells, qsizetype length)
    {
        return cells <= kOrdinaryTableCells + kCellsPerTableChar * static_cast<std::size_t>(length);
    }

    /// A table as the text shows it (also in quotes): from its header line to the blank line or
    /// the start of another block (a thematic break, heading, fence or list item) after its rows,
    /// every line until then counted as a row of `cells / columns`.
    struct TableExtent {
        qsizetype start = 0;
        qsizetype end = 0;
        std::size_t columns = 0;
        std::size_t cells = 0;
        bool withinBounds() const { return withinTableBounds(cells, end - start); }
    };
    static std::vector<TableExtent> tables(QStringView markdown);

    /// Parses `markdown` (the whole syntax, block structure kept), a text the source guard has
    /// guarded with `markers` (none when it stood in for nothing). None when the library fails:
    /// it could not be set up, a table is past the bounds of its cells (withinTableBounds), or the parse needed
    /// more memory than a text of this length and its tables may.
    /// Thread-safe; parses run one at a time.
    /// What a parse records besides the text and its runs: nothing more (a parse that is not
    /// resumed), or also the places a later parse may resume from (top-level items and rows,
    /// paragraph and code lines, the delimiters left as text).
    enum class Recording { runs, resumePoints };
    /// Whether `markdown` is guarded already, or is the text itself, guarded with `markers` as
    /// it is converted for the library (a whole parse: no guarded copy is made).
    enum class Guarding { done, whileConverting };

    static std::optional<MarkdownRuns> read(QStringView markdown,
                                            const MarkdownSourceGuard::Markers* markers,
                                            Recording recording, Guarding guarding = Guarding::done);
};

} // namespace lq
