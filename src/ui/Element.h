#pragma once
// The evaluated view tree. Evaluating a View (its description) gives a tree of Elements that lay
// themselves out and paint. Layout follows the proposal protocol: a parent proposes a size, the
// child answers the size it takes (sizeThatFits), then the parent places it (place). Sizes are
// cached per proposal for the life of the tree, which is rebuilt on every evaluation.

#include "ui/Alignment.h"
#include "ui/Environment.h"
#include "ui/Geometry.h"

#include <QString>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;

namespace lq::ui {

class Element;

/// Where painting goes: the painter (its transform maps this element's local coordinates).
struct PaintContext {
    QPainter& painter;
    /// The device area worth drawing; subtrees outside it are skipped. Empty: no limit.
    QRectF deviceCull;
    /// Drawing only the shape of the content for a wide blur (shadows): fine detail such as
    /// glyphs may be approximated.
    bool silhouette = false;
};

/// A view's size with its alignment guides, as alignmentGuide() closures see it.
class ViewDimensions {
public:
    ViewDimensions(Element& element, QSizeF size) : element_(&element), size_(size) {}
    double width() const { return size_.width(); }
    double height() const { return size_.height(); }
    double operator[](HorizontalAlignment guide) const;
    double operator[](VerticalAlignment guide) const;
    double operator[](const AlignmentID& guide) const;

private:
    Element* element_;
    QSizeF size_;
};

/// What a text element shows, for the check of cut texts (ViewHost::cutTexts).
struct ShownText {
    QString text;             // the whole text
    bool ellipsised = false;  // its layout left lines or characters out
    bool cutIntended = false; // the view asks for cuts (View::truncationMode)
};

/// How an element bounds what its children draw.
enum class ChildBounds : std::uint8_t {
    none,   // they draw wherever they are placed
    clip,   // nothing outside the element's frame shows
    scroll, // content outside the frame is scrolled away, reachable, not cut
};

class Element {
public:
    explicit Element(std::shared_ptr<const Environment> environment);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    /// The size this element takes for a proposal (cached per proposal).
    QSizeF sizeThatFits(const ProposedSize& proposal);
    /// Places the element at `frame` (parent coordinates) and lays out its children for that size.
    void place(const QRectF& frame);
    /// The frame given by the last place(), in the parent's coordinates.
    const QRectF& frame() const { return frame_; }

    /// The value of a guide for a given size: the explicit one when the element has it.
    double alignmentValue(const AlignmentID& guide, QSizeF size);
    /// The explicit value of a guide for a given size (cached per guide and size, as sizes are).
    std::optional<double> explicitAlignment(const AlignmentID& guide, QSizeF size);

    /// How much the element's length along `axis` can vary under `proposal` (max - min); stacks
    /// share the length their children's ideals leave with the least flexible first.
    virtual double flexibility(Axis axis, const ProposedSize& proposal);
    virtual bool isSpacer() const { return false; }
    /// Empty elements take no room and no spacing in stacks.
    virtual bool isEmpty() const { return false; }
    double layoutPriority() const { return layoutPriority_; }
    void setLayoutPriority(double p) { layoutPriority_ = p; }

    /// Paints this element and its subtree; the painter's origin is the parent's origin.
    void paint(PaintContext& ctx);
    /// The area the subtree draws in, in this element's coordinates (frames plus strokes,
    /// shadows and overflowing children).
    QRectF visualBounds();

    const Environment& environment() const { return *environment_; }
    const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
    /// The children that take pointer events and hover (all but views still leaving).
    virtual std::span<const std::unique_ptr<Element>> eventChildren() const { return children_; }
    void addChild(std::unique_ptr<Element> child) { children_.push_back(std::move(child)); }

    /// Semantics, for assistive technology and for tests that find views.
    virtual QString accessibilityLabel() const { return {}; }
    virtual QString accessibilityIdentifier() const { return {}; }
    virtual bool accessibilityIgnoresChildren() const { return false; }
    /// Hidden from assistive technology with its subtree.
    virtual bool accessibilityHidden() const { return false; }
    virtual QString tooltip() const { return {}; }
    /// What kind of control the element is ("button", "textField"; empty: none).
    virtual QString accessibilityRole() const { return {}; }
    /// The control's current value (a text field's text).
    virtual QString accessibilityValue() const { return {}; }
    /// Whether the control acts on input.
    virtual bool accessibilityEnabled() const { return environment_->isEnabled; }
    /// The text the element shows, for the labels of controls that contain it.
    virtual QString accessibilityText() const { return {}; }

    /// Texts: what the placed layout shows. Other elements: nothing.
    virtual std::optional<ShownText> shownText() const { return std::nullopt; }
    virtual ChildBounds childBounds() const { return ChildBounds::none; }

    /// Whether the element itself publishes or reads preferences.
    virtual bool holdsPreferences() const { return false; }
    /// Marks a subtree known to hold no preferences (a subtree kept from an earlier evaluation):
    /// the preference pass of every evaluation skips it.
    void markPreferenceFree() { preferenceFree_ = true; }
    bool isPreferenceFree() const { return preferenceFree_; }

