#pragma once
// Points, sizes and rectangles of the platform's two screen spaces, as Qt's floating-point types.
//
// - AppKit space (screens, the mouse, our own windows): origin at the lower left of the primary
//   screen, y grows upward.
// - Window-server space (window list bounds, accessibility positions and sizes, event locations):
//   origin at the upper left of the primary screen, y grows downward.
//
// QRectF's top()/bottom() read as minY/maxY in either space; the helpers below use the platform's
// own names so code written in AppKit space reads naturally.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lq::geometry {

inline double minX(const QRectF& r) { return r.x(); }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }
inline double midX(const QRectF& r) { return r.x() + r.width() / 2; }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2; }

/// The platform's point-in-rectangle test: the minimum edges belong to the rectangle, the
/// maximum edges do not; an empty rectangle contains nothing.
inline bool containsPoint(const QRectF& r, const QPointF& p)
{
    return r.width() > 0 && r.height() > 0 && p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r)
        && p.y() < maxY(r);
}

/// The platform's mouse-in-rectangle test in unflipped (AppKit) space, the rectangle as the user
/// sees it: its left and top (maxY) edges belong to it, its right and bottom (minY) edges do not,
/// so a point on the line between two stacked rectangles belongs to the lower one. An empty
/// rectangle contains nothing.
inline bool mouseInRect(const QPointF& p, const QRectF& r)
{
    return r.width() > 0 && r.height() > 0 && p.x() >= minX(r) && p.x() < maxX(r) && p.y() > minY(r)
        && p.y() <= maxY(r);
}

/// Whether two rectangles share an area of positive size.
inline bool intersects(const QRectF& a, const QRectF& b)
{
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && minX(a) < maxX(b)
        && minX(b) < maxX(a) && minY(a) < maxY(b) && minY(b) < maxY(a);
}

/// The part of `rect` inside `window` when the window is known, none when no part of it is there:
/// what the user sees of a window lies in that window, and a rectangle wholly outside it is a stale
/// or misread measure. Both in the same space.
inline std::optional<QRectF> keptInWindow(const QRectF& rect, const std::optional<QRectF>& window)
{
    if (!window) return rect;
    if (!intersects(rect, *window)) return std::nullopt;
    return rect.intersected(*window);
}

} // namespace lq::geometry
