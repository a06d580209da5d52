// Layout containers: stacks, spacer, padding, frames, fixed size, offset, overlay/background and
// alignment guides. Each follows the proposal protocol of the platform's layout system.

#include "ui/ViewNodes.h"
#include "ui/Views.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lq::ui {

using namespace internal;

// Places the child so that its guide value meets the container's default value for the same guide.
// For example, a centred child 40 wide in a frame 100 wide gets x = 50 − 20 = 30.
QPointF internal::alignedOrigin(Element& child, QSizeF childSize, QSizeF size, Alignment alignment)
{
    const double x = alignment.horizontal.id->defaultFor(size) - child.alignmentValue(*alignment.horizontal.id, childSize);
    const double y = alignment.vertical.id->defaultFor(size) - child.alignmentValue(*alignment.vertical.id, childSize);
    return {x, y};
}

namespace {

constexpr double kEpsilon = 1e-6;

std::optional<double> shrink(std::optional<double> v, double by)
{
    if (!v) return v;
    // An absent proposal stays absent (meaning ideal). A proposal smaller than the insets gives 0,
    // never a negative length.
    return std::max(0.0, *v - by);
}

bool sameSize(QSizeF a, QSizeF b)
{
    // Sizes within 1e-6 in each dimension count as equal, so a final size that has gone through
    // floating-point arithmetic still finds its cached distribution.
    return std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
}

// Flattens groups into the list of a stack's children, keeping distinct identity keys.
void collectChildren(ResolveContext& ctx, const std::vector<View>& views, std::uint64_t base, std::optional<Axis> axis,
                     std::vector<std::unique_ptr<Element>>& out)
{
    for (std::size_t i = 0; i < views.size(); ++i) {
        // Top-level children use their index as the key, and nested children mix the group's key
        // with their index. The same index in two groups therefore gets two different keys.
        const std::uint64_t key = base == 0 ? i : ResolveContext::mix(base, i);
        if (const auto* group = dynamic_cast<const GroupNode*>(views[i].node().get())) {
            // The +1 keeps a group at index 0 from passing base 0, which would give its children
            // bare indices that collide with the outer ones.
            collectChildren(ctx, group->children, key + 1, axis, out);
            continue;
        }
        auto el = ctx.resolveChild(views[i], key, axis);
        // Empty children are dropped here, so they also take no spacing.
        if (!el->isEmpty()) out.push_back(std::move(el));
    }
}

// MARK: Stacks

class StackElement final : public Element {
public:
    // An absent spacing falls back to kDefaultSpacing, and the cross guide is the one the stack
    // aligns its children on.
    StackElement(std::shared_ptr<const Environment> env, const StackNode& node)
        : Element(std::move(env)), axis_(node.axis), spacing_(node.spacing.value_or(kDefaultSpacing)),
          crossGuide_(node.crossGuide)
    {
    }

    double flexibility(Axis axis, const ProposedSize& proposal) override
    {
        // Along its own axis a stack is as flexible as all its children together; across it, the
        // base element's rule applies.
        if (axis != axis_) return Element::flexibility(axis, proposal);
        double total = 0;
        for (auto& c : children_) total += c->flexibility(axis, proposal);
        return total;
    }

protected:
    QSizeF computeSize(const ProposedSize& proposal) override { return distribute(proposal).size; }

    void placeChildren(QSizeF size) override
    {
        // Uses the distribution that produced this size, so children are placed at the sizes they
        // gave while being measured.
        const Distribution& d = distributionFor(size);
        for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->place(d.frames[i]);
    }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        const Distribution& d = distributionFor(size);
        // Guides are compared by address, since each guide is one shared object.
        const bool first = &guide == &guides::firstTextBaseline;
        const bool last = &guide == &guides::lastTextBaseline;
        std::optional<double> result;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const QRectF& f = d.frames[i];
            auto v = children_[i]->explicitAlignment(guide, f.size());
            if (!v) continue;
            const double at = *v + (guide.axis == Axis::horizontal ? f.x() : f.y());
            // Text baselines take the extreme over all children: the first baseline is the
            // smallest value (topmost) and the last baseline the largest (bottommost).
            if (!result) result = at;
            else if (first) result = std::min(*result, at);
            else if (last) result = std::max(*result, at);
            if (!first && !last) break; // other guides: the first child that has one
        }
        return result;
    }

