/*
 * Holds a fixed catalogue of line-drawn symbols on a small design grid and turns them into
 * outlines at a given scale and stroke width. Designs are built once with a chainable Pen over
 * QPainterPath. Each design records a width, a label, centre lines to stroke, and optionally areas
 * to fill plus lines and areas to cut out of those fills. makeOutline scales and strokes the
 * lines, and for filled designs runs the boolean operations on a finer grid. outline() caches the
 * results under a mutex, keyed by name and quantised sizes.
 */
#include "ui/SymbolCatalogue.h"

#include "ui/PathTrim.h"

#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace lq::ui {

namespace {

// A pen on the design grid: the drawings below read like the strokes of a sketch.
class Pen {
public:
    Pen& move(double x, double y)
    {
        path_.moveTo(x, y);
        return *this;
    }
    Pen& line(double x, double y)
    {
        path_.lineTo(x, y);
        return *this;
    }
    Pen& quad(double cx, double cy, double x, double y)
    {
        path_.quadTo(cx, cy, x, y);
        return *this;
    }
    /// An arc about (cx, cy): angles in degrees, 0 at three o'clock, positive anticlockwise on
    /// screen. Joined to the current point by a line; starts a new line when there is none.
    Pen& arc(double cx, double cy, double r, double startDeg, double sweepDeg)
    {
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        // Without a fresh start, arcTo joins the current point to the arc's start with a line. In
        // "command", the line ends at (7, 4.5), which is exactly the start of arc(4.5, 4.5, 2.5,
        // 0, 270) at angle 0, so the joining line has no length.
        if (path_.elementCount() == 0 || startsNew_) path_.arcMoveTo(box, startDeg);
        // The flag is cleared here, so newArc affects only the next arc.
        startsNew_ = false;
        path_.arcTo(box, startDeg, sweepDeg);
        return *this;
    }
    /// Begins a new line at the start of the next arc.
    Pen& newArc()
    {
        startsNew_ = true;
        return *this;
    }
    Pen& close()
    {
        path_.closeSubpath();
        return *this;
    }
    Pen& circle(double cx, double cy, double r)
    {
        path_.addEllipse(QPointF(cx, cy), r, r);
        return *this;
    }
    Pen& roundRect(double x, double y, double w, double h, double r)
    {
        path_.addRoundedRect(QRectF(x, y, w, h), r, r);
        return *this;
    }
    /// A round dot as wide as the line (a stroke of almost no length).
    Pen& dot(double x, double y) { return move(x, y - 0.02).line(x, y + 0.02); }
    /// A closed polygon whose corners are rounded off `cut` units along each edge.
    Pen& polygon(std::initializer_list<QPointF> points, double cut)
    {
        const std::vector<QPointF> p(points);
        const auto toward = [cut](QPointF from, QPointF to) {
            const QPointF d = to - from;
            const double len = std::hypot(d.x(), d.y());
            // When the edge is shorter than twice the cut, the two corners would overlap, so both
            // meet at the midpoint. Example: an edge of length 1 with a cut of 0.6 takes its
            // middle.
            return len <= 2 * cut ? (from + to) / 2 : from + d * (cut / len);
        };
        const std::size_t n = p.size();
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF& corner = p[i];
            // The corner becomes a quadratic curve from the point `in` (toward the previous
            // vertex) to the point `out` (toward the next), with the vertex as its control point.
            // The lines between these curves are the straight parts of the edges.
            const QPointF in = toward(corner, p[(i + n - 1) % n]);
            const QPointF out = toward(corner, p[(i + 1) % n]);
            if (i == 0)
                path_.moveTo(in);
            else
                path_.lineTo(in);
            path_.quadTo(corner, out);
        }
        // Closing adds the last straight part, from the final `out` back to the first `in`.
        path_.closeSubpath();
        return *this;
    }
    /// A four-pointed star with inward-curving sides (sparkles).
    Pen& star(double cx, double cy, double rx, double ry, double pinch = 0.16)
    {
        // The control points sit pinch × radius from the centre, pulling each side inward.
        // Example: rx 7.5 with pinch 0.16 puts the horizontal controls 1.2 from the centre. A
        // smaller pinch gives thinner points.
        const double kx = rx * pinch, ky = ry * pinch;
        path_.moveTo(cx, cy - ry);
        path_.quadTo(cx + kx, cy - ky, cx + rx, cy);
        path_.quadTo(cx + kx, cy + ky, cx, cy + ry);
        path_.quadTo(cx - kx, cy + ky, cx - rx, cy);
        path_.quadTo(cx - kx, cy - ky, cx, cy - ry);
        path_.closeSubpath();
        return *this;
    }

