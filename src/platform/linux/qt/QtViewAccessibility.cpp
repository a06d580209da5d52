/*
 * Exposes the views of each ViewHostWindow to Qt's accessibility bridge. A factory, installed once
 * by makeViewsAccessible, builds a WindowAccessible for any ViewHostWindow; it mirrors the host's
 * accessibility items as a tree of ItemAccessible interfaces registered with Qt. After each
 * evaluation of the views the window is marked dirty, and a refresh (queued, or on the next query)
 * rebuilds the tree. The refresh reuses interfaces by key so an element keeps its object, deletes
 * the ones that vanished and sends created, destroyed and change events. Items answer names,
 * states, actions and text from their copy of the item, and act by pressing, focusing or typing
 * into controls through the host.
 */
#include "platform/linux/qt/QtViewAccessibility.h"

#include "ui/ViewHostWindow.h"

#include <QAccessibleObject>
#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace lq {

namespace {

bool& exitingFlag()
{
    // Starts false and is set only by the routine noteExitOnce adds; WindowAccessible's destructor
    // reads it.
    static bool exiting = false;
    return exiting;
}
bool applicationExiting() { return exitingFlag(); }
// Qt deletes its interface cache from a routine run at exit; one added after the cache exists runs
// before it, so windows torn down with the cache leave the items to it.
void noteExitOnce()
{
    static std::once_flag added;
    // call_once adds the routine a single time, however many interfaces get registered.
    std::call_once(added, [] { qAddPostRoutine([] { exitingFlag() = true; }); });
}


using ui::AccessibilityItem;

// Roles of the view layer, as the views name them.
const QString kButton = QStringLiteral("button");
const QString kSwitch = QStringLiteral("switch");
const QString kRow = QStringLiteral("row");
const QString kTextField = QStringLiteral("textField");
const QString kDocument = QStringLiteral("document");
const QString kHeading = QStringLiteral("heading");
const QString kListItem = QStringLiteral("listItem");
const QString kStatus = QStringLiteral("status");
const QString kStaticText = QStringLiteral("staticText");
const QString kPopUp = QStringLiteral("popUpButton");
const QString kRadio = QStringLiteral("radioButton");

// A document's value while its text still streams in.
const QString kStreaming = QStringLiteral("streaming");

bool isExposed(const AccessibilityItem& item)
{
    // Identifiers alone name layout for tests; they are nothing to read.
    return !item.role.isEmpty() || !item.label.isEmpty() || !item.tooltip.isEmpty();
}

bool isTextItem(const AccessibilityItem& item)
{
    // These roles offer the text interface and are marked read-only, except a text field, which is
    // editable.
    return item.role == kTextField || item.role == kDocument || item.role == kHeading || item.role == kListItem
        || item.role == kStaticText;
}

// What the item's text interface reads.
QString shownText(const AccessibilityItem& item)
{
    // A text field reads its value, static text its label and a document its text. Any other role
    // reads its accessible name, e.g. a row's first line.
    if (item.role == kTextField) return item.value;
    if (item.role == kStaticText) return item.label;
    if (item.role == kDocument) return item.text;
    return accessibleNameFor(item);
}

class WindowAccessible;

class ItemAccessible final : public QAccessibleInterface,
                             public QAccessibleActionInterface,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    // The item is kept as a copy and replaced at each refresh. window_ is cleared by detach(),
    // after which the interface reports itself invalid and reaches no host.
    ItemAccessible(WindowAccessible& window, AccessibilityItem item) : window_(&window), item_(std::move(item)) {}

    const AccessibilityItem& item() const { return item_; }
    void setItem(AccessibilityItem item) { item_ = std::move(item); }
    void detach() { window_ = nullptr; }

    // Both links are rebuilt at every refresh and own nothing; the interfaces are registered with
    // Qt and deleted through QAccessible.
    ItemAccessible* parentItem = nullptr;
    std::vector<ItemAccessible*> children;

