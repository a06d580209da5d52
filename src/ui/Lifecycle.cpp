// Lifecycle callbacks (appear, disappear, change) and preferences. Callbacks never run inside an
// evaluation: they are queued and run once the tree is laid out, in tree order.

#include "ui/ViewGraph.h"
#include "ui/ViewNodes.h"

namespace lq::ui {

using namespace internal;

namespace {

// Gives views appear, disappear, change and preference callbacks. Each modifier wraps a view in a
// node. When resolved, LifecycleNode and OnChangeNode keep per-identity records in ViewGraph
// tables through touch with the current generation, and pass their actions to defer.
// PreferenceNode and OnPreferenceChangeNode instead leave pass-through elements in the tree, which
// deliverPreferences walks afterwards. There each listener combines the values of its key found
// beneath it and queues its action when the result differs from the one it last recorded.
class PreferenceElement final : public PassThroughElement {
public:
    PreferenceElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, PreferenceValue value)
        : PassThroughElement(std::move(env), std::move(child)), value_(std::move(value))
    {
    }
    const PreferenceValue& value() const { return value_; }
    bool holdsPreferences() const override { return true; }

private:
    PreferenceValue value_;
};

class OnPreferenceChangeElement final : public PassThroughElement {
public:
    OnPreferenceChangeElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                              PreferenceHandler handler, std::uint64_t identity)
        : PassThroughElement(std::move(env), std::move(child)), handler_(std::move(handler)), identity_(identity)
    {
    }
    const PreferenceHandler& handler() const { return handler_; }
    std::uint64_t identity() const { return identity_; }
    bool holdsPreferences() const override { return true; }

private:
    PreferenceHandler handler_;
    std::uint64_t identity_;
};

// Combines the values of `key` in the subtree, in tree order.
void gather(const Element& e, const PreferenceHandler& h, std::shared_ptr<void>& accumulated)
{
    // Skips subtrees that report no preference elements, so unrelated branches are not walked.
    if (e.isPreferenceFree()) return;
    if (const auto* p = dynamic_cast<const PreferenceElement*>(&e); p && p->value().key == h.key) {
        const void* v = p->value().value.value.get();
        // The first match is copied so the accumulator owns its value, and later ones are reduced
        // into it: values A, B, C give reduce(reduce(copy(A), B), C).
        if (!accumulated) accumulated = h.copy(v);
        else h.reduce(accumulated.get(), v);
    }
    // Children are visited even after a match, so nested values of the same key are combined too.
    for (const auto& c : e.children()) gather(*c, h, accumulated);
}

void deliver(Element& e, ViewGraph& graph)
{
    if (e.isPreferenceFree()) return;
    if (auto* listener = dynamic_cast<OnPreferenceChangeElement*>(&e)) {
        const PreferenceHandler& h = listener->handler();
        std::shared_ptr<void> accumulated;
        // Only the listener's own child is searched, so values above or beside it are not seen.
        gather(listener->child(), h, accumulated);
        ErasedValue now = h.defaultValue;
        // With no value of the key below, the handler's default is what gets compared and
        // reported.
        if (accumulated) now.value = accumulated;
        bool created = false;
        ChangeRecord& last = graph.preferences.touch(listener->identity(), graph.generation, &created);
        // The first delivery for an identity always fires, even with the default; later ones fire
        // only when sameAs finds a difference.
        if (created || !last.value.sameAs(now)) {
            last.value = now;
            // The action and value are captured by copy, so the queued call does not depend on the
            // element.
            graph.defer([action = h.action, now] { action(now.value.get()); });
        }
    }
    for (auto& c : e.children()) deliver(*c, graph);
}

} // namespace

void internal::deliverPreferences(Element& root, ViewGraph& graph) { deliver(root, graph); }

std::unique_ptr<Element> LifecycleNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    ViewGraph* graph = ctx.graph();
    // A removed view still leaving has disappeared already.
    if (!graph || ctx.isRemoving()) return child;
    bool created = false;
    // The stored disappear action is replaced on every resolve, so the latest closure is kept;
    // created is true only the first time this identity is seen, so onAppear is queued once.
    std::function<void()>& disappear = graph->appeared.touch(ctx.identity(), graph->generation, &created);
    disappear = onDisappear;
    if (created && onAppear) graph->defer(onAppear);
    return child;
}

std::unique_ptr<Element> OnChangeNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    ViewGraph* graph = ctx.graph();
    if (!graph || ctx.isRemoving()) return child;
    bool created = false;
    ChangeRecord& last = graph->changes.touch(ctx.identity(), graph->generation, &created);
    // A first resolve or a changed value type only sets the baseline, because there is no
    // comparable old value.
    if (created || !last.value.type || *last.value.type != *handler.value.type) {
        last.value = handler.value;
        // With initial set, the action gets the current value as both old and new.
        if (handler.initial)
            graph->defer([action = handler.action, v = handler.value.value] { action(v.get(), v.get()); });
    } else if (!last.value.sameAs(handler.value)) {
        // The old value is captured before the record is overwritten; swapping these steps would
        // pass the new value twice.
        graph->defer([action = handler.action, old = last.value.value, now = handler.value.value] {
            action(old.get(), now.get());
        });
        last.value = handler.value;
    }
    return child;
}

std::unique_ptr<Element> PreferenceNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<PreferenceElement>(ctx.environment(), ctx.resolveContent(content), value);
}

std::unique_ptr<Element> OnPreferenceChangeNode::resolve(ResolveContext& ctx) const
{
    // The resolve-time identity is kept so deliver can key this listener's record in
    // graph.preferences.
    return std::make_unique<OnPreferenceChangeElement>(ctx.environment(), ctx.resolveContent(content), handler,
                                                       ctx.identity());
}

// MARK: Modifiers

View View::onAppear(std::function<void()> action) const
{
    auto node = std::make_shared<LifecycleNode>();
    node->onAppear = std::move(action);
    node->content = *this;
    return View(std::move(node));
}

View View::onDisappear(std::function<void()> action) const
{
    auto node = std::make_shared<LifecycleNode>();
    node->onDisappear = std::move(action);
    node->content = *this;
    return View(std::move(node));
}

View View::onChangeErased(ChangeHandler handler) const
{
    auto node = std::make_shared<OnChangeNode>();
    node->handler = std::move(handler);
    node->content = *this;
    return View(std::move(node));
}

View View::preferenceErased(PreferenceValue value) const
{
    auto node = std::make_shared<PreferenceNode>();
    node->value = std::move(value);
    node->content = *this;
    return View(std::move(node));
}

View View::onPreferenceChangeErased(PreferenceHandler handler) const
{
    auto node = std::make_shared<OnPreferenceChangeNode>();
    node->handler = std::move(handler);
    node->content = *this;
    return View(std::move(node));
}

} // namespace lq::ui
