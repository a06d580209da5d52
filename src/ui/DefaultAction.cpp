/*
 * Marks a default button and presses it from code. defaultAction wraps the view in a node whose
 * element is only a marker. pressDefaultAction finds the first marker under the root, then the
 * first pointer target inside it, and releases that target when it is enabled.
 */
#include "ui/DefaultAction.h"

#include "ui/Interaction.h"

namespace lq::ui {

using namespace internal;

namespace {

// Adds no behaviour: its type alone marks the default button's subtree for pressDefaultAction.
class DefaultActionElement final : public PassThroughElement {
public:
    using PassThroughElement::PassThroughElement;
};

struct DefaultActionNode final : ViewNode {
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        return std::make_unique<DefaultActionElement>(ctx.environment(), ctx.resolveContent(content));
    }
};

} // namespace

View defaultAction(View button)
{
    auto node = std::make_shared<DefaultActionNode>();
    node->content = std::move(button);
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

bool internal::pressDefaultAction(Element& root, ViewGraph& graph)
{
    const auto marker = findPath(root, [](Element& e) { return dynamic_cast<DefaultActionElement*>(&e) != nullptr; });
    if (marker.empty()) return false;
    const auto control = findPath(*marker.back(), [](Element& e) { return dynamic_cast<PointerTarget*>(&e) != nullptr; });
    if (control.empty()) return false;
    auto* target = dynamic_cast<PointerTarget*>(control.back());
    if (!target->targetEnabled()) return false;
    target->pointerReleased(QPointF(), true, graph);
    return true;
}

} // namespace lq::ui
