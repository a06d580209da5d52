/*
 * Models one simulated application as a vector of accessibility nodes indexed by element id, with
 * the application node pushed first. It also holds behaviour settings for latency, hangs,
 * quitting, copy, paste and scrolling. Setup and inspection helpers take the desktop mutex
 * themselves, while methods ending in Locked run with it already held. A message from
 * SimAccessibility first calls beginCallLocked for its cost, then readLocked,
 * readParameterizedLocked or writeLocked for its answer. Visible lines and scroll bars of
 * scrollable documents are virtual ids computed on demand, and delayed effects (settling scrolls,
 * growing documents, delayed copy and paste) are queued through desktop_.runAfter.
 */
#include "platform/sim/SimApplication.h"

#include "platform/AccessibilityNames.h"
#include "platform/RichText.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lq {

namespace {

// Elements that exist only while a scrollable document shows them (its visible lines) and its
// scroll bar get ids of their own: the top bit set, the document's id, and a slot (0 for the
// scroll bar, line index + 1 for a line).
constexpr SimElementId kVirtualBit = SimElementId(1) << 63;
// The slot takes the low 24 bits and the document id sits above it, below the top bit. For
// example, document 5, line index 2 is slot 3, so its id is top bit | (5 << 24) | 3.
constexpr int kSlotBits = 24;
// Selects the slot bits. Document ids must fit in 39 bits and slots below 2^24, or the fields
// overlap.
constexpr SimElementId kSlotMask = (SimElementId(1) << kSlotBits) - 1;

bool isVirtual(SimElementId id) { return (id & kVirtualBit) != 0; }
SimElementId virtualId(SimElementId document, std::uint64_t slot) { return kVirtualBit | (document << kSlotBits) | slot; }
// Clearing the top bit and shifting out the slot recovers the document id.
SimElementId documentOf(SimElementId id) { return (id & ~kVirtualBit) >> kSlotBits; }
std::uint64_t slotOf(SimElementId id) { return id & kSlotMask; }

// Text geometry of the sim: a fixed-pitch font.
constexpr double kCharacterWidth = 8.0;
// Used both for the frames of virtual lines and for boundsForRange.
constexpr double kLineHeight = 18.0;

const QByteArray kMarkerTag = QByteArrayLiteral("LQTM");

// A marker is the four-byte tag followed by four 64-bit fields in native byte order: pid, node,
// location and length, 36 bytes in all.
QByteArray encodeMarker(std::int32_t pid, SimElementId node, text::Utf16Range range)
{
    QByteArray data = kMarkerTag;
    const std::int64_t fields[4] = {pid, static_cast<std::int64_t>(node), range.location, range.length};
    data.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return data;
}

struct DecodedMarker {
    std::int32_t pid;
    SimElementId node;
    text::Utf16Range range;
};

std::optional<DecodedMarker> decodeMarker(const QByteArray& data)
{
    std::int64_t fields[4];
    // Anything that is not exactly 36 bytes starting with the tag is rejected.
    if (data.size() != kMarkerTag.size() + qsizetype(sizeof fields) || !data.startsWith(kMarkerTag)) return std::nullopt;
    std::memcpy(fields, data.constData() + kMarkerTag.size(), sizeof fields);
    return DecodedMarker{static_cast<std::int32_t>(fields[0]), static_cast<SimElementId>(fields[1]),
                         {static_cast<qsizetype>(fields[2]), static_cast<qsizetype>(fields[3])}};
}

bool rangeWithin(text::Utf16Range range, qsizetype size)
{
    // Written as length <= size - location so that a huge length cannot overflow a sum. For
    // example, with size 5, {3, 2} fits and {4, 2} does not.
    return range.location >= 0 && range.length >= 0 && range.location <= size && range.length <= size - range.location;
}

int maxTopLine(const SimScrollSetup& scroll)
{
    // The highest top line that still fills the viewport, with a viewport below 1 counted as 1.
    // For example, 10 lines with a viewport of 4 give 6; 3 lines with a viewport of 4 give 0.
    return std::max(0, int(scroll.lines.size()) - std::max(1, scroll.viewportLines));
}

QString htmlDocument(const QString& text)
{
    // Escaping happens before the breaks are replaced so the inserted <br> tags stay markup. CRLF
    // is replaced first so it becomes one break.
    QString body = text.toHtmlEscaped();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><p>") + body
        + QStringLiteral("</p></body></html>");
}

// The line (without its break) that holds UTF-16 offset `at`.
QString lineAt(const QString& text, qsizetype at)
{
    // The offset is clamped to the text. For example, "ab\ncd" at 4 walks back to 3 and forward to
    // 5, giving "cd".
    at = std::clamp<qsizetype>(at, 0, text.size());
    qsizetype start = at;
    while (start > 0 && text[start - 1] != QLatin1Char('\n') && text[start - 1] != QLatin1Char('\r')) --start;
    qsizetype end = at;
    while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
    return text.mid(start, end - start);
}

} // namespace

SimApplication::SimApplication(SimDesktop& desktop, std::int32_t pid, const SimApplicationSetup& setup)
    : desktop_(desktop), pid_(pid)
{
    info_.processIdentifier = pid;
    info_.bundleIdentifier = setup.bundleIdentifier;
    info_.localizedName = setup.name;
    info_.activationPolicy = setup.activationPolicy;
    info_.bundlePath = setup.bundlePath;
    info_.executableName = setup.executableName;
    latency_ = setup.latency;
    hung_ = setup.hung;
    outsideAccessibility_ = setup.outsideAccessibility;
    enhancementAttributes_ = setup.enhancementAttributes;
    refusesEnhancementWrites_ = setup.refusesEnhancementWrites;
    copy_ = setup.copy;
    paste_ = setup.paste;

    // The application node gets its title from the name, then the setup attributes, then every
    // enhancement attribute that starts on, stored as true.
    Node application;
    application.role = AXRole::application;
    if (setup.name) application.attributes.emplace_back(AXAttribute::title, AXValue(*setup.name));
    for (const auto& attribute : setup.attributes) application.attributes.push_back(attribute);
    for (const auto& name : setup.enhancementAttributesInitiallyOn)
        application.attributes.emplace_back(name, AXValue::boolean(true));
    // Pushed first, so nodes added later get ids from 1 upward.
    nodes_.push_back(std::move(application));
}

