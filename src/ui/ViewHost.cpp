#include "ui/ViewHost.h"

#include "base/FrameStep.h"
#include "ui/DefaultAction.h"
#include "ui/Interaction.h"
#include "ui/ViewNodes.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <unordered_set>

namespace lq::ui {

using namespace internal;

namespace {

// Evaluations one update may run while the callbacks of the last one keep changing state.
constexpr int kMaxPassesPerUpdate = 4;
// The keyboard focus ring around a button.
constexpr double kFocusRingWidth = 3;
constexpr double kFocusRingRadius = 6;

PointerTarget* pointerTarget(Element* e)
{
    auto* t = dynamic_cast<PointerTarget*>(e);
    return t && t->isPointerTarget() ? t : nullptr;
}

} // namespace

ViewHost::ViewHost(std::function<View()> root) : rootBuilder_(std::move(root))
{
    states_.setOnChange([this] { invalidate(); });
    states_.setWillChange([this] { willChange(); });
    graph_.invalidate = [this] { invalidate(); };
    graph_.moveFocus = [this](std::optional<std::uint64_t> id) { moveFocus(id); };
    graph_.resetInputMethod = [this] {
        if (onInputMethodReset) onInputMethodReset();
    };
    graph_.clock = [this]() -> std::optional<Instant> {
        if (!scheduler_) return std::nullopt;
        return scheduler_->now();
    };
}

ViewHost::~ViewHost()
{
    // Elements may hold views whose captures refer to the graph: drop them first.
    root_.reset();
}

void ViewHost::setEnvironment(Environment environment)
{
    environment_ = std::move(environment);
    invalidate();
}

void ViewHost::setColorScheme(ColorScheme scheme)
{
    if (environment_.colorScheme == scheme) return;
    environment_.colorScheme = scheme;
    invalidate();
}

void ViewHost::setDisplayScale(double scale)
{
    if (environment_.displayScale == scale) return;
    environment_.displayScale = scale;
    invalidate();
}

void ViewHost::setWindowOccluded(bool occluded)
{
    if (environment_.windowOccluded == occluded) return;
    environment_.windowOccluded = occluded;
    invalidate();
}

void ViewHost::setEvaluatesOnFrames(bool onFrames)
{
    if (evaluatesOnFrames_ == onFrames) return;
    evaluatesOnFrames_ = onFrames;
    // Changes that were waiting for a frame that will not come are evaluated now.
    if (!onFrames && dirty_ && scheduler_ && !evaluating_) updateTimer_ = scheduler_->after(Duration(0), [this] { update(); });
}

void ViewHost::setScheduler(Scheduler* scheduler)
{
    scheduler_ = scheduler;
    updateTimer_.cancel();
    frameTimer_.cancel();
    invalidate();
}

void ViewHost::setProposal(ProposedSize proposal)
{
    if (proposal_ == proposal) return;
    proposal_ = proposal;
    invalidate();
}

void ViewHost::setPasteboard(std::function<void(const QString&)> write, std::function<std::optional<QString>()> read)
{
    graph_.writePasteboard = std::move(write);
    graph_.readPasteboard = std::move(read);
}

// MARK: Evaluation

void ViewHost::invalidate()
{
    // The pending changes are shown with the transaction they were made in; when several
    // transactions meet before an evaluation (model changes), the latest animated one wins.
    const Transaction& current = Transaction::current();
    if (!dirty_ || current.animation || current.disablesAnimations) pendingTransaction_ = current;
    dirty_ = true;
    if (notified_) return;
    notified_ = true;
    notify();
}

void ViewHost::notify()
{
    if (onInvalidate) onInvalidate();
    if (scheduler_ && !evaluating_ && !evaluatesOnFrames_) updateTimer_ = scheduler_->after(Duration(0), [this] { update(); });
}

void ViewHost::willChange()
{
    // A change under another transaction than the pending ones: show the pending ones first, so
    // that each keeps its own animation.
    if (dirty_ && !evaluating_ && root_ && pendingTransaction_ != Transaction::current()) evaluate();
}

void ViewHost::update()
{
    for (int pass = 0; pass < kMaxPassesPerUpdate && dirty_ && !evaluating_; ++pass) evaluate();
}

void ViewHost::evaluate()
{
    dirty_ = false;
    notified_ = false;
    evaluating_ = true;
    ++evaluations_;
    ++graph_.generation;
    graph_.now = scheduler_ ? std::optional<Instant>(scheduler_->now()) : std::nullopt;
    if (scheduler_) graph_.wallNow = scheduler_->clock().wallNow();
    graph_.transaction = pendingTransaction_;
    pendingTransaction_ = {};
    graph_.nextFrameAt.reset();
    graph_.animations.beginEvaluation();
    states_.beginEvaluation();

    evaluatePass();
    // Views with transitions that went away are drawn where they were until they have left.
    if (collectRemovedTransitions(graph_)) evaluatePass();

    states_.endEvaluation();
    deliverPreferences(*root_, graph_);
    sweepRecords();
    finishTransitions(graph_);
    textCache_.endEvaluation();
    graph_.evaluatedBefore = true;
    evaluating_ = false;
    // Changes made during the evaluation (a finished transition) still need their update.
    if (dirty_) notify();

    const QSizeF size = root_->frame().size();
    const bool changed = size != size_;
    size_ = size;
    afterEvaluation();
    if (changed && onSizeChange) onSizeChange(size_);
    if (onEvaluated) onEvaluated();
    syncInputMethod();
}

void ViewHost::evaluatePass()
{
    // Views built for the old tree may be held by its elements: drop the old tree first.
    root_.reset();
    ResolveContext ctx(states_, std::make_shared<const Environment>(environment_), &textCache_, &graph_);
    ctx.setTransaction(graph_.transaction);
    const View root = rootBuilder_ ? rootBuilder_() : View();
    root_ = ctx.resolveChild(root, 0);
    const QSizeF size = root_->sizeThatFits(proposal_);
    root_->place(QRectF(QPointF(0, 0), size));
}

void ViewHost::sweepRecords()
{
    const std::uint64_t g = graph_.generation;
    graph_.animations.endEvaluation(g);
    graph_.declarations.sweep(g);
    graph_.timelines.sweep(g);
    graph_.appeared.sweep(g, [this](std::uint64_t, std::function<void()>& onDisappear) {
        if (onDisappear) graph_.defer(std::move(onDisappear));
    });
    graph_.changes.sweep(g);
    graph_.preferences.sweep(g);
    graph_.scrolls.sweep(g);
    graph_.textEdits.sweep(g);
    graph_.focusBindings.sweep(g);
    graph_.hoverAreas.sweep(g);
    // A focused control that is gone takes its focus with it.
    if (graph_.focused && !graph_.focusBindings.find(*graph_.focused)) graph_.focused.reset();
    if (graph_.pressed && !elementWithIdentity(*graph_.pressed, true)) graph_.pressed.reset();
    if (buttonFocus_ && !elementWithIdentity(*buttonFocus_, true)) buttonFocus_.reset();
}

void ViewHost::afterEvaluation()
{
    if (graph_.pointer) refreshHover(true);
    scheduleFrame();
    // Callbacks may change state (and evaluate again, for another transaction): run a copy.
    auto work = std::move(graph_.deferred);
    graph_.deferred.clear();
    for (auto& w : work)
        if (w) w();
}

void ViewHost::scheduleFrame()
{
    if (!scheduler_) return;
    if (graph_.animations.anyRunning() && graph_.now) graph_.requestFrameAt(*graph_.now + kFrameStep);
    if (!graph_.nextFrameAt) {
        frameTimer_.cancel();
        return;
    }
    const double delay = std::max(0.0, (graph_.nextFrameAt->seconds - scheduler_->now().seconds));
    frameTimer_ = scheduler_->after(Duration(delay), [this] {
        invalidate();
        if (!evaluatesOnFrames_) update();
    });
}

// MARK: Drawing

void ViewHost::paint(QPainter& painter)
{
    update();
    if (!root_) return;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QRectF cull;
    if (QPaintDevice* device = painter.device())
        cull = QRectF(0, 0, device->width() * device->devicePixelRatioF(), device->height() * device->devicePixelRatioF());
    PaintContext ctx{painter, cull, false};
    root_->paint(ctx);
    if (buttonFocus_) paintFocusRing(painter);
}

void ViewHost::paintFocusRing(QPainter& painter) const
{
    std::vector<Element*> path;
    const Element* button = elementWithIdentity(*buttonFocus_, true, &path);
    if (!button) return;
    const QRectF frame(-mapDown(path, QPointF(0, 0)), button->frame().size());
    // The keyboard's place, drawn outside the control so that it hides none of it.
    painter.save();
    painter.setPen(QPen(QColor(10, 130, 255, 150), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double out = kFocusRingWidth / 2;
    painter.drawRoundedRect(frame.adjusted(-out, -out, out, out), kFocusRingRadius, kFocusRingRadius);
    painter.restore();
}

QImage ViewHost::render(const QColor& background)
{
    update();
    const double scale = environment_.displayScale;
    const QSize pixels(std::max(1, int(std::ceil(size_.width() * scale - 1e-6))),
                       std::max(1, int(std::ceil(size_.height() * scale - 1e-6))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// MARK: Semantics

namespace {

// Controls the keyboard reaches with Tab: buttons and text fields that are enabled and shown.
bool isTabStop(const Element& e)
{
    const QString role = e.accessibilityRole();
    if (role != QLatin1String("button") && role != QLatin1String("textField")) return false;
    const auto* target = dynamic_cast<const PointerTarget*>(&e);
    return target && target->isPointerTarget() && target->targetEnabled() && !e.frame().isEmpty();
}

// The first control in the subtree that takes presses (the element itself first).
const PointerTarget* firstControl(const Element& e)
{
    if (e.accessibilityHidden()) return nullptr;
    if (const auto* t = dynamic_cast<const PointerTarget*>(&e); t && t->isPointerTarget()) return t;
    for (const auto& c : e.children())
        if (const PointerTarget* t = firstControl(*c)) return t;
    return nullptr;
}

// The control down the chain of single children below `e`.
const Element* wrappedControl(const Element& e)
{
    for (const Element* w = &e; w->children().size() == 1;) {
        w = w->children().front().get();
        if (!w->accessibilityRole().isEmpty() && dynamic_cast<const PointerTarget*>(w)) return w;
    }
    return nullptr;
}

// Roles whose items read as the texts they show.
bool readsAsText(const QString& role)
{
    return role == QLatin1String("heading") || role == QLatin1String("listItem") || role == QLatin1String("document")
        || role == QLatin1String("row");
}

// The texts the subtree shows, one block a line.
void appendTexts(const Element& e, QString& out)
{
    if (e.accessibilityHidden()) return;
    if (const QString own = e.accessibilityText(); !own.isEmpty()) {
        if (!out.isEmpty()) out += QLatin1Char('\n');
        out += own;
        return;
    }
    for (const auto& c : e.children()) appendTexts(*c, out);
}

struct Collection {
    std::vector<AccessibilityItem>& out;
    AccessibilityScope scope;
    std::optional<std::uint64_t> focused;
};

void collect(const Element& e, QPointF origin, Collection& c, bool partOfReported, int parent,
             const Element* described = nullptr, bool textsTaken = false)
{
    if (e.accessibilityHidden()) return;
    // The control that modifiers above already described is part of their item.
    if (&e == described) partOfReported = true;
    const QPointF at = origin + e.frame().topLeft();
    AccessibilityItem item;
    item.label = e.accessibilityLabel();
    item.identifier = e.accessibilityIdentifier();
    item.frame = QRectF(at, e.frame().size());
    item.role = e.accessibilityRole();
    item.value = e.accessibilityValue();
    item.tooltip = e.tooltip();
    item.enabled = e.accessibilityEnabled();
    const bool describes = !item.label.isEmpty() || !item.identifier.isEmpty() || !item.role.isEmpty() || !item.tooltip.isEmpty();
    const bool withTexts = c.scope == AccessibilityScope::withTexts;
    // Stacked modifiers on one view (and the control they describe) form one item: the outermost.
    if (describes && !partOfReported) {
        if (!item.role.isEmpty()) {
            // The control a press reaches: the item's own, the one it wraps, else the first inside.
            const Element* wrapped = wrappedControl(e);
            if (const PointerTarget* control = firstControl(e)) {
                item.control = control->targetIdentity();
                item.focusable = isTabStop(e) || (wrapped && isTabStop(*wrapped));
                item.focused = item.focusable && c.focused == item.control;
            }
            if (withTexts && item.label.isEmpty() && readsAsText(item.role)) {
                appendTexts(e, item.text);
                // A heading or a list item reads as its text; a document or a row holds its own.
                textsTaken = item.role == QLatin1String("heading") || item.role == QLatin1String("listItem");
            }
        }
        item.parent = parent;
        parent = int(c.out.size());
        c.out.push_back(item);
        // With texts, a control that a role wraps directly (a switch's button) is that item:
        // the chain down to it is skipped.
        if (const Element* wrapped = withTexts && !item.role.isEmpty() ? wrappedControl(e) : nullptr) {
            QPointF o = at;
            for (const Element* w = &e; w != wrapped;) {
                w = w->children().front().get();
                o += w->frame().topLeft();
            }
            if (wrapped->accessibilityIgnoresChildren()) return;
            for (const auto& child : wrapped->children()) collect(*child, o, c, false, parent, nullptr, textsTaken);
            return;
        }
    } else if (withTexts && !partOfReported && !textsTaken) {
        if (QString text = e.accessibilityText(); !text.isEmpty() && !e.frame().isEmpty()) {
            AccessibilityItem t;
            t.label = std::move(text);
            t.frame = item.frame;
            t.role = QStringLiteral("staticText");
            t.enabled = item.enabled;
            t.parent = parent;
            c.out.push_back(std::move(t));
        }
    }
    if (e.accessibilityIgnoresChildren()) return;
    const auto* semantic = dynamic_cast<const AccessibilityElement*>(&e);
    if (semantic && semantic->control()) described = semantic->control();
    for (const auto& child : e.children()) {
        const bool same = (describes || partOfReported) && semantic &&
                          dynamic_cast<const AccessibilityElement*>(child.get()) != nullptr;
        collect(*child, at, c, same, parent, described, textsTaken);
    }
}

} // namespace

std::vector<AccessibilityItem> ViewHost::accessibilityItems(AccessibilityScope scope) const
{
    std::vector<AccessibilityItem> out;
    Collection c{out, scope, focusedControl()};
    if (root_) collect(*root_, QPointF(0, 0), c, false, -1);
    return out;
}

std::optional<AccessibilityItem> ViewHost::accessibilityItem(const QString& identifier) const
{
    for (const auto& item : accessibilityItems())
        if (item.identifier == identifier) return item;
    return std::nullopt;
}

std::optional<QRectF> ViewHost::frameOf(const QString& identifier) const
{
    if (!root_) return std::nullopt;
    const auto path = findPath(*root_, [&](Element& e) { return e.accessibilityIdentifier() == identifier; });
    if (path.empty()) return std::nullopt;
    QPointF origin;
    for (const Element* e : path) origin += e->frame().topLeft();
    return QRectF(origin, path.back()->frame().size());
}

namespace {

// Texts may overhang a clip by antialiasing slack without losing a glyph.
constexpr double kClipSlack = 0.5;

void collectCuts(const Element& e, QPointF parentOrigin, std::optional<QRectF> clip, QString identifier,
                 std::vector<CutText>& out)
{
    const QRectF frame(parentOrigin + e.frame().topLeft(), e.frame().size());
    if (QString id = e.accessibilityIdentifier(); !id.isEmpty()) identifier = std::move(id);
    if (const auto shown = e.shownText()) {
        const bool clipped = clip && !clip->adjusted(-kClipSlack, -kClipSlack, kClipSlack, kClipSlack).contains(frame);
        if (shown->ellipsised || clipped)
            out.push_back({shown->text, identifier, frame, shown->ellipsised ? CutText::Kind::ellipsised : CutText::Kind::clipped,
                           shown->cutIntended});
    }
    switch (e.childBounds()) {
    case ChildBounds::none: break;
    case ChildBounds::clip: clip = clip ? (*clip & frame) : frame; break;
    case ChildBounds::scroll: clip.reset(); break;
    }
    for (const auto& child : e.children()) collectCuts(*child, frame.topLeft(), clip, identifier, out);
}

} // namespace

std::vector<CutText> ViewHost::cutTexts() const
{
    std::vector<CutText> out;
    if (root_) collectCuts(*root_, QPointF(0, 0), std::nullopt, QString(), out);
    return out;
}

QPointF ViewHost::centerOf(const QString& identifier) const
{
    const auto f = frameOf(identifier);
    return f ? f->center() : QPointF();
}

std::optional<QString> ViewHost::tooltipAt(QPointF point)
{
    update();
    const auto path = hitPath(point);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (const QString t = (*it)->tooltip(); !t.isEmpty()) return t;
    return std::nullopt;
}

// MARK: Events

std::vector<Element*> ViewHost::hitPath(QPointF point) const
{
    std::vector<Element*> path;
    if (root_ && !root_->hitTest(point - root_->frame().topLeft(), path)) path.clear();
    return path;
}

Element* ViewHost::elementWithIdentity(std::uint64_t identity, bool pointer, std::vector<Element*>* path) const
{
    if (!root_) return nullptr;
    auto found = findPath(*root_, [&](Element& e) {
        if (pointer) {
            auto* t = pointerTarget(&e);
            return t && t->targetIdentity() == identity;
        }
        auto* k = dynamic_cast<KeyTarget*>(&e);
        return k && k->keyIdentity() == identity;
    });
    if (found.empty()) return nullptr;
    if (path) *path = found;
    return found.back();
}

void ViewHost::refreshHover(bool deferCallbacks)
{
    std::unordered_set<std::uint64_t> inside;
    std::vector<std::function<void(bool)>> entered;
    if (root_ && graph_.pointer) {
        // Every onHover area the pointer is in, where the views around it take hits at all: only
        // subtrees whose hit bounds hold the point are visited.
        std::function<void(Element&, QPointF)> visit = [&](Element& e, QPointF p) {
            if (!e.acceptsHits(p)) return;
            if (auto* h = dynamic_cast<HoverElement*>(&e)) {
                std::vector<Element*> scratch;
                if (e.hitTest(p, scratch) && inside.insert(h->identity()).second && !graph_.hovered.contains(h->identity()))
                    entered.push_back(h->action());
            }
            e.visitEventChildrenAt(p, [&](Element& c) {
                visit(c, e.mapToChild(c, p));
                return false;
            });
        };
        visit(*root_, *graph_.pointer - root_->frame().topLeft());
    }
    const auto tell = [&](const std::function<void(bool)>& action, bool now) {
        if (!action) return;
        if (deferCallbacks) graph_.defer([action, now] { action(now); });
        else action(now);
    };
    // Areas the pointer left are told when they are still in the tree; those that are gone leave
    // without a call.
    std::vector<std::function<void(bool)>> left;
    for (const std::uint64_t id : graph_.hovered)
        if (!inside.contains(id))
            if (const auto* action = graph_.hoverAreas.find(id)) left.push_back(*action);
    for (const auto& action : left) tell(action, false);
    for (const auto& action : entered) tell(action, true);
    graph_.hovered = std::move(inside);
}

void ViewHost::pointerMove(QPointF point)
{
    update();
    graph_.pointer = point;
    if (graph_.pressed) {
        std::vector<Element*> path;
        if (Element* target = elementWithIdentity(*graph_.pressed, true, &path)) {
            const auto hit = hitPath(point);
            const bool inside = std::find(hit.begin(), hit.end(), target) != hit.end();
            if (inside != graph_.pressedInside) {
                graph_.pressedInside = inside;
                invalidate();
            }
            if (graph_.dragging == graph_.pressed)
                pointerTarget(target)->pointerDragged(mapDown(path, point), graph_);
        }
    }
    refreshHover(false);
}

bool ViewHost::pointerDown(QPointF point)
{
    update();
    graph_.pointer = point;
    // The pointer takes over from the keyboard: its ring goes.
    setButtonFocus(std::nullopt);
    refreshHover(false);
    const auto path = hitPath(point);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        PointerTarget* target = pointerTarget(*it);
        if (!target) continue;
        // A disabled control takes the press and does nothing with it.
        if (!target->targetEnabled()) return true;
        if (target->takesFocus()) moveFocus(target->targetIdentity());
        graph_.pressed = target->targetIdentity();
        graph_.pressedInside = true;
        const std::vector<Element*> down(path.begin(), it.base());
        target->pointerPressed(mapDown(down, point), graph_);
        invalidate();
        return true;
    }
    return !path.empty();
}

bool ViewHost::hasControlAt(QPointF point)
{
    update();
    const auto path = hitPath(point);
    return std::ranges::any_of(path, [](Element* e) { return pointerTarget(e) != nullptr; });
}

void ViewHost::pointerUp(QPointF point)
{
    update();
    graph_.pointer = point;
    if (const auto pressed = graph_.pressed) {
        graph_.pressed.reset();
        std::vector<Element*> path;
        if (Element* target = elementWithIdentity(*pressed, true, &path)) {
            const auto hit = hitPath(point);
            const bool inside = std::find(hit.begin(), hit.end(), target) != hit.end();
            pointerTarget(target)->pointerReleased(mapDown(path, point), inside, graph_);
        }
        invalidate();
    }
    graph_.dragging.reset();
    refreshHover(false);
}

void ViewHost::pointerExit()
{
    graph_.pointer.reset();
    refreshHover(false);
}

void ViewHost::click(QPointF point)
{
    pointerMove(point);
    pointerDown(point);
    pointerUp(point);
}

namespace {

// The innermost scroll view whose area holds the point, whatever lies under the point there: a
// line of text, the gap between two paragraphs, the empty end of a short line. (The hit path
// ends where no view takes the point, so it would lose the scroll view in those gaps.)
ScrollTarget* scrollTargetAt(Element& element, QPointF point)
{
    if (!element.acceptsHits(point)) return nullptr;
    const auto kids = element.eventChildren();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (ScrollTarget* target = scrollTargetAt(**it, element.mapToChild(**it, point))) return target;
    auto* self = dynamic_cast<ScrollTarget*>(&element);
    return self && localRect(element).contains(point) ? self : nullptr;
}

} // namespace

bool ViewHost::scroll(QPointF point, double dy)
{
    update();
    if (!root_) return false;
    ScrollTarget* target = scrollTargetAt(*root_, point - root_->frame().topLeft());
    return target && target->scrollBy(dy, graph_);
}

bool ViewHost::key(const KeyEvent& event)
{
    update();
    if (graph_.focused) {
        auto* target = dynamic_cast<KeyTarget*>(elementWithIdentity(*graph_.focused, false));
        if (target && target->keyPressed(event, graph_)) return true;
    }
    const Qt::KeyboardModifiers mods = event.modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((event.key == Qt::Key_Tab || event.key == Qt::Key_Backtab) && mods == Qt::NoModifier)
        return moveKeyboardFocus(event.key == Qt::Key_Tab && !(event.modifiers & Qt::ShiftModifier));
    // Space and Return press the button the keyboard is on.
    const bool pressKey = event.key == Qt::Key_Space || event.key == Qt::Key_Return || event.key == Qt::Key_Enter;
    if (buttonFocus_ && pressKey && (event.modifiers & ~Qt::KeypadModifier) == Qt::NoModifier && pressControl(*buttonFocus_))
        return true;
    // Return the focused view left goes to the window's default button.
    const bool isReturn = event.key == Qt::Key_Return || event.key == Qt::Key_Enter;
    if (isReturn && (event.modifiers & ~Qt::KeypadModifier) == Qt::NoModifier && root_)
        return pressDefaultAction(*root_, graph_);
    return false;
}

bool ViewHost::pressControl(std::uint64_t identity)
{
    update();
    std::vector<Element*> path;
    Element* element = elementWithIdentity(identity, true, &path);
    PointerTarget* target = pointerTarget(element);
    if (!target || !target->targetEnabled()) return false;
    const QPointF centre = localRect(*element).center();
    if (target->takesFocus()) moveFocus(identity);
    target->pointerPressed(centre, graph_);
    target->pointerReleased(centre, true, graph_);
    invalidate();
    return true;
}

bool ViewHost::focusControl(std::uint64_t identity)
{
    update();
    Element* element = elementWithIdentity(identity, true);
    if (!element || !isTabStop(*element)) return false;
    if (pointerTarget(element)->takesFocus()) {
        setButtonFocus(std::nullopt);
        moveFocus(identity);
    } else {
        moveFocus(std::nullopt);
        setButtonFocus(identity);
    }
    return true;
}

std::optional<std::uint64_t> ViewHost::focusedControl() const { return buttonFocus_ ? buttonFocus_ : graph_.focused; }

bool ViewHost::moveKeyboardFocus(bool forward)
{
    update();
    if (!root_) return false;
    std::vector<std::uint64_t> stops;
    std::function<void(const Element&)> visit = [&](const Element& e) {
        if (e.accessibilityHidden()) return;
        if (isTabStop(e)) stops.push_back(dynamic_cast<const PointerTarget&>(e).targetIdentity());
        for (const auto& c : e.children()) visit(*c);
    };
    visit(*root_);
    if (stops.empty()) return false;
    const auto current = focusedControl();
    const auto at = current ? std::find(stops.begin(), stops.end(), *current) : stops.end();
    std::size_t next = 0;
    if (at == stops.end()) next = forward ? 0 : stops.size() - 1;
    else {
        const std::size_t i = std::size_t(at - stops.begin());
        next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
    }
    return focusControl(stops[next]);
}

void ViewHost::setButtonFocus(std::optional<std::uint64_t> identity)
{
    if (buttonFocus_ == identity) return;
    buttonFocus_ = identity;
    invalidate();
}

bool ViewHost::isFocused(const QString& identifier) const
{
    if (!graph_.focused || !root_) return false;
    const auto item = findPath(*root_, [&](Element& e) { return e.accessibilityIdentifier() == identifier; });
    if (item.empty()) return false;
    const auto inside = findPath(*item.back(), [&](Element& e) {
        auto* k = dynamic_cast<KeyTarget*>(&e);
        return k && k->keyIdentity() == *graph_.focused;
    });
    return !inside.empty();
}

std::optional<QString> ViewHost::focusedSelection() const
{
    if (!graph_.focused) return std::nullopt;
    auto* target = dynamic_cast<KeyTarget*>(elementWithIdentity(*graph_.focused, false));
    return target ? target->selectedText() : std::nullopt;
}

void ViewHost::moveFocus(std::optional<std::uint64_t> identity)
{
    if (identity) setButtonFocus(std::nullopt);
    const auto old = graph_.focused;
    if (old == identity) return;
    graph_.focused = identity;
    if (graph_.composition && graph_.composition->field != identity) dropComposition();
    if (old) {
        if (auto* target = dynamic_cast<KeyTarget*>(elementWithIdentity(*old, false))) target->focusLost(graph_);
        if (const FocusRecord* r = graph_.focusBindings.find(*old); r && r->set) r->set(false);
    }
    if (identity)
        if (const FocusRecord* r = graph_.focusBindings.find(*identity); r && r->set) r->set(true);
    invalidate();
}

// MARK: Input methods

std::optional<InputMethodState> ViewHost::inputMethodState() const
{
    if (!graph_.focused) return std::nullopt;
    std::vector<Element*> path;
    auto* target = dynamic_cast<KeyTarget*>(elementWithIdentity(*graph_.focused, false, &path));
    if (!target) return std::nullopt;
    auto state = target->inputMethodState(graph_);
    if (!state) return std::nullopt;
    // The element's origin in the root's coordinates.
    const QPointF origin = -mapDown(path, QPointF(0, 0));
    state->cursorRectangle.translate(origin);
    state->anchorRectangle.translate(origin);
    state->fieldRectangle.translate(origin);
    return state;
}

bool ViewHost::inputMethod(const InputMethodEvent& event)
{
    update();
    if (!graph_.focused) return false;
    auto* target = dynamic_cast<KeyTarget*>(elementWithIdentity(*graph_.focused, false));
    return target && target->inputMethodEvent(event, graph_);
}

void ViewHost::dropComposition()
{
    // Focus leaving a composition commits nothing: the composed text is dropped, here and in the
    // input method.
    graph_.composition.reset();
    invalidate();
    if (onInputMethodReset) onInputMethodReset();
}

void ViewHost::syncInputMethod()
{
    auto state = inputMethodState();
    // A field that was disabled or removed while composing loses its composition.
    if (graph_.composition && (!state || graph_.focused != graph_.composition->field)) dropComposition();
    if (state == inputMethodState_) return;
    inputMethodState_ = std::move(state);
    if (onInputMethodChange) onInputMethodChange();
}

} // namespace lq::ui
