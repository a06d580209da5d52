#include "platform/linux/qt/OutlinePixels.h"

#include "ui/ShapeGeometry.h"

#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace lq {
namespace {

QRegion filledPath(const QRectF& rect, double radius)
{
    return QRegion(ui::continuousRoundedRect(rect, radius).toFillPolygon().toPolygon());
}

} // namespace

const std::vector<int>& OutlinePixels::cornerInsets(double radius)
{
    const long long key = std::llround(radius * 64);
    if (auto it = profiles_.find(key); it != profiles_.end()) return it->second;
    // A square well beyond the corner's reach (continuous corners run ~1.53 radii): its top
    // rows up to the first full one are the profile.
    const int side = int(std::ceil(4 * radius)) + 8;
    const QRegion square = filledPath(QRectF(0, 0, side, side), radius);
    std::vector<int> insets;
    for (int y = 0; y < side / 2; ++y) {
        int left = side / 2; // a row the shape does not reach at all
        for (const QRect& r : square)
            if (r.top() <= y && y <= r.bottom()) left = std::min(left, r.left());
        if (left == 0) break;
        insets.push_back(left);
    }
    return profiles_.emplace(key, std::move(insets)).first->second;
}

QRegion OutlinePixels::regionOf(const QRect& rect, double radius)
{
    if (rect.isEmpty()) return {};
    if (radius <= 0) return QRegion(rect);
    const std::vector<int>& insets = cornerInsets(radius);
    const int rows = int(insets.size());
    const int widest = insets.empty() ? 0 : insets.front();
    // Too small for the corners to stay apart: the path itself.
    if (rect.height() < 2 * rows + 1 || rect.width() < 2 * widest + 1) return filledPath(QRectF(rect), radius);

    std::vector<QRect> bands;
    bands.reserve(std::size_t(2 * rows + 1));
    auto band = [&](int top, int height, int inset) {
        if (inset * 2 < rect.width()) bands.emplace_back(rect.left() + inset, top, rect.width() - 2 * inset, height);
    };
    // Top corner rows, equal insets merged into one band.
    for (int y = 0; y < rows;) {
        int end = y + 1;
        while (end < rows && insets[std::size_t(end)] == insets[std::size_t(y)]) ++end;
        band(rect.top() + y, end - y, insets[std::size_t(y)]);
        y = end;
    }
    band(rect.top() + rows, rect.height() - 2 * rows, 0);
    // Bottom corner rows mirror the top ones.
    for (int y = rows - 1; y >= 0;) {
        int start = y;
        while (start > 0 && insets[std::size_t(start - 1)] == insets[std::size_t(y)]) --start;
        band(rect.bottom() - y, y - start + 1, insets[std::size_t(y)]);
        y = start - 1;
    }
    QRegion region;
    region.setRects(bands.data(), int(bands.size()));
    return region;
}

} // namespace lq
