// Motion: animatable values, transitions with the removed views they keep drawing (ghosts), and
// change effects.

#include "ui/Layer.h"
#include "ui/SymbolCatalogue.h"
#include "ui/TransformingElement.h"
#include "ui/ViewGraph.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lq::ui {

using namespace internal;

namespace {

// Each tag is mixed with a view's identity, so the transition, change-effect and Animated values
// of one view get separate animation keys.
constexpr std::uint64_t kTransitionTag = 0x7A4E5171ULL;
constexpr std::uint64_t kEffectTag = 0xEFFEC7ULL;
constexpr std::uint64_t kAnimatedTag = 0xA417A7EDULL;

// The identifier of the first labelled element down a chain of single-child elements.
QString identifierBelow(const Element* e)
{
    // Stops after 12 levels, or at an element with no children or several, where no single
    // descendant stands for the view.
    for (int depth = 0; e && depth < 12; ++depth) {
        const QString id = e->accessibilityIdentifier();
        if (!id.isEmpty()) return id;
        if (e->children().size() != 1) break;
        e = e->children().front().get();
    }
    return {};
}

QString viewNameFor(const ResolveContext& ctx, const Element* content)
{
    // A view name set in the context takes precedence over any identifier found below.
    if (!ctx.viewName().isEmpty()) return ctx.viewName();
    return identifierBelow(content);
}

} // namespace

// MARK: Animatable values

double internal::presentAnimatable(ResolveContext& ctx, std::uint64_t tag, double target, std::string_view name,
                                 const Element* content, std::optional<double> insertFrom)
{
    ViewGraph* graph = ctx.graph();
    // Without a graph there is no animation state, so the target is shown at once.
    if (!graph) return target;
    // The view name is worked out only while animations are recording; otherwise an empty string
    // is passed.
    const QString view = graph->animations.recording() ? viewNameFor(ctx, content) : QString();
    // The key mixes the identity with the tag, so this value keeps its own animation across
    // evaluations. Only the first presented value is returned, since exactly one was asked for.
    return graph->animations.present(ResolveContext::mix(ctx.identity(), tag), target, name,
                                     graph->animationContext(ctx.transaction()), view, insertFrom)[0];
}

std::vector<double> internal::presentAnimatable(ResolveContext& ctx, std::uint64_t tag, std::span<const double> target,
                                              std::span<const std::string_view> names, const Element* content)
{
    ViewGraph* graph = ctx.graph();
    if (!graph) return {target.begin(), target.end()};
    const QString view = graph->animations.recording() ? viewNameFor(ctx, content) : QString();
    const auto shown = graph->animations.present(ResolveContext::mix(ctx.identity(), tag), target, names,
                                                 graph->animationContext(ctx.transaction()), view);
    return {shown.begin(), shown.end()};
}

double AnimatedValues::operator[](std::string_view name) const
{
    // Linear search bounded by both sizes, so a value list shorter than the names is never read
    // past. An unknown name gives 0.
    for (std::size_t i = 0; i < names_->size() && i < values_.size(); ++i)
        if ((*names_)[i].name == name) return values_[i];
    return 0;
}

View Animated(std::vector<AnimatableValue> values, std::function<View(const AnimatedValues&)> content)
{
    auto node = std::make_shared<AnimatedNode>();
    node->values = std::move(values);
    node->content = std::move(content);
    return View(std::move(node));
}

std::unique_ptr<Element> AnimatedNode::resolve(ResolveContext& ctx) const
{
    std::vector<double> target(values.size());
    std::vector<std::string_view> names(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        target[i] = values[i].value;
        names[i] = values[i].name;
    }
    std::vector<double> shown = presentAnimatable(ctx, kAnimatedTag, target, names, nullptr);
    // The values count as moving while any presented value still differs from its target.
    const bool moving = shown != target;
    // The content builds its view from the presented values; without content the body is an empty
    // view.
    const View body = content ? content(AnimatedValues(&values, std::move(shown))) : View();
    // While the values move, the content is rebuilt every frame: those per-frame changes are the
    // animation itself and start no animations of their own.
    ResolveContext sub = ctx;
    if (moving) sub.setTransaction({});
    return sub.resolveContent(body);
}

// MARK: Transitions