private:
    struct Distribution {
        ProposedSize proposal;
        QSizeF size;
        std::vector<QRectF> frames;
    };

    // Along the axis every child is offered its ideal length first. When the ideals fit, what is
    // left goes to the children that grow (spacers, flexible frames), higher layout priority
    // first and, within a priority, the least flexible first, each an equal share of what
    // remains; a spacer therefore only ever takes what the others leave. When the ideals do not
    // fit, children give up length down to their minimum: lower priority first and, within a
    // priority, the most compressible first, so a text is cut only when the row cannot hold it.
    Distribution distribute(const ProposedSize& proposal)
    {
        // The last four distributions are kept, keyed by proposal, because layout asks again with
        // the same proposals.
        for (const auto& d : recent_)
            if (d.proposal == proposal) return d;

        const std::size_t n = children_.size();
        std::vector<QSizeF> sizes(n);
        const std::optional<double> alongP = proposal.along(axis_);
        const double totalSpacing = n > 1 ? spacing_ * double(n - 1) : 0;

        // With no length along the axis, or an infinite one, each child answers the whole proposal
        // and there is nothing to share.
        if (!alongP || std::isinf(*alongP)) {
            for (std::size_t i = 0; i < n; ++i) sizes[i] = children_[i]->sizeThatFits(proposal);
        } else {
            std::vector<double> ideals(n);
            double total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // A child's ideal length: the cross proposal is kept and no length along the axis
                // is offered.
                ideals[i] = along(children_[i]->sizeThatFits(proposal.with(axis_, std::nullopt)), axis_);
                total += ideals[i];
            }
            // Example: 200 points with three children and a spacing of 8 leave 184 for the
            // children.
            const double available = *alongP - totalSpacing;
            // The epsilon keeps an exact fit from being treated as an overflow through rounding.
            if (total <= available + kEpsilon) grow(proposal, ideals, available - total, sizes);
            else compress(proposal, withMinimums(proposal, ideals), available, sizes);
        }
        Distribution d;
        d.proposal = proposal;
        d.frames.resize(n);
        // Cross axis: align every child's guide on one line.
        double minEdge = 0, maxEdge = 0;
        std::vector<double> guideValues(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Each child's guide lies on a shared line at 0, and lo and hi are its edges relative
            // to that line. For example, in a centred HStack with children 20 and 40 high, the
            // guides are 10 and 20, the edges [-10,10] and [-20,20], and the height is 40.
            guideValues[i] = children_[i]->alignmentValue(*crossGuide_, sizes[i]);
            const double lo = -guideValues[i];
            const double hi = along(sizes[i], crossAxis(axis_)) - guideValues[i];
            if (i == 0) {
                minEdge = lo;
                maxEdge = hi;
            } else {
                minEdge = std::min(minEdge, lo);
                maxEdge = std::max(maxEdge, hi);
            }
        }
        double position = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) position += spacing_;
            // The cross origin is -guide - minEdge. In the example above the first child gets y =
            // -10 + 20 = 10 and the second y = 0.
            const QPointF origin = makePoint(axis_, position, -guideValues[i] - minEdge);
            d.frames[i] = QRectF(origin, sizes[i]);
            position += along(sizes[i], axis_);
        }
        // An empty stack is 0 × 0.
        d.size = makeSize(axis_, n ? position : 0, n ? maxEdge - minEdge : 0);
        remember(d);
        return d;
    }

    // A child's lengths along the axis: the least it takes (offered nothing) and its ideal
    // (offered no length at all).
    struct Extent {
        double min = 0;
        double ideal = 0;
    };

    std::vector<Extent> withMinimums(const ProposedSize& proposal, const std::vector<double>& ideals)
    {
        std::vector<Extent> extents(children_.size());
        for (std::size_t i = 0; i < children_.size(); ++i) {
            extents[i].min = along(children_[i]->sizeThatFits(proposal.with(axis_, 0.0)), axis_);
            // The ideal is raised to at least the minimum, in case a child answers more when
            // offered 0 than when offered nothing. This keeps ideal − min from going negative.
            extents[i].ideal = std::max(extents[i].min, ideals[i]);
        }
        return extents;
    }

    // The children's indices by layout priority, highest first, each group ordered by `key`
    // (smallest first).
    std::vector<std::vector<std::size_t>> priorityGroups(const std::vector<double>& key) const
    {
        std::vector<std::size_t> order(children_.size());
        std::iota(order.begin(), order.end(), 0);
        // The sort is stable, so children with equal priority and equal key keep their order in
        // the stack.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const double pa = children_[a]->layoutPriority(), pb = children_[b]->layoutPriority();
            if (pa != pb) return pa > pb;
            return key[a] < key[b];
        });
        std::vector<std::vector<std::size_t>> groups;
        for (std::size_t i : order) {
            // A new group starts wherever the priority changes along the sorted order.
            if (groups.empty() || children_[groups.back().front()]->layoutPriority() != children_[i]->layoutPriority())
                groups.emplace_back();
            groups.back().push_back(i);
        }
        return groups;
    }

    // Every child has its ideal length; `surplus` is shared among those that take more.
    void grow(const ProposedSize& proposal, const std::vector<double>& ideals, double surplus, std::vector<QSizeF>& sizes)
    {
        std::vector<double> flex(children_.size());
        for (std::size_t i = 0; i < children_.size(); ++i) flex[i] = children_[i]->flexibility(axis_, proposal);
        for (const auto& group : priorityGroups(flex)) {
            for (std::size_t j = 0; j < group.size(); ++j) {
                const std::size_t i = group[j];
                // Each child is offered its ideal plus an equal share of the surplus left among
                // the children not yet offered. For example, with a surplus of 90, a child that
                // keeps its ideal, then two spacers: the child is offered ideal + 30 but takes its
                // ideal, so each spacer is offered 45.
                const double share = std::max(0.0, surplus / double(group.size() - j));
                sizes[i] = children_[i]->sizeThatFits(proposal.with(axis_, ideals[i] + share));
                // Only length taken beyond the ideal uses up surplus; a child answering below its
                // ideal gives nothing back.
                surplus -= std::max(0.0, along(sizes[i], axis_) - ideals[i]);
            }
        }
    }

    // The ideals overflow `available`: lower priorities give up length first (down to their
    // minimum); within a priority every child is offered an equal share, never beyond its ideal,
    // the least compressible first, so that those that need less leave the rest to the others.
    void compress(const ProposedSize& proposal, const std::vector<Extent>& extents, double available,
                  std::vector<QSizeF>& sizes)
    {
        std::vector<double> compressible(children_.size());
        for (std::size_t i = 0; i < children_.size(); ++i) compressible[i] = extents[i].ideal - extents[i].min;
        const auto groups = priorityGroups(compressible);
        // Later groups keep their minimums in reserve, so a higher priority group cannot take
        // length they need.
        double reserved = 0; // the minimums of the groups not yet laid out
        for (const Extent& e : extents) reserved += e.min;
        for (const auto& group : groups) {
            double groupMin = 0;
            for (std::size_t i : group) groupMin += extents[i].min;
            reserved -= groupMin;
            // The room is what this group may use once every later group's minimums are set aside.
            double room = available - reserved;
            for (std::size_t j = 0; j < group.size(); ++j) {
                const std::size_t i = group[j];
                groupMin -= extents[i].min;
                // The share is an equal part of the room, capped so the children left in the group
                // keep their minimums, then clamped to [min, ideal]. Example: room 100, child A
                // with min 10 and ideal 80, child B with min 0 and ideal 60. B is less
                // compressible, so it goes first: min(50, 90) gives 50. Then A gets min(50, 50),
                // also 50.
                const double share = std::min(room / double(group.size() - j), room - groupMin);
                const double offer = std::clamp(share, extents[i].min, extents[i].ideal);
                sizes[i] = children_[i]->sizeThatFits(proposal.with(axis_, offer));
                const double used = along(sizes[i], axis_);
                room -= used;
                // `available` tracks the length still free over the whole stack; the spacers use
                // it below.
                available -= used;
            }
        }
        // Texts cut short answer less than they were offered: the spacers take what that leaves,
        // so the row still spans its length.
        std::vector<std::size_t> spacers;
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i]->isSpacer()) spacers.push_back(i);
        // Each spacer is offered an equal part of what is left and answers with all of it, so the
        // stack still spans the proposed length.
        for (std::size_t j = 0; j < spacers.size() && available > kEpsilon; ++j) {
            const std::size_t i = spacers[j];
            const double before = along(sizes[i], axis_);
            sizes[i] = children_[i]->sizeThatFits(proposal.with(axis_, before + available / double(spacers.size() - j)));
            available -= along(sizes[i], axis_) - before;
        }
    }

    // The layout for a final size: the one that produced that size when there is one (children
    // keep the sizes they answered), else a fresh distribution of that size.
    const Distribution& distributionFor(QSizeF size)
    {
        // A final size from one of the cached proposals reuses that proposal's distribution.
        for (const auto& d : recent_)
            if (sameSize(d.size, size)) return d;
        // Otherwise the size itself is distributed as a proposal. If it cannot be found
        // afterwards, the newest entry is used.
        distribute(ProposedSize(size));
        for (const auto& d : recent_)
            if (d.proposal == ProposedSize(size)) return d;
        return recent_.back();
    }

    void remember(const Distribution& d)
    {
        // The cache holds at most four entries, and the oldest is dropped first.
        if (recent_.size() >= 4) recent_.erase(recent_.begin());
        recent_.push_back(d);
    }

    Axis axis_;
    double spacing_;
    const AlignmentID* crossGuide_;
    std::vector<Distribution> recent_;
};