    QPainterPath path() const { return path_; }
    // The implicit conversion lets a Pen chain be passed wherever a QPainterPath is expected, as
    // in the catalogue entries.
    operator QPainterPath() const { return path_; } // NOLINT

private:
    QPainterPath path_;
    bool startsNew_ = false;
};

QPointF polar(double cx, double cy, double r, double deg)
{
    const double a = deg * std::numbers::pi / 180;
    // The y term is subtracted because screen y grows downward, so positive angles turn
    // anticlockwise on screen, as in Pen::arc.
    return {cx + r * std::cos(a), cy - r * std::sin(a)};
}

// A gear of eight teeth with its hub.
QPainterPath gear()
{
    constexpr double cx = 10, cy = 10, tip = 7.9, root = 6.1;
    Pen pen;
    // Each tooth is drawn as a flank line from the root circle at a-14 to the tip at a-9, then a
    // tip arc to a+9. Next comes a second flank line to the root at a+14, then a root arc of 17
    // degrees to a+31. The root arc ends at the next tooth's a-14 (45 - 14 = 31), so the teeth
    // join without gaps.
    for (int i = 0; i < 8; ++i) {
        const double a = i * 45.0;
        const QPointF rootStart = polar(cx, cy, root, a - 14);
        if (i == 0)
            pen.move(rootStart.x(), rootStart.y());
        else
            pen.line(rootStart.x(), rootStart.y());
        pen.arc(cx, cy, tip, a - 9, 18);
        pen.arc(cx, cy, root, a + 14, 17);
    }
    pen.close();
    // The hub is a separate closed subpath, stroked along with the teeth.
    pen.circle(cx, cy, 2.6);
    return pen;
}

SymbolDesign strokes(double width, QString label, QPainterPath lines)
{
    SymbolDesign d;
    d.width = width;
    d.label = std::move(label);
    d.strokes = std::move(lines);
    return d;
}

SymbolDesign filled(double width, QString label, QPainterPath areas, QPainterPath lines = {},
                    QPainterPath cutLines = {}, QPainterPath cutAreas = {})
{
    // A filled design reuses strokes() for its width, label and lines. The lines are drawn over
    // the fill. The cut lines and cut areas are removed from it.
    SymbolDesign d = strokes(width, std::move(label), std::move(lines));
    d.fills = std::move(areas);
    d.cutStrokes = std::move(cutLines);
    d.cutFills = std::move(cutAreas);
    return d;
}

// The pushpin's head and flared collar.
QPainterPath pinBody()
{
    return Pen().polygon({{4.8, 2.8}, {9.2, 2.8}, {8.7, 8.3}, {11.3, 11.6}, {2.7, 11.6}, {5.3, 8.3}}, 0.6);
}
QPainterPath pinNeedle() { return Pen().move(7, 11.6).line(7, 17.6); }
QPainterPath pinPath()
{
    // The outline pin strokes both its head and its needle, while "pin.fill" fills the head and
    // strokes only the needle.
    QPainterPath p = pinBody();
    p.addPath(pinNeedle());
    return p;
}

using Catalogue = std::map<QString, SymbolDesign>;

