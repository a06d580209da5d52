#pragma once
// Parts of a path by length: what trimmed shapes and the draw-on of strokes show. Curves stay
// curves (they are split, not flattened), so a trimmed path is as smooth as the original at any
// scale.

#include <QPainterPath>

namespace lq::ui {

/// The length of the path's outline: every subpath in order, curves measured along their arc.
double pathLength(const QPainterPath& path);

/// The part of the outline between the fractions `from` and `to` of its whole length, subpaths
/// taken in order (a part that crosses from one subpath to the next is two subpaths). Fractions
/// are clamped to 0…1; `from` ≥ `to` gives an empty path.
QPainterPath trimmedPath(const QPainterPath& path, double from, double to);

} // namespace lq::ui
