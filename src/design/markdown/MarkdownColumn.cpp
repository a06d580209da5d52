/*
 * Keeps the markdown column's rows across evaluations. Each evaluation builds a new element that
 * takes every row out of the shared store. A row keeps its element when the environment's values
 * and its key are unchanged and it holds no focus, press or drag; every other row is resolved
 * again through the row maker. The element's destructor hands the keepable elements back to the
 * store for the next evaluation. Layouts are cached per proposed width, and drawing and
 * hit-testing binary-search the stacked frames so they visit only rows near the shown area or the
 * point.
 */
#include "design/markdown/MarkdownColumn.h"

#include "ui/Element.h"
#include "ui/Interaction.h"
#include "ui/ViewGraph.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace lq::ui;

namespace lq {

namespace {

// The identities of the pointer and key targets of a subtree.
void collectTargets(const Element& e, MarkdownColumnStore::Row& row)
{
    // A holder answers for its whole subtree, so its targets are neither recorded one by one nor
    // walked.
    if (const auto* known = dynamic_cast<const MarkdownKnownTargets*>(&e)) {
        if (auto holder = known->targetHolder()) {
            row.holders.push_back(std::move(holder));
            return;
        }
    }
    // An element that is both a pointer and a key target is recorded once, by its pointer
    // identity; the walk still goes on into its children.
    if (const auto* pointer = dynamic_cast<const internal::PointerTarget*>(&e)) row.targets.push_back(pointer->targetIdentity());
    else if (const auto* key = dynamic_cast<const internal::KeyTarget*>(&e)) row.targets.push_back(key->keyIdentity());
    for (const auto& child : e.children()) collectTargets(*child, row);
}

struct ColumnNode final : ViewNode {
    std::shared_ptr<MarkdownColumnStore> store;
    std::vector<MarkdownRowKey> keys;
    std::vector<std::shared_ptr<const MarkdownBlock>> blocks;
    MarkdownRowMaker row;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

} // namespace

Element* hitTestChildrenWithin(const Element& parent, std::size_t first, std::size_t end, QPointF point,
                               std::vector<Element*>& path)
{
    // Walks from end - 1 down to first, so the child drawn last, which lies on top, gets the point
    // first.
    for (std::size_t i = end; i-- > first;) {
        Element& child = *parent.children()[i];
        const QPointF local = parent.mapToChild(child, point);
        if (!child.hitBounds().contains(local)) continue;
        if (Element* hit = child.hitTest(local, path)) return hit;
    }
    return nullptr;
}

MarkdownColumnStore::~MarkdownColumnStore() = default;

QRectF markdownShownArea(const PaintContext& ctx)
{
    const QPainter& painter = ctx.painter;
    bool invertible = false;
    // A singular transform yields a null rectangle, which draw takes as unknown and answers by
    // painting every row.
    const QTransform toLocal = painter.deviceTransform().inverted(&invertible);
    if (!invertible) return {};
    QRectF device;
    if (const QPaintDevice* d = painter.device())
        device = QRectF(0, 0, d->width() * d->devicePixelRatioF(), d->height() * d->devicePixelRatioF());
    if (!ctx.deviceCull.isEmpty()) device = device.isEmpty() ? ctx.deviceCull : device & ctx.deviceCull;
    if (painter.hasClipping()) {
        const QRectF clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
        device = device.isEmpty() ? clip : device & clip;
    }
    return device.isEmpty() ? QRectF() : toLocal.mapRect(device);
}

class MarkdownColumnElement final : public Element {
public:
    MarkdownColumnElement(ResolveContext& ctx, const ColumnNode& node)
        : Element(ctx.environment()), store_(node.store)
    {
        MarkdownColumnStore& store = *store_;
        internal::ViewGraph* graph = ctx.graph();
        // On the first evaluation there is no stored environment, so no row can be kept.
        const bool sameEnvironment = store.environment_ && store.environment_->sameValues(*ctx.environment());
        store.environment_ = ctx.environment();
        // Rows under the pointer's press, the focus or a drag are built again: their records
        // must be visited to stay.
        std::vector<std::size_t> busy;
        if (graph) {
            // A target missing from rowOfTarget_ may sit under a holder, so each row's holders are
            // asked; the same index may be pushed twice, which the find below tolerates.
            for (const std::optional<std::uint64_t>& id : {graph->focused, graph->pressed, graph->dragging}) {
                if (!id) continue;
                if (const auto it = store.rowOfTarget_.find(*id); it != store.rowOfTarget_.end()) {
                    busy.push_back(it->second);
                    continue;
                }
                for (std::size_t i = 0; i < store.rows_.size(); ++i)
                    for (const auto& holder : store.rows_[i].holders)
                        if (holder->holdsTarget(*id)) busy.push_back(i);
            }
        }

        const std::size_t n = node.keys.size();
        std::vector<MarkdownColumnStore::Row> rows(n);
        std::uint64_t built = 0;
        children_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            MarkdownColumnStore::Row& row = rows[i];
            // Indices past the old row count start as empty rows with no element, so they are
            // always built.
            if (i < store.rows_.size()) row = std::move(store.rows_[i]);
            const bool keep = sameEnvironment && row.element && row.key == node.keys[i]
                              && std::find(busy.begin(), busy.end(), i) == busy.end();
            if (!keep) {
                // The old row's targets leave the map before the row is reset, so no identity
                // points at a row that no longer holds it.
                for (std::uint64_t target : row.targets) store.rowOfTarget_.erase(target);
                row = {};
                row.key = node.keys[i];
                row.block = node.blocks[i];
                // If the child's resolve changes lifecycleTouches, it registered records of its
                // own and must be rebuilt at every evaluation.
                const std::uint64_t before = graph ? graph->lifecycleTouches() : 0;
                row.element = ctx.resolveChild(node.row(i, node.blocks[i], node.keys[i]), i, Axis::vertical);
                // Kept only when it keeps no records of its own between evaluations.
                if (graph && graph->lifecycleTouches() == before && !subtreeHoldsPreferences(*row.element)) {
                    row.element->markPreferenceFree();
                    collectTargets(*row.element, row);
                    for (std::uint64_t target : row.targets) store.rowOfTarget_[target] = i;
                } else {
                    // Not keepable: the element goes to children_ but keptRows_ is false, so the
                    // destructor drops it; the stored row keeps its key with a null element and is
                    // built again next time.
                    keptRows_.push_back(false);
                    children_.push_back(std::move(row.element));
                    fresh_.push_back(true);
                    ++built;
                    continue;
                }
                ++built;
                fresh_.push_back(true);
            } else {
                fresh_.push_back(false);
            }
            keptRows_.push_back(true);
            children_.push_back(std::move(row.element));
        }
        // Rows of blocks gone: their targets go with them.
        for (std::size_t i = n; i < store.rows_.size(); ++i)
            for (std::uint64_t target : store.rows_[i].targets) store.rowOfTarget_.erase(target);
        // The new rows replace the old ones, including trailing rows of blocks that are gone.
        store.rows_ = std::move(rows);
        store.built_ += built;
        // Every index is either built or kept, so n - built counts the kept rows.
        store.kept_ += n - built;
    }

