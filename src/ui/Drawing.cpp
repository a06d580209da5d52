// Drawing elements: shapes and colours, clips, opacity, shadows and scale.

#include "ui/Layer.h"
#include "ui/TransformingElement.h"
#include "ui/ViewNodes.h"
#include "ui/Views.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lq::ui {

using namespace internal;

namespace {

// A shape's ideal size when nothing is proposed.
constexpr double kShapeIdeal = 10;

// Tags of the animatable values of the drawing modifiers.
constexpr std::uint64_t kOpacityTag = 0x0FAC17ULL;
constexpr std::uint64_t kScaleTag = 0x5CA1EULL;

class ShapeElement final : public Element {
public:
    ShapeElement(std::shared_ptr<const Environment> env, std::shared_ptr<const ShapeNode> node)
        : Element(std::move(env)), node_(std::move(node))
    {
    }
    double flexibility(Axis, const ProposedSize&) override { return infinity; }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        return {p.width.value_or(kShapeIdeal), p.height.value_or(kShapeIdeal)};
    }

    void draw(PaintContext& ctx) override
    {
        const QRectF whole(QPointF(0, 0), frame().size());
        if (whole.isEmpty()) return;
        QPainter& p = ctx.painter;
        const QRectF rect = drawnRect(ctx, whole);
        const std::function<void()> paint = painting(p, rect);
        if (!paint) return;
        // A shape taller than a band (a card's surface) is filled band by band, on this thread.
        QRect area = p.deviceTransform().mapRect(visualBounds()).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (!ctx.deviceCull.isEmpty()) area &= ctx.deviceCull.toAlignedRect();
        const int rows = kSpansPerFill / spansPerRow();
        if (area.height() <= rows) paint();
        else if (!drawStraightMiddleAsRects(p, rect, area, paint, rows)) paintInBands(p, area, paint, rows);
    }

    // The most spans a row of the shape's drawing makes: a rectangle's fill one, or three with
    // antialiased edges between pixels, an outline's fill three, a stroke's six.
    int spansPerRow() const
    {
        if (node_->mode == ShapeNode::Mode::stroke || node_->mode == ShapeNode::Mode::strokeBorder) return 6;
        return 3;
    }

    /// The drawing calls of the shape in `rect` (empty: it draws nothing).
    std::function<void()> painting(QPainter& p, const QRectF& rect) const
    {
        const ColorScheme scheme = environment().colorScheme;
        switch (node_->mode) {
        case ShapeNode::Mode::foreground:
            return [&p, path = node_->shape.path(rect), brush = makeBrush(environment().foreground(), rect, scheme)] {
                p.fillPath(path, brush);
            };
        case ShapeNode::Mode::fill: {
            if (const auto* c = std::get_if<Color>(&node_->style); c && c->isClear()) return {};
            const QBrush brush = makeBrush(node_->style, rect, scheme);
            if (node_->shape.isRectangular()) return [&p, rect, brush] { p.fillRect(rect, brush); };
            return [&p, path = node_->shape.path(rect), brush] { p.fillPath(path, brush); };
        }
        case ShapeNode::Mode::stroke:
        case ShapeNode::Mode::strokeBorder: {
            const QPen pen = makePen(makeBrush(node_->style, rect, scheme), node_->stroke);
            if (pen.style() == Qt::NoPen) return {};
            QPainterPath outline = strokedOutline(rect);
            if (outline.isEmpty()) return {};
            return [&p, outline = std::move(outline), pen] { p.strokePath(outline, pen); };
        }
        }
        return {};
    }

    // Shapes take hits where they paint: inside their outline when filled, on the line when
    // stroked; clear fills take none.
    bool hitsSelf(QPointF p) const override
    {
        const QRectF rect(QPointF(0, 0), frame().size());
        if (rect.isEmpty()) return false;
        switch (node_->mode) {
        case ShapeNode::Mode::foreground:
        case ShapeNode::Mode::fill: {
            if (const auto* c = std::get_if<Color>(&node_->style); c && c->isClear()) return false;
            return node_->shape.isRectangular() ? rect.contains(p) : node_->shape.path(rect).contains(p);
        }
        case ShapeNode::Mode::stroke:
        case ShapeNode::Mode::strokeBorder: {
            // Thin lines still take the pointer a point wide.
            StrokeStyle style = node_->stroke;
            style.lineWidth = std::max(style.lineWidth, 1.0);
            QPainterPathStroker stroker(makePen(Qt::black, style));
            return stroker.createStroke(strokedOutline(rect)).contains(p);
        }
        }
        return false;
    }

