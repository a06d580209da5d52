/*
 * Builds views and evaluates them into elements. Each modifier copies this view into a new node
 * that wraps it, so a View is never changed after it is made. Evaluation passes a ResolveContext
 * downward, copying it at each level so that changes to identity, environment or transaction reach
 * only the subtree below. resolveChild and resolveContent derive a child identity by mixing the
 * parent's identity with a key. resolveSlot then records the place, has the node resolve, and
 * attaches the ghosts of removed views found at that identity. Component, id and animation nodes
 * refine the identity or the transaction before their content is resolved.
 */
#include "ui/View.h"

#include "ui/ViewNodes.h"
#include "ui/Views.h"
#include "ui/ViewGraph.h"

#include <QHash>

namespace lq::ui {

using namespace internal;

namespace {

// The element for an empty view: it reports itself as empty and takes zero size whatever is
// proposed.
class EmptyElement final : public Element {
public:
    using Element::Element;
    bool isEmpty() const override { return true; }

protected:
    QSizeF computeSize(const ProposedSize&) override { return {0, 0}; }
};

// Identity keys of modifier content and explicit ids, kept apart from sibling positions.
constexpr std::uint64_t kContentKey = 0xC0A7E7ULL;
// explicitIdKey XORs integer ids with this tag and string-id hashes with the tag shifted left by
// one, so the two kinds of id use different tag bits.
constexpr std::uint64_t kExplicitIdTag = 0x1D000000000000ULL;

} // namespace

// MARK: View

View::View()
{
    // One EmptyNode is shared by every default-constructed View; nodes are only read once they are
    // built, so sharing one is enough.
    static const std::shared_ptr<const ViewNode> empty = std::make_shared<EmptyNode>();
    node_ = empty;
}

// A colour becomes a shape node in fill mode whose style is that colour, so it fills the space it
// is offered.
View::View(const Color& color)
{
    auto node = std::make_shared<ShapeNode>();
    node->mode = ShapeNode::Mode::fill;
    node->style = color;
    node_ = std::move(node);
}

// Only the chosen edges get `length`; the others keep EdgeInsets' defaults. For example, edges
// holding top and bottom with 10 give top = bottom = 10.
View View::padding(Edges edges, double length) const
{
    EdgeInsets in;
    if (contains(edges, Edges::top)) in.top = length;
    if (contains(edges, Edges::leading)) in.leading = length;
    if (contains(edges, Edges::bottom)) in.bottom = length;
    if (contains(edges, Edges::trailing)) in.trailing = length;
    return padding(in);
}

View View::padding(const EdgeInsets& insets) const
{
    // wrap builds a PaddingNode around this view, and the lambda sets its fields. The modifiers
    // below all follow this pattern.
    return wrap<PaddingNode>(*this, [&](PaddingNode& n) { n.insets = insets; });
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const
{
    return wrap<FrameNode>(*this, [&](FrameNode& n) {
        n.width = width;
        n.height = height;
        n.alignment = alignment;
    });
}

View View::frame(const FlexibleFrame& frame) const
{
    return wrap<FrameNode>(*this, [&](FrameNode& n) {
        // The flexible flag marks the node as using the min/ideal/max bounds in `flex` instead of
        // width and height; the frame's own alignment is copied as well.
        n.flexible = true;
        n.flex = frame;
        n.alignment = frame.alignment;
    });
}

View View::fixedSize(bool horizontal, bool vertical) const
{
    return wrap<FixedSizeNode>(*this, [&](FixedSizeNode& n) {
        n.horizontal = horizontal;
        n.vertical = vertical;
    });
}

View View::offset(double x, double y) const
{
    return wrap<OffsetNode>(*this, [&](OffsetNode& n) { n.offset = QPointF(x, y); });
}

View View::layoutPriority(double priority) const
{
    return wrap<PriorityNode>(*this, [&](PriorityNode& n) { n.priority = priority; });
}

View View::alignmentGuide(HorizontalAlignment guide, std::function<double(const ViewDimensions&)> value) const
{
    // Horizontal and vertical guides both forward through their AlignmentID to the single overload
    // below.
    return alignmentGuide(*guide.id, std::move(value));
}

View View::alignmentGuide(VerticalAlignment guide, std::function<double(const ViewDimensions&)> value) const
{
    return alignmentGuide(*guide.id, std::move(value));
}

View View::alignmentGuide(const AlignmentID& guide, std::function<double(const ViewDimensions&)> value) const
{
    return wrap<AlignmentGuideNode>(*this, [&](AlignmentGuideNode& n) {
        // Only the guide's address is stored, so the AlignmentID must outlive this node.
        n.guide = &guide;
        n.value = std::move(value);
    });
}

View View::overlay(const View& content, Alignment alignment) const
{
    auto node = std::make_shared<OverlayNode>();
    node->main = *this;
    node->secondary = content;
    node->alignment = alignment;
    return View(std::move(node));
}

View View::background(const View& content, Alignment alignment) const
{
    auto node = std::make_shared<OverlayNode>();
    node->main = *this;
    node->secondary = content;
    node->alignment = alignment;
    // Overlay and background share OverlayNode; only `behind` tells them apart.
    node->behind = true;
    return View(std::move(node));
}

View View::background(const ShapeStyle& style, const ShapeGeometry& shape) const
{
    // The filled shape becomes an ordinary background view with centre alignment, so it is offered
    // this view's bounds.
    return background(Shape(shape).fill(style));
}

View View::clipShape(const ShapeGeometry& shape) const
{
    return wrap<ClipNode>(*this, [&](ClipNode& n) { n.shape = shape; });
}

View View::opacity(double opacity) const
{
    return wrap<OpacityNode>(*this, [&](OpacityNode& n) { n.opacity = opacity; });
}

View View::shadow(const Color& color, double radius, double x, double y) const
{
    return wrap<ShadowNode>(*this, [&](ShadowNode& n) {
        n.color = color;
        n.radius = radius;
        n.offset = QPointF(x, y);
    });
}

View View::castShadow(const Color& color, double radius, double x, double y) const
{
    return wrap<ShadowNode>(*this, [&](ShadowNode& n) {
        n.color = color;
        n.radius = radius;
        n.offset = QPointF(x, y);
        // castOnly is the only field that separates castShadow from shadow.
        n.castOnly = true;
    });
}

View View::scaleEffect(double scale, UnitPoint anchor) const
{
    return wrap<ScaleNode>(*this, [&](ScaleNode& n) {
        n.scale = scale;
        n.anchor = anchor;
    });
}

View View::transformEnvironment(std::function<void(Environment&)> transform) const
{
    // Every environment modifier below goes through this one. Its lambdas capture their value by
    // copy, because the transform runs later, at evaluation.
    return wrap<EnvironmentNode>(*this, [&](EnvironmentNode& n) { n.transform = std::move(transform); });
}

View View::font(const Font& font) const
{
    return transformEnvironment([font](Environment& e) { e.font = font; });
}
View View::fontWeight(FontWeight weight) const
{
    // The inherited font is read when the view is evaluated, so the weight applies to whatever
    // font an enclosing .font set.
    return transformEnvironment([weight](Environment& e) { e.font = e.font.weight(weight); });
}
View View::foregroundColor(const Color& color) const
{
    return transformEnvironment([color](Environment& e) { e.foregroundColor = color; });
}
View View::tracking(double tracking) const
{
    return transformEnvironment([tracking](Environment& e) { e.tracking = tracking; });
}
View View::lineSpacing(double spacing) const
{
    return transformEnvironment([spacing](Environment& e) { e.lineSpacing = spacing; });
}
View View::lineLimit(std::optional<int> limit) const
{
    return transformEnvironment([limit](Environment& e) { e.lineLimit = limit; });
}
View View::truncationMode(TruncationMode mode) const
{
    return transformEnvironment([mode](Environment& e) { e.truncationMode = mode; });
}
View View::multilineTextAlignment(TextAlignment alignment) const
{
    return transformEnvironment([alignment](Environment& e) { e.multilineTextAlignment = alignment; });
}
View View::colorScheme(ColorScheme scheme) const
{
    return transformEnvironment([scheme](Environment& e) { e.colorScheme = scheme; });
}

std::uint64_t explicitIdKey(std::int64_t id) { return kExplicitIdTag ^ std::uint64_t(id); }

// The fixed seed makes the same string give the same key in every evaluation, so state follows the
// id.
std::uint64_t explicitIdKey(const QString& id) { return (kExplicitIdTag << 1) ^ qHash(id, 0x5eed); }

View View::id(std::int64_t id) const
{
    return wrap<IdNode>(*this, [&](IdNode& n) { n.id = explicitIdKey(id); });
}

View View::id(const QString& id) const
{
    return wrap<IdNode>(*this, [&](IdNode& n) { n.id = explicitIdKey(id); });
}

View View::accessibilityLabel(const QString& label) const
{
    return wrap<AccessibilityNode>(*this, [&](AccessibilityNode& n) { n.label = label; });
}

View View::accessibilityIdentifier(const QString& identifier) const
{
    return wrap<AccessibilityNode>(*this, [&](AccessibilityNode& n) { n.identifier = identifier; });
}

View View::help(const QString& tooltip) const
{
    return wrap<AccessibilityNode>(*this, [&](AccessibilityNode& n) { n.tooltip = tooltip; });
}

View View::accessibilityHidden(bool hidden) const
{
    return wrap<AccessibilityNode>(*this, [&](AccessibilityNode& n) { n.hidden = hidden; });
}

View View::accessibilityElementIgnoringChildren() const
{
    return wrap<AccessibilityNode>(*this, [&](AccessibilityNode& n) { n.ignoresChildren = true; });
}

View View::animation(std::optional<Animation> animation, std::uint64_t value) const
{
    return wrap<AnimationNode>(*this, [&](AnimationNode& n) {
        n.animation = animation;
        n.value = value;
    });
}

// MARK: Evaluation

std::uint64_t ResolveContext::mix(std::uint64_t identity, std::uint64_t key)
{
    // splitmix64 of the combination: identities are paths, hashed.
    std::uint64_t z = identity ^ (key + 0x9e3779b97f4a7c15ULL + (identity << 6) + (identity >> 2));
    // Two multiply-and-shift rounds spread every input bit over the result, so neighbouring keys
    // such as sibling positions 0, 1 and 2 give unrelated identities.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The current identity becomes the parent identity, which IdNode uses to swap the position for an
// id. The stack axis is replaced by the argument, so it is cleared when the argument is absent.
std::unique_ptr<Element> ResolveContext::resolveChild(const View& child, std::uint64_t key, std::optional<Axis> stackAxis)
{
    ResolveContext sub = *this;
    sub.parentIdentity_ = identity_;
    sub.identity_ = mix(identity_, key);
    sub.stackAxis_ = stackAxis;
    return resolveSlot(child, sub);
}

// A fixed key places modifier content one level below its modifier while keeping the stack axis of
// the caller.
std::unique_ptr<Element> ResolveContext::resolveContent(const View& content)
{
    ResolveContext sub = *this;
    sub.parentIdentity_ = identity_;
    sub.identity_ = mix(identity_, kContentKey);
    return resolveSlot(content, sub);
}

// Only the environment changes; identity and parent stay, yet the content still passes through a
// slot.
std::unique_ptr<Element> ResolveContext::resolveWith(const View& content, std::shared_ptr<const Environment> environment)
{
    ResolveContext sub = *this;
    sub.environment_ = std::move(environment);
    return resolveSlot(content, sub);
}

// Replaces the identity but keeps the parent identity, so an id nested below another id still
// mixes with the original parent.
std::unique_ptr<Element> ResolveContext::resolveAs(const View& view, std::uint64_t identity)
{
    ResolveContext sub = *this;
    sub.identity_ = identity;
    return resolveSlot(view, sub);
}

// Skips resolveSlot, so no slot frame is pushed, no watched slot is recorded and no ghosts are
// attached.
std::unique_ptr<Element> ResolveContext::resolveHere(const View& view)
{
    ResolveContext sub = *this;
    return view.node()->resolve(sub);
}

ResolveContext ResolveContext::detached() const
{
    // The slot frames live on the evaluation's stack and viewName points into a node, so neither
    // may be kept for later layout.
    ResolveContext copy = *this;
    copy.slot_ = nullptr;
    copy.viewName_ = nullptr;
    return copy;
}

const QString& ResolveContext::viewName() const
{
    // A static empty string keeps the returned reference valid when no name is set.
    static const QString none;
    return viewName_ ? *viewName_ : none;
}

// Every place a view is evaluated at is a slot: a view with a transition that disappears from
// it keeps being shown there (a ghost) while its removal runs.
std::unique_ptr<Element> ResolveContext::resolveSlot(const View& view, ResolveContext& sub) const
{
    // The frame lives on this stack and links to the enclosing slot; sub points at it only while
    // this place is resolved, and the link is restored afterwards.
    internal::SlotFrame frame{sub.identity_, &view, &sub.environment_, slot_};
    sub.slot_ = &frame;
    // For a watched place, the animation in effect is recorded, or none when the transaction
    // disables animations.
    if (graph_ && !graph_->watchedSlots.empty() && graph_->watchedSlots.contains(sub.identity_))
        graph_->visitedSlots[sub.identity_] =
            sub.transaction_.disablesAnimations ? std::nullopt : sub.transaction_.animation;
    auto element = view.node()->resolve(sub);
    // Ghosts are attached after the live content is resolved, so removed views are shown next to
    // the current element at this identity.
    if (graph_ && !graph_->ghosts.empty() && graph_->hasGhostsAt(sub.identity_))
        element = internal::attachGhosts(std::move(element), sub);
    sub.slot_ = frame.parent;
    return element;
}

std::unique_ptr<Element> internal::ComponentNodeBase::resolve(ResolveContext& ctx) const
{
    // Mixing in the type's hash gives different component types at one place separate state.
    const std::uint64_t identity = ResolveContext::mix(ctx.identity(), typeHash());
    ViewContext vc(ctx.states(), identity, *ctx.environment());
    const View body = evaluate(vc);
    // The body is evaluated through a slot under the refined identity, so the state and ghosts of
    // its subtree belong to this component.
    return ctx.resolveAs(body, identity);
}

std::unique_ptr<Element> EmptyNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<EmptyElement>(ctx.environment());
}

std::unique_ptr<Element> EnvironmentNode::resolve(ResolveContext& ctx) const
{
    auto env = std::make_shared<Environment>(*ctx.environment());
    transform(*env);
    return ctx.resolveWith(content, std::move(env));
}

std::unique_ptr<Element> IdNode::resolve(ResolveContext& ctx) const
{
    // The explicit id replaces the sibling position in the identity path; the element remembers
    // it so that scroll views can find it.
    auto element = ctx.resolveAs(content, ResolveContext::mix(ctx.parentIdentity(), id));
    element->setExplicitId(id);
    return element;
}

AccessibilityElement::AccessibilityElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                                           const AccessibilityNode& node)
    : PassThroughElement(std::move(env), std::move(child))
{
    // Modifiers on a control (through frames and paddings) describe that control.
    for (const Element* e = &this->child(); e; e = e->children().size() == 1 ? e->children().front().get() : nullptr) {
        // An accessibility element further in has already found the control, so its result is
        // reused.
        if (const auto* a = dynamic_cast<const AccessibilityElement*>(e)) {
            control_ = a->control();
            break;
        }
        // The first element with a role counts as the described control.
        if (!e->accessibilityRole().isEmpty()) {
            control_ = e;
            break;
        }
    }
    // Nested modifiers on one view merge into the innermost element's values.
    const QString controlLabel = control_ ? control_->accessibilityLabel() : QString();
    // The label comes from this modifier first, then from the child, and finally from the control.
    label_ = node.label.value_or(this->child().accessibilityLabel().isEmpty() ? controlLabel : this->child().accessibilityLabel());
    identifier_ = node.identifier.value_or(this->child().accessibilityIdentifier());
    tooltip_ = node.tooltip.value_or(this->child().tooltip());
    hidden_ = node.hidden.value_or(this->child().accessibilityHidden());
    ignoresChildren_ = node.ignoresChildren || this->child().accessibilityIgnoresChildren();
}

std::unique_ptr<Element> AccessibilityNode::resolve(ResolveContext& ctx) const
{
    // With an identifier, viewName points into this node's identifier, so the pointer is valid
    // only while the node lives.
    if (!identifier) return std::make_unique<AccessibilityElement>(ctx.environment(), ctx.resolveContent(content), *this);
    // Animations inside are logged under this identifier.
    ResolveContext sub = ctx;
    sub.setViewName(&*identifier);
    return std::make_unique<AccessibilityElement>(ctx.environment(), sub.resolveContent(content), *this);
}

std::unique_ptr<Element> AnimationNode::resolve(ResolveContext& ctx) const
{
    // When the declared value changed since the last evaluation, the changes inside animate with
    // the declared curve (none: at once), unless the transaction disables declarations.
    ResolveContext sub = ctx;
    // Without a graph there is no record of the last value, so the transaction passes through
    // unchanged.
    if (auto* graph = ctx.graph()) {
        bool created = false;
        // touch returns the stored value for this identity and reports whether the record was just
        // made.
        std::uint64_t& last = graph->declarations.touch(ctx.identity(), graph->generation, &created);
        // A new record never counts as a change. For example, values 3 then 4 change, while 4 then
        // 4 do not.
        const bool changed = !created && last != value;
        last = value;
        if (changed && !ctx.transaction().disablesAnimations) {
            Transaction t = ctx.transaction();
            // An absent animation is stored as well, so a change under a none declaration happens
            // at once even inside an animated transaction.
            t.animation = animation;
            sub.setTransaction(t);
        }
    }
    // The element keeps the declared animation and value, while the content is resolved with the
    // possibly replaced transaction.
    return std::make_unique<AnimationElement>(ctx.environment(), sub.resolveContent(content), animation, value);
}

} // namespace lq::ui
