/*
 * Builds the app's mark as vector paths on a kGrid-unit square and renders it three ways. A quill
 * (a leaf-shaped vane with its shaft carved out, plus a stroked nib) and a four-pointed star spark
 * are merged by mark() into one outline. The status item pictures fill that outline in black on
 * transparency, with an optional alpha-only halo, and the application icon fills it in white on a
 * rounded gradient tile. The SVG icon maps the same outline through the same inset and scale as
 * the raster icon and writes its elements as SVG path data.
 */
#include "ui/AppArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

namespace lq::ui {

namespace {

// The accent violet of the design assets ("LumenViolet") and a lighter shade for the gradient.
const QColor kViolet = QColor::fromRgbF(0.357f, 0.294f, 0.91f);
const QColor kVioletLight = QColor::fromRgbF(0.56f, 0.5f, 0.98f);
constexpr double kIconCorner = 0.22; // of the side, as desktop icon themes round their tiles

/// A four-pointed star with inward-curving sides around (x, y).
QPainterPath star(double x, double y, double radius)
{
    // Each side is a cubic whose two control points sit at one spot, `waist` from the centre on
    // the diagonal, which pulls the side inward; for radius 4.5 that spot is 0.81 units out.
    const double waist = radius * 0.18;
    QPainterPath path;
    path.moveTo(x, y - radius);
    path.cubicTo(x + waist, y - waist, x + waist, y - waist, x + radius, y);
    path.cubicTo(x + waist, y + waist, x + waist, y + waist, x, y + radius);
    path.cubicTo(x - waist, y + waist, x - waist, y + waist, x - radius, y);
    path.cubicTo(x - waist, y - waist, x - waist, y - waist, x, y - radius);
    path.closeSubpath();
    return path;
}

QPainterPath mark(bool largeSpark)
{
    QPainterPath whole = AppArtwork::quill();
    whole.addPath(AppArtwork::spark(largeSpark));
    // Winding fill makes the overlapping quill and spark add up instead of cancelling, and
    // simplified() merges them into a single outline.
    whole.setFillRule(Qt::WindingFill);
    return whole.simplified();
}

QString svgPathData(const QPainterPath& path)
{
    QString d;
    const auto number = [](double v) { return QString::number(v, 'f', 2); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        // Coordinates are written with two decimals.
        case QPainterPath::MoveToElement: d += QStringLiteral("M%1 %2").arg(number(e.x), number(e.y)); break;
        case QPainterPath::LineToElement: d += QStringLiteral("L%1 %2").arg(number(e.x), number(e.y)); break;
        case QPainterPath::CurveToElement: {
            // A cubic is stored as a CurveToElement (first control point) followed by two
            // CurveToDataElements (second control point, end point), so both are read here and
            // skipped by advancing i.
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            d += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                     .arg(number(e.x), number(e.y), number(c2.x), number(c2.y), number(end.x), number(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return d;
}

} // namespace

QPainterPath AppArtwork::quill()
{
    // The vane: a leaf from the top right down to the nib, its shaft cut out of it.
    QPainterPath vane;
    vane.moveTo(20.5, 2.5);
    vane.cubicTo(13, 3, 6.5, 8, 5.5, 16.5);
    vane.lineTo(7.5, 18.5);
    vane.cubicTo(15.5, 17.5, 20.5, 11, 20.5, 2.5);
    vane.closeSubpath();
    QPainterPathStroker thin;
    thin.setWidth(1.1);
    thin.setCapStyle(Qt::RoundCap);
    QPainterPath shaft;
    shaft.moveTo(18, 5.5);
    shaft.lineTo(8.5, 15.5);
    // Subtracting the 1.1-unit stroke of the shaft line cuts a thin slot through the vane.
    QPainterPath quill = vane.subtracted(thin.createStroke(shaft));
    // The nib below the vane.
    QPainterPathStroker nibStroke;
    nibStroke.setWidth(1.8);
    nibStroke.setCapStyle(Qt::RoundCap);
    QPainterPath nib;
    nib.moveTo(6.5, 17.5);
    nib.lineTo(3.5, 21);
    // The nib is a 1.8-unit round-capped stroke, united with the vane so the result is one filled
    // shape.
    return quill.united(nibStroke.createStroke(nib));
}

// The large star's centre (17.5, 18) is also where the glow's halo is centred.
QPainterPath AppArtwork::spark(bool large) { return large ? star(17.5, 18, 4.5) : star(17, 18.5, 3); }

std::optional<QImage> AppArtwork::statusItemImage(const QString& name, int pixels)
{
    const bool glowing = name == QLatin1String("StatusBarIconGlow");
    if (!glowing && name != QLatin1String("StatusBarIcon")) return std::nullopt;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps grid units to pixels; for 18 pixels one unit becomes 0.75 pixels.
    painter.scale(pixels / kGrid, pixels / kGrid);
    if (glowing) {
        // A soft halo around the spark: alpha only, so the tray's tint colours it too.
        QRadialGradient halo(QPointF(17.5, 18), 7);
        halo.setColorAt(0, QColor(0, 0, 0, 150));
        halo.setColorAt(1, QColor(0, 0, 0, 0));
        // The gradient fades alpha from 150 at the spark's centre to 0 at 7 units out; filling the
        // whole grid paints only that disc.
        painter.fillRect(QRectF(0, 0, kGrid, kGrid), halo);
    }
    // The glowing picture draws the larger spark.
    painter.fillPath(mark(glowing), Qt::black);
    painter.end();
    return image;
}

QImage AppArtwork::applicationIcon(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, pixels, pixels);
    tile.setColorAt(0, kVioletLight);
    tile.setColorAt(1, kViolet);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    // The corner radius scales with the side; a 128-pixel icon gets 28.16-pixel corners.
    painter.drawRoundedRect(QRectF(0, 0, pixels, pixels), pixels * kIconCorner, pixels * kIconCorner);
    // The mark fills the middle two thirds of the tile.
    painter.translate(pixels / 6.0, pixels / 6.0);
    // After a 1/6 inset, one grid unit becomes pixels × 2/3 / 24; at 96 pixels the inset is 16 and
    // the mark spans 64 pixels.
    painter.scale(pixels * 2 / 3.0 / kGrid, pixels * 2 / 3.0 / kGrid);
    painter.fillPath(mark(false), Qt::white);
    painter.end();
    return image;
}

QByteArray AppArtwork::applicationIconSvg()
{
    constexpr double side = 256;
    QTransform toTile;
    toTile.translate(side / 6, side / 6);
    // The same inset and scale as applicationIcon with a 256 side: 42.67 units of inset and 7.11
    // units per grid unit.
    toTile.scale(side * 2 / 3 / kGrid, side * 2 / 3 / kGrid);
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "<defs><linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
        "<stop offset=\"0\" stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/></linearGradient></defs>\n"
        "<rect width=\"256\" height=\"256\" rx=\"%3\" fill=\"url(#tile)\"/>\n"
        "<path fill=\"#ffffff\" fill-rule=\"%5\" d=\"%4\"/>\n"
        "</svg>\n")
                            .arg(kVioletLight.name(), kViolet.name(), QString::number(side * kIconCorner, 'f', 2),
                                 svgPathData(toTile.map(mark(false))),
                                 mark(false).fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero"));
    return svg.toUtf8();
}

} // namespace lq::ui
