/*
 * Implements the base of the evaluated view tree: measuring with small caches, placing, painting
 * and hit testing. sizeThatFits and explicitAlignment each keep their last four answers in rings
 * that live as long as the element, while place clears the caches that depend on the frame (visual
 * bounds, hit bounds, hit index) before laying out the children. paint snaps each element's origin
 * to device pixels, skips subtrees outside the cull area and restores the painter's transform for
 * siblings. hitTest descends through visitEventChildrenAt, which searches the index that hitIndex
 * builds from each event child's hit bounds.
 */
#include "ui/Element.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <limits>

namespace lq::ui {

double ViewDimensions::operator[](HorizontalAlignment guide) const { return (*this)[*guide.id]; }
double ViewDimensions::operator[](VerticalAlignment guide) const { return (*this)[*guide.id]; }
double ViewDimensions::operator[](const AlignmentID& guide) const { return element_->alignmentValue(guide, size_); }

Element::Element(std::shared_ptr<const Environment> environment) : environment_(std::move(environment)) {}

Element::~Element() = default;

// Looks through up to four kept answers; on a miss the new answer overwrites the oldest, so a
// fifth distinct proposal replaces the first.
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

// The size cache is not cleared here: sizes depend only on the proposal, while the cleared caches
// depend on this frame and on the children's new frames.
void Element::place(const QRectF& frame)
{
    frame_ = frame;
    visualBounds_.reset();
    hitBounds_.reset();
    hitIndex_.reset();
    placeChildren(frame.size());
}

void Element::placeChildren(QSizeF size)
{
    // Each child is proposed the whole size and placed at the origin at whatever size it answers.
    for (auto& c : children_) c->place(QRectF(QPointF(0, 0), c->sizeThatFits(ProposedSize(size))));
}

std::optional<double> Element::explicitAlignment(const AlignmentID& guide, QSizeF size)
{
    for (int i = 0; i < alignmentCount_; ++i)
        {
        // exact: QSizeF's == is fuzzy, and a neighbouring size may have another guide
        const AlignmentEntry& e = alignmentCache_[i];
        // The guide is matched by address, so two AlignmentID objects with equal contents are kept
        // apart.
        if (e.guide == &guide && e.size.width() == size.width() && e.size.height() == size.height()) return e.value;
    }
    const std::optional<double> value = computeExplicitAlignment(guide, size);
    // Absent values are kept too, so a guide the element lacks is not computed again for the same
    // size.
    alignmentCache_[alignmentNext_] = {&guide, size, value};
    alignmentNext_ = (alignmentNext_ + 1) % int(alignmentCache_.size());
    if (alignmentCount_ < int(alignmentCache_.size())) ++alignmentCount_;
    return value;
}

double Element::alignmentValue(const AlignmentID& guide, QSizeF size)
{
    if (auto v = explicitAlignment(guide, size)) return *v;
    return guide.defaultFor(size);
}

std::optional<double> Element::computeExplicitAlignment(const AlignmentID&, QSizeF) { return std::nullopt; }

// Measures at the extremes: a text 20 wide when proposed 0 and 300 wide when proposed infinity has
// flexibility 280.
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
    // Only the translation is rounded; scale and shear stay. Example: dx 10.3 at scale 2 becomes
    // round(20.6) / 2 = 10.5.
    const QTransform snapped(t.m11(), t.m12(), t.m21(), t.m22(), std::round(t.dx() * dpr) / dpr,
                             std::round(t.dy() * dpr) / dpr);
    if (!ctx.deviceCull.isEmpty()) {
        // The visual bounds are mapped through the snapped transform and the device scale, so they
        // are compared with deviceCull in device pixels.
        const QRectF device = (snapped * QTransform::fromScale(dpr, dpr)).mapRect(visualBounds());
        if (!device.intersects(ctx.deviceCull)) return;
    }
    p.setTransform(snapped);
    draw(ctx);
    // Restoring the transform lets the next sibling start from the parent's origin.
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
        // Children with empty bounds add nothing; the rest are moved into this element's
        // coordinates by their frame's top-left.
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
    // The element's own rectangle is included, so an element whose children draw nothing still
    // covers its frame.
    return kids.isEmpty() ? own : (own | kids);
}

PassThroughElement::PassThroughElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child)
    : Element(std::move(env))
{
    // The wrapper takes the child's layout priority so stacks rank it as they would the child.
    setLayoutPriority(child->layoutPriority());
    children_.push_back(std::move(child));
}

