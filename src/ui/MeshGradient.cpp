/*
 * Draws a mesh gradient: the mesh maps a parameter square onto view coordinates by bilinear
 * interpolation of its grid points, and colours each parameter by blending the four corner colours
 * of its cell. MeshGradient::view wraps a copy of the mesh in a view node, and resolving that node
 * makes the drawing element. At each draw the element cuts every cell into small quads and paints
 * each quad flat, with the colour at its centre, into a reduced-resolution image. It then
 * stretches that image over its frame. position and color both find their cell through cellAt and
 * return a neutral value for a mesh that fails isValid.
 */
#include "ui/MeshGradient.h"

#include "ui/Element.h"
#include "ui/ViewNodes.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace lq::ui {

namespace {

// Each cell is cut into this many quads a side before drawing; the picture is drawn at a quarter
// of the device resolution and scaled up smoothly, which hides the quads' edges.
constexpr int kSubdivisions = 32;
constexpr double kRasterFraction = 0.25;

// Weights that make the blend's slope vanish at a cell's edges, so neighbouring cells meet
// without a crease.
double smooth(double f)
{
    // The slope 6f(1 − f) is zero at 0 and 1; e.g. f = 0.25 weighs 0.15625 rather than 0.25, while
    // f = 0.5 stays 0.5.
    return f * f * (3 - 2 * f);
}

// A parameter located in the mesh: the top-left grid point of its cell and how far across that
// cell it lies.
struct Cell {
    int column = 0;
    int row = 0;
    double u = 0; // within the cell, 0..1
    double v = 0;
};

Cell cellAt(const MeshGradient& mesh, double s, double t)
{
    // Maps s to grid units; e.g. for width 3, s = 0.75 gives x = 1.5, so column 1 with u = 0.5.
    const double x = std::clamp(s, 0.0, 1.0) * (mesh.width - 1);
    const double y = std::clamp(t, 0.0, 1.0) * (mesh.height - 1);
    Cell c;
    // Needs width and height of at least 2. The min keeps s = 1 in the last cell with u = 1 rather
    // than a column past the grid; e.g. for width 3, x = 2 gives column 1, u = 1.
    c.column = std::min(int(x), mesh.width - 2);
    c.row = std::min(int(y), mesh.height - 2);
    c.u = x - c.column;
    c.v = y - c.row;
    return c;
}

class MeshGradientElement final : public Element {
public:
    MeshGradientElement(std::shared_ptr<const Environment> env, MeshGradient mesh)
        : Element(std::move(env)), mesh_(std::move(mesh))
    {
    }
    const MeshGradient& mesh() const { return mesh_; }

protected:
    QSizeF computeSize(const ProposedSize& proposal) override
    {
        // A missing or infinite proposal falls back to 10 points on that axis; any finite proposal
        // is taken whole.
        auto length = [](std::optional<double> p) { return p && std::isfinite(*p) ? *p : 10.0; };
        return {length(proposal.width), length(proposal.height)};
    }

    void draw(PaintContext& ctx) override
    {
        const QSizeF size = frame().size();
        if (size.isEmpty() || !mesh_.isValid()) return;
        const ColorScheme scheme = environment().colorScheme;
        const double scale = environment().displayScale * kRasterFraction;
        // Each side gets at least one pixel; e.g. a 200 × 100 frame at displayScale 2 rasterises
        // at 100 × 50.
        const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // The background shows wherever displaced points leave part of the unit square uncovered.
        image.fill(mesh_.background.toQColor(scheme));
        {
            // The painter lives only in this block, so it has finished painting the image before
            // the image is drawn below.
            QPainter p(&image);
            // Scaling by the pixel size lets the quads be drawn straight in the mesh's unit
            // coordinates.
            p.scale(pixels.width(), pixels.height());
            p.setPen(Qt::NoPen);
            // e.g. a 3 × 3 mesh is cut into 64 × 64 quads.
            const int columns = (mesh_.width - 1) * kSubdivisions;
            const int rows = (mesh_.height - 1) * kSubdivisions;
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < columns; ++i) {
                    const double s0 = double(i) / columns, s1 = double(i + 1) / columns;
                    const double t0 = double(j) / rows, t1 = double(j + 1) / rows;
                    QPolygonF quad{mesh_.position(s0, t0), mesh_.position(s1, t0), mesh_.position(s1, t1),
                                   mesh_.position(s0, t1)};
                    p.setBrush(mesh_.color((s0 + s1) / 2, (t0 + t1) / 2, scheme));
                    p.drawPolygon(quad);
                }
        }
        ctx.painter.save();
        // Smooth scaling blurs the quads' edges as the small image is stretched over the frame.
        ctx.painter.setRenderHint(QPainter::SmoothPixmapTransform);
        ctx.painter.drawImage(QRectF(QPointF(0, 0), size), image);
        ctx.painter.restore();
    }

private:
    MeshGradient mesh_;
};

