#pragma once
// What a host keeps between evaluations besides view state (internal to the view layer): the
// presented values of animations, lifecycle records (appear, change, preferences), transitions
// that are still leaving, timelines, scroll positions, text editing and the pointer, focus and
// press state of its events. Nodes reach it through their ResolveContext; elements keep a pointer
// for the events they handle.

#include "base/Clock.h"
#include "ui/AnimationStore.h"
#include "ui/Environment.h"
#include "ui/IdentityTable.h"
#include "ui/Transaction.h"
#include "ui/View.h"

#include <QDateTime>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lq::ui {

class View;
class Element;

namespace internal {

/// A link of the chain of places (slots) through which a view was reached during evaluation.
struct SlotFrame {
    std::uint64_t identity = 0;
    const View* view = nullptr;
    const std::shared_ptr<const Environment>* environment = nullptr;
    const SlotFrame* parent = nullptr;
};

/// A view with a transition, as registered by its last evaluation.
struct TransitionEntry {
    struct Link {
        std::uint64_t identity;
        std::shared_ptr<const View> view;
        std::shared_ptr<const Environment> environment;
    };
    std::vector<Link> chain; // outermost first
};

/// A removed view that is still shown while its removal transition runs.
struct Ghost {
    std::uint64_t slot = 0;
    std::shared_ptr<const View> view;
    std::shared_ptr<const Environment> environment;
    std::optional<Animation> animation;
    std::vector<std::uint64_t> transitions; // the identities of the transitions it carries
};

struct TimelineRecord {
    Instant lastTick{-1e300};
    QDateTime date;
};

struct ScrollRecord {
    double offset = 0;            // target offset (points from the top of the content)
    double maxOffset = 0;         // as of the last layout
    Instant lastScrolled{-1e300}; // for the indicator
    bool laidOut = false;         // the view has been laid out once
};

struct TextEditRecord {
    qsizetype cursor = 0;
    qsizetype anchor = 0;
    double scrollX = 0;
};

/// The text an input method is composing in the focused text field: shown at the caret and not
/// yet in the field's text.
struct Composition {
    std::uint64_t field = 0;
    QString text;
    std::optional<qsizetype> cursor; // within `text`; absent: the input method hides the caret
};

struct ChangeRecord {
    ErasedValue value;
};

struct FocusRecord {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

class ViewGraph {
public:
    // Evaluation.
    std::uint64_t generation = 0;
    bool evaluatedBefore = false;
    /// Frame time of the evaluation (absent without a scheduler: nothing animates).
    std::optional<Instant> now;
    QDateTime wallNow;
    /// The time now, between evaluations too (set by the host; absent without a scheduler).
    std::function<std::optional<Instant>()> clock;
    Transaction transaction;

    // Motion.
    AnimationStore animations;
    IdentityTable<std::uint64_t> declarations; // last value of each .animation(_, value)
    IdentityTable<TimelineRecord> timelines;

    // Lifecycle.
    IdentityTable<std::function<void()>> appeared; // value: the onDisappear action, if any
    IdentityTable<ChangeRecord> changes;
    IdentityTable<ChangeRecord> preferences;

    // Transitions: entries of the last and of the current evaluation, the slots worth watching,
    // the slots visited (with the animation in effect there) and the views still leaving.
    std::unordered_map<std::uint64_t, TransitionEntry> previousTransitions;
    std::unordered_map<std::uint64_t, TransitionEntry> currentTransitions;
    std::unordered_set<std::uint64_t> watchedSlots;
    std::unordered_map<std::uint64_t, std::optional<Animation>> visitedSlots;
    std::vector<Ghost> ghosts;
    bool hasGhostsAt(std::uint64_t slot) const;

    // Scrolling and text.
    IdentityTable<ScrollRecord> scrolls;
    IdentityTable<TextEditRecord> textEdits;
    std::optional<Composition> composition; // of the focused text field only

    // Events.
    std::optional<QPointF> pointer;             // root coordinates
    std::unordered_set<std::uint64_t> hovered;  // onHover handlers the pointer is inside
    /// The onHover areas of the tree, with their actions: those the pointer leaves are told
    /// without a walk of the whole tree.
    IdentityTable<std::function<void(bool)>> hoverAreas;
    std::optional<std::uint64_t> pressed;       // the button (or tap target) held down
    bool pressedInside = false;
    std::optional<std::uint64_t> dragging;      // selectable text being selected by the pointer
    std::optional<std::uint64_t> focused;       // the focused control (first responder)
    /// Moves focus (set by the host): tells the old control and writes both focus bindings.
    std::function<void(std::optional<std::uint64_t>)> moveFocus;
    IdentityTable<FocusRecord> focusBindings;
    std::function<void(const QString&)> writePasteboard;
    std::function<std::optional<QString>()> readPasteboard;
    /// Tells the input method that the composition it was building is gone (set by the host).
    std::function<void()> resetInputMethod;

    // Work after the evaluation: callbacks run in the order queued, once layout is complete.
    void defer(std::function<void()> work) { deferred.push_back(std::move(work)); }
    std::vector<std::function<void()>> deferred;
    /// Asks for an evaluation at `at` (animation frames, timeline ticks, indicator fades).
    void requestFrameAt(Instant at)
    {
        if (!nextFrameAt || at < *nextFrameAt) nextFrameAt = at;
    }
    std::optional<Instant> nextFrameAt;
    /// Re-evaluates the host soon (set by the host).
    std::function<void()> invalidate;

    /// Visits of the records a subtree keeps from one evaluation to the next besides focus, text
    /// selection and presented values (lifecycle, animation declarations, scrolling, hover,
    /// timelines): a subtree whose evaluation leaves this unchanged keeps none of them. (A
    /// presented value that is not visited is let go; the subtree keeps showing what it
    /// presented, and a new one starts from its target.)
    std::uint64_t lifecycleTouches() const
    {
        return declarations.touches() + timelines.touches() + appeared.touches() + changes.touches()
               + preferences.touches() + scrolls.touches() + hoverAreas.touches();
    }

    AnimationStore::Context animationContext(const Transaction& t) const
    {
        return {t.animation, now, generation};
    }
};

} // namespace internal
} // namespace lq::ui