namespace {

class TransitionElement final : public TransformingElement {
public:
    TransitionElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child,
                      const std::vector<Transition::Effect>& effects, double progress)
        : TransformingElement(std::move(env), std::move(child))
    {
        // Effects combine: opacities multiply, scales multiply, offsets add, and the last scale
        // effect's anchor wins. E.g. a scale effect of 0.5 at progress 0.4 scales by 0.5 + 0.5 ×
        // 0.4 = 0.7, and an offset effect at progress 0.25 moves by three quarters of its offset.
        const double removed = 1 - progress;
        for (const auto& e : effects) {
            switch (e.kind) {
            case Transition::Effect::Kind::opacity: opacity_ *= std::clamp(progress, 0.0, 1.0); break;
            case Transition::Effect::Kind::scale:
                scale_ *= e.scale + (1 - e.scale) * progress;
                anchor_ = e.anchor;
                break;
            case Transition::Effect::Kind::offset: offset_ += e.offset * removed; break;
            case Transition::Effect::Kind::drawOn:
            case Transition::Effect::Kind::drawOff: {
                const double shown = std::clamp(progress, 0.0, 1.0);
                // Under reduced motion a draw-on or draw-off becomes a plain fade. Otherwise
                // drawOn keeps the symbols' first `shown` part and drawOff their last `shown`
                // part.
                if (environment().reduceMotion())
                    opacity_ *= shown;
                else if (e.kind == Transition::Effect::Kind::drawOn)
                    trimSymbols(this->child(), 0, shown);
                else
                    trimSymbols(this->child(), 1 - shown, 1);
                break;
            }
            }
        }
    }

protected:
    void draw(PaintContext& ctx) override
    {
        // Skips drawing entirely when invisible; acceptsHits uses the same test, so an invisible
        // transition catches no hits either.
        if (opacity_ <= 0 || scale_ == 0) return;
        QPainter& p = ctx.painter;
        const QTransform before = p.transform();
        const double opacityBefore = p.opacity();
        // The element's transform is applied inside the current one. Opacity and transform are
        // restored afterwards, so siblings are unaffected.
        p.setTransform(transform() * before);
        p.setOpacity(opacityBefore * opacity_);
        paintChildren(ctx);
        p.setOpacity(opacityBefore);
        p.setTransform(before);
    }
    bool acceptsHits(QPointF) const override { return opacity_ > 0 && scale_ != 0; }
    QTransform transform() const override { return scaledAbout(anchor_, scale_, offset_); }

private:

    double opacity_ = 1;
    double scale_ = 1;
    UnitPoint anchor_;
    QPointF offset_;
};

// A slot showing its current content with the removed views still leaving it. The slot takes the
// current content's size; when that is empty, the first ghost's, so that a removed view keeps its
// room until it is gone.
class GhostSlotElement final : public Element {
public:
    GhostSlotElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> main,
                     std::vector<std::unique_ptr<Element>> ghosts)
        : Element(std::move(env))
    {
        // Read before main is moved into the children.
        mainIsEmpty_ = main->isEmpty();
        setLayoutPriority(main->layoutPriority());
        for (auto& g : ghosts) children_.push_back(std::move(g)); // drawn behind
        children_.push_back(std::move(main));
    }
    // Never empty, so a slot that shows only ghosts keeps taking part in layout.
    bool isEmpty() const override { return false; }
    double flexibility(Axis axis, const ProposedSize& p) override { return sizing().flexibility(axis, p); }
    std::span<const std::unique_ptr<Element>> eventChildren() const override
    {
        // Only the current content, which is the last child, receives events; ghosts do not.
        return std::span<const std::unique_ptr<Element>>(children_).last(1);
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override { return sizing().sizeThatFits(p); }
    void placeChildren(QSizeF size) override
    {
        for (auto& c : children_) {
            // The sizing child gets the slot's size; every other child takes its own fitted size
            // for that proposal. All are placed at the slot's origin.
            const QSizeF s = c.get() == &sizing() ? size : c->sizeThatFits(ProposedSize(size));
            c->place(QRectF(QPointF(0, 0), s));
        }
    }
    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        return sizing().explicitAlignment(guide, size);
    }

private:
    // With an empty current content the first ghost sizes the slot.
    Element& sizing() const { return mainIsEmpty_ ? *children_.front() : *children_.back(); }
    bool mainIsEmpty_ = false;
};

// Yields the same key that presentAnimatable derives for the keyed context in
// TransitionNode::resolve, so contains, isSettled and target all see the transition's own
// animation.
std::uint64_t transitionKey(std::uint64_t identity) { return ResolveContext::mix(identity, kTransitionTag); }

} // namespace