Catalogue makeCatalogue()
{
    Catalogue c;
    c["arrow.counterclockwise"] = strokes(20, "Arrow counterclockwise",
        Pen().arc(10, 11, 6.2, 150, 300).move(12.6, 2.2).line(10, 4.8).line(12.6, 7.4));
    c["arrow.up"] = strokes(16, "Up arrow",
        Pen().move(8, 16.8).line(8, 3.2).move(2.8, 8.4).line(8, 3.2).line(13.2, 8.4));
    c["checkmark"] = strokes(18.5, "Checkmark", Pen().move(2.5, 10.5).line(7, 15.5).line(16, 4));
    // The checkmark is passed as cut lines, so it is stroked and removed from the disc rather than
    // drawn on it.
    c["checkmark.circle.fill"] = filled(20, "Checkmark in a circle", Pen().circle(10, 10, 7.9), {},
        Pen().move(6.4, 10.2).line(8.9, 12.8).line(13.6, 7.2));
    c["chevron.left"] = strokes(11, "Back", Pen().move(8, 3.2).line(3, 10).line(8, 16.8));
    c["circle"] = strokes(20, "Circle", Pen().circle(10, 10, 7.9));
    // The looped square of the Command key, drawn as one line through its four loops.
    c["command"] = strokes(20, "Command",
        Pen().move(7, 13).line(7, 4.5).arc(4.5, 4.5, 2.5, 0, 270)
             .line(15.5, 7).arc(15.5, 4.5, 2.5, 270, 270)
             .line(13, 15.5).arc(15.5, 15.5, 2.5, 180, 270)
             .line(4.5, 13).arc(4.5, 15.5, 2.5, 90, 270)
             .close());
    // A document with another one behind it.
    c["doc.on.doc"] = strokes(19, "Copy",
        Pen().move(5.5, 13.5).line(4.5, 13.5).arc(4.5, 11.5, 2, 270, -90).line(2.5, 4.5)
             .arc(4.5, 4.5, 2, 180, -90).line(10, 2.5).arc(10, 4.5, 2, 90, -90).line(12, 5.2)
             .roundRect(7, 7, 9.5, 10.5, 2));
    c["doc.text"] = strokes(16, "Document",
        Pen().move(9, 2.5).line(4.5, 2.5).arc(4.5, 4.5, 2, 90, 90).line(2.5, 15.5)
             .arc(4.5, 15.5, 2, 180, 90).line(11.5, 17.5).arc(11.5, 15.5, 2, 270, 90).line(13.5, 7).close()
             .move(9, 2.8).line(9, 7).line(13.2, 7)
             .move(5.5, 10.5).line(10.5, 10.5).move(5.5, 14).line(10.5, 14));
    c["exclamationmark.triangle"] = strokes(20, "Warning",
        Pen().polygon({{10, 2.6}, {18.2, 16.8}, {1.8, 16.8}}, 1.6).move(10, 7.6).line(10, 11.8).dot(10, 14.4));
    // The stroked lens outline and the pupil disc are both subtracted from the filled circle.
    c["eye.circle.fill"] = filled(20, "Eye in a circle", Pen().circle(10, 10, 7.9), {},
        Pen().move(5, 10).quad(10, 4.6, 15, 10).quad(10, 15.4, 5, 10).close(), Pen().circle(10, 10, 1.9));
    c["gearshape"] = strokes(20, "Settings", gear());
    c["keyboard"] = strokes(23, "Keyboard",
        Pen().roundRect(2, 4.5, 19, 11, 2.5)
             .dot(6.7, 7.8).dot(9.9, 7.8).dot(13.1, 7.8).dot(16.3, 7.8)
             .dot(6.7, 10.6).dot(9.9, 10.6).dot(13.1, 10.6).dot(16.3, 10.6)
             .move(8.2, 13.2).line(14.8, 13.2));
    c["menubar.arrow.up.rectangle"] = strokes(22, "Menu bar",
        Pen().roundRect(2, 3, 18, 14, 2.5).move(2, 7).line(20, 7)
             .move(11, 15).line(11, 10).move(8.3, 12.7).line(11, 10).line(13.7, 12.7));
    // newArc keeps the stand's arc from being joined by a line to the point where the rounded
    // rectangle ends.
    c["mic"] = strokes(16, "Microphone",
        Pen().roundRect(5.5, 2.5, 5, 9.5, 2.5).newArc().arc(8, 9.2, 5, 180, 180).move(8, 14.2).line(8, 17.5));
    c["minus.circle"] = strokes(20, "Remove", Pen().circle(10, 10, 7.9).move(6.2, 10).line(13.8, 10));
    c["person.crop.circle"] = strokes(20, "Person",
        Pen().circle(10, 10, 7.9).circle(10, 8, 2.9).move(4.8, 15.8).quad(7, 12.6, 10, 12.6).quad(13, 12.6, 15.2, 15.8));
    c["pin"] = strokes(14, "Pin", pinPath());
    c["pin.fill"] = filled(14, "Pin", pinBody(), pinNeedle());
    c["questionmark.bubble"] = strokes(21, "Question",
        Pen().move(5, 3).line(16, 3).arc(16, 6, 3, 90, -90).line(19, 11.5).arc(16, 11.5, 3, 0, -90)
             .line(9, 14.5).line(5.5, 17.5).line(5.5, 14.5).line(5, 14.5).arc(5, 11.5, 3, 270, -90)
             .line(2, 6).arc(5, 6, 3, 180, -90).close()
             .newArc().arc(10.5, 7.2, 2.2, 165, -225).line(10.5, 10.3).dot(10.5, 12.4));
    c["sparkle"] = filled(20, "Sparkle", Pen().star(10, 10, 7.5, 8));
    c["sparkles"] = filled(21, "Sparkles",
        Pen().star(8.5, 11.5, 6, 6.5).star(16.5, 5, 3, 3.3, 0.18).star(18, 13.5, 2, 2.2, 0.2));
    c["text.magnifyingglass"] = strokes(21, "Find text",
        Pen().move(2.5, 4).line(17.5, 4).move(2.5, 8.5).line(6.5, 8.5).move(2.5, 13).line(6.5, 13)
             .circle(13, 11.5, 4.3).move(16.2, 14.7).line(19, 17.5));
    c["text.quote"] = strokes(20, "Quote",
        Pen().move(3, 4).line(3, 16).move(7, 5).line(17.5, 5).move(7, 10).line(17.5, 10).move(7, 15).line(13.5, 15));
    // Each newArc keeps the three concentric arcs as separate strokes instead of linking their
    // ends.
    c["wifi.exclamationmark"] = strokes(22, "No connection",
        Pen().arc(9, 16, 11.4, 130, -80).newArc().arc(9, 16, 7.6, 130, -80).newArc().arc(9, 16, 3.8, 130, -80)
             .dot(9, 16).move(20, 6).line(20, 12.3).dot(20, 15.7));
    c["xmark"] = strokes(16, "Close", Pen().move(2.5, 4.5).line(13.5, 15.5).move(13.5, 4.5).line(2.5, 15.5));
    c["xmark.rectangle"] = strokes(22, "Close",
        Pen().roundRect(2, 3.5, 18, 13, 2.5).move(8.5, 7.5).line(13.5, 12.5).move(13.5, 7.5).line(8.5, 12.5));
    return c;
}

