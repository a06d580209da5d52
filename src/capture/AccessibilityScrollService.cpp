/*
 * Moves another application's vertical scroll position in two ways. The bar path finds one
 * vertical scroll bar and reads or writes its value, where 0 is the top and 1 the bottom. scroll,
 * scrollBarValue and setScrollBarValue all resolve the bar through verticalScrollBar, so they
 * agree on which bar they touch. The wheel path posts synthetic scroll-wheel events at the
 * element's centre. It does so only after the on-screen window list shows the element's own
 * application topmost at that point.
 */
#include "capture/AccessibilityScrollService.h"

#include "platform/AccessibilityNames.h"

#include <QVariantMap>

#include <algorithm>

namespace lq {

namespace {

// Reads a window-list bounds dictionary keyed X, Y, Width and Height. Any key that is missing or
// not a number gives none, so that window is skipped rather than taken as covering the point.
std::optional<QRectF> boundsOf(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    bool okX = false, okY = false, okW = false, okH = false;
    const double x = map.value(QStringLiteral("X")).toDouble(&okX);
    const double y = map.value(QStringLiteral("Y")).toDouble(&okY);
    const double w = map.value(QStringLiteral("Width")).toDouble(&okW);
    const double h = map.value(QStringLiteral("Height")).toDouble(&okH);
    if (!okX || !okY || !okW || !okH) return std::nullopt;
    return QRectF(x, y, w, h);
}

} // namespace

std::optional<AXElement> AccessibilityScrollService::findScrollArea(const AXElement& element) const
{
    const auto isScrollArea = [&](const AXElement& e) {
        return utilities_.stringAttribute(AXAttribute::role, e) == AXRole::scrollArea;
    };
    if (isScrollArea(element)) return element;
    Accessibility& ax = utilities_.accessibility();
    // Looks only one level down and one level up, at the cost of one role read per child. A scroll
    // area deeper among the descendants is not found, and children that cannot be read count as no
    // children.
    for (const auto& child : ax.attribute(element, AXAttribute::children).elements().value_or(std::vector<AXElement>{})) {
        if (isScrollArea(child)) return child;
    }
    if (const auto parent = ax.attribute(element, AXAttribute::parent).element(); parent && isScrollArea(*parent)) return parent;
    return std::nullopt;
}

std::optional<AXElement> AccessibilityScrollService::verticalScrollBar(const AXElement& element) const
{
    Accessibility& ax = utilities_.accessibility();
    if (const auto area = findScrollArea(element)) {
        if (auto bar = ax.attribute(*area, AXAttribute::verticalScrollBar).element()) return bar;
    }
    return ax.attribute(element, AXAttribute::verticalScrollBar).element();
}

std::optional<double> AccessibilityScrollService::scrollBarValue(const AXElement& element) const
{
    const auto bar = verticalScrollBar(element);
    if (!bar) return std::nullopt;
    return utilities_.accessibility().attribute(*bar, AXAttribute::value).number();
}

bool AccessibilityScrollService::setScrollBarValue(const AXElement& element, double value) const
{
    const auto bar = verticalScrollBar(element);
    if (!bar) return false;
    return utilities_.accessibility().setAttribute(*bar, AXAttribute::value, AXValue::number(value)) == AXError::success;
}

std::optional<qsizetype> AccessibilityScrollService::visibleRangeStart(const AXElement& element) const
{
    const auto range = utilities_.accessibility().attribute(element, AXAttribute::visibleCharacterRange).range();
    if (!range) return std::nullopt;
    return range->location;
}

bool AccessibilityScrollService::scroll(const AXElement& element, ScrollDirection direction) const
{
    const auto bar = verticalScrollBar(element);
    if (!bar) return false;
    Accessibility& ax = utilities_.accessibility();
    const auto current = ax.attribute(*bar, AXAttribute::value).number();
    double target = 0;
    switch (direction) {
    case ScrollDirection::top: target = 0.0; break;
    case ScrollDirection::bottom: target = 1.0; break;
    // A readable value of 0.9 steps down to min(1.05, 1.0) = 1.0. An unreadable one goes to the
    // fixed 0.65 instead (0.35 for up).
    case ScrollDirection::down: target = current ? std::min(*current + barStep, 1.0) : unreadableDownTarget; break;
    case ScrollDirection::up: target = current ? std::max(*current - barStep, 0.0) : unreadableUpTarget; break;
    }
    return ax.setAttribute(*bar, AXAttribute::value, AXValue::number(target)) == AXError::success;
}

QPointF AccessibilityScrollService::centrePoint(const AXElement& element) const
{
    Accessibility& ax = utilities_.accessibility();
    QPointF centre = ax.attribute(element, AXAttribute::position).point().value_or(QPointF(0, 0));
    // Without a size the point stays at the element's reported position. Without a position it is
    // measured from 0,0.
    if (const auto size = ax.attribute(element, AXAttribute::size).size()) centre += QPointF(size->width() / 2, size->height() / 2);
    return centre;
}

bool AccessibilityScrollService::topmostWindowAtBelongsTo(const QPointF& point, std::int32_t pid) const
{
    const auto entries =
        windows_.copyWindowInfo(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements);
    if (!entries) return false; // unknown: a wheel event could land anywhere
    // The first entry whose bounds contain the point and that is not fully transparent decides the
    // answer, taken as the topmost. An owner that cannot be read counts as not the element's
    // application.
    for (const auto& entry : *entries) {
        const QVariantMap window = entry.toMap();
        const auto bounds = boundsOf(window.value(WindowInfoKey::bounds));
        if (!bounds || !bounds->contains(point)) continue;
        bool alphaKnown = false;
        const double alpha = window.value(WindowInfoKey::alpha).toDouble(&alphaKnown);
        if (alphaKnown && alpha <= 0) continue; // invisible windows are not what the pointer is over
        bool ownerKnown = false;
        const qlonglong owner = window.value(WindowInfoKey::ownerPID).toLongLong(&ownerKnown);
        return ownerKnown && owner == pid;
    }
    return false;
}

std::int32_t AccessibilityScrollService::wheelDelta(ScrollDirection direction) const
{
    const bool towardsTop = direction == ScrollDirection::up || direction == ScrollDirection::top;
    // With the default delta of -5, down and bottom send -5 per event, and up and top send +5.
    return towardsTop ? -scrollWheelDelta : scrollWheelDelta;
}

int AccessibilityScrollService::wheelEventCount(ScrollDirection direction)
{
    return direction == ScrollDirection::top || direction == ScrollDirection::bottom ? wheelEventsToEnd : 1;
}

bool AccessibilityScrollService::scrollWithWheel(const AXElement& element, ScrollDirection direction) const
{
    const auto pid = utilities_.accessibility().processIdentifier(element);
    const QPointF centre = centrePoint(element);
    if (!pid || !topmostWindowAtBelongsTo(centre, *pid)) return false;
    const std::int32_t delta = wheelDelta(direction);
    bool posted = false;
    // Top and bottom post 20 events, up and down one. An event that cannot be created is skipped,
    // and the result is true when at least one was posted.
    for (int i = 0; i < wheelEventCount(direction); ++i) {
        auto event = events_.createScrollWheelEvent(std::nullopt, 1, delta);
        if (!event) continue;
        event->location = centre;
        events_.post(*event, EventTapLocation::hid);
        posted = true;
    }
    return posted;
}

} // namespace lq
