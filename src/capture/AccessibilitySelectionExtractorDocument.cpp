// The whole-document read of AccessibilitySelectionExtractor: walks of the accessibility tree from
// the web areas down, then the visible ranges, a content container and last the whole application.

#include "capture/AccessibilitySelectionExtractor.h"
#include "base/Text.h"
#include "context/CaptureNotes.h"
#include "platform/AccessibilityNames.h"
#include "platform/DocumentSubrole.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace lq {

namespace {

constexpr int kWebAreaDepthLimit = 15;
constexpr int kTextWalkDepthLimit = 100;
constexpr int kContainerDepthLimit = 20;
constexpr int kContainerDeepTextDepthLimit = 30;
constexpr int kApplicationDeepDepthLimit = 25;
constexpr int kVisibleRangeDeepDepthLimit = 20;
constexpr qsizetype kVisibleRangeDeepMinimum = 101;

constexpr std::size_t kWebAreaChildLimit = 60;
constexpr std::size_t kTextWalkChildLimit = 300;
constexpr std::size_t kDeepWalkChildLimit = 200;
constexpr std::size_t kContainerChildLimit = 20;
constexpr qsizetype kContainerMinimumChildren = 6;
constexpr qsizetype kMinimumTitleCharacters = 6;

bool hasText(const std::optional<QString>& value) { return value && !text::trimmed(*value).isEmpty(); }


// Menus and toolbars hold the application's commands, never the document: a walk that took their
// texts (thousands of characters of menu items) would ship them as the document.
bool isOutsideDocument(const std::optional<QString>& role)
{
    static const QStringList roles = {AXRole::menuBar, AXRole::menuBarItem,
                                      AXRole::menu, AXRole::menuItem,
                                      QStringLiteral("AXMenuButton"), AXRole::toolbar};
    return role && roles.contains(*role);
}

// A walk over its tree read's values costs no messages, but a walk whose tree read took all the
// time left would have none for the values the read missed: the read gets most of it, not all.
constexpr double kTreeReadShare = 0.8;
// Below this a tree read is not worth starting: the walk asks element by element.
constexpr Duration kMinimumTreeRead{0.01};

// The search for documents never enters menus or toolbars: an office suite's menus alone hold
// thousands of items, and reading them took the whole deadline before the document was reached.
// Nor does it read an application's document found (its paragraphs are the document walk's).
bool entersUnlessOutsideDocument(const AXResult&, const AXResult& role, const AXResult& subrole)
{
    return !isOutsideDocument(role.string()) && subrole.string() != AXSubrole::document;
}

// A page (web area) or an application's open document (a word processor's text, a sheet).
bool isDocumentRoot(const std::optional<QString>& role, const std::optional<QString>& subrole)
{
    return role == AXRole::webArea || subrole == AXSubrole::document;
}

// Only the roles an application's document has cost a walk that reads one by one the subrole.
bool mayBeApplicationDocument(const std::optional<QString>& role)
{
    return role == AXRole::textArea || role == AXRole::group;
}

// The text and deep walks skip secure fields and what lies outside the document, with their subtrees.
bool entersDocumentElement(const AXResult&, const AXResult& role, const AXResult& subrole)
{
    return subrole.string() != AXSubrole::secureTextField && !isOutsideDocument(role.string());
}

// The container search looks only at what is shown: a closed panel (a hidden search bar full of
// labels) or a page behind a tab is not the document, and taking it would end the walk.
bool entersShownUnlessOutsideDocument(const AXResult& hidden, const AXResult& role, const AXResult&)
{
    return hidden.boolean() != true && !isOutsideDocument(role.string());
}

QStringList noAttributes(QStringView) { return {}; }

// The text walk takes the values of texts and fields and the titles of groups, links and headings.
QStringList textWalkAttributes(QStringView role)
{
    if (role == AXRole::webArea) return {AXAttribute::value, AXAttribute::title};
    if (role == AXRole::staticText || role == AXRole::textField || role == AXRole::textArea) return {AXAttribute::value};
    if (role == AXRole::group || role == AXRole::link || role == AXRole::heading) return {AXAttribute::title};
    return {};
}

QStringList deepWalkAttributes(QStringView role)
{
    if (role == AXRole::staticText)
        return {AXAttribute::value, AXAttribute::title, AXAttribute::description, AXAttribute::help};
    return {AXAttribute::value, AXAttribute::title, AXAttribute::description};
}

AXTreeRequest treeRequest(int levels, std::size_t childLimit,
                          std::function<bool(const AXResult&, const AXResult&, const AXResult&)> enters,
                          std::function<QStringList(QStringView)> attributesFor)
{
    AXTreeRequest request;
    // The walk reads the children of every element it enters, the deepest level's included.
    request.maxDepth = levels;
    request.maxChildren = int(childLimit);
    request.enters = std::move(enters);
    request.attributesFor = std::move(attributesFor);
    return request;
}

} // namespace