const Catalogue& catalogue()
{
    // The function-local static is built once, even with concurrent first calls, and is never
    // changed afterward. Pointers returned by design() therefore stay valid for the rest of the
    // program.
    static const Catalogue instance = makeCatalogue();
    return instance;
}

// Boolean operations flatten curves; they run on a finer grid so that the flattening stays well
// below a device pixel.
constexpr double kFine = 8;

QPainterPath strokeOutline(const QPainterPath& lines, double width)
{
    // Empty lines or a non-positive width give an empty path, which makeOutline treats as nothing
    // to draw or cut.
    if (lines.isEmpty() || width <= 0) return {};
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    // Symbols always use round caps and joins, whatever stroke style draws them elsewhere.
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(lines);
}

SymbolOutline makeOutline(const SymbolDesign& d, double unit, double strokeWidth)
{
    SymbolOutline o;
    o.strokeWidth = strokeWidth;
    const QTransform toPoints = QTransform::fromScale(unit, unit);
    // The unstroked lines are kept at point scale so that trimmedLines can trim them first and
    // stroke them afterward.
    o.strokes = toPoints.map(d.strokes);
    const QPainterPath lines = strokeOutline(o.strokes, strokeWidth);
    // A design without fills skips the boolean operations. Its whole outline is just the stroked
    // lines.
    if (d.fills.isEmpty()) {
        o.whole = lines;
        return o;
    }
    const QTransform fine = QTransform::fromScale(unit * kFine, unit * kFine);
    const double fineWidth = strokeWidth * kFine;
    const QPainterPath fills = fine.map(d.fills);
    // Uniting the fills with their own stroke grows each area by half the stroke width, so filled
    // and stroked symbols of the same weight look equally heavy.
    QPainterPath areas = fills.united(strokeOutline(fills, fineWidth));
    QPainterPath cuts = strokeOutline(fine.map(d.cutStrokes), fineWidth);
    if (!d.cutFills.isEmpty()) cuts = cuts.united(fine.map(d.cutFills));
    if (!cuts.isEmpty()) areas = areas.subtracted(cuts);
    // The finer grid is scaled back to points only after all boolean operations have run.
    o.areas = QTransform::fromScale(1 / kFine, 1 / kFine).map(areas);
    // The stroked lines are added on top of the areas; unlike the cuts, they are not subtracted.
    o.whole = lines.isEmpty() ? o.areas : o.areas.united(lines);
    return o;
}

} // namespace

