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
    const double roomBelow = std::min(top - minY(v) - margin, maxCardHeight);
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

/// What stands for the selection, and how much room beside it a card must have.
struct Anchor {
    QRectF rect;
    PlacementBasis basis;
};

/// Room a card needs beside the anchor to be taken there: an answer's beside a window (with less
/// it goes inside the window, by the line the selection was read from); elsewhere any, the card's
/// content then scrolls (covering a selection would hide what it explains).
double leastFit(PlacementBasis basis)
{
    return basis == PlacementBasis::window ? answerRoomHeight : minCardHeight;
}

std::vector<Candidate> candidatesAround(const QRectF& a, const QRectF& w)
{
    const double xA = std::min(std::max(minX(a), minX(w)), maxX(w) - cardWidth);
    std::vector<Candidate> candidates;
    if (double h = std::min(minY(a) - gap - minY(w), maxCardHeight); h >= minCardHeight)
        candidates.push_back({QRectF(xA, minY(a) - gap - h, cardWidth, h), PanelGrowthDirection::down, h});
    if (double h = std::min(maxY(w) - maxY(a) - gap, maxCardHeight); h >= minCardHeight)
        candidates.push_back({QRectF(xA, maxY(a) + gap, cardWidth, h), PanelGrowthDirection::up, h});
    if (double h = std::min(w.height(), maxCardHeight); h >= minCardHeight) {
        const double top = std::min(std::max(maxY(a), minY(w) + h), maxY(w));
        if (double x = maxX(a) + gap; x + cardWidth <= maxX(w))
            candidates.push_back({QRectF(x, top - h, cardWidth, h), PanelGrowthDirection::down, h});
        if (double x = minX(a) - gap - cardWidth; minX(w) <= x)
            candidates.push_back({QRectF(x, top - h, cardWidth, h), PanelGrowthDirection::down, h});
    }
    return candidates;
}

/// `c` with its top kept under the title bar `bar` (its bottom stays); none when too little is left.
std::optional<Candidate> belowTitleBar(const Candidate& c, const QRectF& bar)
{
    if (!intersects(c.rect, bar)) return c;
    const double h = std::min(minY(bar) - margin - minY(c.rect), c.hFit);
    if (h < minCardHeight) return std::nullopt;
    return Candidate{QRectF(minX(c.rect), minY(c.rect), cardWidth, h), c.direction, h};
}

/// The card beside `anchor` on the screen `v`, or none when nothing beside it has the room its
/// basis needs. Inside `v` by `margin`; off `soft` (the front window's title bar) when a place as
/// good is free of it.
std::optional<PanelPlacement> placeBeside(const Anchor& anchor, const QRectF& v, const std::vector<QRectF>& occupied,
                                          const std::vector<QRectF>& avoid, const std::vector<QRectF>& ownWindows,
                                          const std::optional<QRectF>& soft)
{
    const QRectF& a = anchor.rect;
    const QRectF w = grown(v, -margin);
    const std::vector<Candidate> candidates = candidatesAround(a, w);

    std::vector<QRectF> hard{grown(a, margin)};
    // The selected text may run along the whole line: no card beside it on that line.
    if (anchor.basis == PlacementBasis::pointerLine || anchor.basis == PlacementBasis::middleLine)
        hard.push_back(grown(QRectF(minX(v), minY(a), v.width(), a.height()), margin));
    for (const QRectF& r : avoid) hard.push_back(grown(r, margin));
    // A card over our own notice would hide the button that closes it.
    for (const QRectF& r : ownWindows) hard.push_back(grown(r, margin));
    std::vector<Candidate> valid, validOffTitle;
    for (const Candidate& c : candidates) {
        if (!inside(c.rect, w) || meetsAny(c.rect, hard)) continue;
        valid.push_back(c);
        if (const auto off = soft ? belowTitleBar(c, *soft) : std::optional(c)) validOffTitle.push_back(*off);
    }
    const auto goodOf = [](const std::vector<Candidate>& from) {
        std::vector<Candidate> good;
        for (const Candidate& c : from)
            if (c.hFit >= goodHeight) good.push_back(c);
        return good;
    };
    std::vector<Candidate> good = goodOf(validOffTitle);
    if (good.empty()) good = goodOf(valid);
    std::vector<QRectF> taken;
    for (const QRectF& r : occupied) taken.push_back(grown(r, margin));
    const auto placed = [&](const QRectF& card, const Candidate& c) {
        PanelPlacement p = windowFor(card, c.direction, c.hFit);
        p.basis = anchor.basis;
        return p;
    };

    if (!good.empty()) {
        for (const Candidate& c : good)
            if (!meetsAny(c.rect, taken)) return placed(c.rect, c);
        const Candidate& first = good.front();
        QRectF r = first.rect;
        for (int moves = 0; moves < cascadeLimit && meetsAny(r, taken); ++moves) {
            const double x = std::min(std::max(minX(r) + cascadeStep, minX(w)), maxX(w) - r.width());
            const double y = std::min(std::max(minY(r) - cascadeStep, minY(w)), maxY(w) - r.height());
            r.moveTo(x, y);
        }
        // Better to overlap another card than the selection or a window kept free.
        if (meetsAny(r, hard)) r = first.rect;
        return placed(r, first);
    }
    const auto largest = [](const std::vector<Candidate>& from) {
        const Candidate* best = nullptr;
        for (const Candidate& c : from)
            if (!best || c.hFit > best->hFit) best = &c;
        return best;
    };
    const Candidate* best = largest(validOffTitle);
    if (!best || best->hFit < answerRoomHeight) {
        const Candidate* any = largest(valid);
        if (!best || (any && any->hFit > best->hFit)) best = any;
    }
    if (best && best->hFit >= leastFit(anchor.basis)) return placed(best->rect, *best);
    return std::nullopt;
}

