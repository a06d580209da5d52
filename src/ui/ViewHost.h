#pragma once
// Hosts a view tree: evaluates the root view from model state, lays it out for a proposal, paints
// it, and reports the size it rendered at. The host re-evaluates after a change of an observed
// model value or of view state: invalidate() marks it dirty and tells its owner (onInvalidate,
// e.g. a window that asks for a frame); update() then evaluates once, however many changes came,
// and runs the callbacks of that evaluation (onAppear, onChange, preferences, hover), evaluating
// again while they change state.
//
// Time comes from an injected Scheduler: with one, the host updates itself on the next turn of the
// main loop after a change, animations run in its time, and it evaluates again for every animation
// frame (60 per second) and timeline tick. Without one, every change shows at once.
//
// Input: a window forwards its pointer and key events here (ViewHostWindow does); tests send them
// directly, at points in the root's coordinates or at the centre of an identified view:
//
//     host.hover(host.centerOf("card"));
//     host.click(host.centerOf("send"));
//     host.type("What about Rust?");
//     host.key(KeyEvent::press(Qt::Key_Return));

#include "base/Observable.h"
#include "base/Scheduler.h"
#include "ui/AnimationStore.h"
#include "ui/Element.h"
#include "ui/Environment.h"
#include "ui/Events.h"
#include "ui/StateStore.h"
#include "ui/TextLayoutCache.h"
#include "ui/View.h"
#include "ui/ViewGraph.h"

#include <QImage>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace lq::ui {

struct AccessibilityItem {
    QString label;
    QString identifier;
    QRectF frame; // in the root's coordinates
    QString role;     // "button", "textField", or empty
    QString value;    // a text field's text
    QString tooltip;
    bool enabled = true;
    /// The control a press of the item presses (pressControl); 0: none.
    std::uint64_t control = 0;
    bool focusable = false; // the keyboard reaches its control (Tab)
    bool focused = false;   // its control holds the keyboard focus
    /// The index of the nearest item around it; -1 at the top.
    int parent = -1;
    /// With texts: what the item shows when it has no label of its own (a heading's or a
    /// document's text, blocks separated by a line feed).
    QString text;
};

/// What accessibilityItems reports: the semantics the views give, or those with every text
/// shown outside them as an item of its own (role "staticText").
enum class AccessibilityScope : std::uint8_t { semantics, withTexts };

/// A text that does not show whole (ViewHost::cutTexts).
struct CutText {
    enum class Kind : std::uint8_t {
        ellipsised, // its layout left characters or lines out
        clipped,    // it reaches outside a clip around it
    };
    QString text;
    QString identifier; // of the innermost identified view around it
    QRectF frame;       // in the root's coordinates
    Kind kind = Kind::ellipsised;
    bool intended = false; // the view asks for cuts (View::truncationMode)
};

class ViewHost {
public:
    explicit ViewHost(std::function<View()> root);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    /// The environment at the root: colour scheme, display scale, settings readers.
    const Environment& environment() const { return environment_; }
    void setEnvironment(Environment environment);
    void setColorScheme(ColorScheme scheme);
    void setDisplayScale(double scale);
    /// Whether no part of the window is visible (views read Environment::windowOccluded).
    void setWindowOccluded(bool occluded);
    /// Whether a shown window paints this host and evaluates it at each of its frames
    /// (onInvalidate asks for one). Changes then wait for the next frame instead of evaluating at
    /// once, so that the changes of one frame (a chunk of text, an animation's step, a
    /// timeline's tick) share one evaluation.
    void setEvaluatesOnFrames(bool onFrames);

    /// The clock and timers of updates, animations and timelines (not owned; outlives the host).
    void setScheduler(Scheduler* scheduler);
    Scheduler* scheduler() const { return scheduler_; }

    /// What the root is offered; absent dimensions take the content's ideal size.
    void setProposal(ProposedSize proposal);
    const ProposedSize& proposal() const { return proposal_; }

    /// Re-evaluates after every change of `value`, for as long as the host lives.
    template<typename T>
    void observe(Observable<T>& value)
    {
        subscriptions_.push_back(value.observe([this](const T&) { invalidate(); }));
    }

    /// Marks the tree for evaluation and notifies onInvalidate (once until the next update).
    void invalidate();
    bool needsUpdate() const { return dirty_; }
    /// Evaluates and lays out when needed, then runs the callbacks of the evaluation.
    void update();

    /// The size the root takes (after update()).
    QSizeF size() const { return size_; }
    /// Called after an update whose size differs from the previous one.
    std::function<void(QSizeF)> onSizeChange;
    /// Called when the host becomes dirty.
    std::function<void()> onInvalidate;
    /// Called after every evaluation (a window repaints).
    std::function<void()> onEvaluated;

    /// Paints the laid-out tree with its top-left corner at the painter's origin.
    void paint(QPainter& painter);
    /// The tree drawn into an image of size() at the environment's display scale.
    QImage render(const QColor& background = Qt::transparent);

    Element* rootElement() const { return root_.get(); }
    int evaluationCount() const { return evaluations_; }
    const StateStore& states() const { return states_; }

