#include "design/markdown/MarkdownTableRows.h"

#include "design/markdown/MarkdownColumn.h"
#include "ui/Element.h"
#include "ui/Interaction.h"
#include "ui/ViewGraph.h"
#include "ui/ViewNodes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace lq::ui;

namespace lq {

namespace {

// The identities of the pointer and key targets of a subtree.
void collectTargets(const Element& e, std::vector<std::uint64_t>& out)
{
    if (const auto* pointer = dynamic_cast<const internal::PointerTarget*>(&e)) out.push_back(pointer->targetIdentity());
    else if (const auto* key = dynamic_cast<const internal::KeyTarget*>(&e)) out.push_back(key->keyIdentity());
    for (const auto& child : e.children()) collectTargets(*child, out);
}

struct TableNode final : ViewNode {
    std::shared_ptr<const MarkdownBlock> block;
    std::shared_ptr<MarkdownTableStore> store;
    double spacing = 0;
    std::vector<HorizontalAlignment> alignments;
    MarkdownTableCellMaker cell;
    MarkdownTableRuleMaker rule;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// As ui::Grid places a cell in its box.
void placeIn(Element& cell, const QRectF& box, HorizontalAlignment h, VerticalAlignment v)
{
    const QSizeF s = cell.sizeThatFits(ProposedSize(box.size()));
    const double x = h.id->defaultFor(box.size()) - cell.alignmentValue(*h.id, s);
    const double y = v.id->defaultFor(box.size()) - cell.alignmentValue(*v.id, s);
    cell.place(QRectF(box.topLeft() + QPointF(x, y), s));
}

} // namespace

MarkdownTableStore::~MarkdownTableStore() = default;

class MarkdownTableElement final : public Element, public MarkdownKnownTargets {
public:
    MarkdownTableElement(ResolveContext& ctx, const TableNode& node)
        : Element(ctx.environment()), store_(node.store), spacing_(node.spacing), alignments_(node.alignments)
    {
        MarkdownTableStore& store = *store_;
        const auto& table = std::get<MarkdownBlock::Table>(node.block->kind);
        internal::ViewGraph* graph = ctx.graph();
        const bool sameEnvironment = store.environment_ && store.environment_->sameValues(*ctx.environment());
        const bool hasHeader = table.header.has_value();
        if (!sameEnvironment || store.alignments_ != table.alignments || store.hasHeader_ != hasHeader) {
            store.rows_.clear();
            store.rowOfTarget_.clear();
            store.placedWidths_.clear();
            store.widthGenerations_.clear();
        }
        store.environment_ = ctx.environment();
        store.alignments_ = table.alignments;
        store.hasHeader_ = hasHeader;
        columns_ = table.alignments.size();

        // Rows under the pointer's press, the focus or a drag are built again: their records
        // must be visited to stay.
        std::vector<std::size_t> busy;
        if (graph)
            for (const std::optional<std::uint64_t>& id : {graph->focused, graph->pressed, graph->dragging})
                if (id)
                    if (const auto it = store.rowOfTarget_.find(*id); it != store.rowOfTarget_.end()) busy.push_back(it->second);

        const std::size_t n = table.rows.size() + (hasHeader ? 1 : 0);
        const auto contentOf = [&](std::size_t i) -> const MarkdownBlock::Table::Row& {
            return hasHeader ? (i == 0 ? *table.header : table.rows[i - 1]) : table.rows[i];
        };
        // Rows of the table gone: their targets go with them.
        for (std::size_t i = n; i < store.rows_.size(); ++i)
            for (std::uint64_t target : store.rows_[i].targets) store.rowOfTarget_.erase(target);
        store.rows_.resize(n);
        fresh_.assign(n, false);
        std::uint64_t built = 0;
        for (std::size_t i = 0; i < n; ++i) {
            MarkdownTableStore::Row& row = store.rows_[i];
            const MarkdownBlock::Table::Row& content = contentOf(i);
            const bool keep = row.keepable && row.cells.size() == columns_ && row.content == content
                              && std::find(busy.begin(), busy.end(), i) == busy.end();
            if (!keep) {
                for (std::uint64_t target : row.targets) store.rowOfTarget_.erase(target);
                std::unique_ptr<Element> rule = std::move(row.rule);
                row = {};
                row.rule = std::move(rule);
                row.content = content;
                const int index = hasHeader ? int(i) - 1 : int(i);
                // The keys ui::Grid gives a row's cells: the row is entry 2i of the grid's views
                // (a rule between each two).
                const std::uint64_t rowKey = 2 * std::uint64_t(i);
                const std::uint64_t before = graph ? graph->lifecycleTouches() : 0;
                bool holds = false;
                row.cells.reserve(columns_);
                for (std::size_t c = 0; c < columns_; ++c) {
                    row.cells.push_back(ctx.resolveChild(node.cell(content, index, c), ResolveContext::mix(rowKey + 0x6121D, c)));
                    holds = holds || subtreeHoldsPreferences(*row.cells.back());
                }
                row.sizes.assign(columns_, {});
                // Kept only when it keeps no records of its own between evaluations.
                row.keepable = graph && graph->lifecycleTouches() == before && !holds;
                for (const auto& cell : row.cells) {
                    if (row.keepable) cell->markPreferenceFree();
                    collectTargets(*cell, row.targets);
                }
                for (std::uint64_t target : row.targets) store.rowOfTarget_[target] = i;
                fresh_[i] = true;
                ++built;
            }
            // The rule under the header, and under every other row but the last.
            const bool ruleBelow = i + 1 < n || (hasHeader && i == 0);
            if (ruleBelow && !row.rule) {
                row.rule = ctx.resolveChild(node.rule(int(i)), 2 * std::uint64_t(i) + 1);
                row.ruleTop = row.ruleHeight = row.ruleWidth = -1;
            } else if (!ruleBelow) {
                row.rule.reset();
            }
        }
        store.built_ += built;
        store.kept_ += n - built;
        // The widest cells kept cover rows before the first built again.
        kept_ = std::size_t(std::find(fresh_.begin(), fresh_.end(), true) - fresh_.begin());
        store.columnMax_.resize(columns_);
        for (std::vector<MarkdownTableStore::ColumnMax>& column : store.columnMax_)
            std::erase_if(column, [this](const MarkdownTableStore::ColumnMax& m) { return m.rows > kept_; });

        // The cells and rules in the grid's order, lent by the store until this element goes.
        rowStart_.reserve(n + 1);
        children_.reserve(n * (columns_ + 1));
        for (MarkdownTableStore::Row& row : store.rows_) {
            rowStart_.push_back(children_.size());
            for (auto& cell : row.cells) children_.push_back(std::move(cell));
            if (row.rule) children_.push_back(std::move(row.rule));
        }
        rowStart_.push_back(children_.size());
    }

