/*
 * Builds painter paths for the basic shapes: rectangles, rounded rectangles with circular or
 * continuous corners, capsules, circles, ellipses and custom paths. A shape first shrinks its rect
 * by its inset, then builds the untrimmed outline for its kind, and trims that outline when it is
 * trimmed. Continuous corners are three cubic segments per corner, set by fixed control points
 * scaled by the radius. cornerReach reports how far each corner's curve runs along its edges,
 * using the same radius rules as the path.
 */
#include "ui/ShapeGeometry.h"

#include "ui/PathTrim.h"

#include <algorithm>

namespace lq::ui {

namespace {
// Control points of one smooth corner, in radii from the corner's vertex (x along the edge
// leaving the vertex, y along the edge entering it).
constexpr double kExtent = 1.52866483;
constexpr double kC1 = 1.08849323;
constexpr double kC2 = 0.86840689;
constexpr double kP1a = 0.63149399;
constexpr double kP1b = 0.07491100;
constexpr double kC3 = 0.37282392;
constexpr double kC4 = 0.16905899;
} // namespace

// Each corner runs from kExtent radii before its vertex on the edge the path arrives on to kExtent
// radii past it on the leaving edge; the lambdas map (x, y) so that x runs back along the arriving
// edge and y along the leaving one, and the mirrored control-point pairs make each corner
// symmetric about its diagonal.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0) return path;
    // The radius is limited so that two corners fit along the shorter side; e.g. a 100×40 rect
    // limits r to 20 / kExtent ≈ 13.08, and each corner then reaches 20 along its edges.
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2 / kExtent);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const double l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    // Points relative to each corner, mirrored per corner.
    auto tr = [&](double x, double y) { return QPointF(ri - x * r, t + y * r); };
    auto br = [&](double x, double y) { return QPointF(ri - y * r, b - x * r); };
    auto bl = [&](double x, double y) { return QPointF(l + x * r, b - y * r); };
    auto tl = [&](double x, double y) { return QPointF(l + y * r, t + x * r); };

    // Starts at the end of the top-left corner and runs clockwise: the top edge, the top-right
    // corner, and so on, closing at the start.
    path.moveTo(l + kExtent * r, t);
    path.lineTo(tr(kExtent, 0));
    path.cubicTo(tr(kC1, 0), tr(kC2, 0), tr(kP1a, kP1b));
    path.cubicTo(tr(kC3, kC4), tr(kC4, kC3), tr(kP1b, kP1a));
    path.cubicTo(tr(0, kC2), tr(0, kC1), tr(0, kExtent));
    path.lineTo(br(kExtent, 0));
    path.cubicTo(br(kC1, 0), br(kC2, 0), br(kP1a, kP1b));
    path.cubicTo(br(kC3, kC4), br(kC4, kC3), br(kP1b, kP1a));
    path.cubicTo(br(0, kC2), br(0, kC1), br(0, kExtent));
    path.lineTo(bl(kExtent, 0));
    path.cubicTo(bl(kC1, 0), bl(kC2, 0), bl(kP1a, kP1b));
    path.cubicTo(bl(kC3, kC4), bl(kC4, kC3), bl(kP1b, kP1a));
    path.cubicTo(bl(0, kC2), bl(0, kC1), bl(0, kExtent));
    path.lineTo(tl(kExtent, 0));
    path.cubicTo(tl(kC1, 0), tl(kC2, 0), tl(kP1a, kP1b));
    path.cubicTo(tl(kC3, kC4), tl(kC4, kC3), tl(kP1b, kP1a));
    path.cubicTo(tl(0, kC2), tl(0, kC1), tl(0, kExtent));
    path.closeSubpath();
    return path;
}

QPainterPath ShapeGeometry::path(const QRectF& rect) const
{
    // An empty result is returned only for negative sizes, when twice the inset exceeds a side; a
    // zero width or height still yields a path.
    const QRectF outline = inset_ == 0 ? rect : rect.adjusted(inset_, inset_, -inset_, -inset_);
    // An inset larger than half the rectangle leaves no outline.
    if (outline.width() < 0 || outline.height() < 0) return {};
    if (!isTrimmed()) return untrimmedPath(outline);
    return trimmedPath(untrimmedPath(outline), trimFrom_, trimTo_);
}

std::optional<double> ShapeGeometry::cornerReach(const QRectF& rect) const
{
    const QRectF outline = rect.adjusted(inset_, inset_, -inset_, -inset_);
    if (isTrimmed() || outline.width() < 0 || outline.height() < 0) return std::nullopt;
    const double half = std::min(outline.width(), outline.height()) / 2;
    switch (kind_) {
    case Kind::rectangle:
        return 0.0;
    case Kind::roundedRectangle: {
        // Same radius and clamping as untrimmedPath, so the reach matches the drawn corner; e.g.
        // 100×40 with radius 20 and inset 2 gives outline 96×36, half 18, radius 18 clamped to 18
        // / kExtent, and a reach of 18.
        const double radius = std::max(0.0, cornerRadius_ - inset_);
        if (style_ == RoundedCornerStyle::continuous) return std::clamp(radius, 0.0, half / kExtent) * kExtent;
        return std::clamp(radius, 0.0, half);
    }
    case Kind::capsule:
        return half;
    case Kind::circle:
    case Kind::ellipse:
    case Kind::custom:
        break;
    }
    return std::nullopt;
}

QPainterPath ShapeGeometry::untrimmedPath(const QRectF& rect) const
{
    QPainterPath p;
    switch (kind_) {
    case Kind::rectangle:
        p.addRect(rect);
        break;
    case Kind::roundedRectangle: {
        // An inset outline runs parallel to the original: its corners are tighter by the inset.
        const double radius = std::max(0.0, cornerRadius_ - inset_);
        if (style_ == RoundedCornerStyle::continuous) return continuousRoundedRect(rect, radius);
        const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
        p.addRoundedRect(rect, r, r);
        break;
    }
    case Kind::capsule: {
        const double r = std::min(rect.width(), rect.height()) / 2;
        p.addRoundedRect(rect, r, r);
        break;
    }
    case Kind::circle: {
        // A circle takes the shorter side as its diameter and is centred in the rect.
        const double d = std::min(rect.width(), rect.height());
        p.addEllipse(QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
        break;
    }
    case Kind::ellipse:
        p.addEllipse(rect);
        break;
    case Kind::custom:
        // Without a custom builder the result is an empty path.
        if (custom_) return custom_(rect);
        break;
    }
    return p;
}

} // namespace lq::ui
