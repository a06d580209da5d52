/*
 * Builds and lays out grids. GridNode::resolve flattens groups, unwraps id nodes, and turns each
 * GridRow into a row of cells and any other view into a row spanning all columns, handing each to
 * GridElement::addRow, which records each cell's GridCellElement settings through infoOf.
 * computeSize and placeChildren both call arrange, which derives column widths, the grid's width
 * and row heights. placeChildren then walks the rows with running x and y offsets and places each
 * cell in its box by column and row alignment. Outside a grid, a GridRow resolves as a horizontal
 * stack.
 */
#include "ui/Grid.h"

#include "ui/ViewNodes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lq::ui {

using namespace internal;

namespace {

struct GridRowNode final : ViewNode {
    std::optional<VerticalAlignment> alignment;
    std::vector<View> cells;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct GridNode final : ViewNode {
    Alignment alignment = Alignment::center();
    double horizontalSpacing = kDefaultSpacing;
    double verticalSpacing = kDefaultSpacing;
    std::vector<View> rows;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// Adds nothing to layout or drawing; it only carries a cell's grid settings for infoOf to find.
class GridCellElement final : public PassThroughElement {
public:
    GridCellElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, const GridCellNode& node)
        : PassThroughElement(std::move(env), std::move(child)), columnAlignment_(node.columnAlignment),
          unsizedH_(node.unsizedHorizontally), unsizedV_(node.unsizedVertically)
    {
    }
    std::optional<HorizontalAlignment> columnAlignment() const { return columnAlignment_; }
    bool unsizedHorizontally() const { return unsizedH_; }
    bool unsizedVertically() const { return unsizedV_; }

private:
    std::optional<HorizontalAlignment> columnAlignment_;
    bool unsizedH_, unsizedV_;
};

// The grid settings of a cell: the first GridCellElement down its chain of single children.
struct CellInfo {
    std::optional<HorizontalAlignment> columnAlignment;
    bool unsizedH = false;
    bool unsizedV = false;
};

// Stops at the first element with zero or several children, or after 16 levels. With nested cell
// wrappers, the outermost column alignment wins and the unsized flags are OR'd together.
CellInfo infoOf(const Element* e)
{
    CellInfo info;
    for (int depth = 0; e && depth < 16; ++depth) {
        if (const auto* cell = dynamic_cast<const GridCellElement*>(e)) {
            if (!info.columnAlignment) info.columnAlignment = cell->columnAlignment();
            info.unsizedH = info.unsizedH || cell->unsizedHorizontally();
            info.unsizedV = info.unsizedV || cell->unsizedVertically();
        }
        if (e->children().size() != 1) break;
        e = e->children().front().get();
    }
    return info;
}

class GridElement final : public Element {
public:
    struct Row {
        bool spansAll = false;
        std::optional<VerticalAlignment> alignment;
        std::vector<std::size_t> cells; // indices into children_
    };

    GridElement(std::shared_ptr<const Environment> env, const GridNode& node)
        : Element(std::move(env)), alignment_(node.alignment), hs_(node.horizontalSpacing), vs_(node.verticalSpacing)
    {
    }

    void addRow(Row row, std::vector<std::unique_ptr<Element>> cells)
    {
        for (auto& c : cells) {
            row.cells.push_back(children_.size());
            infos_.push_back(infoOf(c.get()));
            children_.push_back(std::move(c));
        }
        // Only non-spanning rows count toward columns_. A row with fewer cells leaves the later
        // columns empty, and spanning rows never add a column.
        columns_ = std::max(columns_, row.spansAll ? std::size_t(0) : row.cells.size());
        rows_.push_back(std::move(row));
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override { return arrange(p).size; }
    void placeChildren(QSizeF size) override
    {
        // Re-runs arrange with the final size instead of caching the result, so cells get the same
        // widths computeSize derived for that proposal.
        const Arrangement a = arrange(ProposedSize(size));
        double y = 0;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            // Spacing goes between rows only, matching how arrange sums the height.
            if (r > 0) y += vs_;
            const Row& row = rows_[r];
            const double h = a.rowHeights[r];
            const VerticalAlignment va = row.alignment.value_or(alignment_.vertical);
            if (row.spansAll) {
                // A spanning row's cells get the whole grid width and the grid's horizontal
                // alignment, not any column's.
                for (std::size_t i : row.cells) place(*children_[i], QRectF(0, y, a.size.width(), h), alignment_.horizontal, va);
            } else {
                double x = 0;
                for (std::size_t c = 0; c < row.cells.size(); ++c) {
                    if (c > 0) x += hs_;
                    const double w = a.columnWidths[c];
                    place(*children_[row.cells[c]], QRectF(x, y, w, h), columnAlignment(c), va);
                    x += w;
                }
            }
            y += h;
        }
    }

private:
    struct Arrangement {
        std::vector<double> columnWidths;
        std::vector<double> rowHeights;
        QSizeF size;
    };