    ~MarkdownTableElement() override
    {
        // Cells and rules go back to the store for the next evaluation; rows that may not be kept
        // go (they are built again).
        MarkdownTableStore& store = *store_;
        for (std::size_t i = 0; i + 1 < rowStart_.size() && i < store.rows_.size(); ++i) {
            MarkdownTableStore::Row& row = store.rows_[i];
            std::size_t k = rowStart_[i];
            row.cells.clear();
            for (std::size_t c = 0; c < columns_ && k < rowStart_[i + 1]; ++c, ++k) row.cells.push_back(std::move(children_[k]));
            if (k < rowStart_[i + 1]) row.rule = std::move(children_[k]);
            if (!row.keepable) row.cells.clear();
        }
    }

    std::shared_ptr<const MarkdownTargetHolder> targetHolder() const override { return store_; }

protected:
    QSizeF computeSize(const ProposedSize& p) override { return arrange(p.width).size; }

    void placeChildren(QSizeF size) override
    {
        const Arrangement& a = arrange(size.width());
        MarkdownTableStore& store = *store_;
        if (store.placedWidths_ != a.columns || store.placedWidth_ != a.size.width()) {
            store.placedWidths_ = a.columns;
            store.placedWidth_ = a.size.width();
            ++store.widthsGeneration_;
        }
        const std::size_t n = rowStart_.size() - 1;
        tops_.resize(n);
        bottoms_.resize(n);
        double y = 0;
        for (std::size_t i = 0; i < n; ++i) {
            MarkdownTableStore::Row& row = store.rows_[i];
            const double h = a.heights[i];
            tops_[i] = y;
            // A kept row at its old place, at the same column widths, keeps its placement.
            if (fresh_[i] || !row.keepable || row.top != y || row.height != h || row.widths != store.widthsGeneration_) {
                double x = 0;
                for (std::size_t c = 0; c < columns_; ++c) {
                    if (c > 0) x += spacing_;
                    const double w = a.columns[c];
                    placeIn(*children_[rowStart_[i] + c], QRectF(x, y, w, h), alignmentOf(c), VerticalAlignment::top());
                    x += w;
                }
                row.top = y;
                row.height = h;
                row.widths = store.widthsGeneration_;
            }
            y += h;
            if (rowStart_[i] + columns_ < rowStart_[i + 1]) {
                const double rh = a.rules[i];
                Element& rule = *children_[rowStart_[i] + columns_];
                if (row.ruleTop != y || row.ruleHeight != rh || row.ruleWidth != a.size.width()) {
                    placeIn(rule, QRectF(0, y, a.size.width(), rh), HorizontalAlignment::leading(), VerticalAlignment::top());
                    row.ruleTop = y;
                    row.ruleHeight = rh;
                    row.ruleWidth = a.size.width();
                }
                y += rh;
            }
            bottoms_[i] = y;
        }
    }