    // Hit testing. Points are in this element's local coordinates.
    /// The deepest element hit at `point`, with the path from this element down to it appended to
    /// `path`; null when nothing in the subtree takes the point.
    virtual Element* hitTest(QPointF point, std::vector<Element*>& path);
    /// The explicit id given with .id(), when the element is the outermost of such a view.
    std::optional<std::uint64_t> explicitId() const { return explicitId_; }
    void setExplicitId(std::uint64_t id) { explicitId_ = id; }
    /// Whether points of the subtree may be hit at `point` at all (clips, disabled hit testing,
    /// transparent views).
    virtual bool acceptsHits(QPointF point) const;
    /// Maps a point of this element's coordinates into `child`'s.
    virtual QPointF mapToChild(const Element& child, QPointF point) const { return point - child.frame().topLeft(); }
    /// Maps a rectangle of `child`'s coordinates into this element's: the inverse of mapToChild.
    virtual QRectF mapRectFromChild(const Element& child, const QRectF& rect) const
    {
        return rect.translated(child.frame().topLeft());
    }
    /// A box around every point at which the subtree may take the pointer, in this element's
    /// coordinates (once per placement). Hit testing and hover skip the subtrees whose box misses
    /// the point, so that they cost what lies under the pointer, not the whole tree.
    QRectF hitBounds();
    /// Calls `visit` with each event child whose hit bounds hold `point` (this element's
    /// coordinates), last child first as hit testing asks them, until `visit` returns true;
    /// whether it did. A long column finds the children near the point by a search over their
    /// vertical extents.
    template<typename Visit>
    bool visitEventChildrenAt(QPointF point, Visit&& visit);

protected:
    virtual QSizeF computeSize(const ProposedSize& proposal) = 0;
    virtual void placeChildren(QSizeF size);
    virtual std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size);
    /// The drawn area (see visualBounds); computed once per placement.
    virtual QRectF computeVisualBounds();
    /// Draws the content; the painter's origin is this element's top-left corner. The default
    /// paints the children.
    virtual void draw(PaintContext& ctx);
    void paintChildren(PaintContext& ctx);
    QRectF childrenVisualBounds();
    /// Whether the element itself (not its children) takes `point`: shapes and text where they draw.
    virtual bool hitsSelf(QPointF point) const;
    /// A box around the points hitsSelf may take: the element's own rectangle unless it takes
    /// points outside it.
    virtual QRectF selfHitBounds() const { return QRectF(QPointF(0, 0), frame_.size()); }
    /// hitBounds before it is kept: the element's own box with its event children's.
    virtual QRectF computeHitBounds();

    std::vector<std::unique_ptr<Element>> children_;

private:
    struct CacheEntry {
        ProposedSize proposal;
        QSizeF size;
    };

    /// The event children's hit bounds in this element's coordinates, with the running extremes
    /// that narrow a point's search to the children whose extents may hold it.
    struct HitIndex {
        struct Box {
            double left, top, right, bottom;
            bool holds(QPointF p) const { return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom; }
        };
        const void* children = nullptr; // the event children it was built for
        std::size_t count = 0;
        std::vector<Box> boxes;
        std::vector<double> maxBottomUpTo; // the lowest bottom among children 0..i
        std::vector<double> minTopFrom;    // the highest top among children i..
    };
    const HitIndex& hitIndex(std::span<const std::unique_ptr<Element>> children);

    std::shared_ptr<const Environment> environment_;
    QRectF frame_;
    std::optional<QRectF> visualBounds_;
    std::optional<QRectF> hitBounds_;
    std::unique_ptr<HitIndex> hitIndex_;
    double layoutPriority_ = 0;
    bool preferenceFree_ = false;
    std::optional<std::uint64_t> explicitId_;
    std::array<CacheEntry, 4> cache_{};
    int cacheCount_ = 0;
    int cacheNext_ = 0;
    // A stack asks each child for its guides while it measures, and a child stack asks its own
    // children again for each of those questions: unkept, nested stacks cost exponential time.
    struct AlignmentEntry {
        const AlignmentID* guide = nullptr;
        QSizeF size;
        std::optional<double> value;
    };
    std::array<AlignmentEntry, 4> alignmentCache_{};
    int alignmentCount_ = 0;
    int alignmentNext_ = 0;
};

/// An element with one child that takes the child's size: the base of modifiers that change
/// drawing or semantics but not layout.
class PassThroughElement : public Element {
public:
    PassThroughElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child);
    Element& child() const { return *children_.front(); }
    double flexibility(Axis axis, const ProposedSize& proposal) override { return child().flexibility(axis, proposal); }
    bool isSpacer() const override { return child().isSpacer(); }
    bool isEmpty() const override { return child().isEmpty(); }

protected:
    QSizeF computeSize(const ProposedSize& proposal) override { return child().sizeThatFits(proposal); }
    void placeChildren(QSizeF size) override;
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        return child().explicitAlignment(guide, size);
    }
};

/// The element's own rectangle in its local coordinates.
QRectF localRect(const Element& element);
/// Whether any element of the subtree publishes or reads preferences.
bool subtreeHoldsPreferences(const Element& element);

template<typename Visit>
bool Element::visitEventChildrenAt(QPointF point, Visit&& visit)
{
    const auto kids = eventChildren();
    const HitIndex& index = hitIndex(kids);
    // Children before `begin` all end above the point; those from `end` on all start below it.
    const auto begin = std::lower_bound(index.maxBottomUpTo.begin(), index.maxBottomUpTo.end(), point.y())
                       - index.maxBottomUpTo.begin();
    const auto end = std::upper_bound(index.minTopFrom.begin(), index.minTopFrom.end(), point.y())
                     - index.minTopFrom.begin();
    for (auto i = end; i-- > begin;) {
        if (index.boxes[std::size_t(i)].holds(point) && visit(*kids[std::size_t(i)])) return true;
    }
    return false;
}

} // namespace lq::ui
