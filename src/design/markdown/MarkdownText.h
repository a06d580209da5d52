#pragma once
// One markdown text of the answer card as a column of blocks: the incremental parse of the text
// so far, one row per block keyed by the block's id, the lede (a first block that is a
// paragraph), the block in flight (the last one while the text streams) and the fixed vertical
// spacing between blocks.
//
// Frame cost while streaming: the parse continues from the last text (MarkdownParseCache, equal
// to a whole parse) and runs once per text, however many evaluations a frame takes; blocks are
// shared between evaluations while unchanged; the rows of unchanged blocks keep their evaluated
// views, sizes and placement (MarkdownColumn), so an evaluation builds and lays out the block in
// flight and what its growth moves, and a frame paints the rows that show; every block but the
// one in flight is composited from the picture it had last frame (ui::DrawingCache), keyed by
// its id, content, style, width, scale, scheme and sub-pixel phase; the paragraph in flight is
// laid out from its last layout, its settled lines kept (TextLayoutCache); and the settled rows
// of a long list or code block in flight are measured once and composited from pictures too, so
// the block in flight costs its last rows.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownColumn.h"
#include "design/markdown/MarkdownSettledRows.h"
#include "ui/DrawingCache.h"
#include "ui/View.h"

#include <QString>

#include <memory>

namespace lq {

struct MarkdownText {
    QString markdown;
    bool isStreaming = false;
    /// Where the pictures of static blocks are kept; absent: the view keeps its own.
    std::shared_ptr<ui::DrawingCache> pictures = nullptr;
    /// Where the settled rows of the block in flight are kept; absent: the view keeps its own.
    /// Kept only while that block is in flight.
    std::shared_ptr<MarkdownSettledRowsStore> settledRows = nullptr;
    /// Where the rows of the blocks are kept from one evaluation to the next; absent: the view
    /// keeps its own.
    std::shared_ptr<MarkdownColumnStore> rows = nullptr;

    static constexpr double listIndent = 14;
    static constexpr double listItemGap = 6;

    ui::View body(ui::ViewContext& ctx) const;

    /// Only a first block that is a paragraph is the lede.
    static bool isLede(const MarkdownBlock& block);
    /// The last block of a text that is still streaming.
    static bool isInFlight(const MarkdownBlock& block, std::size_t blockCount, bool isStreaming);
    /// Space above a block: none for the first, 18 above a heading, 6 under a heading, else 10.
    static double topSpacing(const MarkdownBlock::Kind& kind, const MarkdownBlock::Kind* previous);
};

} // namespace lq
