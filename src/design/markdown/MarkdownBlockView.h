#pragma once
// Draws one block of a parsed answer: lede and body paragraphs, headings (upper-cased), bullet
// and numbered lists, code in a bordered box with its language label, quotes with their bar,
// tables (MarkdownTableView) and dividers. The block still being written shows its text through
// the streamed reveal (for a list: its last item only); every other text is static and, except
// headings, selectable. Run attributes of the styled texts (inline code, links) take precedence
// over the block's font and colour.
//
// Hairlines (code border, table rules, the quote bar's unit) are px = 1 / max(scale, 1) wide.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownSettledRows.h"
#include "design/markdown/MarkdownTableRows.h"
#include "ui/View.h"

#include <memory>

namespace lq {

struct MarkdownBlockView {
    /// Shared with the views of later evaluations: a long block is not copied every frame.
    std::shared_ptr<const MarkdownBlock> block;
    bool isLede = false;
    bool isInFlight = false;
    double listIndent = 14;
    double listItemGap = 6;
    /// Where a long list in flight keeps the sizes of its settled items; absent: every item is
    /// built every frame.
    std::shared_ptr<MarkdownSettledRowsStore> settledRows = nullptr;
    /// Where a table keeps its rows between evaluations; absent: every row is built at every
    /// evaluation.
    std::shared_ptr<MarkdownTableStore> tableRows = nullptr;

    ui::View body(ui::ViewContext& ctx) const;

    static ui::View ledeText(const ui::AttributedText& text);
    static ui::View bodyText(const ui::AttributedText& text);
    /// A heading's text as shown: upper-cased by the default Unicode mapping, no locale.
    static QString headingText(const QString& heading);
    /// A numbered item's marker: its ordinal and a full stop.
    static QString numberedMarker(std::int64_t ordinal);
    /// The code box's label: the language upper-cased; none without a language.
    static std::optional<QString> codeLanguageLabel(const std::optional<QString>& language);
};

struct MarkdownTableView {
    MarkdownBlock::Table table;
    double cellVerticalPadding = 6;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
