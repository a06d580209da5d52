#pragma once
// The device pixels of a card's rounded outline, as the few rectangles an X window shape takes:
// one row band per distinct corner inset at the top and at the bottom, one rectangle between.
// The corner's profile (continuous corners, as the cards are drawn) is rasterised once per
// radius and reused, so following a card that grows every frame costs a few dozen rectangles,
// not a path filled at the window's size.
//
// Not thread-safe; one per panel, on the main thread.

#include <QRect>
#include <QRegion>

#include <map>
#include <vector>

namespace lq {

class OutlinePixels {
public:
    /// The pixels of `rect` with continuous corners of `radius`, both in device pixels.
    QRegion regionOf(const QRect& rect, double radius);

private:
    // For each pixel row from the top edge, how many pixels the corner takes from each side.
    const std::vector<int>& cornerInsets(double radius);

    std::map<long long, std::vector<int>> profiles_; // by radius in 1/64 px
};

} // namespace lq