    // QAccessibleInterface
    bool isValid() const override;
    // No QObject stands behind an item; Qt reaches it through the id it got when registered.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override { return accessibleRoleFor(item_); }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    // Selection and caret requests are ignored; only replaceText changes a field.
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override;
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    // Offsets of the text interface count the QString units of shownText.
    int characterCount() const override { return int(shownText(item_).size()); }
    // No per-character geometry is known, so every character answers with the item's whole
    // rectangle.
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    std::optional<ui::InputMethodState> fieldState() const;

    WindowAccessible* window_;
    AccessibilityItem item_;
};

// The accessible window of a view host; its items follow the views after each evaluation.
class WindowAccessible final : public QAccessibleObject {
public:
    explicit WindowAccessible(ui::ViewHostWindow* window)
        : QAccessibleObject(window), window_(window), lifetime_(window->lifetime())
    {
        // Every evaluation of the views marks this window dirty; the destructor removes the
        // handler while the window still lives.
        window->onViewsEvaluated = [this] { viewsEvaluated(); };
    }

    ~WindowAccessible() override
    {
        // Detaching first leaves any interface still held elsewhere invalid rather than pointing
        // at this object.
        if (auto* w = liveWindow()) w->onViewsEvaluated = nullptr;
        // At exit Qt's interface cache deletes every registered interface itself, and asking it for
        // an id then would register one into the cache being torn down.
        const bool exiting = applicationExiting();
        for (ItemAccessible* item : items_) {
            item->detach();
            if (!exiting) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(item));
        }
    }

    // lifetime_ expires with the window, so a destroyed window is never touched through window_.
    ui::ViewHostWindow* liveWindow() const { return lifetime_.expired() ? nullptr : window_; }
    ui::ViewHost* host() const
    {
        auto* w = liveWindow();
        return w ? &w->host() : nullptr;
    }

    bool isValid() const override { return liveWindow() != nullptr; }
    QWindow* window() const override { return liveWindow(); }
    // The window's interface hangs under the application's interface.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override
    {
        // Each query first brings the items up to date, so a query made between an evaluation and
        // the queued refresh sees the views as they are.
        current();
        return index >= 0 && index < int(top_.size()) ? top_[std::size_t(index)] : nullptr;
    }
    int childCount() const override
    {
        current();
        return int(top_.size());
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        current();
        const auto it = std::find(top_.begin(), top_.end(), child);
        return it == top_.end() ? -1 : int(it - top_.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        current();
        return deepestAt(top_, QPoint(x, y));
    }
    QString text(QAccessible::Text t) const override
    {
        auto* w = liveWindow();
        if (!w || t != QAccessible::Name) return {};
        // A window without a title is named after the application's display name.
        return w->title().isEmpty() ? QGuiApplication::applicationDisplayName() : w->title();
    }
    QRect rect() const override
    {
        auto* w = liveWindow();
        return w ? QRect(toScreen(QPointF(0, 0)), toScreen(QSizeF(w->size()))) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        auto* w = liveWindow();
        if (!w) return s;
        s.invisible = !w->isVisible();
        s.active = w->isActive();
        // Focus is taken to follow activation: the active window is reported as focused.
        s.focused = w->isActive();
        return s;
    }

    /// The items as the views are now.
    void current() const
    {
        // The refresh is lazy, so a const query may have to run it.
        if (dirty_) const_cast<WindowAccessible*>(this)->refresh();
    }

    // Assistive tools go by the screen's pixels, which Qt's bridge leaves to us: at a scale above
    // one a point of ours is several of them. A screen keeps its origin unscaled.
    QPoint toScreen(QPointF local) const
    {
        auto* w = liveWindow();
        if (!w) return local.toPoint();
        const QPointF global = QPointF(w->mapToGlobal(QPoint(0, 0))) + local;
        const QPointF origin = w->screen() ? QPointF(w->screen()->geometry().topLeft()) : QPointF();
        // Positions are scaled about the screen's origin. On a screen at x 1920 with a ratio of 2,
        // a window at global x 2020 and a local x of 10 gives 1920 + (2030 − 1920) × 2 = 2140.
        return (origin + (global - origin) * w->devicePixelRatio()).toPoint();
    }
    QSize toScreen(QSizeF size) const
    {
        auto* w = liveWindow();
        // Sizes only scale; with no live window they stay in points.
        return (w ? size * w->devicePixelRatio() : size).toSize();
    }

    static ItemAccessible* deepestAt(const std::vector<ItemAccessible*>& items, QPoint screen)
    {
        // Later items lie above earlier ones.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (!(*it)->rect().contains(screen)) continue;
            // The search descends into the topmost item that contains the point and returns that
            // item itself when none of its children does.
            if (ItemAccessible* inner = deepestAt((*it)->children, screen)) return inner;
            return *it;
        }
        return nullptr;
    }

