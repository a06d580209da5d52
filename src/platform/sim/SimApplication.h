#pragma once
// One application of the simulated desktop: its accessibility tree, how fast (or whether) it
// answers, what it does with Command+C / Command+V, and counters that tests read.
//
// The desktop owns it; every public member takes the desktop's lock, so tests may script it while
// capture code reads it from worker threads. Members ending in "Locked" are for the sim's
// facilities, which hold the lock already.

#include "platform/KeyboardEvents.h"
#include "platform/sim/SimSetups.h"

#include <QHash>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class SimDesktop;

class SimApplication {
public:
    SimApplication(SimDesktop& desktop, std::int32_t pid, const SimApplicationSetup& setup);
    SimApplication(const SimApplication&) = delete;
    SimApplication& operator=(const SimApplication&) = delete;

    std::int32_t pid() const { return pid_; }
    RunningApplication info() const;
    bool isRunning() const;

    // --- The tree -------------------------------------------------------------------------
    /// Adds a window (element and window-server record), in front of the application's other
    /// windows; returns its element id (0 for a window without element).
    SimElementId addWindow(const SimWindowSetup& setup);
    /// Adds the menu bar with its top-level items.
    SimElementId setMenuBar(const std::vector<SimElementSetup>& items);
    /// The element added with this name; 0 (the application) when there is none.
    SimElementId element(const QString& name) const;
    /// The window number of the window element `window`; 0 when it has none.
    std::uint32_t windowNumber(SimElementId window) const;
    /// The window number of the window added with this name; 0 when there is none.
    std::uint32_t windowNumber(const QString& windowName) const;
    void removeElement(SimElementId id);
    /// Lists `child` (already in the tree) once more among `parent`'s children, after its own:
    /// a subtree shared by two parents, or a cycle when `parent` lies below `child`. The child's
    /// "AXParent" stays its first parent.
    void addChildLink(SimElementId parent, SimElementId child);

    void setAttribute(SimElementId id, const QString& name, const AXValue& value);
    void setMainWindow(SimElementId id);

    void setSelection(SimElementId id, std::optional<text::Utf16Range> selection);
    /// Selects the first occurrence of `needle` in the element's text; false when not found.
    bool selectText(SimElementId id, const QString& needle);
    QString text(SimElementId id) const;
    std::optional<text::Utf16Range> selection(SimElementId id) const;
    /// First visible line of a scrollable document, and its scroll bar's value.
    int topLine(SimElementId id) const;
    double scrollBarValue(SimElementId id) const;

    // --- Behaviour ------------------------------------------------------------------------
    void setLatency(Duration latency);
    /// Extra answer time of every message about element `id`, or about attribute `attribute`
    /// (parameterised ones included) on any element; added to the application's latency.
    void setElementLatency(SimElementId id, Duration latency);
    void setAttributeLatency(const QString& attribute, Duration latency);
    void setHung(bool hung);
    bool isHung() const;
    /// The application quits right after answering its `count`-th further accessibility message.
    void quitAfterCalls(std::int64_t count);
    /// The application answers `count` further accessibility messages, then hangs.
    void hangAfterCalls(std::int64_t count);
    void setCopyBehavior(const SimCopyBehavior& behavior);
    void setPasteBehavior(const SimPasteBehavior& behavior);
    void setBrowser(const SimBrowserSetup& browser);

    // --- What happened --------------------------------------------------------------------
    /// Accessibility messages sent to this application (reads, parameterised reads, writes).
    std::int64_t accessibilityCallCount() const;
    /// Writes attempted on `attribute`, over every element.
    int writeCount(const QString& attribute) const;
    /// Whether an enhancement attribute is on, so "enhancedOnly" elements are present.
    bool isEnhanced() const;
    /// Key events delivered to this application, in order.
    std::vector<KeyEvent> receivedKeyEvents() const;
    /// What each Command+V found on the pasteboard (none: no plain text).
    std::vector<std::optional<QString>> pastes() const;
    /// Apple Events received (scripts run against it).
    int appleEventCount() const;

    // --- For the sim's facilities (desktop lock held) --------------------------------------
    struct CallCost {
        Duration time{0};
        bool answers = true;
    };
    bool isRunningLocked() const { return running_; }
    bool isOutsideAccessibilityLocked() const { return outsideAccessibility_; }
    /// Adds the windows, menu bar and browser it was set up with (once the desktop knows the application).
    void populateLocked(const SimApplicationSetup& setup);
    /// Counts one message about `name` of element `id` and tells what it costs; `timeout` is
    /// the messaging time-out in force.
    CallCost beginCallLocked(Duration timeout, SimElementId id, QStringView name);
    /// After a message was answered: quits when the scripted number of calls is reached.
    bool shouldQuitAfterCallLocked() const;
    AXResult readLocked(SimElementId id, QStringView name) const;
    AXResult readParameterizedLocked(SimElementId id, QStringView name, const AXValue& parameter) const;
    AXError writeLocked(SimElementId id, QStringView name, const AXValue& value);
    void terminateLocked();

