#include "ui/ScrollView.h"

#include "ui/Interaction.h"
#include "ui/Layer.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lq::ui {

using namespace internal;

struct internal::ScrollCoordinator {
    struct Request {
        std::uint64_t key = 0;
        std::optional<UnitPoint> anchor;
        Transaction transaction;
    };
    std::optional<Request> pending;
    /// A request whose target lay beyond the end when it was made: followed as the content grows
    /// until the target is reached, the user scrolls or another request comes.
    std::optional<Request> unreached;
    // Held weakly: a proxy kept beyond its host asks nothing of it.
    std::weak_ptr<StateInvalidator> host;
};

struct ScrollView::Config {
    View content;
    bool showsIndicators = true;
    std::optional<View> bar;
    HorizontalAlignment barAlignment;
    double barSpacing = 0;
    ScrollEdgeEffect edgeEffect = ScrollEdgeEffect::automatic;
    bool flashesOnAppear = false;
};

namespace {

constexpr std::uint64_t kScrollTag = 0x5C4011ULL;
// How long the scroll indicator stays after the last scroll.
constexpr Duration kIndicatorShown{1.0};
constexpr double kSoftEdgeBand = 16; // where content fades out above the bottom edge or the bar

struct ScrollCoordinatorKey {
    using Value = std::shared_ptr<ScrollCoordinator>;
    static Value defaultValue() { return {}; }
};

struct ScrollViewNode final : ViewNode {
    std::shared_ptr<const ScrollView::Config> config;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ScrollReaderNode final : ViewNode {
    std::function<View(const ScrollViewProxy&)> content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// The top-left of `path`'s last element in the coordinates of its first.
QPointF offsetAlong(const std::vector<Element*>& path)
{
    QPointF p;
    for (std::size_t i = 1; i < path.size(); ++i) p += path[i]->frame().topLeft();
    return p;
}

class ScrollElement final : public Element, public ScrollTarget {
public:
    ScrollElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> content, std::unique_ptr<Element> bar,
                  const ScrollView::Config& config, std::uint64_t identity, ViewGraph* graph,
                  std::shared_ptr<ScrollCoordinator> coordinator)
        : Element(std::move(env)), showsIndicators_(config.showsIndicators), barAlignment_(config.barAlignment),
          barSpacing_(config.barSpacing), edgeEffect_(config.edgeEffect), flashesOnAppear_(config.flashesOnAppear),
          identity_(identity),
          graph_(graph), coordinator_(std::move(coordinator))
    {
        children_.push_back(std::move(content));
        if (bar) children_.push_back(std::move(bar));
    }

    double flexibility(Axis, const ProposedSize&) override { return infinity; }
    ChildBounds childBounds() const override { return ChildBounds::scroll; }

    bool scrollBy(double dy, ViewGraph& graph) override
    {
        ScrollRecord& r = record();
        const double to = std::clamp(r.offset + dy, 0.0, r.maxOffset);
        if (to == r.offset) return false;
        r.offset = to;
        r.lastScrolled = graph.clock ? graph.clock().value_or(Instant{}) : Instant{};
        if (coordinator_) coordinator_->unreached.reset();
        // The wheel moves the content at once, ending a programmatic scroll in flight.
        graph.animations.settle(key());
        if (graph.invalidate) graph.invalidate();
        return true;
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        const QSizeF content = this->content().sizeThatFits({p.width, std::nullopt});
        const double width = p.width && !std::isinf(*p.width) ? *p.width : content.width();
        const double height = p.height && !std::isinf(*p.height) ? *p.height : content.height() + barInset(width);
        return {width, height};
    }

    void placeChildren(QSizeF size) override
    {
        const QSizeF contentSize = content().sizeThatFits({size.width(), std::nullopt});
        inset_ = 0;
        if (Element* b = bar()) {
            const QSizeF barSize = b->sizeThatFits({size.width(), std::nullopt});
            inset_ = barSize.height() + barSpacing_;
            const double x = barAlignment_.id->defaultFor(size) - b->alignmentValue(*barAlignment_.id, barSize);
            b->place(QRectF(QPointF(x, size.height() - barSize.height()), barSize));
        }
        contentHeight_ = contentSize.height();
        // A scrollTo measures where its target lies in the placed content.
        if (coordinator_ && (coordinator_->pending || coordinator_->unreached))
            content().place(QRectF(QPointF(0, 0), contentSize));
        const double offset = presentedOffset(size);
        content().place(QRectF(QPointF(0, -offset), contentSize));
        shownBottom_ = std::max(0.0, size.height() - inset_);
        if (edgeEffect_ == ScrollEdgeEffect::hard) shownBottom_ = wholeRowsBottom(shownBottom_);
    }

    QRectF computeVisualBounds() override { return localRect(*this); }
    bool acceptsHits(QPointF p) const override
    {
        // What is hidden below the last whole row takes no clicks either; the bar below it does.
        return localRect(*this).contains(p) && (p.y() < shownBottom_ || p.y() >= localRect(*this).height() - inset_);
    }

    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        const QRectF rect = localRect(*this);
        if (rect.isEmpty()) return;
        const double contentBottom = content().frame().bottom();
        // The content ends where the bar begins: nothing of it is drawn under the bar (a
        // translucent field over text reads as neither), and it fades out just above it.
        const double visibleBottom = shownBottom_;
        const bool moreBelow = contentBottom > visibleBottom + 0.5;
        const bool fades = edgeEffect_ == ScrollEdgeEffect::soft && !ctx.silhouette && moreBelow;
        if (!fades) {
            paintClipped(ctx, QRectF(0, 0, rect.width(), visibleBottom), [&](PaintContext& c) { content().paint(c); });
        } else {
            const double band = std::min(kSoftEdgeBand, visibleBottom);
            const QRectF above(0, 0, rect.width(), visibleBottom - band);
            paintClipped(ctx, above, [&](PaintContext& c) { content().paint(c); });
            drawFadingBand(ctx, QRectF(0, above.height(), rect.width(), band));
        }
        if (edgeEffect_ == ScrollEdgeEffect::hard && !ctx.silhouette)
            drawEdgeLines(p, rect, content().frame().top() < -0.5, moreBelow);
        if (Element* b = bar()) b->paint(ctx);
        if (showsIndicators_) drawIndicator(p, rect);
    }

private:
    Element& content() const { return *children_.front(); }
    Element* bar() const { return children_.size() > 1 ? children_[1].get() : nullptr; }
    std::uint64_t key() const { return ResolveContext::mix(identity_, kScrollTag); }