// MARK: ZStack

class ZStackElement final : public Element {
public:
    ZStackElement(std::shared_ptr<const Environment> env, Alignment alignment)
        : Element(std::move(env)), alignment_(alignment)
    {
    }

protected:
    // Like a stack's cross axis but on both axes: every child's guides meet at one point. Nothing
    // is cached, so each call measures again.
    QSizeF computeSize(const ProposedSize& proposal) override { return arrange(proposal, nullptr); }

    void placeChildren(QSizeF size) override
    {
        std::vector<QRectF> frames;
        arrange(ProposedSize(size), &frames);
        for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->place(frames[i]);
    }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        std::vector<QRectF> frames;
        arrange(ProposedSize(size), &frames);
        // The first child, in order, that has the guide gives the value, moved into this element's
        // coordinates.
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (auto v = children_[i]->explicitAlignment(guide, frames[i].size()))
                return *v + (guide.axis == Axis::horizontal ? frames[i].x() : frames[i].y());
        return std::nullopt;
    }

private:
    QSizeF arrange(const ProposedSize& proposal, std::vector<QRectF>* frames)
    {
        const std::size_t n = children_.size();
        // With no children the ZStack is 0 × 0 and places nothing.
        if (n == 0) return {0, 0};
        std::vector<QSizeF> sizes(n);
        std::vector<QPointF> guides(n);
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sizes[i] = children_[i]->sizeThatFits(proposal);
            guides[i] = QPointF(children_[i]->alignmentValue(*alignment_.horizontal.id, sizes[i]),
                                children_[i]->alignmentValue(*alignment_.vertical.id, sizes[i]));
            const double x0 = -guides[i].x(), x1 = sizes[i].width() - guides[i].x();
            const double y0 = -guides[i].y(), y1 = sizes[i].height() - guides[i].y();
            if (i == 0) {
                minX = x0, maxX = x1, minY = y0, maxY = y1;
            } else {
                minX = std::min(minX, x0), maxX = std::max(maxX, x1);
                minY = std::min(minY, y0), maxY = std::max(maxY, y1);
            }
        }
        if (frames) {
            frames->resize(n);
            for (std::size_t i = 0; i < n; ++i)
                (*frames)[i] = QRectF(QPointF(-guides[i].x() - minX, -guides[i].y() - minY), sizes[i]);
        }
        // The size spans the union of all children's edges around the shared guide point.
        return {maxX - minX, maxY - minY};
    }

    Alignment alignment_;
};