void SimApplication::populateLocked(const SimApplicationSetup& setup)
{
    // Windows are listed front to back; each added window goes in front of the earlier ones.
    for (auto it = setup.windows.rbegin(); it != setup.windows.rend(); ++it) addWindow(*it);
    // A menu bar element is only created when items are given.
    if (!setup.menuBar.empty()) setMenuBar(setup.menuBar);
    if (setup.browser) browser_ = setup.browser;
}

RunningApplication SimApplication::info() const
{
    std::lock_guard lock(desktop_.mutex());
    return info_;
}

bool SimApplication::isRunning() const
{
    std::lock_guard lock(desktop_.mutex());
    return running_;
}

// --- Building the tree --------------------------------------------------------------------------

SimElementId SimApplication::addElementLocked(SimElementId parent, const SimElementSetup& setup)
{
    // Returns the id of the first copy. A repeat below 1 still adds one copy, and each copy gets
    // its own subtree of children.
    SimElementId first = 0;
    const int copies = std::max(1, setup.repeat);
    for (int i = 0; i < copies; ++i) {
        const SimElementId id = addOneLocked(parent, setup);
        if (i == 0) first = id;
        for (const auto& child : setup.children) addElementLocked(id, child);
    }
    return first;
}

SimElementId SimApplication::addOneLocked(SimElementId parent, const SimElementSetup& setup)
{
    // An unknown or virtual parent falls back to the application node, so every stored node hangs
    // off a stored node.
    if (parent >= nodes_.size() || isVirtual(parent)) parent = kSimApplicationElement;
    const SimElementId id = nodes_.size();
    Node node;
    node.parent = parent;
    node.role = setup.role;
    node.attributes = setup.attributes;
    node.frame = setup.frame;
    if (setup.text) node.text = std::make_unique<SimTextSetup>(*setup.text);
    if (setup.scroll) {
        node.scroll = std::make_unique<SimScrollSetup>(*setup.scroll);
        // The starting top line is clamped so the viewport is never past the end.
        node.scroll->topLine = std::clamp(node.scroll->topLine, 0, maxTopLine(*node.scroll));
        // With barOnParent, the scroll bar is shown on the enclosing node (the scroll area) and
        // that node remembers this document. The application node never takes it.
        if (setup.scroll->barOnParent && parent != kSimApplicationElement) nodes_[parent].scrollTarget = id;
    }
    // Stub nodes are only present while the application is enhanced. The flag is inherited, so a
    // whole subtree under an enhanced-only node appears and disappears with it.
    node.stub = setup.enhancedOnly || nodes_[parent].stub;
    node.writable = setup.writableAttributes;
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(id);
    // Runs after the push because growIfNearEndLocked looks the node up by id.
    if (setup.scroll && setup.scroll->growth) growIfNearEndLocked(id);
    // With duplicate names, the first element registered keeps the name.
    if (!setup.name.isEmpty() && !names_.contains(setup.name)) names_.insert(setup.name, id);
    // If several setups are marked focused, the last one added wins.
    if (setup.focused) focusedElement_ = id;
    return id;
}

SimElementId SimApplication::addWindow(const SimWindowSetup& setup)
{
    std::lock_guard lock(desktop_.mutex());
    SimElementId id = 0;
    // A window without an element only gets a desktop window record, and 0 is returned.
    if (setup.hasElement) {
        SimElementSetup element;
        element.name = setup.name;
        element.role = AXRole::window;
        element.frame = setup.bounds;
        if (setup.title) element.attributes.emplace_back(AXAttribute::title, AXValue(*setup.title));
        element.children = setup.children;
        id = addElementLocked(kSimApplicationElement, element);
        // The newest window is the first of "AXWindows".
        auto& siblings = nodes_[kSimApplicationElement].children;
        // addElementLocked appended the window last. Moving it to the front keeps the
        // application's children, and so AXWindows, newest first.
        siblings.erase(std::find(siblings.begin(), siblings.end(), id));
        siblings.insert(siblings.begin(), id);
        if (setup.focused) focusedWindow_ = id;
        if (setup.main) mainWindow_ = id;
    }
    // The desktop record is added even for an element-less window, with element id 0.
    const std::uint32_t number = desktop_.addWindowRecordLocked(pid_, id, setup);
    if (id != 0) windowNumbers_[id] = number;
    if (!setup.name.isEmpty() && !windowNumbersByName_.contains(setup.name)) windowNumbersByName_.insert(setup.name, number);
    return id;
}

SimElementId SimApplication::setMenuBar(const std::vector<SimElementSetup>& items)
{
    std::lock_guard lock(desktop_.mutex());
    SimElementSetup bar;
    bar.role = AXRole::menuBar;
    bar.children = items;
    menuBar_ = addElementLocked(kSimApplicationElement, bar);
    return menuBar_;
}

SimElementId SimApplication::element(const QString& name) const
{
    std::lock_guard lock(desktop_.mutex());
    return names_.value(name, kSimApplicationElement);
}

std::uint32_t SimApplication::windowNumber(SimElementId window) const
{
    std::lock_guard lock(desktop_.mutex());
    auto it = windowNumbers_.find(window);
    return it == windowNumbers_.end() ? 0 : it->second;
}

std::uint32_t SimApplication::windowNumber(const QString& windowName) const
{
    std::lock_guard lock(desktop_.mutex());
    return windowNumbersByName_.value(windowName, 0);
}

