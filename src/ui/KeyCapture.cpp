/*
 * Wraps content in an element that catches keys while it is active. On each evaluation the node
 * registers its identity as focusable with an empty record, so the host keeps its focus only while
 * the node is present. It then schedules a focus move after the evaluation: it takes focus when
 * active and releases it when inactive. The element reports every key as used while active,
 * passing each key to the callback, and reports none while inactive.
 */
#include "ui/KeyCapture.h"

#include "ui/Interaction.h"
#include "ui/ViewNodes.h"

namespace lq::ui {
namespace internal {
namespace {

class KeyCaptureElement final : public PassThroughElement, public KeyTarget {
public:
    KeyCaptureElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, std::uint64_t identity,
                      bool active, std::function<void(const KeyEvent&)> onKey)
        : PassThroughElement(std::move(env), std::move(child)), identity_(identity), active_(active),
          onKey_(std::move(onKey))
    {
    }
    std::uint64_t keyIdentity() const override { return identity_; }
    bool keyPressed(const KeyEvent& event, ViewGraph&) override
    {
        // Inactive: the key is reported unused.
        if (!active_) return false;
        if (onKey_) onKey_(event);
        // Active: the key counts as used even without a callback, so no key passes on while
        // recording.
        return true;
    }

private:
    std::uint64_t identity_;
    bool active_;
    std::function<void(const KeyEvent&)> onKey_;
};

struct KeyCaptureNode final : ViewNode {
    bool active = false;
    std::function<void(const KeyEvent&)> onKey;
    View content;

    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        const std::uint64_t id = ctx.identity();
        if (ViewGraph* graph = ctx.graph(); graph && !ctx.isRemoving()) {
            // Known as a focusable control for this evaluation (the host drops the focus of
            // controls that are gone), without a focus binding of its own.
            graph->focusBindings.touch(id, graph->generation) = {};
            // Focus moves after the evaluation, as a focus binding's does.
            if (active && graph->focused != id) {
                // Deferred like a binding's move, and only when this control does not already hold
                // the focus.
                graph->defer([graph, id] {
                    if (graph->moveFocus) graph->moveFocus(id);
                });
            } else if (!active && graph->focused == id) {
                graph->defer([graph, id] {
                    // Checked again when it runs, so a focus that has since moved to another
                    // control is left alone.
                    if (graph->focused == id && graph->moveFocus) graph->moveFocus(std::nullopt);
                });
            }
        }
        return std::make_unique<KeyCaptureElement>(ctx.environment(), ctx.resolveContent(content), id, active, onKey);
    }
};

} // namespace
} // namespace internal

View KeyCapture(View content, bool active, std::function<void(const KeyEvent&)> onKey)
{
    return internal::wrap<internal::KeyCaptureNode>(content, [&](internal::KeyCaptureNode& n) {
        n.active = active;
        n.onKey = std::move(onKey);
    });
}

} // namespace lq::ui