private:
    void viewsEvaluated()
    {
        // The flag is set even when no refresh is queued: with accessibility off, the next query
        // refreshes through current().
        dirty_ = true;
        // The items and their events follow once the evaluations of this turn are done.
        if (queued_ || !QAccessible::isActive()) return;
        queued_ = true;
        QMetaObject::invokeMethod(
            window_,
            [this, lifetime = lifetime_] {
                if (lifetime.expired()) return;
                queued_ = false;
                if (dirty_) refresh();
            },
            Qt::QueuedConnection);
    }

    static QString keyOf(const AccessibilityItem& item)
    {
        // The key joins role, identifier and, only when there is no identifier, the label, with a
        // control separator. An item with an identifier keeps its interface when its label
        // changes; one without gets a new interface. Two unidentified buttons labelled alike share
        // a key and are matched in order.
        return item.role + QLatin1Char('\x1f') + item.identifier + QLatin1Char('\x1f')
             + (item.identifier.isEmpty() ? item.label : QString());
    }

    void refresh();
    void tell(ItemAccessible* item, const AccessibilityItem& before, const AccessibilityItem& now);

    ui::ViewHostWindow* window_;
    std::weak_ptr<const void> lifetime_;
    std::vector<ItemAccessible*> items_; // every exposed item, in reading order
    std::vector<ItemAccessible*> top_;   // those at the top of the window
    bool dirty_ = true;
    bool queued_ = false;
};