/// What one walk reads: the values its tree read fetched ahead, else each asked of the application.
class AccessibilitySelectionExtractor::WalkValues {
public:
    WalkValues(Accessibility& ax, AXTreeSnapshot tree) : ax_(ax), tree_(std::move(tree)) {}

    AXResult attribute(const AXElement& element, QStringView name) const
    {
        if (const AXResult* known = tree_.find(element, name)) return *known;
        return ax_.attribute(element, name);
    }
    std::optional<QString> string(QStringView name, const AXElement& element) const
    {
        return attribute(element, name).string();
    }
    std::vector<AXElement> firstChildren(const AXElement& element, std::size_t limit) const
    {
        auto children = attribute(element, AXAttribute::children).elements().value_or(std::vector<AXElement>{});
        if (children.size() > limit) children.resize(limit);
        return children;
    }
    bool isSecureField(const AXElement& element) const
    {
        return string(AXAttribute::subrole, element) == AXSubrole::secureTextField;
    }

private:
    Accessibility& ax_;
    AXTreeSnapshot tree_;
};

AccessibilitySelectionExtractor::WalkValues AccessibilitySelectionExtractor::valuesAhead(const AXElement& root,
                                                                                         const AXTreeRequest& request,
                                                                                         const Traversal& traversal) const
{
    if (request.maxDepth <= 0 || !traversal.deadline) return WalkValues(ax_, {});
    const double left = std::chrono::duration<double>(*traversal.deadline - clock_.now()).count();
    const double seconds = left * kTreeReadShare;
    if (!(seconds >= kMinimumTreeRead.count())) return WalkValues(ax_, {});
    return WalkValues(ax_, ax_.readTree(root, request, seconds));
}

