#pragma once
// Scrolls another application's document: by writing its vertical scroll bar's value, or, when
// the application ignores that, with scroll-wheel events at the document's centre. Calls block on
// accessibility messages: make them on workers.

#include "base/Clock.h"
#include "capture/AXUtilities.h"
#include "platform/KeyboardEvents.h"
#include "platform/WindowList.h"

#include <cstdint>
#include <optional>

namespace lq {

enum class ScrollDirection { up, down, top, bottom };

class AccessibilityScrollService {
public:
    /// The pause after each scroll before the next look.
    Duration scrollSettleDelay = std::chrono::milliseconds(150);
    /// The line delta of one downward wheel step.
    std::int32_t scrollWheelDelta = -5;

    /// Bar steps as a fraction of the document, and where a step goes when the bar's value
    /// cannot be read.
    static constexpr double barStep = 0.15;
    static constexpr double unreadableDownTarget = 0.65;
    static constexpr double unreadableUpTarget = 0.35;
    /// Wheel events sent for `top` and `bottom`.
    static constexpr int wheelEventsToEnd = 20;

    /// Everything passed in must outlive the service.
    AccessibilityScrollService(AXUtilities& utilities, KeyboardEvents& events, const WindowList& windows)
        : utilities_(utilities), events_(events), windows_(windows)
    {
    }

    /// Writes the bar's new value; true when the write succeeded.
    bool scroll(const AXElement& element, ScrollDirection direction) const;
    /// Posts wheel events at the element's centre: one step for up and down, 20 for top and
    /// bottom. Only when the topmost window under that point belongs to the element's
    /// application (else they would scroll whatever covers it: our own panel, another program);
    /// returns whether the events were posted.
    bool scrollWithWheel(const AXElement& element, ScrollDirection direction) const;
    /// The element when it is a scroll area, else its first scroll-area child, else its parent
    /// when that is a scroll area.
    std::optional<AXElement> findScrollArea(const AXElement& element) const;
    /// The vertical bar scrolling moves: the scroll area's, else the element's own. Reading,
    /// saving and restoring the position all go through this one bar.
    std::optional<AXElement> verticalScrollBar(const AXElement& element) const;
    /// That bar's value (0 at the top, 1 at the bottom), when it is a number.
    std::optional<double> scrollBarValue(const AXElement& element) const;
    /// Writes `value` to that bar; whether the write succeeded.
    bool setScrollBarValue(const AXElement& element, double value) const;
    /// Where the element's "AXVisibleCharacterRange" starts.
    std::optional<qsizetype> visibleRangeStart(const AXElement& element) const;
    /// The point wheel events for the element are delivered at.
    QPointF centrePoint(const AXElement& element) const;
    /// Whether the topmost on-screen window whose bounds contain `point` belongs to `pid`.
    bool topmostWindowAtBelongsTo(const QPointF& point, std::int32_t pid) const;

    /// Lines one wheel step of `direction` moves (positive: towards the top).
    std::int32_t wheelDelta(ScrollDirection direction) const;
    static int wheelEventCount(ScrollDirection direction);

private:
    AXUtilities& utilities_;
    KeyboardEvents& events_;
    const WindowList& windows_;
};

} // namespace lq