bool ViewGraph::hasGhostsAt(std::uint64_t slot) const
{
    return std::any_of(ghosts.begin(), ghosts.end(), [slot](const Ghost& g) { return g.slot == slot; });
}

std::unique_ptr<Element> TransitionNode::resolve(ResolveContext& ctx) const
{
    ViewGraph* graph = ctx.graph();
    // Without a graph there is no animation or ghost state, so the content is shown plain.
    if (!graph) return ctx.resolveContent(content);
    // A view identified inside the transition (view.id(x).transition(t)) is another view for
    // each id: a new id inserts, the old one leaves.
    std::uint64_t identity = ctx.identity();
    if (const auto* id = dynamic_cast<const IdNode*>(content.node().get())) identity = ResolveContext::mix(identity, id->id);
    const std::uint64_t key = transitionKey(identity);
    // Only the outermost transition of an inserted or removed subtree plays.
    const bool removing = ctx.isRemoving() && !ctx.transitionHandled();
    // A view counts as inserted only when no outer transition plays and no animation exists yet
    // under its key. The graph must also have been evaluated before, so views present at the first
    // evaluation appear without a transition.
    const bool inserting = !ctx.isRemoving() && !ctx.transitionHandled() && !graph->animations.contains(key) &&
                           graph->evaluatedBefore;

    if (!ctx.isRemoving()) {
        // Remember how this view was reached, to keep drawing it there once it is removed.
        TransitionEntry entry;
        // The walk goes from this slot up through its parents; reversing it stores the chain
        // outermost first, each link holding a copy of its view and environment.
        for (const SlotFrame* f = ctx.slot(); f; f = f->parent)
            entry.chain.push_back({f->identity, std::make_shared<const View>(*f->view), *f->environment});
        std::reverse(entry.chain.begin(), entry.chain.end());
        graph->currentTransitions[identity] = std::move(entry);
    }

    ResolveContext sub = ctx;
    // While this transition plays or has not settled, inner transitions see it as handled and stay
    // still.
    if (removing || inserting || !graph->animations.isSettled(key)) sub.setTransitionHandled(true);
    auto child = sub.resolveContent(content);
    ResolveContext keyed = ctx;
    keyed.setIdentity(identity);
    // Removal animates towards 0 and everything else towards 1; an insertion starts from 0. At
    // progress 1, or with no effects, the child is returned unwrapped.
    const double progress = presentAnimatable(keyed, kTransitionTag, removing ? 0.0 : 1.0, "transition", child.get(),
                                              inserting ? std::optional<double>(0.0) : std::nullopt);
    const auto& effects = removing ? transition.removal : transition.insertion;
    if (progress == 1 || effects.empty()) return child;
    return std::make_unique<TransitionElement>(ctx.environment(), std::move(child), effects, progress);
}

std::unique_ptr<Element> internal::attachGhosts(std::unique_ptr<Element> element, ResolveContext& ctx)
{
    // Dereferences the graph, so ctx must have one.
    ViewGraph& graph = *ctx.graph();
    std::vector<std::unique_ptr<Element>> shown;
    for (Ghost& ghost : graph.ghosts) {
        if (ghost.slot != ctx.identity()) continue;
        // Inserted again while leaving: the new view takes over.
        const bool back = std::any_of(ghost.transitions.begin(), ghost.transitions.end(),
                                      [&](std::uint64_t t) { return graph.currentTransitions.contains(t); });
        if (back) continue;
        ResolveContext g = ctx;
        g.setRemoving(true);
        g.setTransitionHandled(false);
        // A ghost resolves as a removal, with its own recorded animation and environment.
        // transitionHandled is reset so that its outermost transition plays the removal.
        g.setTransaction({ghost.animation, false});
        g.setEnvironment(ghost.environment);
        shown.push_back(g.resolveHere(*ghost.view));
    }
    if (shown.empty()) return element;
    return std::make_unique<GhostSlotElement>(ctx.environment(), std::move(element), std::move(shown));
}