std::optional<PageExtractionResult> AccessibilitySelectionExtractor::extractPageText(std::optional<std::int32_t> pid,
                                                                                  std::optional<Instant> callerDeadline)
{
    const auto application = utilities_.focusedApplicationElement(pid);
    if (!application) return std::nullopt;
    Traversal traversal = newTraversal(pageTextBudget);
    if (callerDeadline && *callerDeadline < *traversal.deadline) {
        traversal.deadline = callerDeadline;
        traversal.budget = std::max(Duration(*callerDeadline - clock_.now()), Duration(0));
    }
    // Nobody waits for a pass that would start after the caller's deadline.
    const auto callerGaveUp = [&] { return callerDeadline && clock_.now() >= *callerDeadline; };
    const AXUtilities::WindowInfo window = utilities_.windowInfo(*application);
    // A page's title is its web area's (the window's adds the browser's name); the window's otherwise.
    const auto result = [&](QString content, std::optional<QString> pageTitle = std::nullopt,
                            const WebAreaRoot* root = nullptr) {
        PageExtractionResult page{std::move(content), pageTitle ? pageTitle : window.title, window.url};
        if (root && root->webArea && (!window.url || window.url->isEmpty()) && !callerGaveUp()
            && clock_.now() < *traversal.deadline)
            addressFromDocument(root->element, page);
        return page;
    };

    // An application that did not answer its window's reads has used up the walk's time.
    if (checkTraversalDeadline(traversal)) return std::nullopt;
    std::vector<WebAreaRoot> roots;
    std::unordered_set<AXElement> visitedRoots;
    // A page that is a viewer around a document of its own gives that document's text, under the
    // page's title and address: the viewer's toolbar and thumbnails are not what the user reads.
    if (window.page) {
        if (auto shown = shownDocumentText(*window.page)) return result(std::move(*shown));
    }
    // The front window's documents first: an office suite's windows share one process, and
    // another window's document would stand in for the one the user looks at.
    if (const auto front = ax_.attribute(*application, AXAttribute::focusedWindow).element())
        collectWebAreas(*front, roots, kWebAreaDepthLimit, 0, traversal, visitedRoots);
    if (roots.empty()) collectWebAreas(*application, roots, kWebAreaDepthLimit, 0, traversal, visitedRoots);
    sortWebAreas(roots);

    // Pass 1: the text walk of each web area.
    QString longest;
    qsizetype longestCharacters = 0;
    const WebAreaRoot* longestRoot = nullptr;
    for (const auto& root : roots) {
        // An application's document holds its text in paragraphs' values, which the text walk
        // (made for pages) does not read: pass 2 reads it.
        if (!root.webArea) continue;
        WalkLines walk;
        collectText(root.element, walk, 0, kTextWalkDepthLimit, traversal);
        QString joined = walk.joined();
        const qsizetype characters = text::characterCount(joined);
        if (characters >= minimumPageCharacters) return result(std::move(joined), walk.pageTitle, &root);
        if (characters > longestCharacters) {
            longest = std::move(joined);
            longestCharacters = characters;
            longestRoot = &root;
        }
    }
    const auto longestSoFar = [&]() -> std::optional<PageExtractionResult> {
        if (longest.isEmpty()) return std::nullopt;
        return result(std::move(longest), std::nullopt, longestRoot);
    };
    if (callerGaveUp()) return longestSoFar();
    // Pass 2: what the web areas show.
    for (const auto& root : roots) {
        auto visible = visibleRangeText(root.element, traversal, !root.webArea);
        // An application's document is the document however short: the rest of its window is
        // the application's interface.
        if (visible && (!root.webArea || text::characterCount(*visible) >= minimumPageCharacters))
            return result(std::move(*visible), std::nullopt, &root);
    }
    if (callerGaveUp()) return longestSoFar();
    // Pass 3: a scroll area or group holding many children.
    std::unordered_set<AXElement> visitedContainers;
    if (auto container = findContentContainer(*application, kContainerDepthLimit, 0, traversal, visitedContainers)) {
        auto deep = deepText(*container, kContainerDeepTextDepthLimit, traversal);
        if (deep && text::characterCount(*deep) >= minimumPageCharacters) return result(std::move(*deep));
    }
    if (callerGaveUp()) return longestSoFar();
    // Pass 4: everything the application exposes.
    WalkLines whole;
    collectDeepText(*application, whole, 0, kApplicationDeepDepthLimit, traversal);
    QString wholeText = whole.joined();
    if (text::characterCount(wholeText) >= minimumPageCharacters) return result(std::move(wholeText));
    return longestSoFar();
}

