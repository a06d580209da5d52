/*
 * Walks an application's accessibility tree depth-first and collects elements of the scrollable
 * roles that report some text, measuring each one's visible characters, total characters and
 * scroll bar value. `detectScrollable` ranks them by total over visible characters and picks one
 * by preference. The walk is bounded by depth, by the first children of each element, and by one
 * visited set shared across the whole search.
 */
#include "capture/ScrollableContentDetector.h"

#include "platform/AccessibilityNames.h"

#include <algorithm>

namespace lq {

namespace {

constexpr int kCandidateDepthLimit = 10;
constexpr std::size_t kCandidateChildLimit = 50;

bool isCandidateRole(const QString& role)
{
    static const QStringList roles{AXRole::scrollArea, AXRole::webArea,
                                   AXRole::textArea,   AXRole::table,
                                   AXRole::outline,    AXRole::list};
    return roles.contains(role);
}

double contentRatio(const ScrollableInfo& info)
{
    // When nothing is visible the ratio is 0, so such candidates sort last instead of dividing by
    // zero; for example, total 500 over visible 100 gives 5.0 and sorts ahead of 300 over 100 at
    // 3.0.
    if (info.visibleCharCount < 1) return 0;
    return double(info.totalCharCount) / double(info.visibleCharCount);
}

} // namespace

std::optional<ScrollableInfo> ScrollableContentDetector::detectScrollable(const AXElement& application) const
{
    std::vector<ScrollableInfo> candidates;
    std::unordered_set<AXElement> visited;
    collectCandidates(application, candidates, 0, kCandidateDepthLimit, visited);
    if (candidates.empty()) return std::nullopt;
    // The stable sort keeps tree order among equal ratios, so in each of the three passes below
    // the earliest-found candidate wins a tie.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return contentRatio(a) > contentRatio(b); });
    for (const auto& candidate : candidates) {
        if (candidate.role == AXRole::webArea && candidate.totalCharCount > webAreaMinimumCharacters)
            return candidate;
    }
    for (const auto& candidate : candidates) {
        if (candidate.hasMoreContent) return candidate;
    }
    return candidates.front();
}

void ScrollableContentDetector::collectCandidates(const AXElement& element, std::vector<ScrollableInfo>& candidates,
                                                  int depth, int depthLimit, std::unordered_set<AXElement>& visited) const
{
    // The insert both marks the element and reports whether it was already seen, so an element
    // reached by two paths is measured once; the application is depth 0, so levels 0 through 9 are
    // searched.
    if (depth >= depthLimit || !visited.insert(element).second) return;
    Accessibility& ax = utilities_.accessibility();
    const QString role = utilities_.stringAttribute(AXAttribute::role, element).value_or(QString());
    if (isCandidateRole(role)) {
        ScrollableInfo info;
        info.element = element;
        info.role = role;
        info.visibleCharCount = visibleCharacterCount(element);
        info.totalCharCount = totalCharacterCount(element);
        // With visible 100 and total 131, 100 + 30 < 131 holds; with total 130 there is no more
        // content.
        info.hasMoreContent = info.visibleCharCount + moreContentMargin < info.totalCharCount;
        info.scrollPosition = scrollBarPosition(element);
        // An element of a candidate role with no text is not kept, but its children are still
        // searched.
        if (info.totalCharCount >= 1) candidates.push_back(std::move(info));
    }
    auto children = ax.attribute(element, AXAttribute::children).elements().value_or(std::vector<AXElement>{});
    if (children.size() > kCandidateChildLimit) children.resize(kCandidateChildLimit);
    for (const auto& child : children) collectCandidates(child, candidates, depth + 1, depthLimit, visited);
}

qsizetype ScrollableContentDetector::visibleCharacterCount(const AXElement& element) const
{
    const auto range = utilities_.accessibility().attribute(element, AXAttribute::visibleCharacterRange).range();
    return range ? range->length : 0;
}

qsizetype ScrollableContentDetector::totalCharacterCount(const AXElement& element) const
{
    if (const auto count = utilities_.accessibility().attribute(element, AXAttribute::numberOfCharacters).integer())
        return qsizetype(*count);
    if (const auto value = utilities_.stringAttribute(AXAttribute::value, element)) return text::characterCount(*value);
    return 0;
}

std::optional<double> ScrollableContentDetector::scrollBarPosition(const AXElement& element) const
{
    Accessibility& ax = utilities_.accessibility();
    const auto bar = ax.attribute(element, AXAttribute::verticalScrollBar).element();
    if (!bar) return std::nullopt;
    return ax.attribute(*bar, AXAttribute::value).number();
}

} // namespace lq
