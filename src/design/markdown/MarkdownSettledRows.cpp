#include "design/markdown/MarkdownSettledRows.h"

#include "ui/Element.h"
#include "ui/ViewGraph.h"
#include "ui/ViewNodes.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace lq::ui;

namespace lq {
using ui::internal::ErasedValue;

std::optional<QSizeF> MarkdownSettledRowsStore::find(std::int64_t slot, const ErasedValue& key,
                                                     std::optional<double> width, double scale) const
{
    const auto it = entries_.find(slot);
    if (it == entries_.end() || it->second.scale != scale || !it->second.key.sameAs(key))
        return std::nullopt;
    for (const Measured& measured : it->second.sizes) {
        if (measured.width == width)
            return measured.size;
    }
    return std::nullopt;
}

void MarkdownSettledRowsStore::store(std::int64_t slot, const ErasedValue& key, std::optional<double> width,
                                     double scale, QSizeF size)
{
    // A few widths per key: those one layout asks for, not every width of a resize.
    constexpr std::size_t kWidthsKept = 4;
    Entry& entry = entries_[slot];
    if (entry.scale != scale || !entry.key.sameAs(key))
        entry = Entry{key, scale, {}};
    if (entry.sizes.size() == kWidthsKept)
        entry.sizes.erase(entry.sizes.begin());
    entry.sizes.push_back({width, size});
}

const DrawingCache::Entry* MarkdownSettledRowsStore::findPicture(std::int64_t slot, const DrawingCache::Entry& wanted)
{
    const DrawingCache::Entry* kept = pictures_.find(slot, wanted);
    if (kept) {
        drawnAt_[slot] = ++draws_;
        ++pictures_.mutableStats().reused;
    }
    return kept;
}

namespace {
std::int64_t pixelsOf(const QImage& image) { return std::int64_t(image.width()) * image.height(); }
} // namespace

void MarkdownSettledRowsStore::dropPicture(std::int64_t slot)
{
    if (const DrawingCache::Entry* kept = pictures_.entry(slot)) pixels_ -= pixelsOf(kept->image);
    pictures_.erase(slot);
    drawnAt_.erase(slot);
}

const DrawingCache::Entry* MarkdownSettledRowsStore::keepPicture(std::int64_t slot, DrawingCache::Entry picture)
{
    dropPicture(slot);
    const std::int64_t pixels = pixelsOf(picture.image);
    while (pixels_ + pixels > kPicturePixelsKept && !drawnAt_.empty()) {
        const auto oldest = std::min_element(drawnAt_.begin(), drawnAt_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        dropPicture(oldest->first);
    }
    pixels_ += pixels;
    pictures_.store(slot, std::move(picture));
    ++pictures_.mutableStats().painted;
    drawnAt_[slot] = ++draws_;
    return pictures_.entry(slot);
}

std::unique_ptr<Element> MarkdownSettledRowsStore::takeBuilt(std::int64_t slot, const ErasedValue& key, QSizeF size,
                                                             double scale, ColorScheme scheme, const void* graph)
{
    std::optional<std::pair<std::int64_t, BuiltRows>> kept = std::exchange(built_, std::nullopt);
    if (!kept || kept->first != slot || kept->second.size != size || kept->second.scale != scale
        || kept->second.scheme != scheme || kept->second.graph != graph || !kept->second.key.sameAs(key))
        return nullptr;
    return std::move(kept->second.rows);
}

void MarkdownSettledRowsStore::clear()
{
    const DrawingCache::Stats stats = pictures_.stats();
    *this = MarkdownSettledRowsStore();
    pictures_.mutableStats() = stats;
}

namespace {

// The device pixels `painter` can still draw to: the area being drawn (`cull`), its clip, its
// device.
QRectF shownDeviceArea(const QPainter& painter, const QRectF& cull)
{
    QRectF area;
    if (const QPaintDevice* device = painter.device(); device && device->devType() == QInternal::Image)
        area = QRectF(static_cast<const QImage*>(device)->rect());
    else if (device)
        area = QRectF(0, 0, device->width() * device->devicePixelRatioF(), device->height() * device->devicePixelRatioF());
    if (painter.hasClipping())
        area &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
    if (!cull.isEmpty())
        area &= cull;
    return area;
}

struct SettledRowsNode final : ViewNode {
    std::function<View()> content;
    std::shared_ptr<MarkdownSettledRowsStore> store;
    std::int64_t slot = 0;
    ErasedValue key;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// Sizes itself from the store when it can; builds, measures and places its content only when
// it must: for a size not kept yet, or when drawn.
class SettledRowsElement final : public Element {
public:
    SettledRowsElement(std::shared_ptr<const Environment> env, ResolveContext context,
                       std::shared_ptr<const SettledRowsNode> node)
        : Element(std::move(env))
        , context_(std::move(context))
        , node_(std::move(node))
    {
    }

    ~SettledRowsElement() override
    {
        // Rows built for the pointer go to the next evaluation's element while the pointer
        // stays; rows the pointer left go. Rows holding the focus are built anew each time, so
        // that their texts stay known to the focus and the selection.
        MarkdownSettledRowsStore& store = *node_->store;
        const ui::internal::ViewGraph* graph = context_.graph();
        if (children_.empty() || !store.wasTouched(node_->slot)
            || (graph && graph->focused && ui::subtreeHoldsFocus(*this, *graph->focused))) {
            store.dropBuilt(node_->slot);
            return;
        }
        store.keepBuilt(node_->slot, {node_->key, frame().size(), environment().displayScale,
                                      environment().colorScheme, graph, std::move(children_.front())});
    }

protected:
    QSizeF computeSize(const ProposedSize& proposal) override
    {
        const double scale = environment().displayScale;
        if (const std::optional<QSizeF> kept = node_->store->find(node_->slot, node_->key, proposal.width, scale))
            return *kept;
        const QSizeF size = content().sizeThatFits(proposal);
        node_->store->store(node_->slot, node_->key, proposal.width, scale, size);
        return size;
    }

    void placeChildren(QSizeF size) override
    {
        const ui::internal::ViewGraph* graph = context_.graph();
        const bool holdsFocus = graph && graph->focused && node_->store->wasTouched(node_->slot);
        if (!children_.empty())
            placeContent(size);
        else if (holdsFocus)
            build();
    }

    Element* hitTest(QPointF point, std::vector<Element*>& path) override
    {
        // Built on the pointer's demand: the rows select and copy as when built each frame.
        node_->store->touch(node_->slot);
        build();
        return Element::hitTest(point, path);
    }

    // Unbuilt, the rows draw within their frame but for glyphs that reach a little past it.
    static constexpr double kOverhang = 8;

    // Built or not, the rows take the pointer within their frame (a stroke a little past it):
    // a pointer elsewhere neither builds nor walks them.
    QRectF computeHitBounds() override { return localRect(*this).adjusted(-kOverhang, -kOverhang, kOverhang, kOverhang); }

    QRectF computeVisualBounds() override
    {
        const QRectF own = localRect(*this);
        return children_.empty() ? own.adjusted(-kOverhang, -kOverhang, kOverhang, kOverhang)
                                 : childrenVisualBounds() | own;
    }

    void draw(PaintContext& ctx) override
    {
        // As DrawingCache: only plain translations are kept, and a selection being made in these
        // rows is drawn as it changes; focus elsewhere (the follow-up field) keeps the picture.
        const std::optional<PicturePlacement> at = picturePlacement(ctx.painter);
        const ui::internal::ViewGraph* graph = context_.graph();
        const bool focusedHere = graph && graph->focused && ui::subtreeHoldsFocus(*this, *graph->focused);
        if (!at || ctx.silhouette || focusedHere) {
            drawBuilt(ctx);
            return;
        }
        if (tooLargeToKeep(at->scale)) {
            drawBands(ctx, *at);
            return;
        }
        MarkdownSettledRowsStore& store = *node_->store;
        DrawingCache::Entry wanted{node_->key, frame().size(), at->scale, environment().colorScheme, at->phase, {}, {}};
        const DrawingCache::Entry* kept =
            environment().get<DrawingCacheDisabled>() ? nullptr : store.findPicture(node_->slot, wanted);
        if (!kept) {
            build();
            paintPicture(wanted, visualBounds(), [this](QPainter& painter) {
                PaintContext sub{painter, QRectF(), false};
                paintChildren(sub);
            });
            kept = store.keepPicture(node_->slot, std::move(wanted));
        }
        if (kept) drawPicture(ctx.painter, *kept, *at);
    }

private:
    void build()
    {
        if (!children_.empty()) return;
        // The rows the last evaluation built for the pointer, when nothing they depend on changed.
        if (std::unique_ptr<Element> kept =
                node_->store->takeBuilt(node_->slot, node_->key, frame().size(), environment().displayScale,
                                        environment().colorScheme, context_.graph())) {
            children_.push_back(std::move(kept));
            return;
        }
        placeContent(frame().size());
    }

    // Rows kept too tall for one picture (a long settled list or paragraph) are kept as bands of
    // kBandRows device rows: a frame composites the bands that show and paints only those it
    // lacks, each from the rows that reach into it, as they would fall in one picture.
    static constexpr int kBandRows = 256;

    void drawBands(PaintContext& ctx, const PicturePlacement& at)
    {
        MarkdownSettledRowsStore& store = *node_->store;
        const double dpr = at.scale;
        const QRectF area = pictureArea();
        const int x0 = int(std::floor(at.phase.x() + area.left() * dpr));
        const int x1 = int(std::ceil(at.phase.x() + area.right() * dpr));
        const int y0 = int(std::floor(at.phase.y() + area.top() * dpr));
        const int y1 = int(std::ceil(at.phase.y() + area.bottom() * dpr));
        const int bands = (y1 - y0 + kBandRows - 1) / kBandRows;
        // The device rows that show, from this element's device origin; when painting anyway,
        // as many again above and below, so a scroll nearby finds them kept.
        const QRectF shown = shownDeviceArea(ctx.painter, ctx.deviceCull).translated(-at.whole);
        const auto bandsWithin = [&](double top, double bottom) {
            return std::pair(std::clamp(int(std::floor((top - y0) / kBandRows)), 0, bands),
                             std::clamp(int(std::floor((bottom - y0) / kBandRows)) + 1, 0, bands));
        };
        const auto [first, end] = bandsWithin(shown.top(), shown.bottom());
        const bool disabled = environment().get<DrawingCacheDisabled>();
        // (Each band has a slot of its own: what it looks like is the rows' key.)
        const auto wanted = [&] {
            return DrawingCache::Entry{node_->key, frame().size(), dpr, environment().colorScheme, at.phase, {}, {}};
        };
        const auto kept = [&](int band) {
            return disabled ? nullptr : store.findPicture(MarkdownSettledRowsStore::bandSlot(node_->slot, band), wanted());
        };
        std::vector<const DrawingCache::Entry*> drawn;
        bool missing = false;
        for (int band = first; band < end; ++band) {
            drawn.push_back(kept(band));
            missing = missing || !drawn.back();
        }
        if (missing) {
            build();
            const auto [from, to] = bandsWithin(shown.top() - shown.height(), shown.bottom() + shown.height());
            for (int band = from; band < to; ++band) {
                const bool showing = band >= first && band < end;
                if ((showing && drawn[std::size_t(band - first)]) || (!showing && kept(band)))
                    continue;
                DrawingCache::Entry picture = wanted();
                paintBand(picture, x0, x1, y0 + band * kBandRows, std::min(y1, y0 + (band + 1) * kBandRows));
                const DrawingCache::Entry* stored =
                    store.keepPicture(MarkdownSettledRowsStore::bandSlot(node_->slot, band), std::move(picture));
                if (showing) drawn[std::size_t(band - first)] = stored;
            }
            // (Keeping the bands around may have let a band that shows go: those are found again.)
            for (int band = first; band < end; ++band)
                drawn[std::size_t(band - first)] = store.pictures().find(
                    MarkdownSettledRowsStore::bandSlot(node_->slot, band), wanted());
        }
        for (const DrawingCache::Entry* band : drawn)
            if (band) drawPicture(ctx.painter, *band, at);
    }

    // Device rows [top, bottom) of the rows' picture, columns [left, right), painted with the
    // rows placed as in one picture; only rows that reach the band are drawn.
    void paintBand(DrawingCache::Entry& entry, int left, int right, int top, int bottom)
    {
        const double dpr = entry.scale;
        // The band in points, a hair inside its device rows, so that rounding lands on them.
        constexpr double kInside = 1e-4;
        const QRectF band(QPointF((left - entry.phase.x()) / dpr + kInside, (top - entry.phase.y()) / dpr + kInside),
                          QPointF((right - entry.phase.x()) / dpr - kInside, (bottom - entry.phase.y()) / dpr - kInside));
        // Glyphs reach a little past their lines: rows that close still draw into the band.
        const double reach = kOverhang * dpr;
        paintPicture(entry, band, [&](QPainter& painter) {
            PaintContext sub{painter, QRectF(0, -reach, right - left, bottom - top + 2 * reach), false};
            paintChildren(sub);
        });
    }

    // The area the rows' pictures cover, built or not.
    QRectF pictureArea() const { return localRect(*this).adjusted(-kOverhang, -kOverhang, kOverhang, kOverhang); }

    void drawBuilt(PaintContext& ctx)
    {
        build();
        paintChildren(ctx);
    }

    bool tooLargeToKeep(double scale)
    {
        const QRectF bounds = visualBounds();
        return bounds.width() * scale * bounds.height() * scale > DrawingCache::kMaxPicturePixels;
    }

    Element& content()
    {
        if (children_.empty())
            children_.push_back(context_.resolveContent(node_->content()));
        return *children_.front();
    }

    // At the size it was placed at, offered whole (as a geometry reader offers its size).
    void placeContent(QSizeF size)
    {
        Element& c = content();
        c.place(QRectF(QPointF(0, 0), c.sizeThatFits(ProposedSize(size))));
    }

    ResolveContext context_;
    std::shared_ptr<const SettledRowsNode> node_;
};

std::unique_ptr<Element> SettledRowsNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<SettledRowsElement>(ctx.environment(), ctx.detached(),
                                                std::static_pointer_cast<const SettledRowsNode>(shared_from_this()));
}

} // namespace

View lq::detail::settledRowsErased(std::function<View()> content, std::shared_ptr<MarkdownSettledRowsStore> store,
                               std::int64_t slot, ErasedValue key)
{
    auto node = std::make_shared<SettledRowsNode>();
    node->content = std::move(content);
    node->store = std::move(store);
    node->slot = slot;
    node->key = std::move(key);
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

} // namespace lq
