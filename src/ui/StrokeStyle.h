#pragma once
// How a stroke is drawn: width, caps at open ends, joins at corners, dashes. Lengths are in
// points; the mitre limit is the longest mitre allowed, as a multiple of the line width (measured
// across the join, as the platform measures it), beyond which the join is bevelled.
//
//     Shape(ShapeGeometry::circle()).trim(0, 0.25).stroke(Color::black(), StrokeStyle{.lineWidth = 2, .lineCap = LineCap::round})

#include <QPen>

#include <cstdint>
#include <vector>

namespace lq::ui {

enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    /// Alternating lengths drawn and skipped (an odd count is repeated once); empty: solid.
    std::vector<double> dash{};
    /// How far into the dash pattern the stroke starts.
    double dashPhase = 0;

    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

/// The pen that draws `style` with `brush` (a style without width gives a pen that draws nothing).
QPen makePen(const QBrush& brush, const StrokeStyle& style);

/// How far the stroke of a closed outline with corners of at most 90 degrees may reach beyond the
/// outline (caps of open ends included); outlines with sharper corners pass `sharpCorners`.
double strokeOutset(const StrokeStyle& style, bool sharpCorners = false);

} // namespace lq::ui