    /// The frame of the view with this accessibility identifier, in root coordinates.
    std::optional<QRectF> frameOf(const QString& identifier) const;
    /// The centre of that frame (the origin when there is no such view).
    QPointF centerOf(const QString& identifier) const;
    /// Every element with semantics (a label, identifier, role or tooltip), in tree order; views
    /// hidden from accessibility and the children of views that ignore theirs are left out.
    std::vector<AccessibilityItem> accessibilityItems(AccessibilityScope scope = AccessibilityScope::semantics) const;
    /// The accessibility item with this identifier.
    std::optional<AccessibilityItem> accessibilityItem(const QString& identifier) const;
    /// Every text of the laid-out tree that does not show whole: ellipsised, or reaching outside
    /// a clip around it. Content inside a scroll view is scrolled, not cut.
    std::vector<CutText> cutTexts() const;
    /// The tooltip of the innermost view with one under `point`.
    std::optional<QString> tooltipAt(QPointF point);

    // Pointer and keyboard.
    void pointerMove(QPointF point);
    /// Whether any view took the point (a press outside every view may belong to the window).
    bool pointerDown(QPointF point);
    /// Whether a view that handles presses (a control, a gesture) lies under `point`: a press
    /// anywhere else falls on plain content, where a movable-by-background window drags.
    bool hasControlAt(QPointF point);
    void pointerUp(QPointF point);
    /// The pointer left the host's area.
    void pointerExit();
    void hover(QPointF point) { pointerMove(point); }
    /// Moves there, presses and releases.
    void click(QPointF point);
    /// Scrolls the innermost scroll view under `point` by `dy` points (positive: towards the end).
    bool scroll(QPointF point, double dy);
    /// Delivers a key to the focused control; whether it used it.
    bool key(const KeyEvent& event);
    /// Types `text` into the focused control.
    bool type(const QString& text) { return key(KeyEvent::typing(text)); }
    /// Presses the control `identity` (AccessibilityItem::control) as a click on it does, wherever
    /// the pointer is and whatever covers it; whether it took the press (present and enabled).
    bool pressControl(std::uint64_t identity);
    /// Gives the keyboard focus to the control `identity` (a text field takes typing, a button
    /// Space and Return); whether it is there and the keyboard reaches it.
    bool focusControl(std::uint64_t identity);
    /// The control that holds the keyboard focus (a text field, or a button reached by Tab).
    std::optional<std::uint64_t> focusedControl() const;
    /// Moves the keyboard focus to the next (or previous) control in reading order, round the
    /// window; whether there was one.
    bool moveKeyboardFocus(bool forward);
    /// Whether the view with this accessibility identifier holds the focus (or a view inside it).
    bool isFocused(const QString& identifier) const;
    bool hasFocus() const { return graph_.focused.has_value(); }
    /// The selection of the focused control, when it has a non-empty one.
    std::optional<QString> focusedSelection() const;
    /// Where copy writes and paste reads (the platform's pasteboard, in the application).
    void setPasteboard(std::function<void(const QString&)> write, std::function<std::optional<QString>()> read);

    // Input methods: only an enabled text field with the focus takes their text.
    /// What an input method reads from the focused text field; absent while none has the focus
    /// (the window then turns input methods off).
    std::optional<InputMethodState> inputMethodState() const;
    /// Delivers an input method's commit and composition to the focused text field; whether it
    /// took them.
    bool inputMethod(const InputMethodEvent& event);
    /// Called after an evaluation that changed what an input method reads (focus, text, caret).
    std::function<void()> onInputMethodChange;
    /// Called when a composition is dropped (its field lost the focus) or committed by the field:
    /// the input method should forget it too.
    std::function<void()> onInputMethodReset;

    // Motion, for tests.
    /// Records every change of an animatable value from now on.
    void recordAnimations(bool on = true) { graph_.animations.setRecording(on); }
    const std::vector<AnimationEvent>& animationLog() { return graph_.animations.log(); }
    void clearAnimationLog() { graph_.animations.log().clear(); }
    /// Whether an animation is running (the host keeps evaluating frames).
    bool isAnimating() const { return graph_.animations.anyRunning(); }

private:
    void evaluate();
    void notify();
    void evaluatePass();
    void sweepRecords();
    void afterEvaluation();
    void scheduleFrame();
    void willChange();
    void refreshHover(bool deferCallbacks);
    void moveFocus(std::optional<std::uint64_t> identity);
    void setButtonFocus(std::optional<std::uint64_t> identity);
    void paintFocusRing(QPainter& painter) const;
    void dropComposition();
    void syncInputMethod();
    std::vector<Element*> hitPath(QPointF point) const;
    Element* elementWithIdentity(std::uint64_t identity, bool pointer, std::vector<Element*>* path = nullptr) const;

    std::function<View()> rootBuilder_;
    Environment environment_;
    ProposedSize proposal_;
    StateStore states_;
    TextLayoutCache textCache_;
    internal::ViewGraph graph_;
    std::unique_ptr<Element> root_;
    std::vector<Subscription> subscriptions_;
    Scheduler* scheduler_ = nullptr;
    ScopedTimer updateTimer_;
    ScopedTimer frameTimer_;
    Transaction pendingTransaction_;
    QSizeF size_;
    std::optional<InputMethodState> inputMethodState_; // as last reported through onInputMethodChange
    std::optional<std::uint64_t> buttonFocus_; // a button the keyboard reached (Tab); drawn with a ring
    bool dirty_ = true;
    bool notified_ = false;
    bool evaluating_ = false;
    bool evaluatesOnFrames_ = false;
    int evaluations_ = 0;
};

} // namespace lq::ui
