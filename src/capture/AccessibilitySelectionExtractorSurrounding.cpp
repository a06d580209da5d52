// The text around a selection: the focused element's parents first, then the document walks with
// smaller limits. Only a text clearly longer than the selection that contains it is taken.

#include "capture/AccessibilitySelectionExtractor.h"
#include "platform/AccessibilityNames.h"

#include <algorithm>

namespace lq {

namespace {

// Limits for the walks: the parent chain climbs at most 10 ancestors, and a parent's value is
// tested only from 51 characters. Deep walks go 6 levels under a container parent, the web-area
// search 8, each web area's text walk 50, the first root's fallback 12, and the container search 8
// with its deep walk 15.
constexpr int kParentLimit = 10;
constexpr qsizetype kParentValueMinimum = 51;
constexpr int kParentDeepDepthLimit = 6;
constexpr int kWebAreaDepthLimit = 8;
constexpr int kTextWalkDepthLimit = 50;
constexpr int kWebAreaDeepDepthLimit = 12;
constexpr int kContainerDepthLimit = 8;
constexpr int kContainerDeepDepthLimit = 15;

// True only when a role is present and is one of these seven; an element with no role never gets
// the deep walk in parentContextText.
bool isContainerRole(const std::optional<QString>& role)
{
    static const QStringList roles{AXRole::webArea, AXRole::scrollArea,
                                   AXRole::textArea, AXRole::group,
                                   AXRole::list,     AXRole::outline,
                                   AXRole::window};
    return role && roles.contains(*role);
}

// An empty string becomes nullopt, while nullopt and non-empty text pass through unchanged.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

} // namespace

// The sources are tried in a fixed order: the focused element's shown document, then its parent
// chain, then a walk of the whole application. All of them share one traversal, so the budget
// covers the whole search. Without an application element there is no search and no note.
std::optional<SurroundingText> AccessibilitySelectionExtractor::surroundingText(std::optional<std::int32_t> pid,
                                                                                const QString& selectedText,
                                                                                Duration budget)
{
    const auto application = utilities_.focusedApplicationElement(pid);
    if (!application) return std::nullopt;
    Traversal traversal = newTraversal(budget);

    std::optional<QString> candidate;
    if (const auto focused = focusedElement(*application)) {
        // A page that is a viewer around a document of its own: the document, not the viewer.
        if (auto shown = shownDocumentText(*focused); isUsefulSurroundingText(shown, selectedText)) candidate = std::move(shown);
        // The parent walk runs only when the shown document gave nothing useful; otherwise the
        // ternary yields nullopt.
        auto parentText = candidate ? std::nullopt : parentContextText(*focused, selectedText, traversal);
        if (isUsefulSurroundingText(parentText, selectedText)) candidate = std::move(parentText);
    }
    if (!candidate) {
        // Each text surroundingDocumentText returns has already passed isUsefulSurroundingText.
        if (auto document = surroundingDocumentText(*application, selectedText, traversal)) candidate = std::move(document);
    }
    // The selection range is located in the normalized text, so its offsets refer to the text that
    // is returned, not to the raw candidate.
    if (isUsefulSurroundingText(candidate, selectedText)) {
        QString cleaned = text::normalizeCapturedText(*candidate);
        auto range = locateSelectionRange(selectedText, cleaned);
        return SurroundingText{std::move(cleaned), range};
    }

    // A walk cut by the deadline says nothing about the tree: the application is blamed for a
    // stub tree only when the search ran to its end.
    if (!traversal.deadlineRecorded) {
        const auto bundle = bundleIdentifier(pid);
        const auto kind = AXTreeEnhancer::appKind(bundle);
        // Only Chromium and Electron applications are noted; other kinds end the same way without
        // a note.
        if (kind == AXTreeEnhancer::AppKind::chromium || kind == AXTreeEnhancer::AppKind::electron) {
            notes_.record(CaptureLimitation::Kind::stubAXTree,
                          QStringLiteral("The target app (%1) exposed a stub accessibility tree: no surrounding "
                                         "document text was available.")
                              .arg(bundle.value_or(QStringLiteral("unknown bundle"))));
        }
    }
    return std::nullopt;
}

bool AccessibilitySelectionExtractor::isUsefulSurroundingText(const std::optional<QString>& candidate,
                                                              const QString& selection)
{
    if (!candidate || candidate->isEmpty()) return false;
    const qsizetype f = text::characterCount(*candidate);
    const qsizetype s = text::characterCount(selection);
    if (f <= s + 50 || double(f) < 1.2 * double(s) || f < 100) return false;
    return candidate->contains(selection) || normalizedWhitespace(*candidate).contains(normalizedWhitespace(selection));
}

// Each ancestor is tried three ways in turn: its value, its visible text, and, for container
// roles, a 6-level deep walk. The first useful text wins. The walk stops early at the deadline or
// when an element has no parent.
std::optional<QString> AccessibilitySelectionExtractor::parentContextText(const AXElement& focused,
                                                                          const QString& selection,
                                                                          Traversal& traversal) const
{
    AXElement element = focused;
    for (int step = 0; step < kParentLimit; ++step) {
        if (checkTraversalDeadline(traversal)) return std::nullopt;
        const auto parent = ax_.attribute(element, AXAttribute::parent).element();
        if (!parent) return std::nullopt;
        const auto role = utilities_.stringAttribute(AXAttribute::role, *parent);

        auto value = utilities_.stringAttribute(AXAttribute::value, *parent);
        if (value && text::characterCount(*value) >= kParentValueMinimum && isUsefulSurroundingText(value, selection))
            return value;
        if (auto visible = readVisibleText(*parent); isUsefulSurroundingText(visible, selection)) return visible;
        if (isContainerRole(role)) {
            WalkLines walk;
            collectDeepText(*parent, walk, 0, kParentDeepDepthLimit, traversal);
            std::optional<QString> deep = walk.joined();
            if (isUsefulSurroundingText(deep, selection)) return deep;
        }
        // The next step reads the parent of this parent.
        element = *parent;
    }
    return std::nullopt;
}

// Web-area roots are gathered to depth 8, with visitedRoots keeping any element from being
// collected twice, and then ordered by sortWebAreas. Each true web area gets a 50-level text walk.
// If none is useful, the first root gets a visible-or-deep fallback, and last a content container
// found from the application.
std::optional<QString> AccessibilitySelectionExtractor::surroundingDocumentText(const AXElement& application,
                                                                                const QString& selection,
                                                                                Traversal& traversal) const
{
    std::vector<WebAreaRoot> roots;
    std::unordered_set<AXElement> visitedRoots;
    collectWebAreas(application, roots, kWebAreaDepthLimit, 0, traversal, visitedRoots);
    sortWebAreas(roots);

    for (const auto& root : roots) {
        if (!root.webArea) continue; // a document's paragraphs are read by its deep walk below
        WalkLines walk;
        collectText(root.element, walk, 0, kTextWalkDepthLimit, traversal);
        std::optional<QString> joined = walk.joined();
        if (isUsefulSurroundingText(joined, selection)) return joined;
    }
    // Each element is tried by its visible range first, then by a deep walk to deepLimit levels;
    // each result must pass the usefulness test on its own.
    const auto visibleOrDeep = [&](const AXElement& element, int deepLimit) -> std::optional<QString> {
        if (auto visible = visibleRangeText(element, traversal); isUsefulSurroundingText(visible, selection)) return visible;
        if (auto deep = deepText(element, deepLimit, traversal); isUsefulSurroundingText(deep, selection)) return deep;
        return std::nullopt;
    };
    if (!roots.empty()) {
        // Only the first root in sorted order gets this fallback, whether or not it is a web area.
        if (auto found = visibleOrDeep(roots.front().element, kWebAreaDeepDepthLimit)) return found;
    }
    std::unordered_set<AXElement> visitedContainers;
    if (auto container = findContentContainer(application, kContainerDepthLimit, 0, traversal, visitedContainers))
        return visibleOrDeep(*container, kContainerDeepDepthLimit);
    return std::nullopt;
}

// Without a visible character range there is nothing to read. Otherwise the attributed string for
// that range is preferred, and the plain string for the same range is read only when that is
// absent or empty.
std::optional<QString> AccessibilitySelectionExtractor::readVisibleText(const AXElement& element) const
{
    const auto visible = ax_.attribute(element, AXAttribute::visibleCharacterRange).range();
    if (!visible) return std::nullopt;
    const auto attributed =
        ax_.parameterizedAttribute(element, AXParameterizedAttribute::attributedStringForRange, AXValue(*visible)).attributedString();
    if (attributed && !attributed->string.isEmpty()) return attributed->string;
    return nonEmpty(ax_.parameterizedAttribute(element, AXParameterizedAttribute::stringForRange, AXValue(*visible)).string());
}

} // namespace lq
