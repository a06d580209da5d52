/*
 * Turns a ShapeStyle into a Qt brush for a given rectangle and colour scheme. A colour becomes a
 * solid brush, and a linear gradient maps its unit points into the rectangle. An angular gradient
 * becomes a conical gradient whose stops are mirrored so it sweeps clockwise. Every gradient's
 * stops are clamped to 0..1, resolved against the scheme and sorted before Qt sees them.
 */
#include "ui/ShapeStyle.h"

#include <QConicalGradient>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>

namespace lq::ui {

Gradient Gradient::evenly(std::initializer_list<Color> colors)
{
    Gradient g;
    const auto n = colors.size();
    std::size_t i = 0;
    for (const Color& c : colors) {
        // Example: three colours land at 0, 0.5 and 1. A single colour sits at 0, and the n > 1
        // test keeps n - 1 from dividing by zero.
        g.stops.push_back({c, n > 1 ? double(i) / double(n - 1) : 0.0});
        ++i;
    }
    return g;
}

namespace {

QGradientStops qtStops(const Gradient& g, ColorScheme scheme, bool reversedSpan, double span)
{
    QGradientStops stops;
    for (const GradientStop& s : g.stops) {
        double at = std::clamp(s.location, 0.0, 1.0);
        // With span 0.5, a stop at 0.2 lands at 0.9, and a stop at 0 lands at 1.0.
        if (reversedSpan) at = 1.0 - at * span;
        stops.append({at, s.color.toQColor(scheme)});
    }
    // Mirroring reverses the order of the stops, so they are sorted back to ascending. Stable
    // sorting keeps stops that share a location in their given order.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return stops;
}

} // namespace

QBrush makeBrush(const ShapeStyle& style, const QRectF& rect, ColorScheme scheme)
{
    if (const auto* c = std::get_if<Color>(&style)) return QBrush(c->toQColor(scheme));
    if (const auto* lg = std::get_if<LinearGradient>(&style)) {
        QLinearGradient q(lg->startPoint.in(rect), lg->endPoint.in(rect));
        q.setStops(qtStops(lg->gradient, scheme, false, 1));
        return QBrush(q);
    }
    const auto& ag = std::get<AngularGradient>(style);
    // Qt sweeps counter-clockwise from its angle; the layer sweeps clockwise (y down). Starting Qt
    // at the negated start angle and mirroring the locations gives the clockwise sweep.
    const double span = std::clamp(std::abs(ag.endAngle - ag.startAngle), 0.0, 360.0) / 360.0;
    QConicalGradient q(ag.center.in(rect), -ag.startAngle);
    q.setStops(qtStops(ag.gradient, scheme, true, span));
    return QBrush(q);
}

} // namespace lq::ui