    ~MarkdownColumnElement() override
    {
        // Rows that may be kept go back to the store for the next evaluation; the others go.
        MarkdownColumnStore& store = *store_;
        // keptRows_ and children_ are filled in step with store.rows_, so index i names the same
        // row in all three.
        for (std::size_t i = 0; i < children_.size() && i < store.rows_.size(); ++i)
            if (keptRows_[i]) store.rows_[i].element = std::move(children_[i]);
    }

protected:
    QSizeF computeSize(const ProposedSize& proposal) override
    {
        const Layout& layout = layoutFor(proposal.width);
        return layout.size;
    }

    void placeChildren(QSizeF size) override
    {
        const Layout& layout = layoutFor(size.width());
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const QRectF frame(QPointF(0, layout.tops[i]), layout.sizes[i]);
            // A kept row at its old place keeps its placement (and its subtree's).
            if (!fresh_[i] && children_[i]->frame() == frame) continue;
            children_[i]->place(frame);
        }
    }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        const Layout& layout = layoutFor(size.width());
        // The last text baseline is searched from the bottom row up, every other guide from the
        // top; vertical guides are shifted by the row's top.
        const bool last = &guide == &guides::lastTextBaseline;
        const std::size_t n = children_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = last ? n - 1 - k : k;
            if (auto v = children_[i]->explicitAlignment(guide, layout.sizes[i]))
                return *v + (guide.axis == Axis::horizontal ? 0.0 : layout.tops[i]);
        }
        return std::nullopt;
    }

    // Widened by kMarkdownRowReach on every side, so drop and blur drawn past the frame are
    // neither clipped nor culled.
    QRectF computeVisualBounds() override { return localRect(*this).adjusted(-kMarkdownRowReach, -kMarkdownRowReach, kMarkdownRowReach, kMarkdownRowReach); }
    QRectF computeHitBounds() override { return localRect(*this).adjusted(-kMarkdownRowReach, -kMarkdownRowReach, kMarkdownRowReach, kMarkdownRowReach); }

    void draw(PaintContext& ctx) override
    {
        const QRectF area = markdownShownArea(ctx);
        // Without a known area every row is painted; otherwise only rows within reach of it.
        const auto [first, end] = area.isNull() ? std::pair<std::size_t, std::size_t>(0, children_.size())
                                                : rowsWithin(area.top(), area.bottom());
        for (std::size_t i = first; i < end; ++i) children_[i]->paint(ctx);
    }

    Element* hitTest(QPointF point, std::vector<Element*>& path) override
    {
        if (!acceptsHits(point)) return nullptr;
        path.push_back(this);
        // The point forms a zero-height interval, widened by the reach inside rowsWithin.
        const auto [first, end] = rowsWithin(point.y(), point.y());
        if (Element* hit = hitTestChildrenWithin(*this, first, end, point, path)) return hit;
        path.pop_back();
        return nullptr;
    }

