// Cached pictures of subtrees: an element that paints its child into an image of device pixels
// and composites it, reusing the image while nothing that shapes it changed.

#include "ui/DrawingCache.h"

#include "ui/Interaction.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lq::ui {

using namespace internal;

// Keeps the entries whose slot is below `count` and drops the rest: with count 3, slots 0, 1 and 2
// stay (negative slots too) and 3, 4 and above go.
void DrawingCache::keepSlotsBelow(std::int64_t count)
{
    std::erase_if(entries_, [count](const auto& e) { return e.first >= count; });
}

// Returns the stored entry only when scale, colour scheme, size, phase and key all match `wanted`;
// an entry that fails stays in the map until store replaces it or it is erased.
const DrawingCache::Entry* DrawingCache::find(std::int64_t slot, const Entry& wanted) const
{
    const auto it = entries_.find(slot);
    if (it == entries_.end()) return nullptr;
    const Entry& e = it->second;
    if (e.scale != wanted.scale || e.scheme != wanted.scheme || e.size != wanted.size || e.phase != wanted.phase)
        return nullptr;
    return e.key.sameAs(wanted.key) ? &e : nullptr;
}

std::optional<PicturePlacement> picturePlacement(const QPainter& painter)
{
    const QTransform t = painter.transform();
    // Scales, rotations and projections give no placement, so the caller paints directly instead
    // of stretching device pixels.
    if (t.type() > QTransform::TxTranslate) return std::nullopt;
    // Without a paint device the scale falls back to 1.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF device(t.dx() * dpr, t.dy() * dpr);
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    // The fraction is rounded to 1/64 of a device pixel, so positions that close share one
    // picture. Example: dx 10.3 at scale 2 gives device 20.6, whole 20 and phase round(0.6 × 64) /
    // 64 = 38/64.
    const QPointF phase(std::round((device.x() - whole.x()) * 64) / 64, std::round((device.y() - whole.y()) * 64) / 64);
    return PicturePlacement{whole, phase, dpr};
}