void SimApplication::removeElement(SimElementId id)
{
    std::lock_guard lock(desktop_.mutex());
    // The application node and virtual ids cannot be removed.
    if (id == kSimApplicationElement || id >= nodes_.size() || isVirtual(id)) return;
    auto& siblings = nodes_[nodes_[id].parent].children;
    // The node stays in the vector, only flagged removed, so ids are never reused. Links to it
    // from addChildLink are filtered out by presentLocked.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    // An iterative walk flags the whole subtree as removed.
    std::vector<SimElementId> pending{id};
    while (!pending.empty()) {
        const SimElementId current = pending.back();
        pending.pop_back();
        nodes_[current].removed = true;
        for (auto child : nodes_[current].children) pending.push_back(child);
    }
    // Removing a top-level window also drops its records on the desktop.
    if (windowNumbers_.count(id)) {
        desktop_.removeWindowsOfLocked(pid_, id);
        windowNumbers_.erase(id);
    }
}

void SimApplication::addChildLink(SimElementId parent, SimElementId child)
{
    std::lock_guard lock(desktop_.mutex());
    // Only the parent's children list gains the link; the child's own parent is unchanged.
    if (!nodeLocked(parent) || !nodeLocked(child)) return;
    nodes_[parent].links.push_back(child);
}

void SimApplication::setAttribute(SimElementId id, const QString& name, const AXValue& value)
{
    std::lock_guard lock(desktop_.mutex());
    // Replaces a stored attribute of that name, or appends one if none exists.
    if (auto* node = nodeLocked(id)) {
        for (auto& attribute : node->attributes) {
            if (attribute.first == name) {
                attribute.second = value;
                return;
            }
        }
        node->attributes.emplace_back(name, value);
    }
}

void SimApplication::setMainWindow(SimElementId id)
{
    std::lock_guard lock(desktop_.mutex());
    mainWindow_ = id;
}

void SimApplication::setSelection(SimElementId id, std::optional<text::Utf16Range> selection)
{
    std::lock_guard lock(desktop_.mutex());
    // The range is stored as given. Readers check it against the text with rangeWithin.
    if (auto* node = nodeLocked(id); node && node->text) node->text->selection = selection;
}

bool SimApplication::selectText(SimElementId id, const QString& needle)
{
    std::lock_guard lock(desktop_.mutex());
    auto* node = nodeLocked(id);
    if (!node || !node->text || needle.isEmpty()) return false;
    const qsizetype at = node->text->value.indexOf(needle);
    if (at < 0) return false;
    // Selects the first occurrence. The length is in UTF-16 units, like the offsets.
    node->text->selection = text::Utf16Range{at, needle.size()};
    return true;
}

QString SimApplication::text(SimElementId id) const
{
    std::lock_guard lock(desktop_.mutex());
    auto* node = nodeLocked(id);
    return node && node->text ? node->text->value : QString();
}

std::optional<text::Utf16Range> SimApplication::selection(SimElementId id) const
{
    std::lock_guard lock(desktop_.mutex());
    auto* node = nodeLocked(id);
    return node && node->text ? node->text->selection : std::nullopt;
}

int SimApplication::topLine(SimElementId id) const
{
    std::lock_guard lock(desktop_.mutex());
    auto* node = nodeLocked(id);
    return node && node->scroll ? node->scroll->topLine : 0;
}

double SimApplication::scrollBarValue(SimElementId id) const
{
    std::lock_guard lock(desktop_.mutex());
    auto* node = nodeLocked(id);
    if (!node || !node->scroll) return 0;
    const int maxTop = maxTopLine(*node->scroll);
    return maxTop == 0 ? 0.0 : double(node->scroll->topLine) / maxTop;
}

// --- Behaviour -----------------------------------------------------------------------------------

void SimApplication::setLatency(Duration latency)
{
    std::lock_guard lock(desktop_.mutex());
    latency_ = latency;
}

void SimApplication::setHung(bool hung)
{
    std::lock_guard lock(desktop_.mutex());
    hung_ = hung;
}

bool SimApplication::isHung() const
{
    std::lock_guard lock(desktop_.mutex());
    return hung_;
}

void SimApplication::quitAfterCalls(std::int64_t count)
{
    std::lock_guard lock(desktop_.mutex());
    // The target is absolute. For example, after 10 calls quitAfterCalls(3) sets 13, so the
    // application quits after answering its 13th call. A count below 1 means the next call.
    quitAtCall_ = calls_ + std::max<std::int64_t>(count, 1);
}

void SimApplication::hangAfterCalls(std::int64_t count)
{
    std::lock_guard lock(desktop_.mutex());
    // Hangs once the call count exceeds the target. For example, after 10 calls hangAfterCalls(2)
    // lets calls 11 and 12 answer and hangs from call 13. A count of 0 hangs the next call.
    hangAtCall_ = calls_ + std::max<std::int64_t>(count, 0);
}

void SimApplication::setCopyBehavior(const SimCopyBehavior& behavior)
{
    std::lock_guard lock(desktop_.mutex());
    copy_ = behavior;
}

void SimApplication::setPasteBehavior(const SimPasteBehavior& behavior)
{
    std::lock_guard lock(desktop_.mutex());
    paste_ = behavior;
}

void SimApplication::setBrowser(const SimBrowserSetup& browser)
{
    std::lock_guard lock(desktop_.mutex());
    browser_ = browser;
}

std::int64_t SimApplication::accessibilityCallCount() const
{
    std::lock_guard lock(desktop_.mutex());
    return calls_;
}

int SimApplication::writeCount(const QString& attribute) const
{
    std::lock_guard lock(desktop_.mutex());
    auto it = writes_.find(attribute);
    return it == writes_.end() ? 0 : it->second;
}

bool SimApplication::isEnhanced() const
{
    std::lock_guard lock(desktop_.mutex());
    for (const auto& name : enhancementAttributes_) {
        // Enhanced means that at least one enhancement attribute stored on the application node is
        // true.
        if (auto value = storedAttribute(nodes_[kSimApplicationElement], name); value && value->boolean().value_or(false))
            return true;
    }
    return false;
}

std::vector<KeyEvent> SimApplication::receivedKeyEvents() const
{
    std::lock_guard lock(desktop_.mutex());
    return receivedKeys_;
}

std::vector<std::optional<QString>> SimApplication::pastes() const
{
    std::lock_guard lock(desktop_.mutex());
    return pastes_;
}

