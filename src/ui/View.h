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
//
// Beyond layout and drawing, views declare behaviour: lifecycle callbacks (onAppear, onChange),
// preferences read by ancestors, input (onHover, onTapGesture, contentShape, allowsHitTesting,
// disabled, focused, textSelection, help) and motion (animation declarations, transitions, change
// effects). Callbacks run after the evaluation, never inside it. The other views and their
// headers: Button, TextField, ScrollView, Grid, GeometryReader, TimelineView, Animated (custom
// animatable values), Transition/ChangeEffect, Shader (colour effects), GraphicsContext (per-glyph
// text drawing); transactions (withAnimation) are in Transaction.h.

#include "ui/Alignment.h"
#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Element.h"
#include "ui/Environment.h"
#include "ui/Geometry.h"
#include "ui/ShapeGeometry.h"
#include "ui/ShapeStyle.h"
#include "ui/StateStore.h"
#include "ui/Transaction.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace lq::ui {

class View;
class ViewContext;
enum class ControlSize : std::uint8_t;
class ResolveContext;
class TextRenderer;
class Shader;
struct Transition;
struct ChangeEffect;
template<typename T>
class Binding;

namespace internal {
class ViewGraph;
struct SlotFrame;

/// A type-erased value with equality, for onChange and preferences.
struct ErasedValue {
    std::shared_ptr<const void> value;
    const std::type_info* type = nullptr;
    bool (*equal)(const void*, const void*) = nullptr;

    template<typename T>
    static ErasedValue of(T v)
    {
        return {std::make_shared<const T>(std::move(v)), &typeid(T),
                [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }};
    }
    bool sameAs(const ErasedValue& other) const
    {
        return type && other.type && *type == *other.type && equal(value.get(), other.value.get());
    }
};

struct ChangeHandler {
    ErasedValue value;
    std::function<void(const void* old, const void* now)> action;
    bool initial = false;
};

struct PreferenceValue {
    const void* key = nullptr; // the key type's tag
    ErasedValue value;
    void (*reduce)(void* accumulated, const void* next) = nullptr;
    std::shared_ptr<void> (*copy)(const void* value) = nullptr;
};

struct PreferenceHandler {
    const void* key = nullptr;
    ErasedValue defaultValue;
    void (*reduce)(void* accumulated, const void* next) = nullptr;
    std::shared_ptr<void> (*copy)(const void* value) = nullptr;
    std::function<void(const void* value)> action;
};

template<typename K>
inline const char preferenceTag = 0;

} // namespace internal

struct ButtonStyleConfiguration;
namespace internal {
using ErasedButtonStyle = std::function<View(const ButtonStyleConfiguration&)>;
} // namespace internal

/// A preference: a value that views publish to their ancestors. Several values in one subtree are
/// combined with `reduce` in tree order; with none, an ancestor reads `defaultValue()`.
///
///     struct CardHeightKey : LargestValueWins<double> { static double defaultValue() { return 0; } };
template<typename K>
concept PreferenceKey = requires(typename K::Value& v, const typename K::Value& next) {
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
    K::reduce(v, next);
} && std::equality_comparable<typename K::Value>;

/// The reducer under which the largest value wins.
template<typename T>
struct LargestValueWins {
    using Value = T;
    static void reduce(T& value, const T& next)
    {
        if (value < next) value = next;
    }
};