    ScrollRecord& record()
    {
        if (graph_) return graph_->scrolls.touch(identity_, graph_->generation);
        return localRecord_;
    }

    double barInset(double width)
    {
        if (Element* b = bar()) return b->sizeThatFits({width, std::nullopt}).height() + barSpacing_;
        return 0;
    }

    // The offset to show: the record's target, moved there by a pending scrollTo, animated.
    double presentedOffset(QSizeF size)
    {
        ScrollRecord& r = record();
        r.maxOffset = std::max(0.0, contentHeight_ + inset_ - size.height());
        // The hint that there is more to scroll to: the indicator shows when the view first lays
        // out content that does not fit.
        if (!r.laidOut) {
            r.laidOut = true;
            if (flashesOnAppear_ && r.maxOffset > 0 && graph_ && graph_->now) r.lastScrolled = *graph_->now;
        }
        Transaction transaction;
        if (coordinator_) transaction = applyRequest(size);
        r.offset = std::clamp(r.offset, 0.0, r.maxOffset);
        if (!graph_) return r.offset;
        // The frame that hides the indicator again is asked for here, in the evaluation: a request
        // made while drawing would come after the host scheduled its frames.
        if (graph_->now && r.maxOffset > 0) {
            const Instant hideAt = r.lastScrolled + (kIndicatorShown + Duration(0.01));
            if (hideAt.seconds > graph_->now->seconds) graph_->requestFrameAt(hideAt);
        }
        AnimationStore::Context context = graph_->animationContext(transaction);
        if (transaction.disablesAnimations) context.animation.reset();
        return graph_->animations.present(key(), r.offset, "scrollOffset", context, QString())[0];
    }

    // Moves the record to a pending request's target, or on towards one not reached yet (its
    // target beyond the end of the content at the time); the transaction to animate it with.
    Transaction applyRequest(QSizeF size)
    {
        ScrollRecord& r = record();
        ScrollCoordinator& c = *coordinator_;
        const bool fresh = c.pending.has_value();
        if (fresh) {
            c.unreached.reset();
            std::swap(c.pending, c.unreached);
        }
        if (!c.unreached) return {};
        const ScrollCoordinator::Request request = *c.unreached;
        const std::optional<double> target = targetFor(request, size);
        if (!target || *target <= r.maxOffset) c.unreached.reset();
        if (!target) return {};
        const double to = std::clamp(*target, 0.0, r.maxOffset);
        if (!fresh && to == r.offset) return {};
        if (to != r.offset) r.lastScrolled = graph_ && graph_->now ? *graph_->now : Instant{};
        r.offset = to;
        return request.transaction;
    }