Element* Element::hitTest(QPointF point, std::vector<Element*>& path)
{
    if (!acceptsHits(point)) return nullptr;
    // Pushed before the children are visited so a hit deeper down returns a path that runs through
    // this element; popped again when neither a child nor the element takes the point.
    path.push_back(this);
    Element* hit = nullptr;
    visitEventChildrenAt(point, [&](Element& child) {
        hit = child.hitTest(mapToChild(child, point), path);
        return hit != nullptr;
    });
    if (hit) return hit;
    // The element itself is asked only after every child whose box holds the point missed, so
    // children drawn over it win.
    if (hitsSelf(point)) return this;
    path.pop_back();
    return nullptr;
}

namespace {

// Points on the edge of a box are in it (as QRectF::contains has them); the margin covers the
// rounding of a point mapped down into a child against its box mapped up.
constexpr double kHitBoundsMargin = 1e-6;

QRectF unite(const QRectF& a, const QRectF& b)
{
    // A null rectangle (zero width and zero height) stands for no hittable points and is dropped
    // rather than stretching the box to its origin; a zero-width line is not null and still
    // counts.
    if (a.isNull()) return b;
    if (b.isNull()) return a;
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

} // namespace

QRectF Element::hitBounds()
{
    if (!hitBounds_) hitBounds_ = computeHitBounds();
    return *hitBounds_;
}

QRectF Element::computeHitBounds()
{
    QRectF bounds = selfHitBounds();
    // Only event children count, so views still leaving widen nothing.
    for (const auto& child : eventChildren()) {
        const QRectF own = child->hitBounds();
        if (!own.isNull()) bounds = unite(bounds, mapRectFromChild(*child, own));
    }
    return bounds;
}

const Element::HitIndex& Element::hitIndex(std::span<const std::unique_ptr<Element>> children)
{
    // The index is reused while the same span of children is asked for; place clears it, so a new
    // frame rebuilds it.
    if (hitIndex_ && hitIndex_->children == children.data() && hitIndex_->count == children.size()) return *hitIndex_;
    auto index = std::make_unique<HitIndex>();
    index->children = children.data();
    index->count = children.size();
    const std::size_t n = children.size();
    index->boxes.reserve(n);
    index->maxBottomUpTo.resize(n);
    index->minTopFrom.resize(n);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lowest = -inf;
    for (std::size_t i = 0; i < n; ++i) {
        const QRectF own = children[i]->hitBounds();
        HitIndex::Box box{inf, inf, -inf, -inf}; // a subtree that takes no point holds none
        if (!own.isNull()) {
            const QRectF b = mapRectFromChild(*children[i], own);
            box = {b.left() - kHitBoundsMargin, b.top() - kHitBoundsMargin, b.right() + kHitBoundsMargin,
                   b.bottom() + kHitBoundsMargin};
        }
        index->boxes.push_back(box);
        // An empty box's bottom of minus infinity never raises the running lowest, and its top of
        // infinity never lowers the highest below, so it does not widen any search.
        lowest = std::max(lowest, box.bottom);
        index->maxBottomUpTo[i] = lowest;
    }
    double highest = inf;
    // Both arrays never decrease with i, which lets visitEventChildrenAt binary-search them.
    // Example: boxes spanning y 0–10, 10–20 and 20–30 give maxBottomUpTo 10, 20, 30 and minTopFrom
    // 0, 10, 20; for y 15, begin is 1 and end is 2, so only the middle child is tested (margins
    // aside).
    for (std::size_t i = n; i-- > 0;) {
        highest = std::min(highest, index->boxes[i].top);
        index->minTopFrom[i] = highest;
    }
    hitIndex_ = std::move(index);
    return *hitIndex_;
}

bool Element::acceptsHits(QPointF) const { return true; }

bool Element::hitsSelf(QPointF) const { return false; }

QRectF localRect(const Element& element) { return QRectF(QPointF(0, 0), element.frame().size()); }

bool subtreeHoldsPreferences(const Element& element)
{
    // A subtree marked preference-free ends the walk without visiting its children; otherwise
    // every child is walked, not only the event children.
    if (element.isPreferenceFree()) return false;
    if (element.holdsPreferences()) return true;
    for (const auto& child : element.children())
        if (subtreeHoldsPreferences(*child)) return true;
    return false;
}

// The child gets exactly this element's size, which matches computeSize answering with the child's
// own size.
void PassThroughElement::placeChildren(QSizeF size) { child().place(QRectF(QPointF(0, 0), size)); }

} // namespace lq::ui
