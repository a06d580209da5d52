#pragma once
// Finds the element of the application in front that is worth scrolling through: the one that
// holds the most text for what it shows, preferring a sizeable web area. Calls block on
// accessibility messages: make them on workers.

#include "capture/AXUtilities.h"

#include <QString>

#include <optional>
#include <unordered_set>
#include <vector>

namespace lq {

/// One scrollable candidate.
struct ScrollableInfo {
    AXElement element;
    QString role;
    /// Length of its "AXVisibleCharacterRange"; 0 when it has none.
    qsizetype visibleCharCount = 0;
    /// Its "AXNumberOfCharacters", else the characters of its "AXValue" string, else 0.
    qsizetype totalCharCount = 0;
    /// More than 30 characters beyond what is visible.
    bool hasMoreContent = false;
    /// The value of its own "AXVerticalScrollBar", when that is a number.
    std::optional<double> scrollPosition;
};

class ScrollableContentDetector {
public:
    /// The utilities must outlive the detector.
    explicit ScrollableContentDetector(AXUtilities& utilities) : utilities_(utilities) {}

    /// Candidates of the six scrollable roles with some text, within 10 levels of `application`,
    /// sorted by total ÷ visible (0 when nothing is visible); the first web area over 100
    /// characters, else the first with more content, else the first; none without candidates.
    std::optional<ScrollableInfo> detectScrollable(const AXElement& application) const;

    /// Measures `element` when its role is a candidate role and appends it when it holds text,
    /// then looks through its first 50 children. An element is looked at once per search.
    void collectCandidates(const AXElement& element, std::vector<ScrollableInfo>& candidates, int depth, int depthLimit,
                           std::unordered_set<AXElement>& visited) const;

    qsizetype visibleCharacterCount(const AXElement& element) const;
    qsizetype totalCharacterCount(const AXElement& element) const;
    /// The value of the element's own vertical scroll bar.
    std::optional<double> scrollBarPosition(const AXElement& element) const;

    static constexpr qsizetype moreContentMargin = 30;
    static constexpr qsizetype webAreaMinimumCharacters = 100;

private:
    AXUtilities& utilities_;
};

} // namespace lq