void WindowAccessible::refresh()
{
    // Cleared first, so a window that is gone does not refresh again at every query.
    dirty_ = false;
    ui::ViewHost* h = host();
    if (!h) return;
    const std::vector<AccessibilityItem> all = h->accessibilityItems(ui::AccessibilityScope::withTexts);

    // Old interfaces by key, reused in order, so that an element keeps its object (and path)
    // while its views are evaluated again.
    QHash<QString, std::deque<ItemAccessible*>> old;
    // Old interfaces are queued per key in reading order, so the n-th new item with a key takes
    // the n-th old one.
    for (ItemAccessible* item : items_) old[keyOf(item->item())].push_back(item);

    struct Change {
        ItemAccessible* item;
        AccessibilityItem before;
    };
    std::vector<Change> changed;
    std::vector<ItemAccessible*> created;
    std::vector<ItemAccessible*> items;
    // Maps an index in `all` to the index of its interface in `items`, or -1 when the item is not
    // exposed. A parent is read as already visited, so it has to come before its children in
    // `all`.
    std::vector<int> exposedIndex(all.size(), -1);
    std::vector<bool> busy(all.size(), false);
    items.reserve(all.size());
    top_.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const AccessibilityItem& item = all[i];
        // The nearest exposed item around it holds it.
        int parent = item.parent;
        while (parent >= 0 && exposedIndex[std::size_t(parent)] < 0) parent = all[std::size_t(parent)].parent;
        // Busy is inherited down the tree: everything inside a streaming document is busy, as is
        // the document itself.
        busy[i] = (item.parent >= 0 && busy[std::size_t(item.parent)]) || (item.role == kDocument && item.value == kStreaming);
        if (!isExposed(item)) continue;
        ItemAccessible* accessible = nullptr;
        auto found = old.find(keyOf(item));
        if (found != old.end() && !found->empty()) {
            accessible = found->front();
            found->pop_front();
            // Texts that stream in are told once they settle, not at every chunk.
            if (!busy[i] || item.role == kDocument) changed.push_back({accessible, accessible->item()});
            accessible->setItem(item);
        } else {
            // Qt's registry takes the new interface; the exit routine is added only after that,
            // once Qt's cache exists.
            accessible = new ItemAccessible(*this, item);
            QAccessible::registerAccessibleInterface(accessible);
            noteExitOnce();
            created.push_back(accessible);
        }
        // Links are rebuilt from scratch each time, since items can move between parents.
        accessible->children.clear();
        accessible->parentItem = parent >= 0 ? items[std::size_t(exposedIndex[std::size_t(parent)])] : nullptr;
        exposedIndex[i] = int(items.size());
        items.push_back(accessible);
        if (accessible->parentItem) accessible->parentItem->children.push_back(accessible);
        else top_.push_back(accessible);
    }
    // Whatever is still left in `old` matched no current item and is removed below.
    items_ = std::move(items);

    const bool active = QAccessible::isActive();
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        for (ItemAccessible* gone : it.value()) {
            // The destroyed event goes out while the interface still exists; detaching before the
            // delete leaves any remaining reference invalid.
            if (active) {
                QAccessibleEvent event(gone, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&event);
            }
            gone->detach();
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(gone));
        }
    }
    // With no assistive client active, interfaces are still reused and deleted, but no events are
    // sent.
    if (!active) return;
    for (ItemAccessible* item : created) {
        QAccessibleEvent event(item, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&event);
        // A control that comes with the keyboard on it (a card's follow-up field) is told as
        // focused, as one the keyboard moves to is.
        if (item->item().focused) {
            QAccessibleEvent focus(item, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
    // Change events follow the creation events, each compared with the item as it was before this
    // refresh.
    for (const Change& c : changed) tell(c.item, c.before, c.item->item());
}

// The events of one item whose views changed: its name, description, checked and selected
// states, its focus, and a document whose text settled.
void WindowAccessible::tell(ItemAccessible* item, const AccessibilityItem& before, const AccessibilityItem& now)
{
    const auto send = [&](QAccessible::Event type) {
        QAccessibleEvent event(item, type);
        QAccessible::updateAccessibility(&event);
    };
    if (now.role == kDocument) {
        // A document is told when its text settles: once, with the whole text.
        const bool settled = before.value == kStreaming && now.value != kStreaming;
        // The whole text is sent as replaced when streaming ends, or when it changes outside
        // streaming. Chunks that arrive while streaming send nothing.
        if (settled || (now.value != kStreaming && before.text != now.text)) {
            QAccessibleTextUpdateEvent update(item, 0, before.text, now.text);
            QAccessible::updateAccessibility(&update);
            send(QAccessible::NameChanged);
        }
        // The busy state is reported when streaming starts or stops.
        if ((before.value == kStreaming) != (now.value == kStreaming)) {
            QAccessible::State busy;
            busy.busy = true;
            QAccessibleStateChangeEvent event(item, busy);
            QAccessible::updateAccessibility(&event);
        }
        return;
    }
    if (accessibleNameFor(before) != accessibleNameFor(now)) send(QAccessible::NameChanged);
    if (before.tooltip != now.tooltip) send(QAccessible::DescriptionChanged);
    if (before.value != now.value) {
        QAccessible::State changed;
        // A value change maps to the state a role shows it by: a switch is checked, a row
        // selected, a status busy.
        if (now.role == kSwitch) changed.checked = true;
        else if (now.role == kRow) changed.selected = true;
        else if (now.role == kStatus) changed.busy = true;
        if (changed.checked || changed.selected || changed.busy) {
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        }
        // A status reads as its value: one change a state.
        if (now.role == kStatus || now.role == kRow || now.role == kPopUp) send(QAccessible::NameChanged);
        else if (now.role == kTextField) {
            // For a text field, the old and new values go out as one text replacement.
            QAccessibleTextUpdateEvent update(item, 0, before.value, now.value);
            QAccessible::updateAccessibility(&update);
        }
    }
    if (before.enabled != now.enabled) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    }
    // Focus is told only when it is gained; losing it sends nothing here.
    if (now.focused && !before.focused) send(QAccessible::Focus);
}

// MARK: Items

bool ItemAccessible::isValid() const { return window_ && window_->isValid(); }

// A detached item has no window, so it reports null.
QWindow* ItemAccessible::window() const { return window_ ? window_->window() : nullptr; }

QAccessibleInterface* ItemAccessible::parent() const
{
    // Top-level items answer with their window; a detached one has no parent at all.
    if (parentItem) return parentItem;
    return window_;
}

QAccessibleInterface* ItemAccessible::child(int index) const
{
    return index >= 0 && index < int(children.size()) ? children[std::size_t(index)] : nullptr;
}

int ItemAccessible::childCount() const { return int(children.size()); }

int ItemAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto it = std::find(children.begin(), children.end(), child);
    return it == children.end() ? -1 : int(it - children.begin());
}

