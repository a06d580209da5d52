#pragma once
// The elements that take input (internal to the view layer): pointer targets (buttons, taps, text
// fields, selectable text), keyboard targets (the focused control) and hover areas. The host finds
// them in the laid-out tree by hit testing and by identity; their state between events (pressed,
// focused, cursor) lives in the host's graph, since the tree is rebuilt at every evaluation.

#include "ui/Binding.h"
#include "ui/Element.h"
#include "ui/Events.h"
#include "ui/ViewGraph.h"

#include <functional>
#include <optional>

namespace lq::ui::internal {

/// The focus binding given with .focused() to the control inside.
struct FocusBindingKey {
    using Value = std::optional<Binding<bool>>;
    static Value defaultValue() { return std::nullopt; }
};

/// The action of .onSubmit(), run by a text field on Return.
struct SubmitActionKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};

class PointerTarget {
public:
    virtual ~PointerTarget() = default;
    virtual std::uint64_t targetIdentity() const = 0;
    virtual bool targetEnabled() const = 0;
    /// Whether the element takes presses at all (a text takes them only while selectable).
    virtual bool isPointerTarget() const { return true; }
    /// Takes keyboard focus when pressed (text fields, selectable text).
    virtual bool takesFocus() const { return false; }
    /// Points are in the target element's own coordinates.
    virtual void pointerPressed(QPointF, ViewGraph&) {}
    virtual void pointerDragged(QPointF, ViewGraph&) {}
    /// `inside`: the pointer is released over the target.
    virtual void pointerReleased(QPointF, bool inside, ViewGraph&) { (void)inside; }
};

class KeyTarget {
public:
    virtual ~KeyTarget() = default;
    virtual std::uint64_t keyIdentity() const = 0;
    /// Whether the key was used.
    virtual bool keyPressed(const KeyEvent& event, ViewGraph& graph) = 0;
    /// The selected text, when there is a non-empty selection.
    virtual std::optional<QString> selectedText() const { return std::nullopt; }
    /// Called when focus leaves the control.
    virtual void focusLost(ViewGraph&) {}
    /// Applies an input method's commit and composition; whether the control took them.
    virtual bool inputMethodEvent(const InputMethodEvent&, ViewGraph&) { return false; }
    /// What an input method reads (rectangles in the element's own coordinates); absent when the
    /// control takes no input-method text.
    virtual std::optional<InputMethodState> inputMethodState(const ViewGraph&) const { return std::nullopt; }
};

class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    /// Scrolls by `dy` points (positive: towards the end); whether it moved.
    virtual bool scrollBy(double dy, ViewGraph& graph) = 0;
};

/// Runs an action when a press is released over it, while enabled (taps; buttons build on it).
class TapElement : public PassThroughElement, public PointerTarget {
public:
    TapElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, std::uint64_t identity,
               std::function<void()> action)
        : PassThroughElement(std::move(env), std::move(child)), identity_(identity), action_(std::move(action))
    {
    }
    std::uint64_t targetIdentity() const override { return identity_; }
    bool targetEnabled() const override { return environment().isEnabled; }
    void pointerReleased(QPointF, bool inside, ViewGraph&) override
    {
        if (inside && targetEnabled() && action_) action_();
    }

private:
    std::uint64_t identity_;
    std::function<void()> action_;
};

class HoverElement final : public PassThroughElement {
public:
    HoverElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, std::uint64_t identity,
                 std::function<void(bool)> action)
        : PassThroughElement(std::move(env), std::move(child)), identity_(identity), action_(std::move(action))
    {
    }
    std::uint64_t identity() const { return identity_; }
    const std::function<void(bool)>& action() const { return action_; }

private:
    std::uint64_t identity_;
    std::function<void(bool)> action_;
};

/// Records a focusable control for this evaluation and reconciles its focus binding with the
/// host's focus (deferred: bindings are written after the evaluation).
void registerFocusable(ResolveContext& ctx, bool enabled);

/// The path from `root` to the first element (depth first) that `match` accepts; empty if none.
std::vector<Element*> findPath(Element& root, const std::function<bool(Element&)>& match);
/// Maps a root point down `path` into the coordinates of its last element.
QPointF mapDown(const std::vector<Element*>& path, QPointF rootPoint);

} // namespace lq::ui::internal