int SimApplication::appleEventCount() const
{
    std::lock_guard lock(desktop_.mutex());
    return appleEvents_;
}

// --- Messages ------------------------------------------------------------------------------------

SimApplication::CallCost SimApplication::beginCallLocked(Duration timeout, SimElementId id, QStringView name)
{
    // Every message is counted, including ones that then time out.
    ++calls_;
    // A hang started here lasts until setHung(false).
    if (hangAtCall_ && calls_ > *hangAtCall_) hung_ = true;
    Duration latency = latency_;
    // Latencies add up. For example, 50 ms base plus 200 ms for the element plus 100 ms for the
    // attribute is 350 ms; against a 300 ms time-out that call costs 300 ms and gets no answer.
    if (auto it = elementLatency_.find(id); it != elementLatency_.end()) latency += it->second;
    if (auto it = attributeLatency_.constFind(name.toString()); it != attributeLatency_.constEnd()) latency += *it;
    // A hung or too-slow application costs exactly the time-out and does not answer.
    if (hung_ || latency > timeout) return {timeout, false};
    return {latency, true};
}

void SimApplication::setElementLatency(SimElementId id, Duration latency)
{
    std::lock_guard lock(desktop_.mutex());
    elementLatency_[id] = latency;
}

void SimApplication::setAttributeLatency(const QString& attribute, Duration latency)
{
    std::lock_guard lock(desktop_.mutex());
    attributeLatency_.insert(attribute, latency);
}

bool SimApplication::shouldQuitAfterCallLocked() const
{
    return quitAtCall_ && calls_ >= *quitAtCall_;
}

void SimApplication::terminateLocked()
{
    running_ = false;
    // Quitting also clears any scheduled quit.
    quitAtCall_.reset();
}

const SimApplication::Node* SimApplication::nodeLocked(SimElementId id) const
{
    // Virtual ids never have stored nodes, and removed nodes count as absent.
    if (isVirtual(id) || id >= nodes_.size() || nodes_[id].removed) return nullptr;
    return &nodes_[id];
}

SimApplication::Node* SimApplication::nodeLocked(SimElementId id)
{
    if (isVirtual(id) || id >= nodes_.size() || nodes_[id].removed) return nullptr;
    return &nodes_[id];
}

bool SimApplication::presentLocked(SimElementId id) const
{
    if (isVirtual(id)) {
        const SimElementId document = documentOf(id);
        if (!presentLocked(document) || !nodes_[document].scroll) return false;
        const std::uint64_t slot = slotOf(id);
        if (slot == 0) return true;
        const auto& scroll = *nodes_[document].scroll;
        const auto line = std::int64_t(slot) - 1;
        return line >= scroll.topLine && line < scroll.topLine + scroll.viewportLines && line < scroll.lines.size();
    }
    const Node* node = nodeLocked(id);
    if (!node) return false;
    // A stub node is present only while some enhancement attribute on the application node is
    // true.
    if (!node->stub) return true;
    for (const auto& name : enhancementAttributes_) {
        if (auto value = storedAttribute(nodes_[kSimApplicationElement], name); value && value->boolean().value_or(false))
            return true;
    }
    return false;
}

AXElement SimApplication::handle(SimElementId id) const { return AXElement::make(pid_, id); }

std::vector<AXElement> SimApplication::presentChildrenLocked(SimElementId self) const
{
    // Order of children: visible virtual lines first, then stored children and links that are
    // present, and the scroll bar last.
    const Node& node = nodes_[self];
    std::vector<AXElement> children;
    if (node.scroll) {
        const auto& scroll = *node.scroll;
        const int end = std::min<int>(scroll.topLine + scroll.viewportLines, scroll.lines.size());
        for (int line = scroll.topLine; line < end; ++line) children.push_back(handle(virtualId(self, line + 1)));
    }
    children.reserve(children.size() + node.children.size() + 1);
    for (auto child : node.children) {
        if (presentLocked(child)) children.push_back(handle(child));
    }
    for (auto child : node.links) {
        if (presentLocked(child)) children.push_back(handle(child));
    }
    if (const SimElementId owner = scrollBarOwnerLocked(self); owner != 0) children.push_back(handle(virtualId(owner, 0)));
    return children;
}

// The document whose scroll bar `id` carries: its own, or its child's when it is the scroll area
// around that document; 0 when none.
SimElementId SimApplication::scrollBarOwnerLocked(SimElementId id) const
{
    const Node* node = nodeLocked(id);
    if (!node) return 0;
    if (node->scroll && !node->scroll->barOnParent) return id;
    // A scroll area shows the bar of the document that named it, as long as that document is
    // present.
    if (node->scrollTarget != 0 && presentLocked(node->scrollTarget)) return node->scrollTarget;
    return 0;
}

SimElementId SimApplication::windowOfLocked(SimElementId id) const
{
    // Walks up to the top-level window; it returns 0 when there is none, as for menu items.
    while (id != kSimApplicationElement && id < nodes_.size()) {
        if (nodes_[id].role == AXRole::window && nodes_[id].parent == kSimApplicationElement) return id;
        id = nodes_[id].parent;
    }
    return 0;
}

std::optional<AXValue> SimApplication::storedAttribute(const Node& node, QStringView name) const
{
    for (const auto& attribute : node.attributes) {
        if (attribute.first == name) return attribute.second;
    }
    return std::nullopt;
}

