// A panel's window shape without a compositor: the card's rounded outline as a few row bands,
// against the outline's path filled at full size.

#include "platform/linux/qt/OutlinePixels.h"

#include "ui/ShapeGeometry.h"

#include <QPainterPath>
#include <QPolygon>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace lq {
namespace {

// The first and last pixel of row `y` of `region` (none: {0, -1}).
std::pair<int, int> rowExtent(const QRegion& region, int y)
{
    std::pair<int, int> extent{INT_MAX, INT_MIN};
    for (const QRect& r : region) {
        if (r.top() > y || r.bottom() < y) continue;
        extent = {std::min(extent.first, r.left()), std::max(extent.second, r.right())};
    }
    return extent.first == INT_MAX ? std::pair{0, -1} : extent;
}

// Rows of the upper half whose ends differ by more than a pixel from the filled path's (which
// rasterises its right edge a pixel off, and its lower corners a row off: no eye sees either).
int rowsApartFromFilled(const QRegion& bands, const QRegion& filled, const QRect& rect)
{
    int apart = 0;
    for (int y = rect.top() - 1; y <= rect.center().y(); ++y) {
        const auto [aLeft, aRight] = rowExtent(bands, y);
        const auto [bLeft, bRight] = rowExtent(filled, y);
        if (std::abs(aLeft - bLeft) > 1 || std::abs(aRight - bRight) > 1) ++apart;
    }
    return apart;
}

// Rows that do not mirror their counterpart about the rectangle's centre, up-down and left-right.
int unmirroredRows(const QRegion& bands, const QRect& rect)
{
    int unmirrored = 0;
    for (int y = 0; y < rect.height(); ++y) {
        const auto [left, right] = rowExtent(bands, rect.top() + y);
        const bool mirrored = rowExtent(bands, rect.bottom() - y) == std::pair{left, right}
            && left - rect.left() == rect.right() - right;
        unmirrored += !mirrored;
    }
    return unmirrored;
}

TEST(OutlinePixels, BandsCoverThePixelsOfTheFilledOutline)
{
    struct Case {
        const char* name;
        QRect rect;
        double radius;
        int maxBands; // a shape, not a per-pixel mask
    };
    const Case cases[] = {
        {"card at 1x", QRect(8, 24, 544, 320), 16, 70},
        {"card at 2x, odd origin", QRect(17, 49, 1088, 641), 32, 140},
        {"a row tall card grows", QRect(8, 24, 544, 97), 16, 70},
        {"fractional radius", QRect(0, 0, 300, 200), 12.5, 60},
        {"no corners", QRect(3, 4, 50, 60), 0, 1},
        {"smaller than its corners", QRect(0, 0, 20, 12), 16, 1000},
    };
    OutlinePixels pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion bands = pixels.regionOf(c.rect, c.radius);
        const QRegion filled = c.radius > 0
            ? QRegion(ui::continuousRoundedRect(QRectF(c.rect), c.radius).toFillPolygon().toPolygon())
            : QRegion(c.rect);
        if (c.maxBands < 1000) { // the small case is the path itself
            EXPECT_EQ(rowsApartFromFilled(bands, filled, c.rect), 0);
            EXPECT_EQ(unmirroredRows(bands, c.rect), 0);
        }
        EXPECT_TRUE(c.rect.contains(bands.boundingRect()));
        EXPECT_LE(bands.rectCount(), c.maxBands);
        // The same outline again comes from the corner profile already made.
        EXPECT_EQ(pixels.regionOf(c.rect, c.radius), bands);
    }
    EXPECT_TRUE(pixels.regionOf(QRect(), 16).isEmpty());
}

} // namespace
} // namespace lq
