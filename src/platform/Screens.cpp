/*
 * Picks the screen a rectangle belongs to by the area it shares with each screen's full frame.
 */
#include "platform/Screens.h"

#include <algorithm>

namespace lq {

namespace {

double intersectionArea(const QRectF& a, const QRectF& b)
{
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    // Rectangles that only touch or lie apart give 0.
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

std::optional<Screen> screenWithLargestOverlap(const std::vector<Screen>& screens, const QRectF& rect)
{
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const Screen& s : screens) {
        const double area = intersectionArea(s.frame, rect);
        // The strict comparison keeps the earlier screen on a tie and returns none when every area
        // is 0.
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace lq