    static void place(Element& cell, const QRectF& box, HorizontalAlignment h, VerticalAlignment v)
    {
        // The cell is sized for its box, then shifted so that its own value for each guide meets
        // the guide's default position in the box.
        const QSizeF s = cell.sizeThatFits(ProposedSize(box.size()));
        const double x = h.id->defaultFor(box.size()) - cell.alignmentValue(*h.id, s);
        const double y = v.id->defaultFor(box.size()) - cell.alignmentValue(*v.id, s);
        cell.place(QRectF(box.topLeft() + QPointF(x, y), s));
    }

    HorizontalAlignment columnAlignment(std::size_t column) const
    {
        // Rows are checked top to bottom, so the first row whose cell in this column sets an
        // alignment decides it.
        for (const Row& row : rows_) {
            if (row.spansAll || column >= row.cells.size()) continue;
            if (auto a = infos_[row.cells[column]].columnAlignment) return *a;
        }
        return alignment_.horizontal;
    }

    // The width column `c` takes when offered `w` (absent: its ideal width).
    double columnWidth(std::size_t c, std::optional<double> w)
    {
        double width = 0;
        for (const Row& row : rows_) {
            if (row.spansAll || c >= row.cells.size()) continue;
            const std::size_t i = row.cells[c];
            // Cells unsized horizontally never widen their column, though they are still placed in
            // it.
            if (infos_[i].unsizedH) continue;
            width = std::max(width, children_[i]->sizeThatFits({w, std::nullopt}).width());
        }
        return width;
    }

    Arrangement arrange(const ProposedSize& p)
    {
        Arrangement a;
        a.columnWidths.assign(columns_, 0);
        const double spacing = columns_ > 1 ? hs_ * double(columns_ - 1) : 0;
        // With no width or an infinite one, every column takes its ideal width.
        if (!p.width || std::isinf(*p.width)) {
            for (std::size_t c = 0; c < columns_; ++c) a.columnWidths[c] = columnWidth(c, std::nullopt);
        } else {
            // As a stack does: the least flexible columns first, each an equal share of the rest.
            std::vector<double> flex(columns_);
            // Flexibility is how much wider a column gets when offered infinity than when offered
            // zero. Columns with the least flexibility are sized first. For example, with 192
            // points left after spacing and two columns, the stiffer one is offered 96; if it
            // takes 30, the other is offered 162.
            for (std::size_t c = 0; c < columns_; ++c) flex[c] = columnWidth(c, infinity) - columnWidth(c, 0.0);
            std::vector<std::size_t> order(columns_);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return flex[x] < flex[y]; });
            // Spacing comes off the proposal first, and the result is clamped so a narrow proposal
            // offers zero, not a negative width.
            double remaining = std::max(0.0, *p.width - spacing);
            for (std::size_t k = 0; k < columns_; ++k) {
                const double share = remaining / double(columns_ - k);
                a.columnWidths[order[k]] = columnWidth(order[k], share);
                // Clamped because a column can take more than its share, for example a rigid cell
                // wider than what it was offered.
                remaining = std::max(0.0, remaining - a.columnWidths[order[k]]);
            }
        }
        double width = std::accumulate(a.columnWidths.begin(), a.columnWidths.end(), 0.0) + (columns_ ? spacing : 0);
        // Rows outside any GridRow widen the grid unless they are unsized horizontally.
        for (const Row& row : rows_) {
            if (!row.spansAll) continue;
            for (std::size_t i : row.cells)
                if (!infos_[i].unsizedH) width = std::max(width, children_[i]->sizeThatFits({p.width, std::nullopt}).width());
        }
        double height = 0;
        a.rowHeights.reserve(rows_.size());
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Row& row = rows_[r];
            double h = 0;
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                const std::size_t i = row.cells[c];
                if (infos_[i].unsizedV) continue;
                // Spanning cells are measured at the grid's width. Cells unsized vertically don't
                // count, so a row made only of them gets height 0.
                const double w = row.spansAll ? width : a.columnWidths[c];
                h = std::max(h, children_[i]->sizeThatFits({w, std::nullopt}).height());
            }
            a.rowHeights.push_back(h);
            height += h + (r > 0 ? vs_ : 0);
        }
        a.size = QSizeF(width, height);
        return a;
    }

    Alignment alignment_;
    double hs_, vs_;
    std::vector<Row> rows_;
    std::vector<CellInfo> infos_;
    std::size_t columns_ = 0;
};

// Rows and cells of groups (ForEach) join the grid or the row they are in.
void flatten(const std::vector<View>& views, std::vector<std::pair<const View*, std::uint64_t>>& out, std::uint64_t base)
{
    // Keys of top-level views are their indices, and nested keys are mixed from their group's key,
    // so views in different groups get distinct keys.
    for (std::size_t i = 0; i < views.size(); ++i) {
        const std::uint64_t key = base == 0 ? i : ResolveContext::mix(base, i);
        // A group's children are spliced in at the group's position, recursively, instead of
        // forming a row or cell themselves.
        if (const auto* group = dynamic_cast<const GroupNode*>(views[i].node().get())) {
            // The added one keeps a group at index 0 from passing base 0, which would give its
            // children plain indices equal to their top-level siblings' keys.
            flatten(group->children, out, key + 1);
            continue;
        }
        out.emplace_back(&views[i], key);
    }
}

} // namespace