void AccessibilitySelectionExtractor::addressFromDocument(const AXElement& document, PageExtractionResult& page) const
{
    // The window's read of its page searches the browser's whole tree for the element the walk
    // has just found; under load that search misses its time-out, and the page would go without
    // its address. The document element itself carries the address and the page's title.
    const AXResult read = ax_.attribute(document, AXAttribute::url);
    auto url = read.string();
    if (!url) url = read.urlString();
    if (url && !url->isEmpty()) {
        page.url = std::move(url);
        if (auto title = utilities_.stringAttribute(AXAttribute::title, document); title && !title->isEmpty())
            page.windowTitle = std::move(title);
        return;
    }
    // A page without an address (a document made by a script) goes as it is; one whose browser
    // did not answer in time says so.
    if (read.error() == AXError::cannotComplete)
        notes_.record(CaptureLimitation::Kind::axTraversalDeadline, captureNotes::pageAddressMissing());
}

void AccessibilitySelectionExtractor::collectWebAreas(const AXElement& element, std::vector<WebAreaRoot>& roots,
                                                      int depthLimit, int depth, Traversal& traversal,
                                                      std::unordered_set<AXElement>& visited) const
{
    if (depth >= depthLimit || checkTraversalDeadline(traversal)) return;
    const WalkValues values = valuesAhead(
        element, treeRequest(depthLimit - depth, kWebAreaChildLimit, entersUnlessOutsideDocument, noAttributes), traversal);
    collectWebAreas(values, element, roots, depthLimit, depth, traversal, visited);
}

void AccessibilitySelectionExtractor::collectWebAreas(const WalkValues& values, const AXElement& element,
                                                      std::vector<WebAreaRoot>& roots, int depthLimit, int depth,
                                                      Traversal& traversal, std::unordered_set<AXElement>& visited) const
{
    if (depth >= depthLimit || checkTraversalDeadline(traversal)) return;
    if (!visited.insert(element).second) return;
    const auto role = values.string(AXAttribute::role, element);
    if (isOutsideDocument(role) || checkTraversalDeadline(traversal)) return;
    const auto subrole = mayBeApplicationDocument(role) ? values.string(AXAttribute::subrole, element) : std::nullopt;
    const auto children = values.attribute(element, AXAttribute::children).elements();
    if (isDocumentRoot(role, subrole))
        roots.push_back({element, children ? qsizetype(children->size()) : 0, role == AXRole::webArea});
    // An application's document holds no further documents: its paragraphs are left to its walk.
    if (!children || subrole == AXSubrole::document) return;
    const std::size_t count = std::min(children->size(), kWebAreaChildLimit);
    for (std::size_t i = 0; i < count; ++i)
        collectWebAreas(values, (*children)[i], roots, depthLimit, depth + 1, traversal, visited);
}

void AccessibilitySelectionExtractor::sortWebAreas(std::vector<WebAreaRoot>& roots)
{
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.childCount > b.childCount; });
}

void AccessibilitySelectionExtractor::collectText(const AXElement& element, WalkLines& walk, int depth, int depthLimit,
                                                  Traversal& traversal) const
{
    if (depth >= depthLimit || walk.characterCount >= text::kCharacterCap || checkTraversalDeadline(traversal)) return;
    const WalkValues values = valuesAhead(
        element, treeRequest(depthLimit - depth, kTextWalkChildLimit, entersDocumentElement, textWalkAttributes), traversal);
    collectText(values, element, walk, depth, depthLimit, traversal);
}

