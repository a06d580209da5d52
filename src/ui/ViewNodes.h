#pragma once
// The descriptions behind the built-in views and modifiers (internal to the view layer).

#include "ui/Animated.h"
#include "ui/AttributedText.h"
#include "ui/StrokeStyle.h"
#include "ui/Transition.h"
#include "ui/View.h"
#include "ui/ViewGraph.h"

#include <span>
#include <string_view>
#include <vector>

namespace lq::ui::internal {

/// The space between stacked views, grid cells and a spacer's least length when none is given.
inline constexpr double kDefaultSpacing = 8;

/// A modifier's view: a node of type N around `content`, its other fields set by `setup`.
template<typename N>
View wrap(const View& content, const std::function<void(N&)>& setup)
{
    auto node = std::make_shared<N>();
    node->content = content;
    setup(*node);
    return View(std::move(node));
}

struct EmptyNode final : ViewNode {
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

/// Views that join the children of an enclosing stack; elsewhere they overlay like a ZStack.
struct GroupNode final : ViewNode {
    std::vector<View> children;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct StackNode final : ViewNode {
    Axis axis = Axis::vertical;
    std::optional<double> spacing;
    const AlignmentID* crossGuide = &guides::hcenter;
    std::vector<View> children;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ZStackNode final : ViewNode {
    Alignment alignment;
    std::vector<View> children;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct SpacerNode final : ViewNode {
    std::optional<double> minLength;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct PaddingNode final : ViewNode {
    EdgeInsets insets;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct FrameNode final : ViewNode {
    bool flexible = false;
    std::optional<double> width; // fixed frames
    std::optional<double> height;
    FlexibleFrame flex;          // flexible frames
    Alignment alignment;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct FixedSizeNode final : ViewNode {
    bool horizontal = true;
    bool vertical = true;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct OffsetNode final : ViewNode {
    QPointF offset;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct PriorityNode final : ViewNode {
    double priority = 0;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct AlignmentGuideNode final : ViewNode {
    const AlignmentID* guide = nullptr;
    std::function<double(const ViewDimensions&)> value;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct OverlayNode final : ViewNode {
    View main;
    View secondary;
    Alignment alignment;
    bool behind = false; // background rather than overlay
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ClipNode final : ViewNode {
    ShapeGeometry shape = ShapeGeometry::rectangle();
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct OpacityNode final : ViewNode {
    double opacity = 1;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ShadowNode final : ViewNode {
    Color color;
    double radius = 0;
    QPointF offset;
    bool castOnly = false; // the shadow without the content
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ScaleNode final : ViewNode {
    double scale = 1;
    UnitPoint anchor;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct EnvironmentNode final : ViewNode {
    std::function<void(Environment&)> transform;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct IdNode final : ViewNode {
    std::uint64_t id = 0;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct AccessibilityNode final : ViewNode {
    std::optional<QString> label;
    std::optional<QString> identifier;
    std::optional<QString> tooltip;
    std::optional<bool> hidden;
    bool ignoresChildren = false;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct AnimationNode final : ViewNode {
    std::optional<Animation> animation;
    std::uint64_t value = 0;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct TextNode final : ViewNode {
    std::shared_ptr<const AttributedText> text;
    TextAttributes defaults;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ShapeNode final : ViewNode {
    enum class Mode : std::uint8_t { foreground, fill, stroke, strokeBorder };
    ShapeGeometry shape = ShapeGeometry::rectangle();
    Mode mode = Mode::foreground;
    ShapeStyle style;
    StrokeStyle stroke; // stroke and strokeBorder
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct AnimatedNode final : ViewNode {
    std::vector<AnimatableValue> values;
    std::function<View(const AnimatedValues&)> content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct TransitionNode final : ViewNode {
    Transition transition;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ChangeEffectNode final : ViewNode {
    ChangeEffect effect;
    std::uint64_t trigger = 0;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct BlurNode final : ViewNode {
    double radius = 0;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct LifecycleNode final : ViewNode {
    std::function<void()> onAppear;
    std::function<void()> onDisappear;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct OnChangeNode final : ViewNode {
    ChangeHandler handler;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct PreferenceNode final : ViewNode {
    PreferenceValue value;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct OnPreferenceChangeNode final : ViewNode {
    PreferenceHandler handler;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct HoverNode final : ViewNode {
    std::function<void(bool)> action;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct TapNode final : ViewNode {
    std::function<void()> action;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct ContentShapeNode final : ViewNode {
    ShapeGeometry shape = ShapeGeometry::rectangle();
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct HitTestingNode final : ViewNode {
    bool enabled = true;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

struct GridCellNode final : ViewNode {
    std::optional<HorizontalAlignment> columnAlignment;
    bool unsizedHorizontally = false;
    bool unsizedVertically = false;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

/// The values an animatable modifier shows at `ctx` (its targets when nothing animates). `tag`
/// tells the modifier's values apart from others of the same view; `content` (resolved already)
/// names the value for the animation log when no enclosing identifier does.
double presentAnimatable(ResolveContext& ctx, std::uint64_t tag, double target, std::string_view name,
                         const Element* content, std::optional<double> insertFrom = std::nullopt);
std::vector<double> presentAnimatable(ResolveContext& ctx, std::uint64_t tag, std::span<const double> target,
                                      std::span<const std::string_view> names, const Element* content);

/// Draws the removed views still leaving `slot` with the element that replaced them.
std::unique_ptr<Element> attachGhosts(std::unique_ptr<Element> element, ResolveContext& ctx);
/// After an evaluation pass: turns views with transitions that disappeared into ghosts. Returns
/// whether a new ghost needs another pass to be drawn.
bool collectRemovedTransitions(ViewGraph& graph);
/// After the last pass: drops finished ghosts (asking for one more evaluation when it did) and
/// prepares the watch list of the next evaluation.
void finishTransitions(ViewGraph& graph);

/// Where a child of `childSize` sits inside `size` so that their guides of `alignment` meet.
QPointF alignedOrigin(Element& child, QSizeF childSize, QSizeF size, Alignment alignment);

/// After layout: runs the onPreferenceChange actions whose combined value changed.
void deliverPreferences(Element& root, ViewGraph& graph);

/// Shows only the part `from`…`to` (fractions of their length) of the lines of the symbol images
/// in `subtree`: the draw-on and draw-off transitions (Image.cpp).
void trimSymbols(Element& subtree, double from, double to);

/// A view with a second one laid out in its frame: the main child decides the size and the
/// guides; the attached one is offered that size and aligned in it (overlays, backgrounds, masks).
class AttachmentElement : public Element {
public:
    AttachmentElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> main,
                      std::unique_ptr<Element> attached, Alignment alignment)
        : Element(std::move(env)), alignment_(alignment)
    {
        setLayoutPriority(main->layoutPriority());
        children_.push_back(std::move(main));
        children_.push_back(std::move(attached));
    }
    double flexibility(Axis axis, const ProposedSize& p) override { return main().flexibility(axis, p); }

protected:
    QSizeF computeSize(const ProposedSize& p) override { return main().sizeThatFits(p); }
    void placeChildren(QSizeF size) override
    {
        main().place(QRectF(QPointF(0, 0), size));
        const QSizeF s = attached().sizeThatFits(ProposedSize(size));
        attached().place(QRectF(alignedOrigin(attached(), s, size, alignment_), s));
    }
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        return main().explicitAlignment(guide, size);
    }

    Element& main() const { return *children_[0]; }
    Element& attached() const { return *children_[1]; }

private:
    Alignment alignment_;
};

/// Elements that carry semantics or declarations without changing layout or drawing.
class AccessibilityElement final : public PassThroughElement {
public:
    AccessibilityElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                         const AccessibilityNode& node);
    QString accessibilityLabel() const override { return label_; }
    QString accessibilityIdentifier() const override { return identifier_; }
    bool accessibilityIgnoresChildren() const override { return ignoresChildren_; }
    bool accessibilityHidden() const override { return hidden_; }
    QString tooltip() const override { return tooltip_; }
    QString accessibilityRole() const override { return control_ ? control_->accessibilityRole() : QString(); }
    QString accessibilityValue() const override { return control_ ? control_->accessibilityValue() : QString(); }
    bool accessibilityEnabled() const override
    {
        return control_ ? control_->accessibilityEnabled() : PassThroughElement::accessibilityEnabled();
    }
    /// The control this element describes: the first one down its chain of single children.
    const Element* control() const { return control_; }

private:
    const Element* control_ = nullptr;
    QString label_;
    QString identifier_;
    QString tooltip_;
    bool hidden_ = false;
    bool ignoresChildren_ = false;
};

class AnimationElement final : public PassThroughElement {
public:
    AnimationElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                     std::optional<Animation> animation, std::uint64_t value)
        : PassThroughElement(std::move(env), std::move(child)), animation_(animation), value_(value)
    {
    }
    const std::optional<Animation>& animation() const { return animation_; }
    std::uint64_t value() const { return value_; }

private:
    std::optional<Animation> animation_;
    std::uint64_t value_;
};

} // namespace lq::ui::internal