    std::optional<double> targetFor(const ScrollCoordinator::Request& request, QSizeF size)
    {
        const auto path = findPath(content(), [&](Element& e) { return e.explicitId() == request.key; });
        if (path.empty()) return std::nullopt;
        const double y = offsetAlong(path).y();
        const double h = path.back()->frame().height();
        const double visible = std::max(0.0, size.height() - inset_);
        const double current = record().offset;
        if (!request.anchor) {
            // The least scrolling that shows it.
            if (y < current) return y;
            if (y + h > current + visible) return y + h - visible;
            return current;
        }
        const double a = request.anchor->y;
        return y + a * h - a * visible;
    }

    template<typename F>
    void paintClipped(PaintContext& ctx, const QRectF& clip, F&& paint)
    {
        if (clip.isEmpty()) return;
        QPainter& p = ctx.painter;
        p.save();
        p.setClipRect(clip, Qt::IntersectClip);
        PaintContext sub = ctx;
        const QRectF device = p.deviceTransform().mapRect(clip);
        sub.deviceCull = ctx.deviceCull.isEmpty() ? device : (ctx.deviceCull & device);
        if (!sub.deviceCull.isEmpty()) paint(sub);
        p.restore();
    }

    // The content in the band at its visible bottom, fading out towards it.
    void drawFadingBand(PaintContext& ctx, const QRectF& band)
    {
        if (band.isEmpty()) return;
        QPainter& p = ctx.painter;
        Layer layer(p, band);
        if (layer.isEmpty()) return;
        QPainter lp;
        layer.beginPainting(lp);
        lp.setClipRect(band);
        PaintContext sub{lp, QRectF(layer.image().rect()), false};
        content().paint(sub);
        lp.setClipping(false);
        QLinearGradient fade(band.topLeft(), band.bottomLeft());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(band, fade);
        lp.end();
        layer.composite(p);
    }

    // A hairline along each edge that content passes under: it shows there is more to scroll to.
    void drawEdgeLines(QPainter& p, const QRectF& rect, bool moreAbove, bool moreBelow) const
    {
        const double line = environment().hairline();
        const QColor color = Color::separator().toQColor(environment().colorScheme);
        if (moreAbove) p.fillRect(QRectF(0, 0, rect.width(), line), color);
        if (moreBelow) p.fillRect(QRectF(0, shownBottom_ - line, rect.width(), line), color);
    }

    void drawIndicator(QPainter& p, const QRectF& rect)
    {
        const ScrollRecord& r = record();
        if (r.maxOffset <= 0 || !graph_ || !graph_->now) return;
        const double age = graph_->now->seconds - r.lastScrolled.seconds;
        const bool moving = !graph_->animations.isSettled(key());
        if (!moving && (age < 0 || age > kIndicatorShown.count())) return;
        const double track = std::max(0.0, rect.height() - inset_ - 4);
        const double total = contentHeight_ + inset_;
        const double length = std::max(24.0, track * (rect.height() / std::max(total, 1.0)));
        const double offset = -content().frame().top();
        const double y = 2 + (track - length) * std::clamp(offset / r.maxOffset, 0.0, 1.0);
        const QColor color = Color::primary().opacity(0.35).toQColor(environment().colorScheme);
        QPainterPath thumb;
        thumb.addRoundedRect(QRectF(rect.width() - 7, y, 5, length), 2.5, 2.5);
        p.fillPath(thumb, color);
    }

    // Where a hard edge ends the visible part: above every text the edge at `bottom` would cut,
    // so that a list shows whole rows and the hairline under the last of them.
    double wholeRowsBottom(double bottom) const
    {
        std::vector<QRectF> leaves;
        collectLeaves(content(), content().frame().topLeft(), leaves);
        const double visible = bottom;
        for (bool moved = true; moved && bottom > 0;) {
            moved = false;
            for (const QRectF& leaf : leaves) {
                if (leaf.height() >= visible || leaf.top() >= bottom - 0.5 || leaf.bottom() <= bottom + 0.5) continue;
                bottom = std::max(0.0, leaf.top());
                moved = true;
            }
        }
        return bottom;
    }
    // The texts of `element` (rows are made of them), in the content's coordinates.
    static void collectLeaves(const Element& element, QPointF origin, std::vector<QRectF>& out)
    {
        if (element.shownText()) {
            if (!element.frame().isEmpty()) out.emplace_back(origin, element.frame().size());
            return;
        }
        for (const auto& child : element.children()) collectLeaves(*child, origin + child->frame().topLeft(), out);
    }