AXResult SimApplication::readLocked(SimElementId id, QStringView name) const
{
    // A quit application answers invalidUIElement for every element.
    if (!running_) return AXError::invalidUIElement;
    if (isVirtual(id)) return readVirtualLocked(id, name);
    if (!presentLocked(id)) return AXError::invalidUIElement;
    const Node& node = nodes_[id];
    const bool isApplication = id == kSimApplicationElement;
    auto elementOrNoValue = [&](SimElementId target) -> AXResult {
        if (target != 0 && presentLocked(target)) return AXValue(handle(target));
        return AXError::noValue;
    };

    // Role, children and parent are computed before stored attributes are consulted, so stored
    // values cannot override them.
    if (name == AXAttribute::role) return AXValue(node.role);
    if (name == AXAttribute::children) return AXValue(presentChildrenLocked(id));
    if (name == AXAttribute::parent) {
        if (isApplication) return AXError::noValue;
        // The parent of a top-level node is the application element.
        return AXValue(handle(node.parent));
    }
    if (isApplication) {
        if (name == AXAttribute::focusedUIElement) return elementOrNoValue(focusedElement_);
        if (name == AXAttribute::focusedWindow) return elementOrNoValue(focusedWindow_);
        if (name == AXAttribute::mainWindow) return elementOrNoValue(mainWindow_);
        if (name == AXAttribute::menuBar) return elementOrNoValue(menuBar_);
        if (name == AXAttribute::windows) {
            std::vector<AXElement> windows;
            for (auto child : node.children) {
                if (nodes_[child].role == AXRole::window && presentLocked(child)) windows.push_back(handle(child));
            }
            return AXValue(std::move(windows));
        }
    } else if (name == AXAttribute::window) {
        return elementOrNoValue(windowOfLocked(id));
    }
    if (name == AXAttribute::verticalScrollBar) {
        if (const SimElementId owner = scrollBarOwnerLocked(id); owner != 0) return AXValue(handle(virtualId(owner, 0)));
        return AXError::attributeUnsupported;
    }
    // Stored attributes take precedence over values derived from text, scroll state or the frame,
    // so a test can override, for example, a value.
    if (auto stored = storedAttribute(node, name)) return *stored;
    if (node.text) {
        if (auto result = readTextLocked(id, name)) return *result;
    } else if (node.scroll) {
        if (auto result = readScrollLocked(id, node, name)) return *result;
    }
    if (node.frame) {
        if (name == AXAttribute::position) return AXValue(node.frame->topLeft());
        if (name == AXAttribute::size) return AXValue(node.frame->size());
        if (name == AXAttribute::frame) return AXValue(*node.frame);
    }
    return AXError::attributeUnsupported;
}

std::optional<AXResult> SimApplication::readTextLocked(SimElementId id, QStringView name) const
{
    const SimTextSetup& text = *nodes_[id].text;
    // Exposure is a bit mask, and each bit opens one route for reading the text.
    auto exposed = [&](unsigned route) { return (text.exposure & route) != 0; };
    if (name == AXAttribute::value) {
        if (!exposed(SimTextExposure::value)) return AXResult(AXError::attributeUnsupported);
        return AXResult(AXValue(text.value));
    }
    if (name == AXAttribute::selectedText) {
        if (!exposed(SimTextExposure::selectedText)) return AXResult(AXError::attributeUnsupported);
        // An out-of-range selection reports noValue rather than clipped text. For example, value
        // "abc" with selection {2, 5} gives noValue.
        if (!text.selection || !rangeWithin(*text.selection, text.value.size())) return AXResult(AXError::noValue);
        return AXResult(AXValue(text.value.mid(text.selection->location, text.selection->length)));
    }
    if (name == AXAttribute::selectedTextRange) {
        if (!exposed(SimTextExposure::selectedTextRange)) return AXResult(AXError::attributeUnsupported);
        if (!text.selection) return AXResult(AXError::noValue);
        return AXResult(AXValue(*text.selection));
    }
    if (name == AXAttribute::selectedTextMarkerRange) {
        if (!exposed(SimTextExposure::textMarkers)) return AXResult(AXError::attributeUnsupported);
        if (!text.selection) return AXResult(AXError::noValue);
        // The marker encodes this application, this element and the selection, so it can be
        // decoded later by readParameterizedLocked.
        return AXResult(AXValue(AXTextMarkerRange{encodeMarker(pid_, id, *text.selection)}));
    }
    if (name == AXAttribute::numberOfCharacters || name == AXAttribute::visibleCharacterRange) {
        if (!exposed(SimTextExposure::stringForRange)) return AXResult(AXError::attributeUnsupported);
        if (name == AXAttribute::numberOfCharacters) return AXResult(AXValue::number(double(text.value.size())));
        // Without an explicit visible range, the whole text counts as visible.
        return AXResult(AXValue(text.visibleRange.value_or(text::Utf16Range{0, text.value.size()})));
    }
    return std::nullopt;
}

QString SimApplication::documentTextLocked(const SimScrollSetup& scroll) const
{
    return scroll.lines.join(QLatin1Char('\n'));
}

text::Utf16Range SimApplication::visibleDocumentRangeLocked(const SimScrollSetup& scroll) const
{
    qsizetype start = 0;
    for (int line = 0; line < scroll.topLine && line < scroll.lines.size(); ++line) start += scroll.lines[line].size() + 1;
    qsizetype length = 0;
    const int end = std::min<int>(scroll.topLine + scroll.viewportLines, scroll.lines.size());
    // The last visible line adds no trailing break.
    for (int line = scroll.topLine; line < end; ++line) length += scroll.lines[line].size() + (line + 1 < end ? 1 : 0);
    return {start, length};
}

std::optional<AXResult> SimApplication::readScrollLocked(SimElementId, const Node& node, QStringView name) const
{
    const SimScrollSetup& scroll = *node.scroll;
    if (name == AXAttribute::value) {
        const int end = std::min<int>(scroll.topLine + scroll.viewportLines, scroll.lines.size());
        return AXResult(AXValue(scroll.lines.mid(scroll.topLine, end - scroll.topLine).join(QLatin1Char('\n'))));
    }
    // The character count covers the whole document, even though the value holds only the visible
    // lines.
    if (name == AXAttribute::numberOfCharacters) return AXResult(AXValue::number(double(documentTextLocked(scroll).size())));
    if (name == AXAttribute::visibleCharacterRange) return AXResult(AXValue(visibleDocumentRangeLocked(scroll)));
    return std::nullopt;
}

