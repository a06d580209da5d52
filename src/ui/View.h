#pragma once
// Views are values that describe what to show. They compose like the platform's declarative
// views:
//
//     VStack(8, HorizontalAlignment::leading(), {
//         Text("Title").font(DSFont::title),
//         Text(body).lineSpacing(6),
//     }).padding(Edges::horizontal, 18).frame({.maxWidth = infinity}).background(DSColor::fillSubtle)
//
// A custom view is any type with `View body(ViewContext&) const` (or `View body() const`); it
// converts to View implicitly and is evaluated each time its host evaluates, with its state kept
// per identity. A view modifier is a type with `View body(View content, ViewContext&) const`,
// applied with view.modifier(M{...}).

#include "ui/Alignment.h"
#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Element.h"
#include "ui/Environment.h"
#include "ui/Geometry.h"
#include "ui/ShapeGeometry.h"
#include "ui/ShapeStyle.h"
#include "ui/StateStore.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>

namespace lq::ui {

class View;
class ViewContext;
class ResolveContext;

/// The immutable description behind a View.
class ViewNode : public std::enable_shared_from_this<ViewNode> {
public:
    virtual ~ViewNode() = default;
    virtual std::unique_ptr<Element> resolve(ResolveContext& ctx) const = 0;
};

template<typename T>
concept ViewComponent = !std::derived_from<std::remove_cvref_t<T>, View> &&
                        (requires(const T& t, ViewContext& c) {
                            { t.body(c) } -> std::convertible_to<View>;
                        } || requires(const T& t) {
                            { t.body() } -> std::convertible_to<View>;
                        });

template<typename M>
concept ViewModifierType = requires(const M& m, const View& content, ViewContext& c) {
    { m.body(content, c) } -> std::convertible_to<View>;
} || requires(const M& m, const View& content) {
    { m.body(content) } -> std::convertible_to<View>;
};

/// A flexible frame: any bound may be left out. maxWidth = infinity fills the offered width.
struct FlexibleFrame {
    std::optional<double> minWidth;
    std::optional<double> idealWidth;
    std::optional<double> maxWidth;
    std::optional<double> minHeight;
    std::optional<double> idealHeight;
    std::optional<double> maxHeight;
    Alignment alignment = Alignment::center();
};

class View {
public:
    /// An empty view (takes no room).
    View();
    explicit View(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}
    /// A colour fills the space it is offered.
    View(const Color& color); // NOLINT: colours are views
    template<ViewComponent T>
    View(T component); // NOLINT: custom views convert implicitly

    const std::shared_ptr<const ViewNode>& node() const { return node_; }

    // Layout.
    View padding(double length = 16) const { return padding(EdgeInsets::all(length)); }
    View padding(Edges edges, double length) const;
    View padding(const EdgeInsets& insets) const;
    /// A fixed frame: each given dimension is exactly that length.
    View frame(std::optional<double> width, std::optional<double> height,
               Alignment alignment = Alignment::center()) const;
    View frame(const FlexibleFrame& frame) const;
    /// Proposes no size on the chosen axes, so the content takes its ideal size there.
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View offset(double x, double y) const;
    View layoutPriority(double priority) const;
    View alignmentGuide(HorizontalAlignment guide, std::function<double(const ViewDimensions&)> value) const;
    View alignmentGuide(VerticalAlignment guide, std::function<double(const ViewDimensions&)> value) const;
    View alignmentGuide(const AlignmentID& guide, std::function<double(const ViewDimensions&)> value) const;

    // Composition.
    View overlay(const View& content, Alignment alignment = Alignment::center()) const;
    View background(const View& content, Alignment alignment = Alignment::center()) const;
    /// A background of `style` in `shape`, filling this view's bounds.
    View background(const ShapeStyle& style, const ShapeGeometry& shape) const;

    // Drawing.
    View clipShape(const ShapeGeometry& shape) const;
    View clipped() const { return clipShape(ShapeGeometry::rectangle()); }
    View opacity(double opacity) const;
    /// A drop shadow of the drawn content; `radius` is the blur radius (Gaussian sigma = radius / 2).
    View shadow(const Color& color, double radius, double x = 0, double y = 0) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;

    // Environment.
    View font(const Font& font) const;
    View fontWeight(FontWeight weight) const;
    View foregroundColor(const Color& color) const;
    View tracking(double tracking) const;
    View lineSpacing(double spacing) const;
    View lineLimit(std::optional<int> limit) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View colorScheme(ColorScheme scheme) const;
    View transformEnvironment(std::function<void(Environment&)> transform) const;
    template<EnvironmentKey K>
    View environment(typename K::Value value) const
    {
        return transformEnvironment([value = std::move(value)](Environment& e) { e.set<K>(value); });
    }