// MARK: Spacer

class SpacerElement final : public Element {
public:
    SpacerElement(std::shared_ptr<const Environment> env, double minLength, std::optional<Axis> axis)
        : Element(std::move(env)), minLength_(minLength), axis_(axis)
    {
    }
    bool isSpacer() const override { return true; }
    double flexibility(Axis axis, const ProposedSize&) override
    {
        // Infinitely flexible along its axis, or along both outside a stack. Since grow offers the
        // least flexible first, spacers come last in their priority group.
        return (!axis_ || *axis_ == axis) ? infinity : 0;
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        // Takes the offered length but never less than minLength; an absent or infinite offer
        // gives only the minimum. For example, an offer of 120 with a minimum of 8 gives 120, and
        // an ideal request gives 8.
        auto length = [&](std::optional<double> v) { return v && !std::isinf(*v) ? std::max(*v, minLength_) : minLength_; };
        if (!axis_) return {length(p.width), length(p.height)};
        const double a = length(p.along(*axis_));
        // In a stack a spacer is 0 long across the axis, so it never widens the stack's cross
        // size.
        return makeSize(*axis_, a, 0);
    }

private:
    double minLength_;
    std::optional<Axis> axis_;
};

// A child's explicit guide, in the coordinates of the parent that placed it at `frame`.
std::optional<double> explicitAlignmentOfPlaced(Element& child, const AlignmentID& guide, const QRectF& frame)
{
    auto v = child.explicitAlignment(guide, frame.size());
    if (!v) return v;
    // The child's guide is moved by its frame's origin along the guide's axis.
    return *v + (guide.axis == Axis::horizontal ? frame.x() : frame.y());
}