AXResult SimApplication::readVirtualLocked(SimElementId id, QStringView name) const
{
    if (!presentLocked(id)) return AXError::invalidUIElement;
    const SimElementId document = documentOf(id);
    const SimScrollSetup& scroll = *nodes_[document].scroll;
    const std::uint64_t slot = slotOf(id);
    // Virtual elements have no children.
    if (name == AXAttribute::children) return AXValue(std::vector<AXElement>{});
    if (slot == 0) {
        if (name == AXAttribute::role) return AXValue(AXRole::scrollBar);
        if (name == AXAttribute::orientation) return AXValue(AXOrientation::verticalOrientation);
        if (name == AXAttribute::parent) {
            // The bar's parent is the node it is shown on: the scroll area with barOnParent,
            // otherwise the document.
            const SimElementId owner = scroll.barOnParent ? nodes_[document].parent : document;
            return AXValue(handle(owner));
        }
        if (name == AXAttribute::value) {
            if (!scroll.barValueReadable) return AXError::noValue;
            const int maxTop = maxTopLine(scroll);
            return AXValue::number(maxTop == 0 ? 0.0 : double(scroll.topLine) / maxTop);
        }
        return AXError::attributeUnsupported;
    }
    const int line = int(slot) - 1;
    if (name == AXAttribute::role) return AXValue(AXRole::staticText);
    if (name == AXAttribute::value) return AXValue(scroll.lines[line]);
    if (name == AXAttribute::parent) return AXValue(handle(document));
    if (const auto& frame = nodes_[document].frame) {
        const QRectF lineFrame(frame->x(), frame->y() + (line - scroll.topLine) * kLineHeight, frame->width(), kLineHeight);
        if (name == AXAttribute::position) return AXValue(lineFrame.topLeft());
        if (name == AXAttribute::size) return AXValue(lineFrame.size());
    }
    return AXError::attributeUnsupported;
}

std::optional<QRectF> SimApplication::boundsForRangeLocked(const Node& node, text::Utf16Range range) const
{
    const QString& value = node.text->value;
    int line = 0;
    qsizetype lineStart = 0;
    // Counts line breaks before the range start: each '\n', plus each '\r' not followed by '\n',
    // so CRLF counts once.
    for (qsizetype i = 0; i < range.location; ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 >= value.size() || value[i + 1] != QLatin1Char('\n')))) {
            ++line;
            lineStart = i + 1;
        }
    }
    const QStringView selected = QStringView(value).mid(range.location, range.length);
    const bool spansLines = selected.contains(QLatin1Char('\n')) || selected.contains(QLatin1Char('\r'));
    const QRectF& frame = *node.frame;
    const double y = frame.y() + line * kLineHeight;
    if (spansLines) {
        // The height is one line plus one per '\n' in the selection, at the frame's full width.
        const auto lines = 1 + selected.count(QLatin1Char('\n'));
        return QRectF(frame.x(), y, frame.width(), lines * kLineHeight);
    }
    return QRectF(frame.x() + (range.location - lineStart) * kCharacterWidth, y, range.length * kCharacterWidth, kLineHeight);
}

AXResult SimApplication::readParameterizedLocked(SimElementId id, QStringView name, const AXValue& parameter) const
{
    if (!running_) return AXError::invalidUIElement;
    if (isVirtual(id) || !presentLocked(id)) {
        // A present virtual element supports no parameterized attributes; an absent one is
        // invalid.
        return isVirtual(id) && presentLocked(id) ? AXResult(AXError::parameterizedAttributeUnsupported)
                                                  : AXResult(AXError::invalidUIElement);
    }
    const Node& node = nodes_[id];
    const bool isStringForRange = name == AXParameterizedAttribute::stringForRange;
    const bool isAttributedForRange = name == AXParameterizedAttribute::attributedStringForRange;

    if (node.text) {
        const SimTextSetup& text = *node.text;
        auto exposed = [&](unsigned route) { return (text.exposure & route) != 0; };
        if ((isStringForRange && exposed(SimTextExposure::stringForRange))
            || (isAttributedForRange && exposed(SimTextExposure::attributedString))) {
            auto range = parameter.range();
            // illegalArgument when the parameter is not a range or lies outside the text.
            if (!range || !rangeWithin(*range, text.value.size())) return AXError::illegalArgument;
            const QString part = text.value.mid(range->location, range->length);
            return isStringForRange ? AXValue(part) : AXValue(AXAttributedString{part});
        }
        if (name == AXParameterizedAttribute::boundsForRange && exposed(SimTextExposure::bounds) && node.frame) {
            auto range = parameter.range();
            if (!range || !rangeWithin(*range, text.value.size())) return AXError::illegalArgument;
            if (auto bounds = boundsForRangeLocked(node, *range)) return AXValue(*bounds);
            return AXError::noValue;
        }
        if ((name == AXParameterizedAttribute::stringForTextMarkerRange || name == AXParameterizedAttribute::attributedStringForTextMarkerRange)
            && exposed(SimTextExposure::textMarkers)) {
            auto marker = parameter.textMarkerRange();
            auto decoded = marker ? decodeMarker(marker->data) : std::nullopt;
            // Markers from another application are rejected. A marker may name a different element
            // of this application, and it is then read from that element.
            if (!decoded || decoded->pid != pid_) return AXError::illegalArgument;
            const Node* target = nodeLocked(decoded->node);
            if (!target || !target->text || !rangeWithin(decoded->range, target->text->value.size()))
                return AXError::illegalArgument;
            const QString part = target->text->value.mid(decoded->range.location, decoded->range.length);
            if (name == AXParameterizedAttribute::stringForTextMarkerRange) return AXValue(part);
            return AXValue(AXAttributedString{part});
        }
    } else if (node.scroll && (isStringForRange || isAttributedForRange)) {
        // Only what is on screen can be read: the request is cut to the visible lines.
        const QString document = documentTextLocked(*node.scroll);
        auto range = parameter.range();
        if (!range || !rangeWithin(*range, document.size())) return AXError::illegalArgument;
        const auto visible = visibleDocumentRangeLocked(*node.scroll);
        // The request is cut to the visible part. For example, request {0, 20} with visible {10,
        // 15} returns characters 10 to 24, and a request with no overlap returns an empty string.
        const qsizetype from = std::max(range->location, visible.location);
        const qsizetype to = std::min(range->end(), visible.end());
        const QString part = to > from ? document.mid(from, to - from) : QString();
        return isStringForRange ? AXValue(part) : AXValue(AXAttributedString{part});
    }
    return AXError::parameterizedAttributeUnsupported;
}