bool internal::collectRemovedTransitions(ViewGraph& graph)
{
    bool added = false;
    // Looks for transitions seen in the previous evaluation that are gone from this one and not
    // already carried by a ghost.
    for (const auto& [id, entry] : graph.previousTransitions) {
        if (graph.currentTransitions.contains(id)) continue;
        const bool leaving = std::any_of(graph.ghosts.begin(), graph.ghosts.end(), [id](const Ghost& g) {
            return std::find(g.transitions.begin(), g.transitions.end(), id) != g.transitions.end();
        });
        if (leaving) continue;
        // The innermost place on its way that this evaluation still visited keeps drawing it.
        for (auto link = entry.chain.rbegin(); link != entry.chain.rend(); ++link) {
            auto visit = graph.visitedSlots.find(link->identity);
            if (visit == graph.visitedSlots.end()) continue;
            if (!visit->second || !graph.now) break; // removed without animation: gone at once
            // A ghost already showing the same view node in the same slot takes this transition
            // too, instead of a second copy being drawn.
            auto same = std::find_if(graph.ghosts.begin(), graph.ghosts.end(), [&](const Ghost& g) {
                return g.slot == link->identity && g.view->node() == link->view->node();
            });
            if (same != graph.ghosts.end()) {
                same->transitions.push_back(id);
            } else {
                // A new ghost keeps the slot, view, environment and the visit's animation; only
                // this case reports that ghosts were added.
                graph.ghosts.push_back({link->identity, link->view, link->environment, visit->second, {id}});
                added = true;
            }
            break;
        }
    }
    return added;
}

void internal::finishTransitions(ViewGraph& graph)
{
    bool dropped = false;
    // A ghost is dropped when its slot was not visited, when any of its transitions came back, or
    // when every transition is done. A transition is done once its animation is gone, or once it
    // has settled at 0; a ghost with no transitions counts as done.
    std::erase_if(graph.ghosts, [&](const Ghost& g) {
        const bool slotGone = !graph.visitedSlots.contains(g.slot);
        const bool back = std::any_of(g.transitions.begin(), g.transitions.end(),
                                      [&](std::uint64_t t) { return graph.currentTransitions.contains(t); });
        const bool done = std::all_of(g.transitions.begin(), g.transitions.end(), [&](std::uint64_t t) {
            const std::uint64_t key = transitionKey(t);
            const auto target = graph.animations.target(key);
            return !target || ((*target)[0] == 0 && graph.animations.isSettled(key));
        });
        const bool drop = slotGone || back || done;
        dropped = dropped || drop;
        return drop;
    });
    // Rolls this evaluation's transitions into previousTransitions, which
    // collectRemovedTransitions compares with the next evaluation, and clears the per-evaluation
    // sets.
    graph.previousTransitions = std::move(graph.currentTransitions);
    graph.currentTransitions.clear();
    graph.visitedSlots.clear();
    graph.watchedSlots.clear();
    // Watches every slot on a remembered chain and every ghost's slot.
    for (const auto& [id, entry] : graph.previousTransitions)
        for (const auto& link : entry.chain) graph.watchedSlots.insert(link.identity);
    for (const Ghost& g : graph.ghosts) graph.watchedSlots.insert(g.slot);
    // A ghost that finished is still in the tree just drawn: one more evaluation removes it.
    if (dropped && graph.invalidate) graph.invalidate();
}

// MARK: Change effects

namespace {

class ChangeEffectElement final : public PassThroughElement {
public:
    ChangeEffectElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, const ChangeEffect& effect,
                        double phase)
        : PassThroughElement(std::move(env), std::move(child)), effect_(effect), phase_(phase)
    {
    }

    QRectF computeVisualBounds() override
    {
        const QRectF b = Element::computeVisualBounds();
        if (effect_.kind == ChangeEffect::Kind::shake) {
            // A shake moves only horizontally, by at most the amplitude, so the bounds widen on
            // both sides.
            const double a = std::abs(effect_.amplitude);
            return b.adjusted(-a, 0, a, 0);
        }
        if (effect_.kind == ChangeEffect::Kind::burst) {
            // The flight reaches `distance` from the centre, plus half a particle.
            const QRectF own = localRect(*this);
            const double reach = std::abs(effect_.distance) + std::abs(effect_.particleSize);
            const QPointF c = own.center();
            return b.united(QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach));
        }
        return b;
    }

protected:
    void draw(PaintContext& ctx) override
    {
        if (effect_.kind == ChangeEffect::Kind::shake) {
            QPainter& p = ctx.painter;
            const QTransform before = p.transform();
            p.translate(shakeOffset(), 0);
            paintChildren(ctx);
            p.setTransform(before);
            return;
        }
        paintChildren(ctx);
        if (effect_.kind == ChangeEffect::Kind::burst) drawBurst(ctx);
        else drawShine(ctx);
    }