// MARK: Padding

class PaddingElement final : public Element {
public:
    PaddingElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, EdgeInsets insets)
        : Element(std::move(env)), insets_(insets)
    {
        // The child's layout priority is copied, so a priority set inside the padding still counts
        // in a stack around it.
        setLayoutPriority(child->layoutPriority());
        children_.push_back(std::move(child));
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        const QSizeF s = child().sizeThatFits(inner(p));
        // Example: a child 50 × 20 with insets of 8 on each side gives 66 × 36.
        return {s.width() + insets_.horizontal(), s.height() + insets_.vertical()};
    }
    void placeChildren(QSizeF size) override { child().place(childFrame(size)); }
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        return explicitAlignmentOfPlaced(child(), guide, childFrame(size));
    }

private:
    Element& child() { return *children_.front(); }
    ProposedSize inner(const ProposedSize& p) const
    {
        return {shrink(p.width, insets_.horizontal()), shrink(p.height, insets_.vertical())};
    }
    QRectF childFrame(QSizeF size)
    {
        const QSizeF cs = child().sizeThatFits(inner(ProposedSize(size)));
        // The child is placed at the leading and top insets, at the size it answers when offered
        // the inner size.
        return QRectF(QPointF(insets_.leading, insets_.top), cs);
    }

    EdgeInsets insets_;
};

// MARK: Frames

class FrameElement final : public Element {
public:
    FrameElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, const FrameNode& node)
        : Element(std::move(env)), flexible_(node.flexible), width_(node.width), height_(node.height), flex_(node.flex),
          alignment_(node.alignment)
    {
        setLayoutPriority(child->layoutPriority());
        children_.push_back(std::move(child));
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        const QSizeF cs = child().sizeThatFits(childProposal(p));
        // A fixed frame uses its given lengths; a length it does not set takes the child's.
        if (!flexible_) return {width_.value_or(cs.width()), height_.value_or(cs.height())};
        return {flexibleLength(p.width, cs.width(), flex_.minWidth, flex_.idealWidth, flex_.maxWidth),
                flexibleLength(p.height, cs.height(), flex_.minHeight, flex_.idealHeight, flex_.maxHeight)};
    }
    void placeChildren(QSizeF size) override { child().place(childFrame(size)); }
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        return explicitAlignmentOfPlaced(child(), guide, childFrame(size));
    }

