#pragma once
// What fills or strokes a shape: a colour or a gradient. Gradient stops are colours at
// locations 0..1; a gradient is resolved against the rectangle it paints and the colour scheme.

#include "ui/Color.h"
#include "ui/Geometry.h"

#include <QBrush>

#include <variant>
#include <vector>

namespace lq::ui {

struct GradientStop {
    Color color;
    double location = 0;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct Gradient {
    std::vector<GradientStop> stops;

    /// Colours spread evenly from 0 to 1.
    static Gradient evenly(std::initializer_list<Color> colors);
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top();
    UnitPoint endPoint = UnitPoint::bottom();
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

/// Colours swept clockwise around `center`, from startAngle to endAngle (degrees; 0 points to
/// the trailing side, 90 down).
struct AngularGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center();
    double startAngle = 0;
    double endAngle = 360;
    friend bool operator==(const AngularGradient&, const AngularGradient&) = default;
};

using ShapeStyle = std::variant<Color, LinearGradient, AngularGradient>;

/// The brush that paints `style` over `rect`.
QBrush makeBrush(const ShapeStyle& style, const QRectF& rect, ColorScheme scheme);

} // namespace lq::ui