/// The line the selection was read from when no rectangle tells it: the pointer's where the pointer
/// was seen, else the middle of the window holding the selection, else of the main screen.
std::optional<std::pair<Anchor, Screen>> lineAnchor(const Screens& screens, const AnchorContext& anchor)
{
    const QPointF& mouse = anchor.mouseAtTrigger;
    std::optional<Screen> screen;
    QPointF at;
    PlacementBasis basis = PlacementBasis::pointerLine;
    if (anchor.pointerSeen) {
        at = mouse;
        screen = chooseScreen(screens, QRectF(mouse, QSizeF(1, 1)), mouse, anchor.focusedWindowFrame);
    } else {
        basis = PlacementBasis::middleLine;
        if (anchor.focusedWindowFrame)
            if (auto s = screenWithLargestOverlap(screens.screens(), *anchor.focusedWindowFrame)) {
                screen = s;
                at = anchor.focusedWindowFrame->intersected(s->frame).center();
            }
        if (!screen) {
            screen = screens.mainScreen();
            if (screen) at = screen->visibleFrame.center();
        }
    }
    if (!screen) return std::nullopt;
    return std::pair{Anchor{QRectF(at.x(), at.y() - pointerLineHalfHeight, 1, 2 * pointerLineHalfHeight), basis}, *screen};
}

} // namespace

const char* const rule =
    "An answer card opens beside the selected text when its place on screen is known: below it, else above it, "
    "else to its right or left, the first with room for an answer, else the one with the most room (the answer "
    "then scrolls); it never covers the selection. Without a known place it opens beside the window holding the "
    "selection (the install wizard's while that is open) when there is room, else inside it clear of the line "
    "under the pointer, or of the window's middle line where the desktop did not see the pointer; a pointer "
    "position seen earlier is never used. Every card lies wholly within the screen's work area, 8 points from its "
    "edges, off the front window's title bar when another place has room, and clear of other cards where it can be.";

QString describePlacement(PlacementBasis basis)
{
    const char* by = "beside the selection";
    switch (basis) {
    case PlacementBasis::selection: by = "beside the selection"; break;
    case PlacementBasis::keptFree: by = "beside the window kept free"; break;
    case PlacementBasis::window: by = "beside the window holding the selection"; break;
    case PlacementBasis::pointerLine: by = "clear of the line under the pointer"; break;
    case PlacementBasis::middleLine: by = "clear of the window's middle line (pointer not seen)"; break;
    }
    return QStringLiteral("Card placed %1.").arg(QLatin1String(by));
}

std::optional<PanelPlacement> placePanel(const Screens& screens, double initialHeight, const AnchorContext& anchor,
                                         const std::vector<QRectF>& occupied, const std::vector<QRectF>& avoid,
                                         const std::vector<QRectF>& ownWindows)
{
    const QPointF mouse = anchor.mouseAtTrigger;
    const std::optional<QRectF> titleBar = anchor.focusedWindowFrame
        ? std::optional(QRectF(minX(*anchor.focusedWindowFrame), maxY(*anchor.focusedWindowFrame) - titleBarHeight,
                               anchor.focusedWindowFrame->width(), titleBarHeight))
        : std::nullopt;
    const auto beside = [&](const Anchor& a, const Screen& screen) {
        return placeBeside(a, screen.visibleFrame, occupied, avoid, ownWindows, titleBar);
    };
    if (const std::optional<QRectF> selection = credibleSelection(anchor)) {
        const std::optional<Screen> screen = chooseScreen(screens, *selection, mouse, anchor.focusedWindowFrame);
        if (!screen) return std::nullopt;
        // A card stands beside the part of the selection the screen shows; beside a rectangle off
        // every screen it would stand anywhere.
        if (intersects(*selection, screen->frame))
            if (auto placed = beside({selection->intersected(screen->frame), PlacementBasis::selection}, *screen)) return placed;
    }
    // Without a selection rectangle to stand beside: the window kept free, whose card goes by the
    // pointer when nothing beside it has room.
    if (!avoid.empty()) {
        const QRectF& kept = avoid.front();
        const std::optional<Screen> screen = chooseScreen(screens, kept, mouse, anchor.focusedWindowFrame);
        if (!screen) return std::nullopt;
        if (auto placed = beside({kept, PlacementBasis::keptFree}, *screen)) return placed;
        PanelPlacement fallback = pointerFallback(kept, mouse, screen->visibleFrame, initialHeight);
        fallback.basis = PlacementBasis::keptFree;
        return fallback;
    }
    // Else the window holding the selection, when it leaves room beside it.
    if (const auto& window = anchor.focusedWindowFrame)
        if (auto screen = screenWithLargestOverlap(screens.screens(), *window))
            if (auto placed = beside({window->intersected(screen->frame), PlacementBasis::window}, *screen)) return placed;
    // Else inside it, clear of the line the selection was read from.
    const auto line = lineAnchor(screens, anchor);
    if (!line) return std::nullopt;
    if (auto placed = beside(line->first, line->second)) return placed;
    const QPointF at = line->first.rect.center();
    PanelPlacement fallback = pointerFallback(line->first.rect, at, line->second.visibleFrame, initialHeight);
    fallback.basis = line->first.basis;
    return fallback;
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
