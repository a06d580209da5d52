#include "ui/Element.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace lq::ui {

double ViewDimensions::operator[](HorizontalAlignment guide) const { return (*this)[*guide.id]; }
double ViewDimensions::operator[](VerticalAlignment guide) const { return (*this)[*guide.id]; }
double ViewDimensions::operator[](const AlignmentID& guide) const { return element_->alignmentValue(guide, size_); }

Element::Element(std::shared_ptr<const Environment> environment) : environment_(std::move(environment)) {}

Element::~Element() = default;

QSizeF Element::sizeThatFits(const ProposedSize& proposal)
{
    for (int i = 0; i < cacheCount_; ++i)
        if (cache_[i].proposal == proposal) return cache_[i].size;
    const QSizeF size = computeSize(proposal);
    cache_[cacheNext_] = {proposal, size};
    cacheNext_ = (cacheNext_ + 1) % int(cache_.size());
    if (cacheCount_ < int(cache_.size())) ++cacheCount_;
    return size;
}

void Element::place(const QRectF& frame)
{
    frame_ = frame;
    visualBounds_.reset();
    placeChildren(frame.size());
}

void Element::placeChildren(QSizeF size)
{
    for (auto& c : children_) c->place(QRectF(QPointF(0, 0), c->sizeThatFits(ProposedSize(size))));
}

double Element::alignmentValue(const AlignmentID& guide, QSizeF size)
{
    if (auto v = computeExplicitAlignment(guide, size)) return *v;
    return guide.defaultFor(size);
}

std::optional<double> Element::computeExplicitAlignment(const AlignmentID&, QSizeF) { return std::nullopt; }

double Element::flexibility(Axis axis, const ProposedSize& proposal)
{
    const double lo = along(sizeThatFits(proposal.with(axis, 0.0)), axis);
    const double hi = along(sizeThatFits(proposal.with(axis, infinity)), axis);
    return hi - lo;
}

void Element::paint(PaintContext& ctx)
{
    QPainter& p = ctx.painter;
    const QTransform before = p.transform();
    QTransform t = before;
    t.translate(frame_.x(), frame_.y());
    // Origins snap to device pixels, as the platform places views: hairlines stay one pixel.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform snapped(t.m11(), t.m12(), t.m21(), t.m22(), std::round(t.dx() * dpr) / dpr,
                             std::round(t.dy() * dpr) / dpr);
    if (!ctx.deviceCull.isEmpty()) {
        const QRectF device = (snapped * QTransform::fromScale(dpr, dpr)).mapRect(visualBounds());
        if (!device.intersects(ctx.deviceCull)) return;
    }
    p.setTransform(snapped);
    draw(ctx);
    p.setTransform(before);
}

void Element::draw(PaintContext& ctx) { paintChildren(ctx); }

void Element::paintChildren(PaintContext& ctx)
{
    for (auto& c : children_) c->paint(ctx);
}

QRectF Element::childrenVisualBounds()
{
    QRectF r;
    for (auto& c : children_) {
        const QRectF b = c->visualBounds();
        if (!b.isEmpty()) r |= b.translated(c->frame().topLeft());
    }
    return r;
}

QRectF Element::visualBounds()
{
    if (!visualBounds_) visualBounds_ = computeVisualBounds();
    return *visualBounds_;
}

QRectF Element::computeVisualBounds()
{
    QRectF own(QPointF(0, 0), frame_.size());
    const QRectF kids = childrenVisualBounds();
    return kids.isEmpty() ? own : (own | kids);
}

PassThroughElement::PassThroughElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child)
    : Element(std::move(env))
{
    setLayoutPriority(child->layoutPriority());
    children_.push_back(std::move(child));
}

Element* Element::hitTest(QPointF point, std::vector<Element*>& path)
{
    if (!acceptsHits(point)) return nullptr;
    path.push_back(this);
    const auto kids = eventChildren();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Element* hit = (*it)->hitTest(mapToChild(**it, point), path)) return hit;
    if (hitsSelf(point)) return this;
    path.pop_back();
    return nullptr;
}

bool Element::acceptsHits(QPointF) const { return true; }

bool Element::hitsSelf(QPointF) const { return false; }

QRectF localRect(const Element& element) { return QRectF(QPointF(0, 0), element.frame().size()); }

void PassThroughElement::placeChildren(QSizeF size) { child().place(QRectF(QPointF(0, 0), size)); }

} // namespace lq::ui