std::unique_ptr<Element> GridRowNode::resolve(ResolveContext& ctx) const
{
    // Outside a grid a row lays its cells out like a horizontal stack.
    auto node = std::make_shared<StackNode>();
    node->axis = Axis::horizontal;
    // Without an alignment of its own, the row centres its cells vertically.
    node->crossGuide = alignment.value_or(VerticalAlignment::center()).id;
    node->children = cells;
    return node->resolve(ctx);
}

std::unique_ptr<Element> GridNode::resolve(ResolveContext& ctx) const
{
    auto grid = std::make_unique<GridElement>(ctx.environment(), *this);
    std::vector<std::pair<const View*, std::uint64_t>> flat;
    flatten(rows, flat, 0);
    for (auto [view, key] : flat) {
        // A row with an id (ForEach rows) is still a row; its cells take their identity from it.
        const View* inner = view;
        std::uint64_t rowKey = key;
        // Peels every id wrapper. The innermost id becomes the row's key, so cell identities
        // follow the row wherever it moves among its siblings.
        while (const auto* id = dynamic_cast<const IdNode*>(inner->node().get())) {
            rowKey = id->id;
            inner = &id->content;
        }
        // Anything that isn't a GridRow after unwrapping becomes a spanning row.
        const auto* rowNode = dynamic_cast<const GridRowNode*>(inner->node().get());
        GridElement::Row row;
        std::vector<std::unique_ptr<Element>> cells;
        if (rowNode) {
            row.alignment = rowNode->alignment;
            std::vector<std::pair<const View*, std::uint64_t>> flatCells;
            flatten(rowNode->cells, flatCells, 0);
            for (const auto& [cell, cellKey] : flatCells) {
                // Cell keys are mixed from the row key offset by a fixed constant, which keeps
                // them apart from the row key itself.
                auto el = ctx.resolveChild(*cell, ResolveContext::mix(rowKey + 0x6121D, cellKey));
                // Empty cells are dropped, so the cells after them shift into earlier columns.
                if (!el->isEmpty()) cells.push_back(std::move(el));
            }
        } else {
            row.spansAll = true;
            // A spanning row resolves the original view, id wrappers included, with its flattened
            // key. If it is empty, no row is added and it takes no spacing.
            auto el = ctx.resolveChild(*view, key);
            if (el->isEmpty()) continue;
            cells.push_back(std::move(el));
        }
        grid->addRow(std::move(row), std::move(cells));
    }
    return grid;
}

std::unique_ptr<Element> GridCellNode::resolve(ResolveContext& ctx) const
{
    // The wrapping GridCellElement is what infoOf looks for when the grid adds this cell's row.
    return std::make_unique<GridCellElement>(ctx.environment(), ctx.resolveContent(content), *this);
}

GridRow::GridRow(std::vector<View> cells)
    : View([&] {
          auto node = std::make_shared<GridRowNode>();
          node->cells = std::move(cells);
          return std::shared_ptr<const ViewNode>(std::move(node));
      }())
{
}

GridRow::GridRow(VerticalAlignment alignment, std::vector<View> cells)
    : View([&] {
          auto node = std::make_shared<GridRowNode>();
          node->alignment = alignment;
          node->cells = std::move(cells);
          return std::shared_ptr<const ViewNode>(std::move(node));
      }())
{
}

// Uses centred alignment and the default spacing on both axes.
Grid::Grid(std::vector<View> rows) : Grid(Alignment::center(), std::nullopt, std::nullopt, std::move(rows)) {}

Grid::Grid(Alignment alignment, std::optional<double> horizontalSpacing, std::optional<double> verticalSpacing,
           std::vector<View> rows)
    : View([&] {
          auto node = std::make_shared<GridNode>();
          node->alignment = alignment;
          node->horizontalSpacing = horizontalSpacing.value_or(kDefaultSpacing);
          node->verticalSpacing = verticalSpacing.value_or(kDefaultSpacing);
          node->rows = std::move(rows);
          return std::shared_ptr<const ViewNode>(std::move(node));
      }())
{
}

// Each call adds another wrapper. When chained, infoOf lets the outermost alignment win.
View View::gridColumnAlignment(HorizontalAlignment alignment) const
{
    auto node = std::make_shared<GridCellNode>();
    node->columnAlignment = alignment;
    node->content = *this;
    return View(std::move(node));
}

// Chained calls OR their flags in infoOf, so a later false never clears an earlier true.
View View::gridCellUnsizedAxes(bool horizontal, bool vertical) const
{
    auto node = std::make_shared<GridCellNode>();
    node->unsizedHorizontally = horizontal;
    node->unsizedVertically = vertical;
    node->content = *this;
    return View(std::move(node));
}

} // namespace lq::ui
