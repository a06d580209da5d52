#pragma once
// The column of block rows of the markdown document view, kept from one evaluation to the next.
// A row whose block, place in the document (lede, in flight, spacing) and environment are
// unchanged keeps its evaluated subtree, its size and its placement: an evaluation builds and
// lays out only the rows that changed (the block being written, blocks a change of the parse
// reinterpreted, new blocks), and a frame paints and hit-tests only the rows it reaches. Rows
// are told apart by their block's identity (blocks the parse did not change are shared from one
// evaluation to the next), not by comparing their contents.
//
// A row that keeps records of its own between evaluations (appearance and change callbacks,
// animations, scroll positions, hover areas, preferences) is built at every evaluation, as is the
// row holding the focus, the pointer's press or a selection being dragged, so that its records
// stay visited. Laid out as a leading-aligned vertical stack of spacing 0 whose rows take their
// ideal height (the markdown rows do).
//
// Main thread. The store belongs to the document view and outlives its evaluations.

#include "design/markdown/MarkdownBlock.h"
#include "ui/View.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lq {

/// How far a row (or a table's row) may draw or take the pointer beyond its frame (a revealing
/// glyph's drop and blur, a stroke): rows this close to what shows are drawn and asked.
inline constexpr double kMarkdownRowReach = 32;

namespace ui {
class Element;
}
/// The deepest element hit at `point` (in `parent`'s coordinates) among `parent`'s children
/// [first, end), the last drawn first, with its path appended; null when none takes the point.
ui::Element* hitTestChildrenWithin(const ui::Element& parent, std::size_t first, std::size_t end, QPointF point,
                                   std::vector<ui::Element*>& path);

/// What a row shows besides its block: a row is kept while all of it is unchanged.
struct MarkdownRowKey {
    const MarkdownBlock* block = nullptr;
    bool isLede = false;
    bool isInFlight = false;
    double topSpacing = 0;
    friend bool operator==(const MarkdownRowKey&, const MarkdownRowKey&) = default;
};

/// Knows which pointer and key targets a long subtree holds (a long table's store, which outlives
/// its elements): the column asks it about a target rather than recording each one of them.
class MarkdownTargetHolder {
public:
    virtual ~MarkdownTargetHolder() = default;
    virtual bool holdsTarget(std::uint64_t target) const = 0;
};

/// An element whose targets a holder knows: the column does not walk its subtree.
class MarkdownKnownTargets {
public:
    virtual ~MarkdownKnownTargets() = default;
    virtual std::shared_ptr<const MarkdownTargetHolder> targetHolder() const = 0;
};

class MarkdownColumnStore {
public:
    MarkdownColumnStore() = default;
    MarkdownColumnStore(const MarkdownColumnStore&) = delete;
    MarkdownColumnStore& operator=(const MarkdownColumnStore&) = delete;
    ~MarkdownColumnStore();

    /// Rows built and rows kept from an earlier evaluation, over all evaluations so far (for tests
    /// and measurements).
    std::uint64_t rowsBuilt() const { return built_; }
    std::uint64_t rowsKept() const { return kept_; }

    struct Row {
        MarkdownRowKey key;
        /// The block the key points to, held while the row is kept.
        std::shared_ptr<const MarkdownBlock> block;
        std::unique_ptr<ui::Element> element;
        /// The identities of the pointer and key targets inside (texts that select), and those
        /// that holders know.
        std::vector<std::uint64_t> targets;
        std::vector<std::shared_ptr<const MarkdownTargetHolder>> holders;
    };

private:
    friend class MarkdownColumnElement;
    std::vector<Row> rows_;
    std::shared_ptr<const ui::Environment> environment_;
    std::unordered_map<std::uint64_t, std::size_t> rowOfTarget_;
    std::uint64_t built_ = 0;
    std::uint64_t kept_ = 0;
};

/// The area of the painting element's own coordinates that can show (the device, its clip and
/// the cull); null when the painter's transform cannot be inverted.
QRectF markdownShownArea(const ui::PaintContext& ctx);

/// Makes the row of block `index` for its key.
using MarkdownRowMaker =
    std::function<ui::View(std::size_t index, const std::shared_ptr<const MarkdownBlock>& block, const MarkdownRowKey& key)>;

/// One row per block, row i made by `row` for `keys[i]` and kept in `store` while its key holds.
ui::View markdownColumn(std::shared_ptr<MarkdownColumnStore> store, std::vector<MarkdownRowKey> keys,
                        std::vector<std::shared_ptr<const MarkdownBlock>> blocks, MarkdownRowMaker row);

} // namespace lq
