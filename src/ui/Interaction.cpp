// Interaction modifiers: hover, taps, hit-testing shape and switches, disabled controls, focus.

#include "ui/Interaction.h"

#include "ui/TextLayout.h"
#include "ui/ViewNodes.h"

namespace lq::ui {

using namespace internal;

namespace {

// Replaces the content's hit area with a shape laid over this element's own rectangle. Both the
// filter on points and the element's own hit use `contains`, so a point inside the shape counts as
// a hit even where the content draws nothing.
class ContentShapeElement final : public PassThroughElement {
public:
    ContentShapeElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, ShapeGeometry shape)
        : PassThroughElement(std::move(env), std::move(child)), shape_(std::move(shape))
    {
    }

protected:
    bool acceptsHits(QPointF p) const override { return contains(p); }
    bool hitsSelf(QPointF p) const override { return contains(p); }
    QRectF selfHitBounds() const override
    {
        const QRectF r = localRect(*this);
        // A non-rectangular shape may reach past the rectangle, so its path's bounds are united
        // with the rectangle to cover both.
        return shape_.isRectangular() ? r : shape_.path(r).boundingRect() | r;
    }

private:
    bool contains(QPointF p) const
    {
        const QRectF r = localRect(*this);
        // A rectangular shape skips building a path; the rectangle test gives the same answer.
        if (shape_.isRectangular()) return r.contains(p);
        return shape_.path(r).contains(p);
    }
    ShapeGeometry shape_;
};

class HitTestingElement final : public PassThroughElement {
public:
    HitTestingElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, bool enabled)
        : PassThroughElement(std::move(env), std::move(child)), enabled_(enabled)
    {
    }

protected:
    // With `enabled_` false, no point is accepted here, whatever the content inside would do with
    // it.
    bool acceptsHits(QPointF) const override { return enabled_; }

private:
    bool enabled_;
};

// Depth first, pre-order. The element is pushed before it is tested, so a found path ends with the
// match. After a miss in its whole subtree the element is popped again, and once `found` is set no
// sibling is searched. Example: root A has children B and C, and C matches: push A, push B, pop B,
// push C, found, giving [A, C].
void findPathInto(Element& e, const std::function<bool(Element&)>& match, std::vector<Element*>& path, bool& found)
{
    path.push_back(&e);
    if (match(e)) {
        found = true;
        return;
    }
    for (const auto& c : e.children()) {
        findPathInto(*c, match, path, found);
        if (found) return;
    }
    path.pop_back();
}

} // namespace

std::vector<Element*> internal::findPath(Element& root, const std::function<bool(Element&)>& match)
{
    std::vector<Element*> path;
    bool found = false;
    findPathInto(root, match, path, found);
    // A miss has already popped everything; the clear makes the empty result explicit.
    if (!found) path.clear();
    return path;
}

QPointF internal::mapDown(const std::vector<Element*>& path, QPointF rootPoint)
{
    if (path.empty()) return rootPoint;
    // The root's frame is in its parent's coordinates, so the point is first moved into the root's
    // own. Each later step maps from one element into the next through that parent's mapToChild.
    QPointF p = rootPoint - path.front()->frame().topLeft();
    for (std::size_t i = 1; i < path.size(); ++i) p = path[i - 1]->mapToChild(*path[i], p);
    return p;
}

void internal::registerFocusable(ResolveContext& ctx, bool enabled)
{
    ViewGraph* graph = ctx.graph();
    // Views that are leaving, and evaluations without a graph, register nothing.
    if (!graph || ctx.isRemoving()) return;
    const std::uint64_t id = ctx.identity();
    const auto binding = ctx.environment()->get<FocusBindingKey>();
    FocusRecord& record = graph->focusBindings.touch(id, graph->generation);
    // touch marks the record as present in this generation. Resetting it drops accessors left by
    // an earlier evaluation, so a control that has lost its `.focused()` stays registered with
    // empty get and set.
    record = {};
    if (!binding) return;
    record.get = [b = *binding] { return b.get(); };
    record.set = [b = *binding](bool v) { b.set(v); };
    const bool wanted = binding->get();
    // Focus moves are deferred until after the evaluation. Focus is taken only when the binding
    // wants it, the control is enabled and it is not already focused. It is released only when
    // this control is the one that holds it.
    if (wanted && enabled && graph->focused != id) {
        graph->defer([graph, id] {
            if (graph->moveFocus) graph->moveFocus(id);
        });
    } else if (!wanted && graph->focused == id) {
        graph->defer([graph, id] {
            // Checked again when it runs: an earlier deferred move may already have given the
            // focus to another control, and that focus must not be cleared.
            if (graph->focused == id && graph->moveFocus) graph->moveFocus(std::nullopt);
        });
    }
}

std::unique_ptr<Element> HoverNode::resolve(ResolveContext& ctx) const
{
    // A view that is leaving takes no pointer events (it is no event child).
    if (ViewGraph* graph = ctx.graph(); graph && !ctx.isRemoving())
        graph->hoverAreas.touch(ctx.identity(), graph->generation) = action;
    // The element carries the same action, so the host can match the hover area by its identity.
    return std::make_unique<HoverElement>(ctx.environment(), ctx.resolveContent(content), ctx.identity(), action);
}

std::unique_ptr<Element> TapNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<TapElement>(ctx.environment(), ctx.resolveContent(content), ctx.identity(), action);
}

std::unique_ptr<Element> ContentShapeNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<ContentShapeElement>(ctx.environment(), ctx.resolveContent(content), shape);
}

std::unique_ptr<Element> HitTestingNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<HitTestingElement>(ctx.environment(), ctx.resolveContent(content), enabled);
}

// MARK: Modifiers

View View::onHover(std::function<void(bool)> action) const
{
    return wrap<HoverNode>(*this, [&](HoverNode& n) { n.action = std::move(action); });
}

View View::onTapGesture(std::function<void()> action) const
{
    return wrap<TapNode>(*this, [&](TapNode& n) { n.action = std::move(action); });
}

View View::contentShape(const ShapeGeometry& shape) const
{
    return wrap<ContentShapeNode>(*this, [&](ContentShapeNode& n) { n.shape = shape; });
}

View View::allowsHitTesting(bool enabled) const
{
    return wrap<HitTestingNode>(*this, [&](HitTestingNode& n) { n.enabled = enabled; });
}

View View::disabled(bool disabled) const
{
    // Disabling is one-way. `disabled(false)` returns the view unchanged instead of setting
    // isEnabled back to true, so an outer `.disabled()` still holds inside it.
    if (!disabled) return *this;
    return transformEnvironment([](Environment& e) { e.isEnabled = false; });
}

View View::focused(const Binding<bool>& isFocused) const
{
    // The binding travels down in the environment, where registerFocusable in the control inside
    // reads it.
    return transformEnvironment([isFocused](Environment& e) { e.set<FocusBindingKey>(isFocused); });
}

View View::onSubmit(std::function<void()> action) const
{
    return transformEnvironment([action = std::move(action)](Environment& e) { e.set<SubmitActionKey>(action); });
}

View View::textSelection(bool enabled) const
{
    return transformEnvironment([enabled](Environment& e) { e.textSelectionEnabled = enabled; });
}

View View::textRenderer(std::shared_ptr<const TextRenderer> renderer) const
{
    return transformEnvironment([renderer = std::move(renderer)](Environment& e) { e.textRenderer = renderer; });
}

} // namespace lq::ui