    // A fill within the shape's outline; a line as wide as hitsSelf takes it.
    QRectF selfHitBounds() const override
    {
        const QRectF rect(QPointF(0, 0), frame().size());
        if (rect.isEmpty()) return {};
        if (node_->mode == ShapeNode::Mode::stroke || node_->mode == ShapeNode::Mode::strokeBorder) {
            StrokeStyle style = node_->stroke;
            style.lineWidth = std::max(style.lineWidth, 1.0);
            QPainterPathStroker stroker(makePen(Qt::black, style));
            return stroker.createStroke(strokedOutline(rect)).boundingRect();
        }
        return node_->shape.isRectangular() ? rect : node_->shape.path(rect).boundingRect() | rect;
    }

    QRectF computeVisualBounds() override
    {
        // How far the drawing may reach beyond the frame: outlines inset outwards, and strokes.
        const QRectF rect(QPointF(0, 0), frame().size());
        double reach = -node_->shape.insetAmount();
        if (node_->mode == ShapeNode::Mode::stroke || node_->mode == ShapeNode::Mode::strokeBorder)
            reach += strokeOutset(node_->stroke, node_->shape.kind() == ShapeGeometry::Kind::custom);
        if (node_->mode == ShapeNode::Mode::strokeBorder) reach -= std::max(0.0, node_->stroke.lineWidth) / 2;
        return reach > 0 ? rect.adjusted(-reach, -reach, reach, reach) : rect;
    }

private:
    // A box far taller than what shows (a long code block's) is drawn with its top and bottom
    // edges moved to just outside the visible rows: the outline there is the same straight lines,
    // so the pixels that show are the same, and stroking or filling costs what shows.
    QRectF drawnRect(const PaintContext& ctx, const QRectF& rect) const
    {
        const ShapeGeometry& shape = node_->shape;
        const bool stretchable = (shape.kind() == ShapeGeometry::Kind::rectangle
                                  || shape.kind() == ShapeGeometry::Kind::roundedRectangle)
                                 && !shape.isTrimmed() && node_->stroke.dash.empty()
                                 && std::holds_alternative<Color>(node_->style) && node_->mode != ShapeNode::Mode::foreground;
        const QTransform t = ctx.painter.deviceTransform();
        if (!stretchable || ctx.deviceCull.isEmpty() || t.type() > QTransform::TxScale) return rect;
        const QRectF shown = t.inverted().mapRect(ctx.deviceCull);
        // Beyond the corners and the stroke, and never shorter than wide, so corner radii that
        // depend on the shorter side stay as they are.
        const double margin = rect.width() + 2 * std::abs(node_->stroke.lineWidth) + 8;
        const double top = std::max(rect.top(), shown.top() - margin);
        const double bottom = std::min(rect.bottom(), shown.bottom() + margin);
        if (bottom <= top) return rect;
        return QRectF(rect.left(), top, rect.width(), bottom - top);
    }