struct MeshGradientNode final : ViewNode {
    MeshGradient mesh;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        return std::make_unique<MeshGradientElement>(ctx.environment(), mesh);
    }
};

} // namespace

bool MeshGradient::isValid() const
{
    // The max(0, …) keeps two negative dimensions from multiplying into a positive count, e.g. −2
    // × −3 into 6.
    const auto count = std::size_t(std::max(0, width) * std::max(0, height));
    return width >= 2 && height >= 2 && points.size() == count && colors.size() == count;
}

QPointF MeshGradient::position(double s, double t) const
{
    // An invalid mesh maps the parameter to itself.
    if (!isValid()) return {s, t};
    const Cell c = cellAt(*this, s, t);
    auto at = [this](int column, int row) {
        const MeshPoint& p = points[std::size_t(row * width + column)];
        return QPointF(p.x, p.y);
    };
    // Interpolates along the cell's top and bottom edges by u, then between those two points by v.
    const QPointF top = at(c.column, c.row) * (1 - c.u) + at(c.column + 1, c.row) * c.u;
    const QPointF bottom = at(c.column, c.row + 1) * (1 - c.u) + at(c.column + 1, c.row + 1) * c.u;
    return top * (1 - c.v) + bottom * c.v;
}

QColor MeshGradient::color(double s, double t, ColorScheme scheme) const
{
    if (!isValid()) return {};
    const Cell c = cellAt(*this, s, t);
    const double u = smoothsColors ? smooth(c.u) : c.u;
    const double v = smoothsColors ? smooth(c.v) : c.v;
    // Blended premultiplied, so a transparent corner does not darken its neighbours.
    double r = 0, g = 0, b = 0, a = 0;
    auto add = [&](int column, int row, double weight) {
        const QColor q = colors[std::size_t(row * width + column)].toQColor(scheme);
        const double alpha = q.alphaF() * weight;
        r += q.redF() * alpha;
        g += q.greenF() * alpha;
        b += q.blueF() * alpha;
        a += alpha;
    };
    add(c.column, c.row, (1 - u) * (1 - v));
    add(c.column + 1, c.row, u * (1 - v));
    add(c.column, c.row + 1, (1 - u) * v);
    add(c.column + 1, c.row + 1, u * v);
    // With every weighted corner transparent the sum is zero, so transparent is returned rather
    // than dividing by it. Otherwise, e.g. opaque red and transparent black at u = 0.5 give r = a
    // = 0.5, which un-premultiplies to red at half alpha, not dark red.
    if (a <= 0) return QColor::fromRgbF(0, 0, 0, 0);
    return QColor::fromRgbF(float(r / a), float(g / a), float(b / a), float(a));
}

const MeshGradient* drawnMesh(const Element& element)
{
    // Any element other than a mesh gradient's yields null.
    const auto* mesh = dynamic_cast<const MeshGradientElement*>(&element);
    return mesh ? &mesh->mesh() : nullptr;
}

View MeshGradient::view() const
{
    auto node = std::make_shared<MeshGradientNode>();
    // The node holds its own copy of the mesh, so changing this value afterwards does not alter
    // the view.
    node->mesh = *this;
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

} // namespace lq::ui
