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

std::optional<PanelPlacement> placePanel(const Screens& screens, double initialHeight, const AnchorContext& anchor,
                                         const std::vector<QRectF>& occupied, const std::vector<QRectF>& avoid)
{
    const QPointF mouse = anchor.mouseAtTrigger;
    const QRectF a = anchor.selectionRect ? *anchor.selectionRect
                     : !avoid.empty()     ? avoid.front()
                                          : QRectF(mouse.x(), mouse.y(), 1, 1);
    const std::optional<Screen> screen = chooseScreen(screens, a, mouse, anchor.focusedWindowFrame);
    if (!screen) return std::nullopt;
    const QRectF v = screen->visibleFrame;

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
    for (const QRectF& r : avoid) hard.push_back(grown(r, margin));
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
    if (!valid.empty()) {
        const Candidate* best = &valid.front();
        for (const Candidate& c : valid)
            if (c.hFit > best->hFit) best = &c;
        return windowFor(best->rect, best->direction, best->hFit);
    }

    const double x0 = midX(a) <= midX(v) ? mouse.x() + mouseOffset : mouse.x() - mouseOffset - cardWidth;
    const double top0 = midY(a) <= midY(v) ? mouse.y() + mouseOffset + initialHeight : mouse.y() - mouseOffset;
    const double x = std::min(std::max(x0, minX(v) + margin), maxX(v) - cardWidth - margin);
    const double top = std::min(std::max(top0, minY(v) + initialHeight + margin), maxY(v) - margin);
    const double fit = std::max(std::min(top - minY(v), maxCardHeight), minCardHeight);
    return windowFor(QRectF(x, top - fit, cardWidth, fit), PanelGrowthDirection::down, fit);
}

} // namespace lq::OverlayPlacementEngine