    // Between its corners a tall box's outline is straight up and down. Where those lines fall on
    // whole device pixels they are filled as rectangles, which draw the same pixels, and only the
    // rows with corners are drawn as the outline: each band of an outline drawn whole would lay
    // out all of it again, so a card's surface cost grew with the square of its height. False
    // when the lines do not fall on whole pixels or there are none: nothing drawn.
    bool drawStraightMiddleAsRects(QPainter& p, const QRectF& rect, const QRect& area,
                                   const std::function<void()>& paint, int rows) const
    {
        if (node_->mode == ShapeNode::Mode::foreground) return false;
        const bool stroked = node_->mode != ShapeNode::Mode::fill;
        if (!stroked && node_->shape.isRectangular()) return false; // a band of a rectangle is one already
        if (stroked && !node_->stroke.dash.empty()) return false;
        const QTransform t = p.deviceTransform();
        if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m22() <= 0) return false;
        const double lw = stroked ? std::max(0.0, node_->stroke.lineWidth) : 0;
        const double borderInset = node_->mode == ShapeNode::Mode::strokeBorder ? lw / 2 : 0;
        const ShapeGeometry line = node_->shape.inset(borderInset);
        const std::optional<double> reach = line.cornerReach(rect);
        const double inset = line.insetAmount();
        const QRectF outline = rect.adjusted(inset, inset, -inset, -inset);
        if (!reach || outline.width() <= 0 || outline.height() <= 0 || (stroked && lw <= 0)) return false;
        std::vector<std::pair<double, double>> columns; // left and right of each straight run
        if (stroked)
            columns = {{outline.left() - lw / 2, outline.left() + lw / 2}, {outline.right() - lw / 2, outline.right() + lw / 2}};
        else
            columns = {{outline.left(), outline.right()}};

        const auto onPixel = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
        for (const auto& [l, r] : columns)
            if (!onPixel(t.m11() * l + t.dx()) || !onPixel(t.m11() * r + t.dx())) return false;
        // Past the corners, the stroke's half width and the antialiased pixel beside them.
        const double corner = *reach + lw + 2;
        const int firstRow = std::max(area.top(), int(std::ceil(t.m22() * (outline.top() + corner) + t.dy())));
        const int endRow = std::min(area.bottom() + 1, int(std::floor(t.m22() * (outline.bottom() - corner) + t.dy())));
        if (endRow - firstRow < rows) return false;

        paintInBands(p, QRect(area.left(), area.top(), area.width(), firstRow - area.top()), paint, rows);
        paintInBands(p, QRect(area.left(), endRow, area.width(), area.bottom() + 1 - endRow), paint, rows);
        const auto local = [&](int row) { return (row - t.dy()) / t.m22(); };
        const QBrush brush = makeBrush(node_->style, rect, environment().colorScheme);
        for (const auto& [l, r] : columns)
            fillRectInBands(p, QRectF(QPointF(l, local(firstRow)), QPointF(r, local(endRow))), brush);
        return true;
    }

    // The line a stroke follows: the outline, or for a border the outline inset by half the width.
    QPainterPath strokedOutline(const QRectF& rect) const
    {
        if (node_->mode != ShapeNode::Mode::strokeBorder) return node_->shape.path(rect);
        return node_->shape.inset(std::max(0.0, node_->stroke.lineWidth) / 2).path(rect);
    }

    std::shared_ptr<const ShapeNode> node_;
};

class ClipElement final : public PassThroughElement {
public:
    ClipElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, ShapeGeometry shape)
        : PassThroughElement(std::move(env), std::move(child)), shape_(std::move(shape))
    {
    }
    QRectF computeVisualBounds() override { return QRectF(QPointF(0, 0), frame().size()); }
    ChildBounds childBounds() const override { return ChildBounds::clip; }
    bool acceptsHits(QPointF p) const override
    {
        const QRectF rect = localRect(*this);
        return shape_.isRectangular() ? rect.contains(p) : shape_.path(rect).contains(p);
    }

protected:
    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        const QRectF rect(QPointF(0, 0), frame().size());
        if (rect.isEmpty()) return;
        if (shape_.isRectangular()) {
            paintClippedTo(ctx, rect);
            return;
        }
        if (ctx.silhouette) {
            // Blurred anyway: an aliased clip is enough.
            p.save();
            p.setClipPath(shape_.path(rect), Qt::IntersectClip);
            paintChildren(ctx);
            p.restore();
            return;
        }
        if (shape_.kind() == ShapeGeometry::Kind::roundedRectangle && shape_.isPlain()) {
            drawRoundedClip(ctx, rect);
            return;
        }
        drawMasked(ctx, rect, rect);
    }