    // Cells take the pointer within their rows (a glyph's reach past them): the whole table is
    // not walked to find out.
    QRectF computeHitBounds() override { return localRect(*this).adjusted(-kMarkdownRowReach, -kMarkdownRowReach, kMarkdownRowReach, kMarkdownRowReach); }

    void draw(PaintContext& ctx) override
    {
        const QRectF area = markdownShownArea(ctx);
        const auto [first, end] = area.isNull() ? std::pair<std::size_t, std::size_t>(0, tops_.size())
                                                : rowsWithin(area.top(), area.bottom());
        for (std::size_t k = first < end ? rowStart_[first] : 0; k < (first < end ? rowStart_[end] : 0); ++k)
            children_[k]->paint(ctx);
    }

    Element* hitTest(QPointF point, std::vector<Element*>& path) override
    {
        if (!acceptsHits(point)) return nullptr;
        path.push_back(this);
        const auto [first, end] = rowsWithin(point.y(), point.y());
        if (first < end)
            if (Element* hit = hitTestChildrenWithin(*this, rowStart_[first], rowStart_[end], point, path)) return hit;
        path.pop_back();
        return nullptr;
    }

private:
    struct Arrangement {
        std::optional<double> width;
        std::vector<double> columns;
        std::vector<double> heights; // of each row
        std::vector<double> rules;   // of the rule under each row but the last
        QSizeF size;
    };

    HorizontalAlignment alignmentOf(std::size_t column) const
    {
        return column < alignments_.size() ? alignments_[column] : HorizontalAlignment::leading();
    }

    // Cell `c` of row `i` offered `width` (absent: none) and an open height, from the sizes kept
    // with the row. Offered at least its width unbounded, a cell takes that size (its text lays out
    // unwrapped), as the cell itself would answer.
    QSizeF cellSize(std::size_t i, std::size_t c, std::optional<double> width)
    {
        MarkdownTableStore::CellSizes& s = store_->rows_[i].sizes[c];
        Element& cell = *children_[rowStart_[i] + c];
        if (!width) {
            if (!s.unspecified) s.unspecified = cell.sizeThatFits({std::nullopt, std::nullopt});
            return *s.unspecified;
        }
        if (std::isinf(*width)) {
            if (!s.unbounded) s.unbounded = cell.sizeThatFits({infinity, std::nullopt});
            return *s.unbounded;
        }
        if (*width == 0) {
            if (!s.none) s.none = cell.sizeThatFits({0.0, std::nullopt});
            return *s.none;
        }
        if (s.unbounded && *width >= s.unbounded->width()) return *s.unbounded;
        for (const auto& at : s.at)
            if (at.width == *width) return at.size;
        const QSizeF size = cell.sizeThatFits({*width, std::nullopt});
        s.at[std::size_t(s.next)] = {*width, size};
        s.next = (s.next + 1) % int(s.at.size());
        return size;
    }

    // The width column `c` takes when offered `w` (absent: its ideal width), as ui::Grid has it:
    // its widest cell, the kept rows' from the store (extended by the rows kept since).
    double columnWidth(std::size_t c, std::optional<double> w)
    {
        std::vector<MarkdownTableStore::ColumnMax>& kept = store_->columnMax_[c];
        auto it = std::find_if(kept.begin(), kept.end(), [&](const MarkdownTableStore::ColumnMax& m) {
            return m.width.has_value() == w.has_value() && (!w || *m.width == *w);
        });
        if (it == kept.end()) {
            // A few widths per column: those one layout asks for.
            if (kept.size() == 6) kept.erase(kept.begin());
            kept.push_back({w, 0, 0});
            it = kept.end() - 1;
        }
        for (std::size_t i = it->rows; i < kept_; ++i) it->max = std::max(it->max, cellSize(i, c, w).width());
        it->rows = std::max(it->rows, kept_);
        double width = it->max;
        for (std::size_t i = kept_; i + 1 < rowStart_.size(); ++i) width = std::max(width, cellSize(i, c, w).width());
        return width;
    }

    // The generation of column widths `columns`: rows measured at them keep their heights.
    std::uint64_t generationOf(const std::vector<double>& columns)
    {
        auto& known = store_->widthGenerations_;
        for (const auto& [widths, generation] : known)
            if (widths == columns) return generation;
        if (known.size() == 4) known.erase(known.begin());
        known.emplace_back(columns, store_->nextGeneration_++);
        return known.back().second;
    }