private:
    Element& child() { return *children_.front(); }

    static std::optional<double> flexibleProposal(std::optional<double> p, std::optional<double> lo,
                                                  std::optional<double> ideal, std::optional<double> hi)
    {
        // An absent proposal asks for the ideal, which may itself be absent. A given proposal is
        // clamped to the min and max that are set.
        if (!p) return ideal;
        double v = *p;
        if (lo && v < *lo) v = *lo;
        if (hi && v > *hi) v = *hi;
        return v;
    }

    static double flexibleLength(std::optional<double> p, double child, std::optional<double> lo,
                                 std::optional<double> ideal, std::optional<double> hi)
    {
        if (!p) {
            // With no proposal the ideal wins; otherwise the child's length is clamped to min and
            // max.
            if (ideal) return *ideal;
            double r = child;
            if (lo) r = std::max(r, *lo);
            if (hi) r = std::min(r, *hi);
            return r;
        }
        double r = child;
        // With a proposal, min and max pull the child's size towards the proposal. For example,
        // with maxWidth infinite, a proposal of 300 and a child 50 wide: min(∞, max(50, 300))
        // gives 300, so the frame fills. With minWidth 100, a proposal of 80 and a child 50 wide:
        // max(100, min(50, 80)) gives 100.
        if (lo) r = std::max(*lo, std::min(r, *p));
        if (hi) r = std::min(*hi, std::max(r, *p));
        return r;
    }

    ProposedSize childProposal(const ProposedSize& p) const
    {
        // A fixed frame offers its own lengths; a length it does not set passes the parent's
        // proposal through.
        if (!flexible_) return {width_ ? width_ : p.width, height_ ? height_ : p.height};
        return {flexibleProposal(p.width, flex_.minWidth, flex_.idealWidth, flex_.maxWidth),
                flexibleProposal(p.height, flex_.minHeight, flex_.idealHeight, flex_.maxHeight)};
    }

    QRectF childFrame(QSizeF size)
    {
        const QSizeF cs = child().sizeThatFits(childProposal(ProposedSize(size)));
        // The child is aligned inside the frame, so a child smaller than the frame is placed by
        // the frame's alignment.
        return QRectF(alignedOrigin(child(), cs, size, alignment_), cs);
    }

    bool flexible_;
    std::optional<double> width_, height_;
    FlexibleFrame flex_;
    Alignment alignment_;
};

class FixedSizeElement final : public PassThroughElement {
public:
    FixedSizeElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, bool h, bool v)
        : PassThroughElement(std::move(env), std::move(child)), horizontal_(h), vertical_(v)
    {
    }
    double flexibility(Axis axis, const ProposedSize& p) override
    {
        // A fixed axis reports no flexibility, so grow offers it its share before the flexible
        // children.
        if ((axis == Axis::horizontal && horizontal_) || (axis == Axis::vertical && vertical_)) return 0;
        return PassThroughElement::flexibility(axis, p);
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override { return child().sizeThatFits(fixed(p)); }

private:
    ProposedSize fixed(const ProposedSize& p) const
    {
        // A fixed axis offers the child no length, so it takes its ideal whatever the parent
        // proposes.
        return {horizontal_ ? std::nullopt : p.width, vertical_ ? std::nullopt : p.height};
    }
    bool horizontal_, vertical_;
};

class OffsetElement final : public PassThroughElement {
public:
    OffsetElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, QPointF offset)
        : PassThroughElement(std::move(env), std::move(child)), offset_(offset)
    {
    }

protected:
    // Only the placement moves. The size stays the same, so the layout around the view ignores the
    // offset.
    void placeChildren(QSizeF size) override { child().place(QRectF(offset_, size)); }

private:
    QPointF offset_;
};

class AlignmentGuideElement final : public PassThroughElement {
public:
    AlignmentGuideElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                          const AlignmentGuideNode& node)
        : PassThroughElement(std::move(env), std::move(child)), guide_(node.guide), value_(node.value)
    {
    }