private:
    double shakeOffset() const
    {
        // A sine that swings `swings` times and decays linearly to 0 at phase 1; e.g. swings 3 at
        // phase 0.25 gives sin(1.5π) × 0.75 = −0.75 × amplitude.
        return effect_.amplitude * std::sin(phase_ * effect_.swings * 2 * std::numbers::pi) * (1 - phase_);
    }

    // The content drawn again into a layer and tinted by a moving band where it has pixels. The
    // layer covers only what is worth drawing (a long answer's visible part in its scroll view);
    // the band is laid out over the whole bounds all the same, so it crosses at the same pace.
    void drawShine(PaintContext& ctx)
    {
        // Silhouette painting skips the shine.
        if (ctx.silhouette) return;
        QPainter& p = ctx.painter;
        const QRectF bounds = Element::computeVisualBounds();
        QRectF drawn = bounds;
        // Limits the layer to the device cull region, mapped back into local coordinates.
        if (!ctx.deviceCull.isEmpty()) drawn &= p.deviceTransform().inverted().mapRect(ctx.deviceCull);
        if (drawn.isEmpty()) return;
        Layer layer(p, drawn);
        if (layer.isEmpty()) return;
        QPainter lp;
        layer.beginPainting(lp);
        PaintContext sub{lp, QRectF(layer.image().rect()), false};
        paintChildren(sub);
        const double radians = effect_.angle * std::numbers::pi / 180;
        const QPointF dir(std::cos(radians), std::sin(radians));
        // Extent of the bounds along the direction; the band crosses it completely.
        const double extent = std::abs(bounds.width() * dir.x()) + std::abs(bounds.height() * dir.y());
        // At least 24 wide; e.g. an extent of 200 gives a band of 70.
        const double band = std::max(24.0, extent * 0.35);
        const QPointF c = bounds.center();
        // Runs from −extent/2 − band at phase 0 to extent/2 + band at phase 1, so the band starts
        // and ends wholly outside; e.g. extent 200 with band 70 runs from −170 to 170.
        const double along = -extent / 2 - band + (extent + 2 * band) * phase_;
        const QPointF mid = c + dir * along;
        QLinearGradient g(mid - dir * band / 2, mid + dir * band / 2);
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, QColor(255, 255, 255, 170));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        // SourceAtop tints only where the content already has alpha.
        lp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        fillRectInBands(lp, bounds, g);
        lp.end();
        layer.composite(p);
    }

    // Copies of the symbol on evenly spread rays from the centre, every other one shorter and
    // smaller; each grows quickly, flies out, shrinks a little and fades over the last 40 %.
    void drawBurst(PaintContext& ctx)
    {
        const SymbolDesign* design = SymbolCatalogue::design(effect_.symbol);
        if (!design || effect_.count <= 0 || effect_.particleSize <= 0) return;
        // Full size at phase 0.15, then shrinking to 0.6 by phase 1; e.g. phase 0.075 gives grow
        // 0.5 and scale 0.485. Opacity is 1 until 0.6 and 0.5 at phase 0.8.
        const double grow = std::min(1.0, phase_ / 0.15);
        const double scale = grow * (1 - 0.4 * phase_);
        const double opacity = phase_ < 0.6 ? 1.0 : std::max(0.0, 1 - (phase_ - 0.6) / 0.4);
        if (scale <= 0 || opacity <= 0) return;
        // One outline at full size (the catalogue caches it); the painter scales it down, so the
        // shrinking flight asks for no new outlines.
        const double unit = effect_.particleSize / SymbolCatalogue::kGridHeight;
        const auto outline = SymbolCatalogue::outline(effect_.symbol, unit, 0);
        if (!outline) return;
        QPainter& p = ctx.painter;
        const QColor color = effect_.color.toQColor(environment().colorScheme);
        const QPointF centre = localRect(*this).center();
        const double before = p.opacity();
        p.setOpacity(before * opacity);
        const QPointF half(design->width * unit / 2, SymbolCatalogue::kGridHeight * unit / 2);
        for (int i = 0; i < effect_.count; ++i) {
            const bool near = i % 2 == 1;
            // Half a step's offset keeps the first ray off the vertical, which reads as less stiff.
            const double angle = -std::numbers::pi / 2 + std::numbers::pi / effect_.count +
                                 2 * std::numbers::pi * i / effect_.count;
            // Odd-numbered rays fly 0.7 as far and are drawn at 0.7 of the size.
            const double reach = effect_.distance * (near ? 0.7 : 1.0) * phase_;
            const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * reach;
            const QTransform saved = p.transform();
            p.translate(at.x(), at.y());
            p.scale(scale * (near ? 0.7 : 1.0), scale * (near ? 0.7 : 1.0));
            // Shifting by half the symbol's size centres it on its point on the ray.
            p.translate(-half.x(), -half.y());
            p.fillPath(outline->whole, color);
            p.setTransform(saved);
        }
        p.setOpacity(before);
    }

    ChangeEffect effect_;
    double phase_;
};

} // namespace

