#include "panel/OverlayPlacementEngine.h"

#include "platform/Geometry.h"

#include <algorithm>

namespace lq::OverlayPlacementEngine {

using namespace lq::geometry;

namespace {

struct Candidate {
    QRectF rect;
    PanelGrowthDirection direction;
    double hFit;
};

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

bool inside(const QRectF& r, const QRectF& v)
{
    return minX(r) >= minX(v) && maxX(r) <= maxX(v) && minY(r) >= minY(v) && maxY(r) <= maxY(v);
}

bool meetsAny(const QRectF& r, const std::vector<QRectF>& obstacles)
{
    return std::any_of(obstacles.begin(), obstacles.end(), [&](const QRectF& o) { return intersects(r, o); });
}

PanelPlacement windowFor(const QRectF& card, PanelGrowthDirection direction, double fit)
{
    const double y = direction == PanelGrowthDirection::up ? minY(card) - windowBottomInset
                                                            : maxY(card) + windowTopInset - windowHeight;
    return {QRectF(minX(card) - windowLeftInset, y, windowWidth, windowHeight), direction, fit};
}

/// When nothing fits beside the anchor: by the pointer, on the side toward the screen's middle
/// when the card at its current height, and with room for an answer, fits there, else on the side
/// with more room; the card grows away from the pointer, so it never covers the line under it, and
/// stays wholly in the visible frame.
PanelPlacement pointerFallback(const QRectF& a, const QPointF& mouse, const QRectF& v, double initialHeight)
{
    const double x0 = midX(a) <= midX(v) ? mouse.x() + mouseOffset : mouse.x() - mouseOffset - cardWidth;
    const double x = std::min(std::max(x0, minX(v) + margin), maxX(v) - cardWidth - margin);
    const double bottom = mouse.y() + mouseOffset; // of a card above the pointer
    const double top = mouse.y() - mouseOffset;    // of a card below it
    const double roomAbove = std::min(maxY(v) - margin - bottom, maxCardHeight);
    const double roomBelow = std::min(top - minY(v), maxCardHeight);
    const bool preferAbove = midY(a) <= midY(v);
    const bool above = (preferAbove ? roomAbove : roomBelow) >= std::max(initialHeight, answerRoomHeight)
        ? preferAbove
        : roomAbove > roomBelow;
    if (above && roomAbove >= minCardHeight)
        return windowFor(QRectF(x, bottom, cardWidth, roomAbove), PanelGrowthDirection::up, roomAbove);
    if (!above && roomBelow >= minCardHeight)
        return windowFor(QRectF(x, top - roomBelow, cardWidth, roomBelow), PanelGrowthDirection::down, roomBelow);
    // No room on either side of the pointer: the card covers it, but stays on the screen.
    const double fit = std::max(std::min(v.height() - 2 * margin, maxCardHeight), 0.0);
    const double cardTop = std::min(std::max(mouse.y() + fit / 2, minY(v) + margin + fit), maxY(v) - margin);
    return windowFor(QRectF(x, cardTop - fit, cardWidth, fit), PanelGrowthDirection::down, fit);
}

} // namespace

std::optional<Screen> chooseScreen(const Screens& screens, const QRectF& anchor, const QPointF& mouse,
                                   const std::optional<QRectF>& focusedWindowFrame)
{
    const std::vector<Screen> all = screens.screens();
    if (auto s = screenWithLargestOverlap(all, anchor)) return s;
    for (const Screen& s : all)
        if (containsPoint(s.frame, mouse)) return s;
    if (focusedWindowFrame)
        if (auto s = screenWithLargestOverlap(all, *focusedWindowFrame)) return s;
    return screens.mainScreen();
}

namespace {

/// The selection rectangle when it can be believed: the part of it inside the front window.
std::optional<QRectF> credibleSelection(const AnchorContext& anchor)
{
    return anchor.selectionRect ? keptInWindow(*anchor.selectionRect, anchor.focusedWindowFrame) : std::nullopt;
}

enum class AnchorKind { selection, keptFree, pointer };

/// The card beside `a` on the screen `v`, or none when the anchor is a selection and nothing beside
/// it leaves room for an answer (the caller then goes by the pointer).
std::optional<PanelPlacement> placeBeside(const QRectF& a, AnchorKind kind, const QRectF& v, const QPointF& mouse,
                                          double initialHeight, const std::vector<QRectF>& occupied,
                                          const std::vector<QRectF>& avoid, const std::vector<QRectF>& ownWindows)
{
    const double xA = std::min(std::max(minX(a), minX(v) + margin), maxX(v) - cardWidth - margin);
    std::vector<Candidate> candidates;
    if (double h = std::min(minY(a) - gap - minY(v), maxCardHeight); h >= minCardHeight)
        candidates.push_back({QRectF(xA, minY(a) - gap - h, cardWidth, h), PanelGrowthDirection::down, h});
    if (double h = std::min(maxY(v) - maxY(a) - gap, maxCardHeight); h >= minCardHeight)
        candidates.push_back({QRectF(xA, maxY(a) + gap, cardWidth, h), PanelGrowthDirection::up, h});
    if (double h = std::min(v.height() - gap, maxCardHeight); h >= minCardHeight) {
        const double top = std::min(std::max(maxY(a), minY(v) + h + margin), maxY(v) - margin);
        if (double x = maxX(a) + gap; x + cardWidth <= maxX(v))
            candidates.push_back({QRectF(x, top - h, cardWidth, h), PanelGrowthDirection::down, h});
        if (double x = minX(a) - gap - cardWidth; minX(v) <= x)
            candidates.push_back({QRectF(x, top - h, cardWidth, h), PanelGrowthDirection::down, h});
    }

    std::vector<QRectF> hard{grown(a, margin)};
    // The selected text may run along the whole line under the pointer: no card beside it.
    if (kind == AnchorKind::pointer) hard.push_back(grown(QRectF(minX(v), minY(a), v.width(), a.height()), margin));
    for (const QRectF& r : avoid) hard.push_back(grown(r, margin));
    // A card over our own notice would hide the button that closes it.
    for (const QRectF& r : ownWindows) hard.push_back(grown(r, margin));
    std::vector<Candidate> valid;
    for (const Candidate& c : candidates)
        if (inside(c.rect, v) && !meetsAny(c.rect, hard)) valid.push_back(c);
    std::vector<Candidate> good;
    for (const Candidate& c : valid)
        if (c.hFit >= goodHeight) good.push_back(c);
    std::vector<QRectF> taken;
    for (const QRectF& r : occupied) taken.push_back(grown(r, margin));

    if (!good.empty()) {
        for (const Candidate& c : good)
            if (!meetsAny(c.rect, taken)) return windowFor(c.rect, c.direction, c.hFit);
        const Candidate& first = good.front();
        QRectF r = first.rect;
        for (int moves = 0; moves < cascadeLimit && meetsAny(r, taken); ++moves) {
            const double x = std::min(std::max(minX(r) + cascadeStep, minX(v)), maxX(v) - r.width());
            const double y = std::min(std::max(minY(r) - cascadeStep, minY(v)), maxY(v) - r.height());
            r.moveTo(x, y);
        }
        // Better to overlap another card than the selection or a window kept free.
        if (meetsAny(r, hard)) r = first.rect;
        return windowFor(r, first.direction, first.hFit);
    }
    const Candidate* best = nullptr;
    for (const Candidate& c : valid)
        if (!best || c.hFit > best->hFit) best = &c;
    // A card squeezed between a huge rectangle (an element's frame standing in for the selection)
    // and the screen's edge would show its follow-up field and little else.
    if (kind == AnchorKind::selection && (!best || best->hFit < answerRoomHeight)) return std::nullopt;
    if (best) return windowFor(best->rect, best->direction, best->hFit);
    return pointerFallback(a, mouse, v, initialHeight);
}

} // namespace

std::optional<PanelPlacement> placePanel(const Screens& screens, double initialHeight, const AnchorContext& anchor,
                                         const std::vector<QRectF>& occupied, const std::vector<QRectF>& avoid,
                                         const std::vector<QRectF>& ownWindows)
{
    const QPointF mouse = anchor.mouseAtTrigger;
    if (const std::optional<QRectF> selection = credibleSelection(anchor)) {
        const std::optional<Screen> screen = chooseScreen(screens, *selection, mouse, anchor.focusedWindowFrame);
        if (!screen) return std::nullopt;
        // A card stands beside the part of the selection the screen shows; beside a rectangle off
        // every screen it would stand anywhere, over the pointer too.
        if (intersects(*selection, screen->frame))
            if (auto placed = placeBeside(selection->intersected(screen->frame), AnchorKind::selection,
                                          screen->visibleFrame, mouse, initialHeight, occupied, avoid, ownWindows))
                return placed;
    }
    // Without a selection rectangle to stand beside: the window kept free, else the line under the
    // pointer.
    const bool atPointer = avoid.empty();
    const QRectF a = !atPointer ? avoid.front()
                                : QRectF(mouse.x(), mouse.y() - pointerLineHalfHeight, 1, 2 * pointerLineHalfHeight);
    const std::optional<Screen> screen = chooseScreen(screens, a, mouse, anchor.focusedWindowFrame);
    if (!screen) return std::nullopt;
    return placeBeside(a, atPointer ? AnchorKind::pointer : AnchorKind::keptFree, screen->visibleFrame, mouse,
                       initialHeight, occupied, avoid, ownWindows);
}

WindowOnScreen keepWindowOnScreen(const QRectF& window, const QRectF& visibleFrame)
{
    if (!intersects(window, visibleFrame)) return {window, {}};
    const QRectF kept = window.intersected(visibleFrame);
    // AppKit space: the window's top edge is its maximum y.
    return {kept, QMarginsF(minX(kept) - minX(window), maxY(window) - maxY(kept), maxX(window) - maxX(kept),
                            minY(kept) - minY(window))};
}

} // namespace lq::OverlayPlacementEngine