private:
    struct Layout {
        std::optional<double> width;
        std::vector<double> tops;
        std::vector<QSizeF> sizes;
        QSizeF size;
    };

    // The rows stacked at `width`; each row takes its ideal height, as a stack's would.
    const Layout& layoutFor(std::optional<double> width)
    {
        // An infinite width proposes no width, so both share one cached layout.
        if (width && std::isinf(*width)) width = std::nullopt;
        for (const Layout& l : layouts_)
            if (l.width == width) return l;
        Layout l;
        l.width = width;
        const std::size_t n = children_.size();
        l.tops.resize(n);
        l.sizes.resize(n);
        // Height is left unproposed, so each row reports its ideal height.
        const ProposedSize proposal(width, std::nullopt);
        double y = 0, widest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            l.sizes[i] = children_[i]->sizeThatFits(proposal);
            l.tops[i] = y;
            y += l.sizes[i].height();
            widest = std::max(widest, l.sizes[i].width());
        }
        // The column is as wide as its widest row and as tall as all rows stacked with no spacing.
        l.size = QSizeF(widest, y);
        layouts_.push_back(std::move(l));
        return layouts_.back();
    }

    // The rows whose frames come within kMarkdownRowReach of [top, bottom] vertically.
    std::pair<std::size_t, std::size_t> rowsWithin(double top, double bottom) const
    {
        // Example: area 100 to 400 becomes 68 to 432; rows whose bottom is under 68 are skipped,
        // and the range ends at the first row starting below 432.
        top -= kMarkdownRowReach;
        bottom += kMarkdownRowReach;
        // Frames are stacked in order: the first whose bottom reaches the area, then on while they
        // start above its bottom.
        const auto firstIt = std::partition_point(children_.begin(), children_.end(),
                                                  [top](const auto& c) { return c->frame().bottom() < top; });
        // Both searches rely on frames stacked top to bottom in child order, as placeChildren lays
        // them.
        const auto endIt = std::partition_point(firstIt, children_.end(),
                                                [bottom](const auto& c) { return c->frame().top() <= bottom; });
        return {std::size_t(firstIt - children_.begin()), std::size_t(endIt - children_.begin())};
    }

    std::shared_ptr<MarkdownColumnStore> store_;
    // Indexed like children_; false means the element is dropped when this element is destroyed.
    std::vector<bool> keptRows_; // may go back to the store
    // True for rows resolved in this evaluation, which placeChildren always places.
    std::vector<bool> fresh_;    // built in this evaluation
    // One layout per width asked for during this element's life.
    std::vector<Layout> layouts_;
};

namespace {

// Each resolve builds a new element, which takes the store's rows in its constructor.
std::unique_ptr<Element> ColumnNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<MarkdownColumnElement>(ctx, *this);
}

} // namespace

// The constructor reads blocks[i] for each i below keys.size(), so blocks must hold at least as
// many entries as keys; the store must outlive every element built from this view.
View markdownColumn(std::shared_ptr<MarkdownColumnStore> store, std::vector<MarkdownRowKey> keys,
                    std::vector<std::shared_ptr<const MarkdownBlock>> blocks, MarkdownRowMaker row)
{
    auto node = std::make_shared<ColumnNode>();
    node->store = std::move(store);
    node->keys = std::move(keys);
    node->blocks = std::move(blocks);
    node->row = std::move(row);
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

} // namespace lq