    // The columns, rows and size at `offered`, with ui::Grid's arithmetic (rules are unsized
    // horizontally, rows are spaced 0 apart).
    const Arrangement& arrange(std::optional<double> offered)
    {
        if (offered && std::isinf(*offered)) offered = std::nullopt;
        for (const Arrangement& a : arrangements_)
            if (a.width == offered) return a;
        Arrangement a;
        a.width = offered;
        a.columns.assign(columns_, 0);
        const double spacing = columns_ > 1 ? spacing_ * double(columns_ - 1) : 0;
        if (!offered) {
            for (std::size_t c = 0; c < columns_; ++c) a.columns[c] = columnWidth(c, std::nullopt);
        } else {
            std::vector<double> flex(columns_);
            for (std::size_t c = 0; c < columns_; ++c) flex[c] = columnWidth(c, infinity) - columnWidth(c, 0.0);
            std::vector<std::size_t> order(columns_);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return flex[x] < flex[y]; });
            double remaining = std::max(0.0, *offered - spacing);
            for (std::size_t k = 0; k < columns_; ++k) {
                const double share = remaining / double(columns_ - k);
                a.columns[order[k]] = columnWidth(order[k], share);
                remaining = std::max(0.0, remaining - a.columns[order[k]]);
            }
        }
        const double width = std::accumulate(a.columns.begin(), a.columns.end(), 0.0) + (columns_ ? spacing : 0);
        const std::size_t n = rowStart_.size() - 1;
        a.heights.resize(n);
        a.rules.assign(n, 0);
        double height = 0;
        const std::uint64_t generation = generationOf(a.columns);
        for (std::size_t i = 0; i < n; ++i) {
            MarkdownTableStore::Row& row = store_->rows_[i];
            double h = 0;
            if (i < kept_ && row.heightGeneration == generation) {
                h = row.heightAt;
            } else {
                for (std::size_t c = 0; c < columns_; ++c) h = std::max(h, cellSize(i, c, a.columns[c]).height());
                row.heightGeneration = generation;
                row.heightAt = h;
            }
            a.heights[i] = h;
            height += h;
            if (rowStart_[i] + columns_ < rowStart_[i + 1]) {
                a.rules[i] = children_[rowStart_[i] + columns_]->sizeThatFits({width, std::nullopt}).height();
                height += a.rules[i];
            }
        }
        a.size = QSizeF(width, height);
        // A few widths: those one layout asks for, not every width of a resize.
        if (arrangements_.size() == 4) arrangements_.erase(arrangements_.begin());
        arrangements_.push_back(std::move(a));
        return arrangements_.back();
    }

    // The rows whose bands come within kMarkdownRowReach of [top, bottom] vertically.
    std::pair<std::size_t, std::size_t> rowsWithin(double top, double bottom) const
    {
        top -= kMarkdownRowReach;
        bottom += kMarkdownRowReach;
        const std::size_t first = std::size_t(std::partition_point(bottoms_.begin(), bottoms_.end(),
                                                                   [top](double b) { return b < top; })
                                              - bottoms_.begin());
        const std::size_t end = std::size_t(std::partition_point(tops_.begin() + std::ptrdiff_t(first), tops_.end(),
                                                                 [bottom](double t) { return t <= bottom; })
                                            - tops_.begin());
        return {first, end};
    }

    std::shared_ptr<MarkdownTableStore> store_;
    double spacing_;
    std::vector<HorizontalAlignment> alignments_;
    std::size_t columns_ = 0;
    std::vector<std::size_t> rowStart_; // first child of each row, then the end
    std::vector<bool> fresh_;           // rows built in this evaluation
    std::size_t kept_ = 0;              // rows before the first built in this evaluation
    std::vector<double> tops_, bottoms_; // of each row's band (its rule included), as placed
    std::vector<Arrangement> arrangements_;
};

namespace {

std::unique_ptr<Element> TableNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<MarkdownTableElement>(ctx, *this);
}

} // namespace

View markdownTableRows(std::shared_ptr<const MarkdownBlock> block, std::shared_ptr<MarkdownTableStore> store,
                       double columnSpacing, std::vector<HorizontalAlignment> columnAlignments,
                       MarkdownTableCellMaker cell, MarkdownTableRuleMaker rule)
{
    auto node = std::make_shared<TableNode>();
    node->block = std::move(block);
    node->store = std::move(store);
    node->spacing = columnSpacing;
    node->alignments = std::move(columnAlignments);
    node->cell = std::move(cell);
    node->rule = std::move(rule);
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

} // namespace lq