void AccessibilitySelectionExtractor::collectText(const WalkValues& values, const AXElement& element, WalkLines& walk,
                                                  int depth, int depthLimit, Traversal& traversal) const
{
    if (depth >= depthLimit || walk.characterCount >= text::kCharacterCap || checkTraversalDeadline(traversal)) return;
    if (!walk.visited.insert(element).second) return;
    // Each read an element's tree read did not hold costs a time-out when the application stops
    // answering: the deadline is checked before each, or a walk ends three time-outs past it.
    if (values.isSecureField(element) || checkTraversalDeadline(traversal)) return;

    const auto role = values.string(AXAttribute::role, element);
    if (isOutsideDocument(role) || checkTraversalDeadline(traversal)) return;
    // A web area that gives its text as a value gives all of it, its children's in place: walking
    // them too would take every paragraph twice.
    if (role == AXRole::webArea) {
        if (const auto value = values.string(AXAttribute::value, element); hasText(value)) {
            appendUniqueLine(*value, walk);
            if (!walk.pageTitle) walk.pageTitle = text::nonEmpty(values.string(AXAttribute::title, element));
            return;
        }
    }
    if (role == AXRole::staticText || role == AXRole::textField || role == AXRole::textArea) {
        const auto value = values.string(AXAttribute::value, element);
        if (hasText(value)) appendUniqueLine(*value, walk);
    }
    if (role == AXRole::group || role == AXRole::link || role == AXRole::heading) {
        if (checkTraversalDeadline(traversal)) return;
        const auto title = values.string(AXAttribute::title, element);
        if (title && text::characterCount(*title) >= kMinimumTitleCharacters) appendUniqueLine(*title, walk);
    }
    if (checkTraversalDeadline(traversal)) return;
    for (const auto& child : values.firstChildren(element, kTextWalkChildLimit))
        collectText(values, child, walk, depth + 1, depthLimit, traversal);
}

void AccessibilitySelectionExtractor::collectDeepText(const AXElement& element, WalkLines& walk, int depth,
                                                      int depthLimit, Traversal& traversal) const
{
    if (depth >= depthLimit || walk.characterCount >= text::kCharacterCap || checkTraversalDeadline(traversal)) return;
    const WalkValues values = valuesAhead(
        element, treeRequest(depthLimit - depth, kDeepWalkChildLimit, entersDocumentElement, deepWalkAttributes), traversal);
    collectDeepText(values, element, walk, depth, depthLimit, traversal);
}

void AccessibilitySelectionExtractor::collectDeepText(const WalkValues& values, const AXElement& element, WalkLines& walk,
                                                      int depth, int depthLimit, Traversal& traversal) const
{
    if (depth >= depthLimit || walk.characterCount >= text::kCharacterCap || checkTraversalDeadline(traversal)) return;
    if (!walk.visited.insert(element).second) return;
    if (values.isSecureField(element)) return;
    const auto role = values.string(AXAttribute::role, element);
    if (isOutsideDocument(role)) return;

    // Values are taken every time: two cells holding the same number are two cells.
    const auto value = values.string(AXAttribute::value, element);
    if (hasText(value)) {
        walk.lines.append(*value);
        walk.seen.insert(*value);
        walk.characterCount += text::characterCount(*value) + 1;
    }
    // The walk's root and an application's document are named for what they hold (the window's or
    // the application's name, "notes - LibreOffice Document"): their names are no lines of text.
    const bool named = walk.valuesOnly || depth == 0
                       || (mayBeApplicationDocument(role) && values.string(AXAttribute::subrole, element) == AXSubrole::document);
    for (auto attribute : {AXAttribute::title, AXAttribute::description}) {
        if (named) break;
        if (const auto text = values.string(attribute, element); hasText(text)) appendUniqueLine(*text, walk);
    }
    if (role == AXRole::staticText && !walk.valuesOnly) {
        if (const auto help = values.string(AXAttribute::help, element); hasText(help)) appendUniqueLine(*help, walk);
    }
    // A text that holds its children's texts (a paragraph over its runs and links) is taken once:
    // its children would give the same words again.
    const auto children = values.firstChildren(element, kDeepWalkChildLimit);
    if (hasText(value) && !children.empty()) {
        const auto& first = children.front();
        auto firstText = values.string(AXAttribute::value, first);
        if (!hasText(firstText)) firstText = values.string(AXAttribute::title, first);
        if (!hasText(firstText) || value->contains(text::trimmed(*firstText))) return;
    }
    for (const auto& child : children) collectDeepText(values, child, walk, depth + 1, depthLimit, traversal);
}

