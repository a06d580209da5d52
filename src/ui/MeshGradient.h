#pragma once
// A mesh gradient: a grid of width × height points, each with a colour, that fills the space it
// is offered. Points are in unit coordinates of the view ((0, 0) top left, (1, 1) bottom right) and
// may be displaced from the regular grid; the colours blend across each cell of the mesh, smoothly
// (no visible creases at the cell edges) when smoothsColors is set. The picture is rebuilt from the
// points at every drawing, so a view that moves them animates.
//
//     MeshGradient{3, 3, points, colors}.view()

#include "ui/Color.h"
#include "ui/View.h"

#include <QColor>
#include <QPointF>

#include <vector>

namespace lq::ui {

struct MeshPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const MeshPoint&, const MeshPoint&) = default;
};

struct MeshGradient {
    int width = 3;
    int height = 3;
    /// Row by row, top row first; width × height of them.
    std::vector<MeshPoint> points;
    /// In the same order as the points.
    std::vector<Color> colors;
    Color background = Color::clear();
    bool smoothsColors = true;

    /// Whether the grid, points and colours agree in number (a mesh that does not draws nothing).
    bool isValid() const;
    /// Where the mesh parameter (s, t) ∈ [0, 1]² lies in unit coordinates of the view.
    QPointF position(double s, double t) const;
    /// The colour at the mesh parameter (s, t), in `scheme`.
    QColor color(double s, double t, ColorScheme scheme) const;

    View view() const;
    friend bool operator==(const MeshGradient&, const MeshGradient&) = default;
};

class Element;
/// The mesh `element` draws, when it is a mesh gradient's (tests read the drawn points).
const MeshGradient* drawnMesh(const Element& element);

} // namespace lq::ui