/// The reducer under which the value published last (in tree order) wins.
template<typename T>
struct LastValueWins {
    using Value = T;
    static void reduce(T& value, const T& next) { value = next; }
};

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
    std::optional<double> minWidth{};
    std::optional<double> idealWidth{};
    std::optional<double> maxWidth{};
    std::optional<double> minHeight{};
    std::optional<double> idealHeight{};
    std::optional<double> maxHeight{};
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
    /// Shows the content only where `mask` draws, as opaque as the mask's pixels are; the mask is
    /// laid out in the content's frame like an overlay and takes no pointer events.
    View mask(const View& mask, Alignment alignment = Alignment::center()) const;
    View opacity(double opacity) const;
    /// A drop shadow of the drawn content; `radius` is the blur radius (Gaussian sigma = radius / 2).
    View shadow(const Color& color, double radius, double x = 0, double y = 0) const;
    /// Only the drop shadow the content would cast, without the content.
    View castShadow(const Color& color, double radius, double x = 0, double y = 0) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;

    // Environment.
    View font(const Font& font) const;
    View fontWeight(FontWeight weight) const;
    View foregroundColor(const Color& color) const;
    View tracking(double tracking) const;
    View lineSpacing(double spacing) const;
    View lineLimit(std::optional<int> limit) const;
    /// Declares that the texts inside may be cut when they do not fit (see Environment).
    View truncationMode(TruncationMode mode) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View colorScheme(ColorScheme scheme) const;
    /// The size of the controls inside (ProgressView.h).
    View controlSize(ControlSize size) const;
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

    // Motion.
    /// How the view enters and leaves when it is inserted or removed under an animation. A view
    /// that replaces another in the same place needs its own identity (.id) to count as inserted.
    View transition(const Transition& transition) const;
    /// Plays `effect` once each time `trigger` changes (not for its first value).
    View changeEffect(const ChangeEffect& effect, std::uint64_t trigger) const;
    /// A Gaussian blur of the drawn content (standard deviation radius / 2, as for shadows).
    View blur(double radius) const;

    // Lifecycle.
    /// Runs `action` after the evaluation in which the view first appears.
    View onAppear(std::function<void()> action) const;
    /// Runs `action` after the evaluation in which the view is no longer produced.
    View onDisappear(std::function<void()> action) const;
    /// Runs `action(old, new)` after an evaluation in which `value` differs from the one of the
    /// evaluation before (with `initial`, also after the first one, old and new equal).
    template<typename T>
        requires std::equality_comparable<T>
    View onChange(T value, std::type_identity_t<std::function<void(const T& oldValue, const T& newValue)>> action,
                  bool initial = false) const
    {
        internal::ChangeHandler h;
        h.value = internal::ErasedValue::of(std::move(value));
        h.action = [action = std::move(action)](const void* o, const void* n) {
            action(*static_cast<const T*>(o), *static_cast<const T*>(n));
        };
        h.initial = initial;
        return onChangeErased(std::move(h));
    }
    template<typename T>
        requires std::equality_comparable<T>
    View onChange(T value, std::function<void()> action, bool initial = false) const
    {
        return onChange<T>(
            std::move(value), std::function<void(const T&, const T&)>([action = std::move(action)](const T&, const T&) { action(); }),
            initial);
    }

    // Preferences.
    template<PreferenceKey K>
    View preference(typename K::Value value) const
    {
        internal::PreferenceValue p;
        p.key = &internal::preferenceTag<K>;
        p.value = internal::ErasedValue::of(std::move(value));
        p.reduce = &reduceErased<K>;
        p.copy = &copyErased<typename K::Value>;
        return preferenceErased(std::move(p));
    }
    /// Runs `action` with the combined value of the subtree after every evaluation that changes
    /// it, the first evaluation included.
    template<PreferenceKey K>
    View onPreferenceChange(std::function<void(const typename K::Value&)> action) const
    {
        internal::PreferenceHandler h;
        h.key = &internal::preferenceTag<K>;
        h.defaultValue = internal::ErasedValue::of(typename K::Value(K::defaultValue()));
        h.reduce = &reduceErased<K>;
        h.copy = &copyErased<typename K::Value>;
        h.action = [action = std::move(action)](const void* v) { action(*static_cast<const typename K::Value*>(v)); };
        return onPreferenceChangeErased(std::move(h));
    }

    // Events and interaction.
    /// Runs `action(inside)` when the pointer enters or leaves the view's hit-testing area.
    View onHover(std::function<void(bool)> action) const;
    /// Runs `action` when the view is clicked (pressed and released inside).
    View onTapGesture(std::function<void()> action) const;
    /// The shape in which the view takes pointer events, whatever it draws.
    View contentShape(const ShapeGeometry& shape) const;
    /// With false, the view and its subtree take no pointer events (they pass to what is behind).
    View allowsHitTesting(bool enabled) const;
    /// Disables the controls of the subtree (buttons, text fields): no actions, no editing.
    View disabled(bool disabled = true) const;
    /// Gives the focusable control inside (a text field) a two-way focus binding.
    View focused(const Binding<bool>& isFocused) const;
    /// Runs `action` when the user submits a text field inside (Return).
    View onSubmit(std::function<void()> action) const;
    /// Lets the user select the subtree's texts with the pointer and copy the selection.
    View textSelection(bool enabled) const;
    /// The style of the buttons inside (a type with `View makeBody(const ButtonStyleConfiguration&) const`).
    template<typename S>
    View buttonStyle(S style) const;
    /// Draws the subtree's texts with `renderer` (per-glyph effects).
    View textRenderer(std::shared_ptr<const TextRenderer> renderer) const;
    /// Applies a per-pixel colour effect to the drawn content (see Shader.h).
    View colorEffect(const Shader& shader, bool isEnabled = true) const;

    // Semantics.
    /// A tooltip (kept in the tree; tests read it).
    View help(const QString& tooltip) const;
    /// Hides the subtree from assistive technology.
    View accessibilityHidden(bool hidden = true) const;

    // Grid cells.
    /// The horizontal alignment of this cell's column in the enclosing Grid.
    View gridColumnAlignment(HorizontalAlignment alignment) const;
    /// A cell (or full-width row) that takes the size the grid gives it without sizing the grid's
    /// columns (horizontal) or rows (vertical) itself.
    View gridCellUnsizedAxes(bool horizontal, bool vertical = false) const;

    template<ViewModifierType M>
    View modifier(M modifier) const;

