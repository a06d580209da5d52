#pragma once
// The markdown library's side of the parse: cmark-gfm (CommonMark with the GitHub table and
// strikethrough extensions) parses the text, and its syntax tree is turned into one styled text
// with inline attributes plus runs of equal block intent over it.

#include "design/MarkdownIntentTree.h"
#include "design/StyledText.h"

#include <QStringView>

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

    /// Every character of the document.
    QString text;
    /// The attribute sets the runs refer to; one set serves many runs, which keeps a long
    /// document's runs small.
    std::vector<TextAttributes> attributeSets;
    /// Runs of equal inline attributes covering `text` in order.
    std::vector<InlineRun> inlineRuns;
    MarkdownIntentTree intents;
    /// Maximal runs of equal block intent in document order. A thematic break has no characters
    /// of its own and is handed over as an empty run.
    std::vector<BlockIntentRun> runs;

    /// Characters [start, start + length) as styled text with their attributes.
    StyledText styledText(qsizetype start, qsizetype length) const;
};

class MarkdownSyntaxReader {
public:
    MarkdownSyntaxReader() = delete;

    /// Parses `markdown` (the whole syntax, block structure kept). None when the library fails:
    /// it could not be set up, or the parse needed more memory than a text of this length may.
    /// Thread-safe; parses run one at a time.
    static std::optional<MarkdownRuns> read(QStringView markdown);
};

} // namespace lq
