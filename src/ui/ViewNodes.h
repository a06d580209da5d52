#pragma once
// The descriptions behind the built-in views and modifiers (internal to the view layer).

#include "ui/AttributedText.h"
#include "ui/View.h"

#include <vector>

namespace lq::ui::detail {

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
    double lineWidth = 1;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

/// Elements that carry semantics or declarations without changing layout or drawing.
class AccessibilityElement final : public PassThroughElement {
public:
    AccessibilityElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                         const AccessibilityNode& node);
    QString accessibilityLabel() const override { return label_; }
    QString accessibilityIdentifier() const override { return identifier_; }
    bool accessibilityIgnoresChildren() const override { return ignoresChildren_; }

private:
    QString label_;
    QString identifier_;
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

} // namespace lq::ui::detail