std::unique_ptr<Element> ChangeEffectNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    ViewGraph* graph = ctx.graph();
    if (!graph) return child;
    // `plays` counts the changes of the trigger; the presented count lags behind it by the part of
    // the latest play still to run.
    bool created = false;
    // The first evaluation stores the trigger and reports created, so an effect never plays when
    // its view first appears.
    std::uint64_t& lastTrigger = graph->declarations.touch(ResolveContext::mix(ctx.identity(), kEffectTag), graph->generation, &created);
    const std::uint64_t playsKey = ResolveContext::mix(ctx.identity(), kEffectTag + 1);
    const auto previous = graph->animations.target(playsKey);
    // The previous target counts the plays so far; a change adds one more.
    double plays = previous ? (*previous)[0] : 0;
    const bool changed = !created && lastTrigger != trigger;
    lastTrigger = trigger;
    if (changed) plays += 1;
    Transaction t;
    // Only a change, with animations allowed, carries the effect's animation; otherwise the
    // transaction carries none.
    if (changed && !ctx.transaction().disablesAnimations) t.animation = effect.animation;
    ResolveContext sub = ctx;
    sub.setTransaction(t);
    const double shown = presentAnimatable(sub, kEffectTag + 1, plays, "effect", child.get());
    // How far the latest play has run; e.g. plays 3 shown at 2.4 gives phase 0.4. A lag of more
    // than one play clamps to 0, and at phase 1 the child is returned plain.
    const double phase = std::clamp(1 - (plays - shown), 0.0, 1.0);
    if (phase >= 1) return child;
    return std::make_unique<ChangeEffectElement>(ctx.environment(), std::move(child), effect, phase);
}

// MARK: Blur

namespace {

class BlurElement final : public PassThroughElement {
public:
    BlurElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, double radius)
        : PassThroughElement(std::move(env), std::move(child)), radius_(std::max(0.0, radius))
    {
    }
    QRectF computeVisualBounds() override
    {
        // Grows the bounds by 1.5 × radius on every side to leave room for the blur's spread.
        const double spread = 1.5 * radius_;
        return Element::computeVisualBounds().adjusted(-spread, -spread, spread, spread);
    }

protected:
    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        // Sigma is measured in device pixels; e.g. radius 4 at a device scale of 2 gives sigma 4
        // and a margin of 12.
        const double sigma = radius_ / 2 * deviceScale(p);
        // Below a sigma of 0.3 the content is drawn plain, with no layer.
        if (sigma < 0.3) {
            paintChildren(ctx);
            return;
        }
        const int margin = int(std::ceil(3 * sigma));
        Layer layer(p, Element::computeVisualBounds(), margin);
        if (layer.isEmpty()) return;
        QPainter lp;
        layer.beginPainting(lp);
        PaintContext sub{lp, QRectF(layer.image().rect()), ctx.silhouette};
        paintChildren(sub);
        lp.end();
        gaussianBlur(layer.image(), sigma);
        layer.composite(p);
    }

private:
    double radius_;
};

} // namespace

std::unique_ptr<Element> BlurNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    const double shown = presentAnimatable(ctx, 0xB1C4ULL, radius, "blur", child.get());
    // A presented radius of 0 or less returns the child unwrapped.
    if (shown <= 0) return child;
    return std::make_unique<BlurElement>(ctx.environment(), std::move(child), shown);
}

// MARK: Modifiers

View View::transition(const Transition& transition) const
{
    // Each modifier wraps this view as the content of a new node.
    auto node = std::make_shared<TransitionNode>();
    node->transition = transition;
    node->content = *this;
    return View(std::move(node));
}

View View::changeEffect(const ChangeEffect& effect, std::uint64_t trigger) const
{
    auto node = std::make_shared<ChangeEffectNode>();
    node->effect = effect;
    node->trigger = trigger;
    node->content = *this;
    return View(std::move(node));
}

View View::blur(double radius) const
{
    auto node = std::make_shared<BlurNode>();
    node->radius = radius;
    node->content = *this;
    return View(std::move(node));
}

} // namespace lq::ui
