#include "ui/StrokeStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lq::ui {

namespace {

// Qt draws a zero-length dash as nothing, not as a cap; a sliver of a dash keeps dotted lines
// (zero-length dashes with round caps) visible.
constexpr double kShortestDash = 1e-3;

Qt::PenCapStyle qtCap(LineCap cap)
{
    switch (cap) {
    case LineCap::butt: return Qt::FlatCap;
    case LineCap::round: return Qt::RoundCap;
    case LineCap::square: return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(LineJoin join)
{
    switch (join) {
    case LineJoin::miter: return Qt::SvgMiterJoin;
    case LineJoin::round: return Qt::RoundJoin;
    case LineJoin::bevel: return Qt::BevelJoin;
    }
    return Qt::SvgMiterJoin;
}

// The dash pattern in Qt's units (multiples of the line width); empty when the stroke is solid.
QList<qreal> qtDashes(const std::vector<double>& dash, double width)
{
    QList<qreal> out;
    if (dash.empty()) return out;
    double total = 0;
    for (double d : dash) {
        if (!(d >= 0) || !std::isfinite(d)) return {}; // a negative or broken pattern draws solid
        total += d;
    }
    if (total <= 0) return out;
    const int repeats = dash.size() % 2 == 0 ? 1 : 2;
    for (int r = 0; r < repeats; ++r)
        for (double d : dash) out.append(std::max(d, kShortestDash) / width);
    return out;
}

} // namespace

QPen makePen(const QBrush& brush, const StrokeStyle& style)
{
    const double width = style.lineWidth;
    if (!(width > 0) || !std::isfinite(width)) return QPen(Qt::NoPen);
    QPen pen(brush, width, Qt::SolidLine, qtCap(style.lineCap), qtJoin(style.lineJoin));
    // Qt's SVG mitre join measures its limit as the platform does and bevels beyond it.
    pen.setMiterLimit(std::max(style.miterLimit, 1.0));
    const QList<qreal> dashes = qtDashes(style.dash, width);
    if (!dashes.isEmpty()) {
        pen.setDashPattern(dashes);
        pen.setDashOffset(style.dashPhase / width);
    }
    return pen;
}

double strokeOutset(const StrokeStyle& style, bool sharpCorners)
{
    if (!(style.lineWidth > 0)) return 0;
    const double half = style.lineWidth / 2;
    double reach = style.lineCap == LineCap::square ? half * std::numbers::sqrt2 : half;
    if (style.lineJoin == LineJoin::miter)
        reach = std::max(reach, sharpCorners ? half * std::max(style.miterLimit, 1.0) : half * std::numbers::sqrt2);
    return reach;
}

} // namespace lq::ui