private:
    void paintClippedTo(PaintContext& ctx, const QRectF& rect)
    {
        QPainter& p = ctx.painter;
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
        PaintContext sub = ctx;
        const QRectF device = p.deviceTransform().mapRect(rect);
        sub.deviceCull = ctx.deviceCull.isEmpty() ? device : (ctx.deviceCull & device);
        if (!sub.deviceCull.isEmpty()) paintChildren(sub);
        p.restore();
    }

    // Qt clips paths without antialiasing: the part of `rect` inside `region` is drawn into a
    // layer, which is masked with the antialiased shape and drawn back.
    void drawMasked(PaintContext& ctx, const QRectF& rect, const QRectF& region)
    {
        QPainter& p = ctx.painter;
        Layer layer(p, region);
        if (layer.isEmpty()) return;
        QPainter lp;
        layer.beginPainting(lp);
        lp.setClipRect(region);
        PaintContext sub{lp, QRectF(layer.image().rect()), false};
        paintChildren(sub);
        // Erase everything outside the shape; antialiased edge pixels keep their covered part.
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(lp.transform().inverted().mapRect(QRectF(layer.image().rect())).adjusted(-2, -2, 2, 2));
        outside.addPath(shape_.path(rect));
        lp.setClipping(false);
        lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        lp.fillPath(outside, Qt::black);
        lp.end();
        layer.composite(p);
    }

    // Only the corners of a rounded rectangle need the mask: the rest is drawn directly, in three
    // bands that do not overlap, with edges on device pixels.
    void drawRoundedClip(PaintContext& ctx, const QRectF& rect)
    {
        QPainter& p = ctx.painter;
        const double limit = std::min(rect.width(), rect.height()) / 2;
        const double scale = deviceScale(p);
        double e = std::min(limit, std::ceil(shape_.cornerRadius() * 1.5286649 * scale + 1) / scale);
        if (e <= 0) {
            paintClippedTo(ctx, rect);
            return;
        }
        const double w = rect.width(), h = rect.height();
        if (h - 2 * e > 0) paintClippedTo(ctx, QRectF(0, e, w, h - 2 * e));
        if (w - 2 * e > 0) {
            paintClippedTo(ctx, QRectF(e, 0, w - 2 * e, e));
            paintClippedTo(ctx, QRectF(e, h - e, w - 2 * e, e));
        }
        for (const QRectF& corner : {QRectF(0, 0, e, e), QRectF(w - e, 0, e, e), QRectF(0, h - e, e, e), QRectF(w - e, h - e, e, e)}) {
            const QRectF device = p.deviceTransform().mapRect(corner);
            if (!ctx.deviceCull.isEmpty() && !ctx.deviceCull.intersects(device)) continue;
            drawMasked(ctx, rect, corner);
        }
    }

private:
    ShapeGeometry shape_;
};

class OpacityElement final : public PassThroughElement {
public:
    OpacityElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, double opacity)
        : PassThroughElement(std::move(env), std::move(child)), opacity_(std::clamp(opacity, 0.0, 1.0))
    {
    }
    // A fully transparent view takes no pointer events.
    bool acceptsHits(QPointF) const override { return opacity_ > 0; }

protected:
    void draw(PaintContext& ctx) override
    {
        if (opacity_ <= 0) return;
        QPainter& p = ctx.painter;
        const double before = p.opacity();
        p.setOpacity(before * opacity_);
        paintChildren(ctx);
        p.setOpacity(before);
    }

private:
    double opacity_;
};

class ShadowElement final : public PassThroughElement {
public:
    ShadowElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, const ShadowNode& node)
        : PassThroughElement(std::move(env), std::move(child)), color_(node.color), radius_(std::max(0.0, node.radius)),
          offset_(node.offset), castOnly_(node.castOnly)
    {
    }
    // A cast shadow takes no pointer events: its content is not shown.
    bool acceptsHits(QPointF) const override { return !castOnly_; }

    QRectF computeVisualBounds() override
    {
        const QRectF content = Element::computeVisualBounds();
        const double spread = 1.5 * radius_; // three standard deviations
        return content | content.translated(offset_).adjusted(-spread, -spread, spread, spread);
    }

protected:
    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        if (!color_.isClear() && environment().get<ShadowsShown>()) drawShadow(p, ctx.silhouette);
        if (!castOnly_) paintChildren(ctx);
    }