private:
    View onChangeErased(internal::ChangeHandler handler) const;
    View preferenceErased(internal::PreferenceValue value) const;
    View onPreferenceChangeErased(internal::PreferenceHandler handler) const;
    View buttonStyleErased(std::shared_ptr<const internal::ErasedButtonStyle> style) const;

    template<PreferenceKey K>
    static void reduceErased(void* accumulated, const void* next)
    {
        K::reduce(*static_cast<typename K::Value*>(accumulated), *static_cast<const typename K::Value*>(next));
    }
    template<typename T>
    static std::shared_ptr<void> copyErased(const void* value)
    {
        return std::make_shared<T>(*static_cast<const T*>(value));
    }

    std::shared_ptr<const ViewNode> node_;
};

/// The key under which .id(...) identifies a view among its siblings (for scrollTo).
std::uint64_t explicitIdKey(std::int64_t id);
std::uint64_t explicitIdKey(const QString& id);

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
    /// The system's Low Power Mode setting, read now.
    bool lowPowerMode() const { return environment_->lowPowerMode(); }
    /// The two settings' readers, for callbacks that run later and must read them afresh.
    MotionSettings motion() const { return environment_->motion(); }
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

/// Carried through evaluation: state, identity path, environment, the transaction in effect and
/// the host's graph of records.
class TextLayoutCache;

class ResolveContext {
public:
    ResolveContext(StateStore& states, std::shared_ptr<const Environment> environment,
                   TextLayoutCache* textCache = nullptr, internal::ViewGraph* graph = nullptr)
        : states_(&states), environment_(std::move(environment)), textCache_(textCache), graph_(graph)
    {
    }

    /// Layouts shared across evaluations (absent: each element lays out its own).
    TextLayoutCache* textCache() const { return textCache_; }
    /// The host's records (absent for a tree evaluated without a host).
    internal::ViewGraph* graph() const { return graph_; }

    StateStore& states() const { return *states_; }
    std::uint64_t identity() const { return identity_; }
    void setIdentity(std::uint64_t identity) { identity_ = identity; }
    const std::shared_ptr<const Environment>& environment() const { return environment_; }
    void setEnvironment(std::shared_ptr<const Environment> environment) { environment_ = std::move(environment); }
    std::optional<Axis> stackAxis() const { return stackAxis_; }

    /// The transaction in effect here: the evaluation's, or a view's .animation declaration.
    const Transaction& transaction() const { return transaction_; }
    void setTransaction(Transaction t) { transaction_ = std::move(t); }
    /// Inside a removed view that is still shown while its transition runs.
    bool isRemoving() const { return removing_; }
    /// An enclosing view's transition already shows the insertion or removal.
    bool transitionHandled() const { return transitionHandled_; }
    void setTransitionHandled(bool handled) { transitionHandled_ = handled; }
    void setRemoving(bool removing) { removing_ = removing; }
    /// The places through which this view was reached (for transitions).
    const internal::SlotFrame* slot() const { return slot_; }
    /// The nearest enclosing accessibility identifier (names animation records for tests).
    const QString& viewName() const;
    void setViewName(const QString* name) { viewName_ = name; }

    /// Evaluates a child at sibling position `key` (or its explicit id).
    std::unique_ptr<Element> resolveChild(const View& child, std::uint64_t key, std::optional<Axis> stackAxis = {});
    /// Evaluates the content of a modifier (one level below, same position).
    std::unique_ptr<Element> resolveContent(const View& content);
    /// Evaluates `content` with another environment.
    std::unique_ptr<Element> resolveWith(const View& content, std::shared_ptr<const Environment> environment);
    /// Evaluates `view` in place of the current one, under a refined identity (explicit ids,
    /// custom view types).
    std::unique_ptr<Element> resolveAs(const View& view, std::uint64_t identity);
    /// Evaluates `view` with this context as it is (same identity, no new place).
    std::unique_ptr<Element> resolveHere(const View& view);
    std::uint64_t parentIdentity() const { return parentIdentity_; }

    /// A copy for evaluating content later, during layout (geometry readers): it no longer refers
    /// to the places of the evaluation that made it.
    ResolveContext detached() const;

    static std::uint64_t mix(std::uint64_t identity, std::uint64_t key);

private:
    std::unique_ptr<Element> resolveSlot(const View& view, ResolveContext& sub) const;

    StateStore* states_;
    std::shared_ptr<const Environment> environment_;
    TextLayoutCache* textCache_ = nullptr;
    internal::ViewGraph* graph_ = nullptr;
    std::uint64_t identity_ = 0x51ed270b27e5a1f3ULL;
    std::uint64_t parentIdentity_ = 0;
    std::optional<Axis> stackAxis_;
    Transaction transaction_;
    const internal::SlotFrame* slot_ = nullptr;
    const QString* viewName_ = nullptr;
    bool removing_ = false;
    bool transitionHandled_ = false;
};

namespace internal {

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

} // namespace internal

template<ViewComponent T>
View::View(T component) : node_(std::make_shared<internal::ComponentNode<T>>(std::move(component)))
{
}

template<ViewModifierType M>
View View::modifier(M modifier) const
{
    return View(std::make_shared<internal::ModifierNode<M>>(std::move(modifier), *this));
}

} // namespace lq::ui