AXError SimApplication::writeLocked(SimElementId id, QStringView name, const AXValue& value)
{
    // Counted before any check, so writeCount includes failed writes.
    ++writes_[name.toString()];
    if (!running_) return AXError::invalidUIElement;
    if (isVirtual(id)) return writeVirtualLocked(id, name, value);
    if (!presentLocked(id)) return AXError::invalidUIElement;
    Node& node = nodes_[id];
    // An enhancement attribute is writable on the application element even when it is not in the
    // writable list.
    const bool enhancement = id == kSimApplicationElement && enhancementAttributes_.contains(name.toString());
    if (!enhancement && !node.writable.contains(name.toString())) return AXError::attributeUnsupported;
    if (enhancement && refusesEnhancementWrites_) return AXError::cannotComplete;
    // Enhancement writes must carry a number; the value is then stored as given.
    if (enhancement && !value.number()) return AXError::illegalArgument;
    for (auto& attribute : node.attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return AXError::success;
        }
    }
    node.attributes.emplace_back(name.toString(), value);
    return AXError::success;
}

AXError SimApplication::writeVirtualLocked(SimElementId id, QStringView name, const AXValue& value)
{
    if (!presentLocked(id)) return AXError::invalidUIElement;
    if (slotOf(id) != 0 || name != AXAttribute::value) return AXError::attributeUnsupported;
    auto number = value.number();
    if (!number) return AXError::illegalArgument;
    SimScrollSetup& scroll = *nodes_[documentOf(id)].scroll;
    switch (scroll.barWrites) {
    case SimScrollSetup::BarWrites::refuse:
        return AXError::cannotComplete;
    case SimScrollSetup::BarWrites::ignore:
        return AXError::success;
    case SimScrollSetup::BarWrites::move:
        break;
    }
    const int maxTop = maxTopLine(scroll);
    moveDocumentLocked(documentOf(id), int(std::lround(std::clamp(*number, 0.0, 1.0) * maxTop)));
    return AXError::success;
}

bool SimApplication::moveDocumentLocked(SimElementId id, int topLine)
{
    Node& node = nodes_[id];
    SimScrollSetup& scroll = *node.scroll;
    topLine = std::clamp(topLine, 0, maxTopLine(scroll));
    // Each move bumps the generation. A delayed settle only applies if no later move came, so the
    // last of several quick moves wins.
    const std::uint64_t generation = ++node.scrollGeneration;
    if (scroll.settleTime.count() <= 0) {
        const bool moved = scroll.topLine != topLine;
        scroll.topLine = topLine;
        growIfNearEndLocked(id);
        return moved;
    }
    // The pending line lets scrollAtLocked stack further wheel moves on top of a move that has not
    // settled.
    node.pendingTopLine = topLine;
    desktop_.runAfter(scroll.settleTime, [this, id, topLine, generation] {
        std::lock_guard lock(desktop_.mutex());
        Node* node = nodeLocked(id);
        if (!running_ || !node || node->scrollGeneration != generation) return;
        // Clamped again because the document may have grown since the move was requested.
        node->scroll->topLine = std::clamp(topLine, 0, maxTopLine(*node->scroll));
        node->pendingTopLine.reset();
        growIfNearEndLocked(id);
    });
    // With a settle time this reports a move that is still pending, judged against the current top
    // line.
    return scroll.topLine != topLine;
}

void SimApplication::growIfNearEndLocked(SimElementId id)
{
    Node* node = nodeLocked(id);
    // The pending flag keeps a second load from being scheduled while one is waiting.
    if (!node || !node->scroll || !node->scroll->growth || node->growthPending) return;
    const SimScrollSetup& scroll = *node->scroll;
    const auto& growth = *scroll.growth;
    const int lineCount = int(scroll.lines.size());
    if (growth.maxLines > 0 && lineCount >= growth.maxLines) return;
    if (scroll.topLine + std::max(1, scroll.viewportLines) + growth.nearEndLines < lineCount) return;
    node->growthPending = true;
    desktop_.runAfter(growth.loadDelay, [this, id] {
        std::lock_guard lock(desktop_.mutex());
        Node* node = nodeLocked(id);
        if (!running_ || !node) return;
        node->growthPending = false;
        SimScrollSetup& scroll = *node->scroll;
        const auto& growth = *scroll.growth;
        // A batch adds at least one line, capped by the room left under maxLines.
        int count = std::max(1, growth.batchLines);
        if (growth.maxLines > 0) count = std::min<int>(count, growth.maxLines - int(scroll.lines.size()));
        // Each new line is the template filled with its own index.
        for (int i = 0; i < count; ++i) scroll.lines << growth.lineTemplate.arg(scroll.lines.size());
        // Checks again, so loads chain while the viewport stays near the end.
        growIfNearEndLocked(id);
    });
}

// --- Input ---------------------------------------------------------------------------------------

void SimApplication::deliverKeyLocked(const KeyEvent& event)
{
    // Every key event is recorded, even key-ups and events that reach a quit application.
    receivedKeys_.push_back(event);
    if (!running_ || !event.isKeyDown()) return;
    constexpr std::uint64_t modifiers =
        EventFlags::maskCommand | EventFlags::maskShift | EventFlags::maskControl | EventFlags::maskAlternate;
    // Exactly Command among these four modifiers is needed. For example, Command-Shift-C is
    // neither copy nor paste.
    if ((event.flags & modifiers) != EventFlags::maskCommand) return;
    const bool isCopy = event.keyCode == VirtualKey::c;
    const bool isPaste = event.keyCode == VirtualKey::v;
    if (!isCopy && !isPaste) return;
    // Copy waits for the copy delay and paste for the paste read delay.
    const Duration delay = isCopy ? copy_.delay : paste_.readDelay;
    auto act = [this, isCopy] {
        std::lock_guard lock(desktop_.mutex());
        if (!running_) return;
        if (isCopy) copyLocked();
        else pasteLocked();
    };
    if (delay.count() <= 0) act();
    else desktop_.runAfter(delay, act);
}