private:
    void drawShadow(QPainter& p, bool silhouette)
    {
        const QRectF content = Element::computeVisualBounds();
        if (content.isEmpty()) return;
        const double scale = deviceScale(p);
        const double sigma = radius_ / 2 * scale;
        // Wide blurs are computed on a smaller layer: the result is smooth either way.
        const int downscale = std::max(1, int(std::floor(sigma / 2)));
        const int margin = int(std::ceil(3 * sigma)) + downscale;
        Layer layer(p, content, margin, downscale);
        if (layer.isEmpty()) return;
        QPainter lp;
        layer.beginPainting(lp);
        PaintContext sub{lp, QRectF(layer.image().rect()), silhouette || downscale >= 4};
        paintChildren(sub);
        lp.end();
        blurAlphaInto(layer.image(), sigma / downscale, color_.toQColor(environment().colorScheme));
        const QTransform t = p.deviceTransform();
        const QPointF deviceOffset = t.map(offset_) - t.map(QPointF(0, 0));
        layer.composite(p, deviceOffset);
    }

    Color color_;
    double radius_;
    QPointF offset_;
    bool castOnly_;
};

class ScaleElement final : public TransformingElement {
public:
    ScaleElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, double scale, UnitPoint anchor)
        : TransformingElement(std::move(env), std::move(child)), scale_(scale), anchor_(anchor)
    {
    }

    bool acceptsHits(QPointF) const override { return scale_ != 0; }

protected:
    void draw(PaintContext& ctx) override
    {
        if (scale_ == 0) return;
        QPainter& p = ctx.painter;
        const QTransform before = p.transform();
        p.setTransform(transform() * before);
        paintChildren(ctx);
        p.setTransform(before);
    }
    QTransform transform() const override { return scaledAbout(anchor_, scale_); }

private:
    double scale_;
    UnitPoint anchor_;
};

std::shared_ptr<const ShapeNode> makeShapeNode(const ShapeGeometry& g, ShapeNode::Mode mode, const ShapeStyle& style,
                                               StrokeStyle stroke = {})
{
    auto node = std::make_shared<ShapeNode>();
    node->shape = g;
    node->mode = mode;
    node->style = style;
    node->stroke = std::move(stroke);
    return node;
}

} // namespace

Shape::Shape(ShapeGeometry geometry)
    : View(makeShapeNode(geometry, ShapeNode::Mode::foreground, Color::clear())), geometry_(std::move(geometry))
{
}

View Shape::fill(const ShapeStyle& style) const
{
    return View(makeShapeNode(geometry_, ShapeNode::Mode::fill, style));
}

View Shape::stroke(const ShapeStyle& style, double lineWidth) const
{
    return stroke(style, StrokeStyle{.lineWidth = lineWidth});
}

View Shape::stroke(const ShapeStyle& style, const StrokeStyle& strokeStyle) const
{
    return View(makeShapeNode(geometry_, ShapeNode::Mode::stroke, style, strokeStyle));
}

View Shape::strokeBorder(const ShapeStyle& style, double lineWidth) const
{
    return strokeBorder(style, StrokeStyle{.lineWidth = lineWidth});
}

View Shape::strokeBorder(const ShapeStyle& style, const StrokeStyle& strokeStyle) const
{
    return View(makeShapeNode(geometry_, ShapeNode::Mode::strokeBorder, style, strokeStyle));
}

std::unique_ptr<Element> ShapeNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<ShapeElement>(ctx.environment(), std::static_pointer_cast<const ShapeNode>(shared_from_this()));
}

std::unique_ptr<Element> ClipNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<ClipElement>(ctx.environment(), ctx.resolveContent(content), shape);
}

std::unique_ptr<Element> OpacityNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    const double shown = presentAnimatable(ctx, kOpacityTag, opacity, "opacity", child.get());
    return std::make_unique<OpacityElement>(ctx.environment(), std::move(child), shown);
}

std::unique_ptr<Element> ShadowNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<ShadowElement>(ctx.environment(), ctx.resolveContent(content), *this);
}

std::unique_ptr<Element> ScaleNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    const double shown = presentAnimatable(ctx, kScaleTag, scale, "scale", child.get());
    return std::make_unique<ScaleElement>(ctx.environment(), std::move(child), shown, anchor);
}

} // namespace lq::ui