    // Identity and semantics.
    /// An explicit identity among its siblings (state follows the id, not the position).
    View id(std::int64_t id) const;
    View id(const QString& id) const;
    View accessibilityLabel(const QString& label) const;
    /// A name for finding the view (tests, automation); not shown or spoken.
    View accessibilityIdentifier(const QString& identifier) const;
    /// Makes the view one accessibility element whose children are not exposed.
    View accessibilityElementIgnoringChildren() const;
    /// Declares that changes of `value` animate with `animation` (absent: without animation).
    /// The motion layer reads these declarations.
    View animation(std::optional<Animation> animation, std::uint64_t value) const;

    template<ViewModifierType M>
    View modifier(M modifier) const;

private:
    std::shared_ptr<const ViewNode> node_;
};

/// What a custom view's body sees: its environment and its state.
class ViewContext {
public:
    ViewContext(StateStore& states, std::uint64_t identity, const Environment& environment)
        : states_(&states), identity_(identity), environment_(&environment)
    {
    }

    const Environment& environment() const { return *environment_; }
    ColorScheme colorScheme() const { return environment_->colorScheme; }
    double displayScale() const { return environment_->displayScale; }
    double hairline() const { return environment_->hairline(); }
    /// The system's Reduce Motion setting, read now.
    bool reduceMotion() const { return environment_->reduceMotion(); }
    std::uint64_t identity() const { return identity_; }

    /// The state value `name` of this view; `initial` when the identity is new.
    template<typename T>
    State<T> state(std::string_view name, T initial)
    {
        auto slot = states_->slot(identity_, name, typeid(T), [&initial] {
            return std::make_shared<StateSlot<T>>(std::move(initial));
        });
        return State<T>(std::static_pointer_cast<StateSlot<T>>(slot), states_->invalidator());
    }

private:
    StateStore* states_;
    std::uint64_t identity_;
    const Environment* environment_;
};

/// Carried through evaluation: state, identity path and environment.
class TextLayoutCache;

class ResolveContext {
public:
    ResolveContext(StateStore& states, std::shared_ptr<const Environment> environment,
                   TextLayoutCache* textCache = nullptr)
        : states_(&states), environment_(std::move(environment)), textCache_(textCache)
    {
    }

    /// Layouts shared across evaluations (absent: each element lays out its own).
    TextLayoutCache* textCache() const { return textCache_; }

    StateStore& states() const { return *states_; }
    std::uint64_t identity() const { return identity_; }
    const std::shared_ptr<const Environment>& environment() const { return environment_; }
    std::optional<Axis> stackAxis() const { return stackAxis_; }

    /// Evaluates a child at sibling position `key` (or its explicit id).
    std::unique_ptr<Element> resolveChild(const View& child, std::uint64_t key, std::optional<Axis> stackAxis = {});
    /// Evaluates the content of a modifier (one level below, same position).
    std::unique_ptr<Element> resolveContent(const View& content);
    /// Evaluates `content` with another environment.
    std::unique_ptr<Element> resolveWith(const View& content, std::shared_ptr<const Environment> environment);
    /// Evaluates `view` in place of the current one, under a refined identity (explicit ids,
    /// custom view types).
    std::unique_ptr<Element> resolveAs(const View& view, std::uint64_t identity);
    std::uint64_t parentIdentity() const { return parentIdentity_; }

    static std::uint64_t mix(std::uint64_t identity, std::uint64_t key);

private:
    StateStore* states_;
    std::shared_ptr<const Environment> environment_;
    TextLayoutCache* textCache_ = nullptr;
    std::uint64_t identity_ = 0x51ed270b27e5a1f3ULL;
    std::uint64_t parentIdentity_ = 0;
    std::optional<Axis> stackAxis_;
};

namespace detail {

class ComponentNodeBase : public ViewNode {
public:
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const final;

protected:
    virtual View evaluate(ViewContext& ctx) const = 0;
    virtual std::size_t typeHash() const = 0;
};

template<typename T>
class ComponentNode final : public ComponentNodeBase {
public:
    explicit ComponentNode(T value) : value_(std::move(value)) {}

protected:
    View evaluate(ViewContext& ctx) const override
    {
        if constexpr (requires { value_.body(ctx); })
            return value_.body(ctx);
        else
            return value_.body();
    }
    std::size_t typeHash() const override { return typeid(T).hash_code(); }

private:
    T value_;
};

template<typename M>
class ModifierNode final : public ComponentNodeBase {
public:
    ModifierNode(M modifier, View content) : modifier_(std::move(modifier)), content_(std::move(content)) {}

protected:
    View evaluate(ViewContext& ctx) const override
    {
        if constexpr (requires { modifier_.body(content_, ctx); })
            return modifier_.body(content_, ctx);
        else
            return modifier_.body(content_);
    }
    std::size_t typeHash() const override { return typeid(M).hash_code(); }

private:
    M modifier_;
    View content_;
};

} // namespace detail

template<ViewComponent T>
View::View(T component) : node_(std::make_shared<detail::ComponentNode<T>>(std::move(component)))
{
}

template<ViewModifierType M>
View View::modifier(M modifier) const
{
    return View(std::make_shared<detail::ModifierNode<M>>(std::move(modifier), *this));
}

} // namespace lq::ui