std::optional<QString> SimApplication::copiedTextLocked() const
{
    using Source = SimCopyBehavior::Source;
    if (copy_.source == Source::nothing) return std::nullopt;
    if (copy_.source == Source::fixedText) return copy_.fixedText;
    // Without a focused text element there is nothing to copy.
    if (focusedElement_ >= nodes_.size() || !nodes_[focusedElement_].text) return std::nullopt;
    const SimTextSetup& text = *nodes_[focusedElement_].text;
    // A non-empty selection that lies inside the text is copied as is.
    if (text.selection && text.selection->length > 0 && rangeWithin(*text.selection, text.value.size()))
        return text.value.mid(text.selection->location, text.selection->length);
    if (copy_.source != Source::lineWhenEmpty) return std::nullopt;
    // With lineWhenEmpty and no usable selection, the caret's whole line is copied. For example,
    // "ab\ncd" with the caret at 4 copies "cd".
    return lineAt(text.value, text.selection ? text.selection->location : 0);
}

void SimApplication::copyLocked()
{
    auto copied = copiedTextLocked();
    if (!copied) return;
    auto& pasteboard = desktop_.pasteboard();
    // The pasteboard is cleared as this pid before the new contents are written.
    pasteboard.clearContentsAs(pid_);
    using Format = SimCopyBehavior::Format;
    switch (copy_.format) {
    case Format::plain:
        pasteboard.setString(*copied);
        break;
    case Format::plainAndRtf:
        pasteboard.setString(*copied);
        pasteboard.setData(richtext::rtfDocument(*copied), PasteboardType::rtf);
        break;
    case Format::rtfOnly:
        pasteboard.setData(richtext::rtfDocument(*copied), PasteboardType::rtf);
        break;
    case Format::htmlOnly:
        pasteboard.setData(htmlDocument(*copied).toUtf8(), PasteboardType::html);
        break;
    }
}

void SimApplication::pasteLocked()
{
    auto pasted = desktop_.pasteboard().string();
    desktop_.pasteboard().noteReadBy(pid_);
    // Every paste is recorded, including ones that found no string.
    pastes_.push_back(pasted);
    if (!pasted || !paste_.insertsIntoFocusedText) return;
    Node* focused = nodeLocked(focusedElement_);
    if (!focused || !focused->text) return;
    SimTextSetup& text = *focused->text;
    // Without a selection, the text is inserted at the end.
    text::Utf16Range at = text.selection.value_or(text::Utf16Range{text.value.size(), 0});
    // An out-of-range selection also falls back to the end.
    if (!rangeWithin(at, text.value.size())) at = {text.value.size(), 0};
    text.value.replace(at.location, at.length, *pasted);
    // The caret moves after the inserted text. For example, "abcd" with selection {1, 2} and paste
    // "xy" gives "axyd" with the caret at 3.
    text.selection = text::Utf16Range{at.location + pasted->size(), 0};
}

bool SimApplication::scrollAtLocked(const QPointF& location, int deltaLines, SimElementId withinWindow)
{
    if (!running_) return false;
    SimElementId target = 0;
    SimElementId fallback = 0;
    // Scans every stored node except the application, in id order.
    for (SimElementId id = 1; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (!node.scroll || !node.scroll->wheelScrolls || !presentLocked(id)) continue;
        if (withinWindow != 0 && windowOfLocked(id) != withinWindow) continue;
        if (node.frame && node.frame->contains(location)) target = id; // later (deeper) documents win
        else if (!node.frame && fallback == 0) fallback = id;
    }
    // A frameless document is used only when no frame contains the point.
    if (target == 0) target = fallback;
    if (target == 0) return false;
    const Node& node = nodes_[target];
    // A positive delta lowers the top line. The move starts from any pending target, so quick
    // wheel events add up; for example, top 5 with delta 2 moves to 3.
    return moveDocumentLocked(target, node.pendingTopLine.value_or(node.scroll->topLine) - deltaLines);
}

QStringList SimApplication::visibleTextLocked(SimElementId window) const
{
    QStringList lines;
    if (!presentLocked(window)) return lines;
    // The cap is checked once per node, so the result can pass it by the lines of one node.
    constexpr int kMaxLines = 5000;
    std::vector<SimElementId> pending{window};
    while (!pending.empty() && lines.size() < kMaxLines) {
        const SimElementId id = pending.back();
        pending.pop_back();
        const Node& node = nodes_[id];
        // A hidden node is skipped together with its whole subtree.
        if (auto hidden = storedAttribute(node, AXAttribute::hidden); hidden && hidden->boolean().value_or(false)) continue;
        auto subrole = storedAttribute(node, AXAttribute::subrole);
        // Secure text fields show one bullet per character, and their children are skipped.
        const bool secure = subrole && subrole->string() == AXSubrole::secureTextField;
        if (node.text) {
            const auto visible = node.text->visibleRange.value_or(text::Utf16Range{0, node.text->value.size()});
            const QString shown = node.text->value.mid(visible.location, visible.length);
            lines << (secure ? QString(shown.size(), QChar(0x2022)) : shown).split(QLatin1Char('\n'));
        } else if (node.scroll) {
            const auto& scroll = *node.scroll;
            // A scrollable document contributes only its visible lines.
            lines << scroll.lines.mid(scroll.topLine, scroll.viewportLines);
        } else if (!secure) {
            // Other nodes contribute their stored title and value strings, in that order.
            for (auto attribute : {AXAttribute::title, AXAttribute::value}) {
                if (auto value = storedAttribute(node, attribute); value && value->string()) lines << *value->string();
            }
        }
        if (secure) continue;
        // Children are pushed in reverse, so they are popped and listed in their stored order.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            if (presentLocked(*it)) pending.push_back(*it);
        }
    }
    return lines;
}

} // namespace lq