protected:
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        // Only the guide given to the modifier is replaced; any other guide is passed to the child
        // unchanged.
        if (&guide == guide_ && value_) return value_(ViewDimensions(child(), size));
        return child().explicitAlignment(guide, size);
    }

private:
    const AlignmentID* guide_;
    std::function<double(const ViewDimensions&)> value_;
};

// MARK: Overlay and background

class OverlayElement final : public AttachmentElement {
public:
    OverlayElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> main,
                   std::unique_ptr<Element> secondary, Alignment alignment, bool behind)
        : AttachmentElement(std::move(env), std::move(main), std::move(secondary), alignment), behind_(behind)
    {
    }

    // A background lies behind its view for the pointer too: the view takes a point first, and
    // the background only what the view leaves (as drawn).
    Element* hitTest(QPointF point, std::vector<Element*>& path) override
    {
        if (!behind_) return AttachmentElement::hitTest(point, path);
        // The whole element is skipped when it rejects the point. Otherwise it stays on the path
        // while the main view and then the background are tried, and it is popped again on a miss.
        if (!acceptsHits(point)) return nullptr;
        path.push_back(this);
        for (Element* child : {&main(), &attached()})
            if (Element* hit = child->hitTest(mapToChild(*child, point), path)) return hit;
        if (hitsSelf(point)) return this;
        path.pop_back();
        return nullptr;
    }

protected:
    void draw(PaintContext& ctx) override
    {
        // The drawing order matches the hit order: a background is drawn first and an overlay
        // last.
        if (behind_) {
            attached().paint(ctx);
            main().paint(ctx);
        } else {
            main().paint(ctx);
            attached().paint(ctx);
        }
    }

private:
    bool behind_;
};

} // namespace

// MARK: Views

namespace {
std::shared_ptr<const ViewNode> makeStack(Axis axis, std::optional<double> spacing, const AlignmentID* guide,
                                          std::vector<View> children)
{
    auto node = std::make_shared<StackNode>();
    node->axis = axis;
    node->spacing = spacing;
    node->crossGuide = guide;
    node->children = std::move(children);
    return node;
}
std::shared_ptr<const ViewNode> makeZStack(Alignment alignment, std::vector<View> children)
{
    auto node = std::make_shared<ZStackNode>();
    node->alignment = alignment;
    node->children = std::move(children);
    return node;
}
std::shared_ptr<const ViewNode> makeSpacer(std::optional<double> minLength)
{
    auto node = std::make_shared<SpacerNode>();
    node->minLength = minLength;
    return node;
}
std::shared_ptr<const ViewNode> makeGroup(std::vector<View> children)
{
    auto node = std::make_shared<GroupNode>();
    node->children = std::move(children);
    return node;
}
} // namespace

VStack::VStack(std::vector<View> children) : VStack(std::nullopt, HorizontalAlignment::center(), std::move(children)) {}

VStack::VStack(std::optional<double> spacing, HorizontalAlignment alignment, std::vector<View> children)
    : View(makeStack(Axis::vertical, spacing, alignment.id, std::move(children)))
{
}

HStack::HStack(std::vector<View> children) : HStack(std::nullopt, VerticalAlignment::center(), std::move(children)) {}

HStack::HStack(std::optional<double> spacing, VerticalAlignment alignment, std::vector<View> children)
    : View(makeStack(Axis::horizontal, spacing, alignment.id, std::move(children)))
{
}

ZStack::ZStack(std::vector<View> children) : ZStack(Alignment::center(), std::move(children)) {}

ZStack::ZStack(Alignment alignment, std::vector<View> children) : View(makeZStack(alignment, std::move(children))) {}

Spacer::Spacer(std::optional<double> minLength) : View(makeSpacer(minLength)) {}

Group::Group(std::vector<View> children) : View(makeGroup(std::move(children))) {}

View ForEach(qsizetype count, const std::function<View(qsizetype)>& make)
{
    std::vector<View> views;
    // A negative count reserves nothing and makes no views.
    views.reserve(std::size_t(std::max<qsizetype>(count, 0)));
    // Each view gets its index as its id, so its identity follows the index rather than its place
    // among the group's children.
    for (qsizetype i = 0; i < count; ++i) views.push_back(make(i).id(std::int64_t(i)));
    return Group(std::move(views));
}