    bool showsIndicators_;
    HorizontalAlignment barAlignment_;
    double barSpacing_;
    ScrollEdgeEffect edgeEffect_;
    bool flashesOnAppear_;
    std::uint64_t identity_;
    ViewGraph* graph_;
    std::shared_ptr<ScrollCoordinator> coordinator_;
    ScrollRecord localRecord_;
    double inset_ = 0;
    double shownBottom_ = 0;
    double contentHeight_ = 0;
};

} // namespace

std::unique_ptr<Element> ScrollViewNode::resolve(ResolveContext& ctx) const
{
    auto content = ctx.resolveChild(config->content, 0);
    std::unique_ptr<Element> bar;
    if (config->bar) bar = ctx.resolveChild(*config->bar, 1);
    if (ViewGraph* graph = ctx.graph()) graph->scrolls.touch(ctx.identity(), graph->generation);
    return std::make_unique<ScrollElement>(ctx.environment(), std::move(content), std::move(bar), *config, ctx.identity(),
                                           ctx.graph(), ctx.environment()->get<ScrollCoordinatorKey>());
}

std::unique_ptr<Element> ScrollReaderNode::resolve(ResolveContext& ctx) const
{
    ViewContext vc(ctx.states(), ctx.identity(), *ctx.environment());
    const auto coordinator = *vc.state("scrollCoordinator", std::make_shared<ScrollCoordinator>());
    coordinator->host = ctx.states().invalidator();
    const View body = content ? content(ScrollViewProxy(coordinator)) : View();
    auto env = std::make_shared<Environment>(*ctx.environment());
    env->set<ScrollCoordinatorKey>(coordinator);
    return ctx.resolveWith(body, std::move(env));
}

ScrollView::ScrollView(View content, bool showsIndicators)
    : ScrollView(std::make_shared<const Config>(Config{std::move(content), showsIndicators, std::nullopt,
                                                       HorizontalAlignment::center(), 0, ScrollEdgeEffect::automatic, false}))
{
}

ScrollView::ScrollView(std::shared_ptr<const Config> config)
    : View([&] {
          auto node = std::make_shared<ScrollViewNode>();
          node->config = config;
          return std::shared_ptr<const ViewNode>(std::move(node));
      }()),
      config_(std::move(config))
{
}

ScrollView ScrollView::safeAreaBar(View bar, HorizontalAlignment alignment, double spacing) const
{
    auto c = std::make_shared<Config>(*config_);
    c->bar = std::move(bar);
    c->barAlignment = alignment;
    c->barSpacing = spacing;
    return ScrollView(std::shared_ptr<const Config>(std::move(c)));
}

ScrollView ScrollView::scrollEdgeEffect(ScrollEdgeEffect style) const
{
    auto c = std::make_shared<Config>(*config_);
    c->edgeEffect = style;
    return ScrollView(std::shared_ptr<const Config>(std::move(c)));
}

ScrollView ScrollView::scrollIndicatorsFlash(bool onAppear) const
{
    auto c = std::make_shared<Config>(*config_);
    c->flashesOnAppear = onAppear;
    return ScrollView(std::shared_ptr<const Config>(std::move(c)));
}

void ScrollViewProxy::scrollTo(const QString& id, std::optional<UnitPoint> anchor) const
{
    request(explicitIdKey(id), anchor);
}

void ScrollViewProxy::scrollTo(std::int64_t id, std::optional<UnitPoint> anchor) const
{
    request(explicitIdKey(id), anchor);
}

void ScrollViewProxy::request(std::uint64_t key, std::optional<UnitPoint> anchor) const
{
    if (!coordinator_) return;
    coordinator_->pending = ScrollCoordinator::Request{key, anchor, Transaction::current()};
    if (auto host = coordinator_->host.lock(); host && host->invalidate) host->invalidate();
}

View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content)
{
    auto node = std::make_shared<ScrollReaderNode>();
    node->content = std::move(content);
    return View(std::move(node));
}

} // namespace lq::ui