QAccessibleInterface* ItemAccessible::childAt(int x, int y) const
{
    return WindowAccessible::deepestAt(children, QPoint(x, y));
}

QString ItemAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: return accessibleNameFor(item_);
    case QAccessible::Description: return item_.tooltip;
    // The streaming marker is never read out as a value.
    case QAccessible::Value: return item_.value == kStreaming ? QString() : item_.value;
    case QAccessible::Help: return item_.tooltip;
    default: return {};
    }
}

void ItemAccessible::setText(QAccessible::Text t, const QString& text)
{
    // Setting a field's value replaces its whole text the way typing would.
    if (t == QAccessible::Value && item_.role == kTextField) replaceText(0, characterCount(), text);
}

QRect ItemAccessible::rect() const
{
    // A detached item has no window to map its frame through and so has no rectangle.
    if (!window_) return {};
    return QRect(window_->toScreen(item_.frame.topLeft()), window_->toScreen(item_.frame.size()));
}

QAccessible::State ItemAccessible::state() const
{
    QAccessible::State s;
    s.disabled = !item_.enabled;
    s.focusable = item_.focusable;
    s.focused = item_.focused;
    if (item_.role == kSwitch) {
        s.checkable = true;
        // A switch is checked when its value is "on"; a radio button when it is "selected" or
        // "on"; a row is selectable only when it is a control.
        s.checked = item_.value == QLatin1String("on");
    }
    if (item_.role == kRadio) {
        s.checkable = true;
        s.checked = item_.value == QLatin1String("selected") || item_.value == QLatin1String("on");
    }
    if (item_.role == kRow && item_.control) {
        s.selectable = true;
        s.selected = item_.value == QLatin1String("selected");
    }
    if (item_.role == kTextField) s.editable = true;
    else if (isTextItem(item_)) s.readOnly = true;
    // A document or a status is busy while streaming or loading.
    if (item_.role == kDocument || item_.role == kStatus) s.busy = item_.value == kStreaming || item_.value == QLatin1String("loading");
    // Items scrolled out of the window are there but not showing.
    const QWindow* w = window();
    // The frame is in window points, so an item outside the window's own rectangle is reported as
    // offscreen.
    s.offscreen = !w || !QRectF(QPointF(0, 0), w->size()).intersects(item_.frame);
    return s;
}

void* ItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    switch (type) {
    // The action interface is offered only when there is some action to run.
    case QAccessible::ActionInterface: return actionNames().isEmpty() ? nullptr : static_cast<QAccessibleActionInterface*>(this);
    case QAccessible::TextInterface: return isTextItem(item_) ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    case QAccessible::EditableTextInterface:
        return item_.role == kTextField ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    default: return nullptr;
    }
}

QStringList ItemAccessible::actionNames() const
{
    QStringList names;
    // Disabled items and items that are not controls have no actions. A switch offers both toggle
    // and press.
    if (!item_.control || !item_.enabled) return names;
    if (item_.role == kSwitch) names << toggleAction();
    if (item_.role == kButton || item_.role == kSwitch || item_.role == kRow || item_.role == kPopUp || item_.role == kRadio)
        names << pressAction();
    if (item_.focusable) names << setFocusAction();
    return names;
}