    /// Keyboard input reaching the application (after the event taps), on the main thread.
    void deliverKeyLocked(const KeyEvent& event);
    /// A wheel event at `location`; true when a document under it moved.
    bool scrollAtLocked(const QPointF& location, int deltaLines, SimElementId withinWindow);
    /// The text a screenshot of window `window` shows.
    QStringList visibleTextLocked(SimElementId window) const;

    const std::optional<SimBrowserSetup>& browserLocked() const { return browser_; }
    std::optional<SimBrowserSetup>& browserLocked() { return browser_; }
    void countAppleEventLocked() { ++appleEvents_; }
    QString nameLocked() const { return info_.localizedName.value_or(QString()); }

private:
    struct Node {
        SimElementId parent = kSimApplicationElement;
        std::vector<SimElementId> children;
        QString role;
        std::vector<std::pair<QString, AXValue>> attributes;
        std::optional<QRectF> frame;
        std::unique_ptr<SimTextSetup> text;
        std::unique_ptr<SimScrollSetup> scroll;
        /// Hidden until the tree is enhanced (itself or an ancestor was marked enhancedOnly).
        bool stub = false;
        bool removed = false;
        /// For a scroll area whose child's document owns the scroll bar.
        SimElementId scrollTarget = 0;
        QStringList writable;
        /// Listed again after `children` (addChildLink).
        std::vector<SimElementId> links;
        /// Counts scrolls of a settling document: only the latest pending one lands.
        std::uint64_t scrollGeneration = 0;
        /// Where a settling document is going; wheel steps add up from there.
        std::optional<int> pendingTopLine;
        bool growthPending = false;
    };

    SimElementId addElementLocked(SimElementId parent, const SimElementSetup& setup);
    SimElementId addOneLocked(SimElementId parent, const SimElementSetup& setup);
    const Node* nodeLocked(SimElementId id) const;
    Node* nodeLocked(SimElementId id);
    bool presentLocked(SimElementId id) const;
    AXElement handle(SimElementId id) const;
    std::vector<AXElement> presentChildrenLocked(SimElementId id) const;
    SimElementId windowOfLocked(SimElementId id) const;
    std::optional<AXValue> storedAttribute(const Node& node, QStringView name) const;
    std::optional<AXResult> readTextLocked(SimElementId id, QStringView name) const;
    std::optional<AXResult> readScrollLocked(SimElementId id, const Node& node, QStringView name) const;
    AXResult readVirtualLocked(SimElementId id, QStringView name) const;
    AXError writeVirtualLocked(SimElementId id, QStringView name, const AXValue& value);
    QString documentTextLocked(const SimScrollSetup& scroll) const;
    text::Utf16Range visibleDocumentRangeLocked(const SimScrollSetup& scroll) const;
    SimElementId scrollBarOwnerLocked(SimElementId id) const;
    /// Moves document `id` to `topLine` (clamped), at once or after its settle time; true when
    /// that changes where it is or is going.
    bool moveDocumentLocked(SimElementId id, int topLine);
    /// Schedules the next load of a growing document whose view nears its end.
    void growIfNearEndLocked(SimElementId id);
    std::optional<QRectF> boundsForRangeLocked(const Node& node, text::Utf16Range range) const;
    void copyLocked();
    void pasteLocked();
    std::optional<QString> copiedTextLocked() const;

    SimDesktop& desktop_;
    const std::int32_t pid_;
    RunningApplication info_;
    bool running_ = true;
    std::vector<Node> nodes_;
    QHash<QString, SimElementId> names_;
    std::map<SimElementId, std::uint32_t> windowNumbers_;
    QHash<QString, std::uint32_t> windowNumbersByName_;
    SimElementId focusedElement_ = 0;
    SimElementId focusedWindow_ = 0;
    SimElementId mainWindow_ = 0;
    SimElementId menuBar_ = 0;

    Duration latency_{0};
    std::map<SimElementId, Duration> elementLatency_;
    QHash<QString, Duration> attributeLatency_;
    bool hung_ = false;
    bool outsideAccessibility_ = false;
    std::optional<std::int64_t> quitAtCall_;
    std::optional<std::int64_t> hangAtCall_;
    QStringList enhancementAttributes_;
    bool refusesEnhancementWrites_ = false;
    SimCopyBehavior copy_;
    SimPasteBehavior paste_;
    std::optional<SimBrowserSetup> browser_;

    std::int64_t calls_ = 0;
    std::map<QString, int> writes_;
    std::vector<KeyEvent> receivedKeys_;
    std::vector<std::optional<QString>> pastes_;
    int appleEvents_ = 0;
};

} // namespace lq