void AccessibilitySelectionExtractor::appendUniqueLine(const QString& text, WalkLines& walk)
{
    if (walk.seen.contains(text)) return;
    walk.seen.insert(text);
    walk.lines.append(text);
    walk.characterCount += text::characterCount(text) + 1;
}

std::optional<QString> AccessibilitySelectionExtractor::visibleRangeText(const AXElement& element,
                                                                         Traversal& traversal,
                                                                         bool applicationDocument) const
{
    // Four direct reads: an application that stops answering costs a time-out each, so the
    // deadline is checked before each one.
    if (checkTraversalDeadline(traversal)) return std::nullopt;
    if (const auto visible = ax_.attribute(element, AXAttribute::visibleCharacterRange).range()) {
        if (checkTraversalDeadline(traversal)) return std::nullopt;
        if (auto shown = text::nonEmpty(ax_.parameterizedAttribute(element, AXParameterizedAttribute::stringForRange, AXValue(*visible)).string()))
            return shown;
    }
    if (checkTraversalDeadline(traversal)) return std::nullopt;
    if (const auto count = ax_.attribute(element, AXAttribute::numberOfCharacters).integer(); count && *count >= 1) {
        if (checkTraversalDeadline(traversal)) return std::nullopt;
        const text::Utf16Range head{0, qsizetype(std::min<std::int64_t>(*count, text::kCharacterCap))};
        if (auto whole = text::nonEmpty(ax_.parameterizedAttribute(element, AXParameterizedAttribute::stringForRange, AXValue(head)).string()))
            return whole;
    }
    // An application's document holds its text in its elements' values, not their names.
    auto deep = deepText(element, kVisibleRangeDeepDepthLimit, traversal, applicationDocument);
    if (deep && (applicationDocument || text::characterCount(*deep) >= kVisibleRangeDeepMinimum)) return deep;
    return std::nullopt;
}

std::optional<AXElement> AccessibilitySelectionExtractor::findContentContainer(const AXElement& element, int depthLimit,
                                                                               int depth, Traversal& traversal,
                                                                               std::unordered_set<AXElement>& visited) const
{
    if (depth >= depthLimit || checkTraversalDeadline(traversal)) return std::nullopt;
    const WalkValues values = valuesAhead(
        element, treeRequest(depthLimit - depth, kContainerChildLimit, entersShownUnlessOutsideDocument, noAttributes),
        traversal);
    return findContentContainer(values, element, depthLimit, depth, traversal, visited);
}

std::optional<AXElement> AccessibilitySelectionExtractor::findContentContainer(const WalkValues& values,
                                                                               const AXElement& element, int depthLimit,
                                                                               int depth, Traversal& traversal,
                                                                               std::unordered_set<AXElement>& visited) const
{
    if (depth >= depthLimit || checkTraversalDeadline(traversal)) return std::nullopt;
    if (!visited.insert(element).second) return std::nullopt;
    const auto role = values.string(AXAttribute::role, element);
    if (isOutsideDocument(role) || values.attribute(element, AXAttribute::hidden).boolean() == true) return std::nullopt;
    const auto children = values.attribute(element, AXAttribute::children).elements().value_or(std::vector<AXElement>{});
    if ((role == AXRole::scrollArea || role == AXRole::group) && qsizetype(children.size()) >= kContainerMinimumChildren)
        return element;
    const std::size_t count = std::min(children.size(), kContainerChildLimit);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto found = findContentContainer(values, children[i], depthLimit, depth + 1, traversal, visited)) return found;
    }
    return std::nullopt;
}

std::optional<QString> AccessibilitySelectionExtractor::deepText(const AXElement& element, int depthLimit,
                                                                 Traversal& traversal, bool valuesOnly) const
{
    WalkLines walk;
    walk.valuesOnly = valuesOnly;
    collectDeepText(element, walk, 0, depthLimit, traversal);
    return text::nonEmpty(walk.joined());
}

} // namespace lq