void ItemAccessible::doAction(const QString& actionName)
{
    ui::ViewHost* host = window_ ? window_->host() : nullptr;
    if (!host || !item_.control) return;
    // Exactly what a click does: the control's own press, wherever the pointer is.
    if (actionName == pressAction() || actionName == toggleAction()) host->pressControl(item_.control);
    else if (actionName == setFocusAction()) host->focusControl(item_.control);
}

// MARK: Text

std::optional<ui::InputMethodState> ItemAccessible::fieldState() const
{
    ui::ViewHost* host = window_ ? window_->host() : nullptr;
    // The host has a single input method state, which belongs to the focused field, so an
    // unfocused field reports none.
    if (!host || item_.role != kTextField || !item_.focused) return std::nullopt;
    return host->inputMethodState();
}

void ItemAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const auto state = fieldState();
    // Only selection 0 exists. With the cursor at 2 and the anchor at 7, the selection is 2 to 7;
    // when the cursor and anchor are equal, there is none.
    if (selectionIndex != 0 || !state || state->cursor == state->anchor) return;
    *startOffset = int(std::min(state->cursor, state->anchor));
    *endOffset = int(std::max(state->cursor, state->anchor));
}

int ItemAccessible::selectionCount() const
{
    const auto state = fieldState();
    return state && state->cursor != state->anchor ? 1 : 0;
}

int ItemAccessible::cursorPosition() const
{
    const auto state = fieldState();
    // A field without the keyboard reports its caret at 0.
    return state ? int(state->cursor) : 0;
}

QString ItemAccessible::text(int startOffset, int endOffset) const
{
    const QString all = shownText(item_);
    const int from = std::clamp(startOffset, 0, int(all.size()));
    // A negative end means the end of the text. On "hello", (1, −1) gives "ello", and (3, 1) gives
    // an empty string, since the end is clamped up to the start.
    const int to = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, from, int(all.size()));
    return all.mid(from, to - from);
}

namespace {

// The boundaries around `offset` of the kind asked for, in `text`.
std::pair<int, int> unitAround(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    // The offset is clamped into the text first. No boundary means the whole text.
    const int size = int(text.size());
    offset = std::clamp(offset, 0, size);
    if (boundary == QAccessible::NoBoundary) return {0, size};
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
        // A line runs from just after the previous newline through its own newline. In "ab\ncd",
        // offset 4 gives (3, 5) and offset 1 gives (0, 3).
        const int start = offset == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1;
        int end = int(text.indexOf(QLatin1Char('\n'), offset));
        end = end < 0 ? size : end + 1;
        return {start, end};
    }
    // Characters are grapheme clusters, words are words, and every other kind is treated as
    // sentences.
    const auto type = boundary == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    int start = offset;
    // An offset already on a boundary starts the unit itself; otherwise the unit starts at the
    // boundary before it. A missing boundary falls back to the text's ends.
    if (!finder.isAtBoundary()) start = int(finder.toPreviousBoundary());
    finder.setPosition(offset);
    int end = int(finder.toNextBoundary());
    if (end < 0) end = size;
    if (start < 0) start = 0;
    return {start, end};
}

} // namespace