// MARK: Resolution

std::unique_ptr<Element> StackNode::resolve(ResolveContext& ctx) const
{
    auto el = std::make_unique<StackElement>(ctx.environment(), *this);
    std::vector<std::unique_ptr<Element>> kids;
    collectChildren(ctx, children, 0, axis, kids);
    for (auto& k : kids) el->addChild(std::move(k));
    return el;
}

std::unique_ptr<Element> ZStackNode::resolve(ResolveContext& ctx) const
{
    auto el = std::make_unique<ZStackElement>(ctx.environment(), alignment);
    std::vector<std::unique_ptr<Element>> kids;
    collectChildren(ctx, children, 0, std::nullopt, kids);
    for (auto& k : kids) el->addChild(std::move(k));
    return el;
}

std::unique_ptr<Element> GroupNode::resolve(ResolveContext& ctx) const
{
    // A group resolved outside a stack behaves as a centred ZStack of its children.
    auto el = std::make_unique<ZStackElement>(ctx.environment(), Alignment::center());
    std::vector<std::unique_ptr<Element>> kids;
    collectChildren(ctx, children, 0, std::nullopt, kids);
    for (auto& k : kids) el->addChild(std::move(k));
    return el;
}

std::unique_ptr<Element> SpacerNode::resolve(ResolveContext& ctx) const
{
    // A spacer takes the axis of the stack it resolves in; without one it grows along both axes.
    return std::make_unique<SpacerElement>(ctx.environment(), minLength.value_or(kDefaultSpacing), ctx.stackAxis());
}

std::unique_ptr<Element> PaddingNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<PaddingElement>(ctx.environment(), ctx.resolveContent(content), insets);
}

std::unique_ptr<Element> FrameNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    // A flexible frame, or one without lengths, is built as it stands, without animation.
    if (flexible || (!width && !height)) return std::make_unique<FrameElement>(ctx.environment(), std::move(child), *this);
    // Fixed lengths animate: the layout follows the presented length on every frame.
    FrameNode shown = *this;
    // Each fixed length is shown through presentAnimatable under its own key and name, so width
    // and height animate independently.
    if (width) shown.width = presentAnimatable(ctx, 0xF4A3E1ULL, *width, "width", child.get());
    if (height) shown.height = presentAnimatable(ctx, 0xF4A3E2ULL, *height, "height", child.get());
    return std::make_unique<FrameElement>(ctx.environment(), std::move(child), shown);
}

std::unique_ptr<Element> FixedSizeNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<FixedSizeElement>(ctx.environment(), ctx.resolveContent(content), horizontal, vertical);
}

std::unique_ptr<Element> OffsetNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    const double target[2] = {offset.x(), offset.y()};
    static constexpr std::string_view names[2] = {"offsetX", "offsetY"};
    // Both coordinates go through one presentAnimatable call under one key, with a name for each.
    const auto shown = presentAnimatable(ctx, 0x0FF5E7ULL, target, names, child.get());
    return std::make_unique<OffsetElement>(ctx.environment(), std::move(child), QPointF(shown[0], shown[1]));
}

std::unique_ptr<Element> PriorityNode::resolve(ResolveContext& ctx) const
{
    auto el = ctx.resolveContent(content);
    // No wrapper element: the priority is set on the content's own element, which stacks read
    // directly.
    el->setLayoutPriority(priority);
    return el;
}

std::unique_ptr<Element> AlignmentGuideNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<AlignmentGuideElement>(ctx.environment(), ctx.resolveContent(content), *this);
}

std::unique_ptr<Element> OverlayNode::resolve(ResolveContext& ctx) const
{
    // The main view takes key 0 and the attached view key 1, so each keeps a distinct identity.
    auto m = ctx.resolveChild(main, 0);
    auto s = ctx.resolveChild(secondary, 1);
    return std::make_unique<OverlayElement>(ctx.environment(), std::move(m), std::move(s), alignment, behind);
}

} // namespace lq::ui