void paintPicture(DrawingCache::Entry& entry, const QRectF& bounds, const std::function<void(QPainter&)>& draw)
{
    if (bounds.isEmpty()) return;
    const double dpr = entry.scale;
    // The image spans the bounds in device pixels shifted by the phase, widened outward to whole
    // pixels. Example: scale 2, phase 0.5 and bounds left -1.2 give 0.5 - 2.4 = -1.9, so x0 is -2.
    const int x0 = int(std::floor(entry.phase.x() + bounds.left() * dpr));
    const int y0 = int(std::floor(entry.phase.y() + bounds.top() * dpr));
    const int x1 = int(std::ceil(entry.phase.x() + bounds.right() * dpr));
    const int y1 = int(std::ceil(entry.phase.y() + bounds.bottom() * dpr));
    if (x1 <= x0 || y1 <= y0) return;
    QImage image(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    // The image carries the scale so the painter on it works in logical units, as the screen
    // painter does.
    image.setDevicePixelRatio(dpr);
    // Starts transparent so the areas the subtree leaves undrawn composite as nothing.
    image.fill(Qt::transparent);
    QPainter lp(&image);
    lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Puts the subtree's origin at the phase, in logical units: in the example above (0.5 + 2) / 2
    // = 1.25, which is 2.5 device pixels into the image.
    lp.setTransform(QTransform::fromTranslate((entry.phase.x() - x0) / dpr, (entry.phase.y() - y0) / dpr));
    draw(lp);
    lp.end();
    entry.image = std::move(image);
    // Kept so drawPicture can put the image's top-left at the placement's whole pixel plus this
    // offset.
    entry.deviceOffset = QPoint(x0, y0);
}

// Walks every child, not only the event children; any KeyTarget whose identity equals `focused`
// counts.
bool subtreeHoldsFocus(const Element& element, std::uint64_t focused)
{
    const auto* target = dynamic_cast<const KeyTarget*>(&element);
    if (target && target->keyIdentity() == focused) return true;
    return std::ranges::any_of(element.children(), [focused](const auto& c) { return subtreeHoldsFocus(*c, focused); });
}

void drawPicture(QPainter& painter, const DrawingCache::Entry& entry, const PicturePlacement& at)
{
    if (entry.image.isNull()) return;
    const double dpr = at.scale;
    painter.save();
    // The transform is reset so the image lands on exact device pixels: at scale 2 with whole 20
    // and offset -2 the origin is 18 / 2 = 9 logical, device pixel 18, and the subtree's origin
    // falls at 18 + 2.5 = 20.5.
    painter.resetTransform();
    const QPointF origin((at.whole.x() + entry.deviceOffset.x()) / dpr, (at.whole.y() + entry.deviceOffset.y()) / dpr);
    painter.drawImage(QRectF(origin, QSizeF(entry.image.width() / dpr, entry.image.height() / dpr)), entry.image);
    painter.restore();
}

namespace {

struct DrawingCacheNode final : ViewNode {
    View content;
    std::shared_ptr<DrawingCache> cache;
    std::int64_t slot = 0;
    ErasedValue key;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

class DrawingCacheElement final : public PassThroughElement {
public:
    DrawingCacheElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                        std::shared_ptr<const DrawingCacheNode> node, const ViewGraph* graph)
        : PassThroughElement(std::move(env), std::move(child)), node_(std::move(node)), graph_(graph)
    {
    }

protected:
    void draw(PaintContext& ctx) override
    {
        // Only plain translations are cached; a subtree holding the focus (a selection being made in
        // its text) is drawn as it changes. Focus elsewhere (the follow-up field) keeps the pictures.
        const std::optional<PicturePlacement> at = picturePlacement(ctx.painter);
        const bool plain = at && !ctx.silhouette && !holdsFocus();
        // Without a cache, under a transform that is more than a translation, in a silhouette
        // pass, with focus in the subtree or with a picture too large, the children paint straight
        // to the painter, under its cull area.
        if (!node_->cache || !plain || tooLargeToKeep(at->scale)) {
            paintChildren(ctx);
            return;
        }
        // The wanted entry records the current conditions; its image and offset stay empty until
        // paintPicture fills them.
        DrawingCache::Entry wanted{node_->key, frame().size(), at->scale, environment().colorScheme, at->phase, {}, {}};
        const bool disabled = environment().get<DrawingCacheDisabled>();
        // With DrawingCacheDisabled every draw misses and repaints, yet still stores and
        // composites through the same path, so the pixels match the cached ones.
        const DrawingCache::Entry* hit = disabled ? nullptr : node_->cache->find(node_->slot, wanted);
        if (hit) {
            ++node_->cache->mutableStats().reused;
        } else {
            paintPicture(wanted, visualBounds(), [this](QPainter& lp) {
                // The picture is painted with no cull area, so it holds the whole subtree rather
                // than only what shows now.
                PaintContext sub{lp, QRectF(), false};
                paintChildren(sub);
            });
            ++node_->cache->mutableStats().painted;
            node_->cache->store(node_->slot, wanted);
            // store keeps its own copy, so the pointer to composite is taken from the map again.
            hit = node_->cache->find(node_->slot, wanted);
        }
        if (hit) drawPicture(ctx.painter, *hit, *at);
    }

private:
    bool holdsFocus()
    {
        // With no graph or nothing focused, the subtree cannot hold the focus.
        if (!graph_ || !graph_->focused) return false;
        const std::uint64_t focused = *graph_->focused;
        // The walk runs only when the focused identity differs from the one last checked; later
        // draws under the same focus reuse the answer.
        if (!focusHeld_ || focusHeld_->first != focused) focusHeld_ = std::pair(focused, subtreeHoldsFocus(*this, focused));
        return focusHeld_->second;
    }

    // A picture of a block taller than a few screens (a long code block of an answer near its cap)
    // would hold hundreds of megabytes: such a block is drawn as it is, culled to what shows.
    bool tooLargeToKeep(double dpr)
    {
        const QRectF bounds = visualBounds();
        // Compares device pixels with the limit: at scale 2 a 1000 by 2100 block needs 2000 × 4200
        // = 8,400,000 pixels, above 8,388,608, so it is drawn directly.
        return bounds.width() * dpr * bounds.height() * dpr > DrawingCache::kMaxPicturePixels;
    }

    std::shared_ptr<const DrawingCacheNode> node_;
    const ViewGraph* graph_;
    // The focused view's identity and whether it is in the subtree.
    std::optional<std::pair<std::uint64_t, bool>> focusHeld_;
};

// Resolves the content first, then wraps it; the element keeps the node itself to read its cache,
// slot and key at draw time.
std::unique_ptr<Element> DrawingCacheNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    return std::make_unique<DrawingCacheElement>(ctx.environment(), std::move(child),
                                                 std::static_pointer_cast<const DrawingCacheNode>(shared_from_this()),
                                                 ctx.graph());
}

} // namespace

// Builds the node from an already erased key; the drawingCached template in the header erases the
// key before calling here.
View internal::drawingCachedErased(const View& content, std::shared_ptr<DrawingCache> cache, std::int64_t slot,
                                 ErasedValue key)
{
    auto node = std::make_shared<DrawingCacheNode>();
    node->content = content;
    node->cache = std::move(cache);
    node->slot = slot;
    node->key = std::move(key);
    return View(std::move(node));
}

} // namespace lq::ui