QString ItemAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                     int* endOffset) const
{
    const QString all = shownText(item_);
    const auto [start, end] = unitAround(all, offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString ItemAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    const QString all = shownText(item_);
    const auto at = unitAround(all, offset, boundaryType);
    // Nothing lies before a unit that starts the text. Otherwise the unit holding the unit just
    // before the start is returned: in "ab\ncd", the line before offset 4 is "ab\n" at (0, 3).
    if (at.first <= 0) {
        *startOffset = *endOffset = 0;
        return {};
    }
    const auto [start, end] = unitAround(all, at.first - 1, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString ItemAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const
{
    const QString all = shownText(item_);
    const auto at = unitAround(all, offset, boundaryType);
    // Nothing follows a unit that ends the text, and both offsets then point at the end; otherwise
    // the unit starting where this one ends is returned.
    if (at.second >= all.size()) {
        *startOffset = *endOffset = int(all.size());
        return {};
    }
    const auto [start, end] = unitAround(all, at.second, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString ItemAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

void ItemAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    ui::ViewHost* host = window_ ? window_->host() : nullptr;
    // Only a text field control is edited, and only once the host has given it the focus, so the
    // keys reach that field.
    if (!host || item_.role != kTextField || !item_.control || !host->focusControl(item_.control)) return;
    // As typed: the caret goes to the range by keys, the text arrives as typing does.
    const int size = int(item_.value.size());
    const int from = std::clamp(startOffset, 0, size);
    const int to = endOffset < 0 ? size : std::clamp(endOffset, from, size);
    // Replacing the whole text selects all with Ctrl+A. Otherwise the caret goes Home, moves right
    // `from` times and extends with Shift. On "hello", replace(1, 3, "X") selects "el" and types
    // "X", giving "hXlo".
    if (from == 0 && to == size) {
        host->key(ui::KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
    } else {
        host->key(ui::KeyEvent::press(Qt::Key_Home));
        for (int i = 0; i < from; ++i) host->key(ui::KeyEvent::press(Qt::Key_Right));
        for (int i = from; i < to; ++i) host->key(ui::KeyEvent::press(Qt::Key_Right, Qt::ShiftModifier));
    }
    // With no text to insert, a non-empty selection is deleted by one Backspace; an empty range is
    // left as it is.
    if (!text.isEmpty()) host->type(text);
    else if (to > from) host->key(ui::KeyEvent::press(Qt::Key_Backspace));
}

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    // Any other object gets null, leaving it to Qt's other factories or its own interfaces.
    if (auto* window = dynamic_cast<ui::ViewHostWindow*>(object)) return new WindowAccessible(window);
    return nullptr;
}

} // namespace

QAccessible::Role accessibleRoleFor(const AccessibilityItem& item)
{
    const QString& r = item.role;
    // Role names map onto Qt roles; a status is a grouping, and any role not listed reads as
    // static text.
    if (r == kButton) return QAccessible::Button;
    if (r == kSwitch) return QAccessible::CheckBox;
    if (r == kRadio) return QAccessible::RadioButton;
    if (r == kPopUp) return QAccessible::ComboBox;
    if (r == kRow || r == kListItem) return QAccessible::ListItem;
    if (r == kTextField) return QAccessible::EditableText;
    if (r == QLatin1String("image")) return QAccessible::Graphic;
    if (r == QLatin1String("progressIndicator")) return QAccessible::ProgressBar;
    if (r == kHeading) return QAccessible::Heading;
    if (r == kDocument) return QAccessible::Document;
    if (r == kStatus) return QAccessible::Grouping;
    return QAccessible::StaticText;
}

QString accessibleNameFor(const AccessibilityItem& item)
{
    // A label always wins. A status without one is named after its value; any other value gives no
    // name.
    if (!item.label.isEmpty()) return item.label;
    if (item.role == kStatus) {
        if (item.value == QLatin1String("loading")) return QStringLiteral("Loading");
        if (item.value == QLatin1String("answered")) return QStringLiteral("Answer");
        if (item.value == QLatin1String("error")) return QStringLiteral("Error");
        return {};
    }
    // A row reads as its first line; a heading or a list item as its text.
    if (item.role == kRow) return item.text.section(QLatin1Char('\n'), 0, 0);
    if (item.role == kHeading || item.role == kListItem) return QString(item.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {};
}

void makeViewsAccessible(ui::ViewHostWindow& window)
{
    // The factory is installed once for the process; the visibility link is made for each window.
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(accessibleFor);
    }
    // A plain Qt window says nothing of its showing: a screen reader hears of the window here.
    QObject::connect(&window, &QWindow::visibleChanged, &window, [&window](bool visible) {
        if (!QAccessible::isActive()) return;
        QAccessibleEvent event(&window, visible ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace lq