QPainterPath SymbolOutline::trimmedLines(double from, double to) const
{
    // Trimming the centre lines before stroking puts round caps at the trimmed ends. Filled areas
    // are not part of the result.
    return strokeOutline(trimmedPath(strokes, from, to), strokeWidth);
}

const SymbolDesign* SymbolCatalogue::design(const QString& name)
{
    const auto it = catalogue().find(name);
    // The pointer refers into the static catalogue. An unknown name gives null.
    return it == catalogue().end() ? nullptr : &it->second;
}

QStringList SymbolCatalogue::names()
{
    QStringList out;
    // The catalogue is a std::map, so the names come out sorted in QString order.
    for (const auto& [name, design] : catalogue()) out.push_back(name);
    return out;
}

std::shared_ptr<const SymbolOutline> SymbolCatalogue::outline(const QString& name, double unit, double strokeWidth)
{
    const SymbolDesign* d = design(name);
    if (!d) return nullptr;
    // Sizes in use are few (a handful of fonts); quantised keys keep them so.
    const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(std::lround(unit * 1000)).arg(std::lround(strokeWidth * 1000));
    static std::mutex mutex;
    static std::unordered_map<QString, std::shared_ptr<const SymbolOutline>> cache;
    // The lookup, the build and the insert all run under one lock, so concurrent callers never
    // touch the map at the same time.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Past 512 entries, the whole cache is dropped instead of evicting single entries. Outlines
    // already handed out stay alive through their shared pointers.
    if (cache.size() > 512) cache.clear();
    auto made = std::make_shared<const SymbolOutline>(makeOutline(*d, unit, strokeWidth));
    cache.emplace(key, made);
    return made;
}

double SymbolCatalogue::strokeFraction(FontWeight weight)
{
    // The fraction grows steadily with weight, from 0.03 to 0.17. Any unlisted value falls back to
    // the regular weight's 0.085.
    switch (weight) {
    case FontWeight::ultraLight: return 0.03;
    case FontWeight::thin: return 0.045;
    case FontWeight::light: return 0.065;
    case FontWeight::regular: return 0.085;
    case FontWeight::medium: return 0.1;
    case FontWeight::semibold: return 0.115;
    case FontWeight::bold: return 0.13;
    case FontWeight::heavy: return 0.15;
    case FontWeight::black: return 0.17;
    }
    return 0.085;
}

QString SymbolCatalogue::labelFromName(const QString& name)
{
    QString words = name;
    // Example: "arrow.up" gives "arrow up". No other changes are made.
    words.replace(QLatin1Char('.'), QLatin1Char(' '));
    return words;
}

} // namespace lq::ui
