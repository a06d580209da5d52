/*
 * Draws text runs, single glyphs and filled paths with the context's translation, opacity, blend
 * mode and accumulated blur, either straight onto a QPainter or into a recording of replayable
 * operations. Every drawing call goes through put(), which culls against the visible device
 * pixels. It then paints at once or records a closure with its device bounds; when blurring, it
 * instead rasterizes a device-pixel tile (at lower resolution for wide blurs), blurs it and hands
 * it to emitTile(). drawLayer() runs its content against a nested recording context, replays the
 * recording into one tile, blurs it as a group and composites it with this context's opacity and
 * mode.
 */
#include "ui/GraphicsContext.h"

#include "ui/Layer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace lq::ui {

namespace {

QPainter::CompositionMode compositionFor(GraphicsContext::BlendMode mode)
{
    // Any value not listed falls back to ordinary source-over compositing.
    switch (mode) {
    case GraphicsContext::BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case GraphicsContext::BlendMode::sourceAtop: return QPainter::CompositionMode_SourceAtop;
    case GraphicsContext::BlendMode::sourceIn: return QPainter::CompositionMode_SourceIn;
    case GraphicsContext::BlendMode::destinationOut: return QPainter::CompositionMode_DestinationOut;
    case GraphicsContext::BlendMode::plusLighter: return QPainter::CompositionMode_Plus;
    case GraphicsContext::BlendMode::multiply: return QPainter::CompositionMode_Multiply;
    }
    return QPainter::CompositionMode_SourceOver;
}

// Glyph positions are normally quantized to a quarter of a device pixel horizontally.
QPointF quantized(QPointF p, const QTransform& device)
{
    // Example: a device x of 10.37 becomes round(41.48) / 4 = 10.25; y is left as it is.
    const QPointF d = device.map(p);
    const QPointF q(std::round(d.x() * 4) / 4, d.y());
    return device.inverted().map(q);
}

void drawGlyph(QPainter& p, const GlyphSlice& slice, const QColor& color, bool exact)
{
    const TextRun& run = *slice.run;
    QGlyphRun g;
    g.setRawFont(run.fonts[std::size_t(slice.font)]);
    g.setGlyphIndexes({slice.glyph});
    g.setPositions({exact ? slice.position : quantized(slice.position, p.transform())});
    p.setPen(color);
    p.drawGlyphRun(QPointF(0, 0), g);
}

void drawRun(QPainter& p, const TextRun& run, bool exact)
{
    // A run without slices draws nothing. The extent spans from the first slice's pen position to
    // the last slice's end, on the first slice's baseline.
    if (run.slices.empty()) return;
    const double x0 = run.slices.front().position.x();
    const double x1 = run.slices.back().position.x() + run.slices.back().advance;
    const double baseline = run.slices.front().position.y();
    if (run.background) p.fillRect(QRectF(x0, baseline - run.ascent, x1 - x0, run.ascent + run.descent), *run.background);
    // Draws one glyph run per font of the run, each holding only the slices that use that font, so
    // glyphs set in fallback fonts are drawn with their own raw font.
    for (std::size_t f = 0; f < run.fonts.size(); ++f) {
        QGlyphRun g;
        g.setRawFont(run.fonts[f]);
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (const GlyphSlice& s : run.slices) {
            if (s.font != int(f)) continue;
            glyphs.push_back(s.glyph);
            positions.push_back(exact ? s.position : quantized(s.position, p.transform()));
        }
        g.setGlyphIndexes(glyphs);
        g.setPositions(positions);
        p.setPen(run.foreground);
        p.drawGlyphRun(QPointF(0, 0), g);
    }
    if (run.underline || run.strikethrough) {
        const QFontMetricsF fm(run.font);
        // Lines are at least one unit thick. The underline sits below the baseline by the font's
        // underline offset, and the strikeout sits above it by the strikeout offset.
        const double width = std::max(1.0, fm.lineWidth());
        if (run.underline)
            p.fillRect(QRectF(x0, baseline + fm.underlinePos(), x1 - x0, width), run.foreground);
        if (run.strikethrough)
            p.fillRect(QRectF(x0, baseline - fm.strikeOutPos(), x1 - x0, width), run.foreground);
    }
}

QRectF runBounds(const TextRun& run)
{
    if (run.slices.empty()) return {};
    const double x0 = run.slices.front().position.x();
    const double x1 = run.slices.back().position.x() + run.slices.back().advance;
    const double baseline = run.slices.front().position.y();
    return QRectF(x0, baseline - run.ascent, x1 - x0, run.ascent + run.descent);
}

} // namespace

// Where drawing goes: a painter, or a recording of operations for a layer.
struct GraphicsContext::Operation {
    QRect deviceBounds;
    /// Paints onto a destination whose top-left device pixel is `origin`, `dpr` device pixels per
    /// unit of its painter.
    std::function<void(QPainter&, QPoint origin, double dpr)> paint;
};

struct GraphicsContext::Target {
    QPainter* painter = nullptr;             // direct drawing
    std::vector<Operation>* recording = nullptr;
    QTransform device;                       // context coordinates -> device pixels
    double devicePixelRatio = 1;             // of the painter's device
    // The device pixels drawing can change, where the painter draws into an image or a pixmap
    // (whose sizes are in device pixels); none elsewhere (a recording's extent is what is drawn).
    std::optional<QRectF> visible;
};

// The device transform and the visible area are captured now, so transforms or clips set on the
// painter afterwards are not seen by this context.
GraphicsContext::GraphicsContext(QPainter& painter) : target_(std::make_shared<Target>())
{
    target_->painter = &painter;
    target_->device = painter.deviceTransform();
    const QPaintDevice* device = painter.device();
    target_->devicePixelRatio = device ? device->devicePixelRatioF() : 1.0;
    if (device && (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap)) {
        QRectF visible(0, 0, device->width(), device->height());
        if (painter.hasClipping()) visible &= painter.deviceTransform().mapRect(painter.clipBoundingRect());
        target_->visible = visible;
    }
}

GraphicsContext::GraphicsContext(std::shared_ptr<Target> target) : target_(std::move(target)) {}

// Example: radii 3 and 4 combine to 5, not 7.
void GraphicsContext::addFilter(const Filter& filter)
{
    // Successive Gaussian blurs add up in variance.
    blurRadius_ = std::sqrt(blurRadius_ * blurRadius_ + filter.blurRadius * filter.blurRadius);
}

std::optional<QRectF> GraphicsContext::visibleRect() const
{
    if (!target_->visible) return std::nullopt;
    bool invertible = false;
    const QTransform toContext = target_->device.inverted(&invertible);
    // Without an inverse (for example a zero scale) no context rectangle can be computed, so none
    // is reported.
    if (!invertible) return std::nullopt;
    return toContext.mapRect(*target_->visible).translated(-translation_);
}

// The linear scale factor of the device transform: a 2× scale on both axes has determinant 4 and
// gives 2.
double GraphicsContext::deviceScale() const { return std::sqrt(std::abs(target_->device.determinant())); }

// A radius of 6 at device scale 2 gives a sigma of 6 device pixels.
double GraphicsContext::blurSigma() const { return blurRadius_ / 2 * deviceScale(); }

void GraphicsContext::draw(const TextRun& run, const DrawOptions& options)
{
    const bool exact = options.disablesSubpixelQuantization;
    // The run is captured by reference, so when drawn into a recording it must stay alive until
    // the enclosing drawLayer replays it.
    put(runBounds(run).adjusted(-1, -1, 1, 1), [&run, exact](QPainter& p) { drawRun(p, run, exact); });
}

void GraphicsContext::draw(const GlyphSlice& slice, const DrawOptions& options)
{
    // A slice without a run, or with a font index outside the run's fonts, draws nothing.
    if (!slice.run || slice.font < 0 || std::size_t(slice.font) >= slice.run->fonts.size()) return;
    const bool exact = options.disablesSubpixelQuantization;
    const QRectF bounds = slice.typographicBounds().rect().adjusted(-2, -2, 2, 2);
    // Passing the run's colour as the sole colour lets a blurred glyph be blurred as coverage in
    // that one colour.
    put(bounds, [&slice, exact](QPainter& p) { drawGlyph(p, slice, slice.run->foreground, exact); },
        slice.run->foreground);
}

void GraphicsContext::fill(const QPainterPath& path, const Color& color, ColorScheme scheme)
{
    fill(path, color.toQColor(scheme));
}

void GraphicsContext::fill(const QPainterPath& path, const QColor& color)
{
    put(path.boundingRect().adjusted(-1, -1, 1, 1), [path, color](QPainter& p) { p.fillPath(path, color); });
}

void GraphicsContext::put(const QRectF& bounds, Paint paint, std::optional<QColor> soleColor)
{
    if (opacity_ <= 0 || bounds.isEmpty()) return;
    const double sigma = blurSigma();
    // What falls wholly outside the pixels drawn into is skipped: a long text drawn glyph by
    // glyph costs its visible lines, not all of them.
    if (target_->visible) {
        // Blurred drawing spreads past its bounds, so the culling test widens them by 3σ + 1
        // device pixels. At a sigma of 0.3 or less no blur is applied and the bounds are used as
        // they are.
        const double reach = sigma > 0.3 ? 3 * sigma + 1 : 0;
        const QTransform local = QTransform::fromTranslate(translation_.x(), translation_.y()) * target_->device;
        if (!local.mapRect(bounds.adjusted(-reach, -reach, reach, reach)).intersects(*target_->visible)) return;
    }
    if (sigma > 0.3) {
        // A wide blur hides detail finer than a few pixels: it is computed at a lower resolution.
        const int downscale = downscaleFor(sigma);
        QPoint origin;
        // The tile is padded by the blur's reach so the spread is not cut off. A paint whose
        // device bounds round to nothing yields no tile and draws nothing.
        QImage tile = rasterize(bounds, 3 * sigma + 1, paint, origin, downscale);
        if (tile.isNull()) return;
        // Drawing known to use one colour is blurred as coverage. Otherwise the single-colour blur
        // is tried first, and the general blur runs only when that one declines.
        if (soleColor) gaussianBlurCoverage(tile, sigma / downscale, *soleColor);
        else if (!gaussianBlurSingleColor(tile, sigma / downscale)) gaussianBlur(tile, sigma / downscale);
        emitTile(std::move(tile), origin, downscale);
        return;
    }
    const QTransform local = QTransform::fromTranslate(translation_.x(), translation_.y()) * target_->device;
    const double opacity = opacity_;
    const auto mode = compositionFor(blendMode_);
    if (target_->painter) {
        QPainter& p = *target_->painter;
        p.save();
        p.translate(translation_);
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(mode);
        paint(p);
        p.restore();
        return;
    }
    // For a recording, the closure maps context coordinates to device pixels, shifts them by the
    // destination's origin pixel and divides by its pixel ratio. This lets the same operation be
    // replayed into a tile of any origin and scale.
    const QRect deviceBounds = local.mapRect(bounds).toAlignedRect();
    target_->recording->push_back({deviceBounds, [local, opacity, mode, paint = std::move(paint)](QPainter& p, QPoint o, double dpr) {
                                       p.save();
                                       p.setTransform(local * QTransform::fromTranslate(-o.x(), -o.y()) *
                                                      QTransform::fromScale(1 / dpr, 1 / dpr));
                                       p.setOpacity(p.opacity() * opacity);
                                       p.setCompositionMode(mode);
                                       paint(p);
                                       p.restore();
                                   }});
}

int GraphicsContext::downscaleFor(double sigma)
{
    // At least a pixel of blur remains at the lower resolution.
    if (sigma < 2) return 1;
    // For example, sigma 1.5 keeps full resolution, 3 halves it and 6 thirds it, which leaves a
    // blur of 2 pixels at the lower resolution.
    return sigma < 4.5 ? 2 : 3;
}

QImage GraphicsContext::rasterize(const QRectF& bounds, double margin, const Paint& paint, QPoint& deviceOrigin,
                                  int downscale) const
{
    const QTransform local = QTransform::fromTranslate(translation_.x(), translation_.y()) * target_->device;
    const QRectF d = local.mapRect(bounds);
    const int m = int(std::ceil(margin));
    // The tile covers the bounds rounded out to whole device pixels plus the margin. With a
    // downscale the size is rounded up: 101 device pixels at a downscale of 2 give 51 tile pixels.
    const int x0 = int(std::floor(d.left())) - m, y0 = int(std::floor(d.top())) - m;
    const int x1 = int(std::ceil(d.right())) + m, y1 = int(std::ceil(d.bottom())) + m;
    if (x1 <= x0 || y1 <= y0) return {};
    QImage tile((x1 - x0 + downscale - 1) / downscale, (y1 - y0 + downscale - 1) / downscale,
                QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Context coordinates go to device pixels, then are shifted to the tile's origin, then reduced
    // by the downscale.
    p.setTransform(local * QTransform::fromTranslate(-x0, -y0) * QTransform::fromScale(1.0 / downscale, 1.0 / downscale));
    paint(p);
    p.end();
    deviceOrigin = QPoint(x0, y0);
    return tile;
}

void GraphicsContext::emitTile(QImage tile, QPoint deviceOrigin, int downscale)
{
    const double opacity = opacity_;
    const auto mode = compositionFor(blendMode_);
    const QRect deviceBounds(deviceOrigin, tile.size() * downscale);
    auto paint = [tile = std::move(tile), deviceOrigin, opacity, mode, downscale](QPainter& p, QPoint o, double dpr) {
        p.save();
        // The transform is dropped and the image is placed in the destination's own units: device
        // pixels relative to its origin, divided by its pixel ratio, and stretched back up by the
        // downscale.
        p.resetTransform();
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(mode);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF((deviceOrigin.x() - o.x()) / dpr, (deviceOrigin.y() - o.y()) / dpr,
                           tile.width() * downscale / dpr, tile.height() * downscale / dpr),
                    tile);
        p.restore();
    };
    if (target_->painter) {
        // When drawn directly, the destination's origin is pixel 0, 0 and its ratio is that of the
        // painter's device.
        paint(*target_->painter, QPoint(0, 0), target_->devicePixelRatio);
        return;
    }
    target_->recording->push_back({deviceBounds, std::move(paint)});
}

void GraphicsContext::drawLayer(const std::function<void(GraphicsContext&)>& content)
{
    if (!content) return;
    std::vector<Operation> recorded;
    auto layerTarget = std::make_shared<Target>();
    layerTarget->recording = &recorded;
    // The nested context starts at this context's translation, so its content draws in local
    // coordinates. It has no visible area, so nothing it draws is culled.
    layerTarget->device = QTransform::fromTranslate(translation_.x(), translation_.y()) * target_->device;
    layerTarget->devicePixelRatio = target_->devicePixelRatio;
    GraphicsContext layer(layerTarget);
    content(layer);
    if (recorded.empty()) return;
    QRect bounds;
    for (const Operation& op : recorded) bounds |= op.deviceBounds;
    // Room for this context's own blur of the group, drawn at a lower resolution when it is wide.
    const double sigma = blurSigma();
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const int downscale = sigma > 0.3 ? downscaleFor(sigma) : 1;
    // Without a blur, the margin is one pixel and the tile keeps full resolution.
    bounds.adjust(-margin, -margin, margin, margin);
    QImage tile((bounds.width() + downscale - 1) / downscale, (bounds.height() + downscale - 1) / downscale,
                QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Each operation replays with the tile's top-left pixel as its origin and the downscale as its
    // pixel ratio, which shrinks the device pixels onto the tile.
    for (const Operation& op : recorded) op.paint(p, bounds.topLeft(), double(downscale));
    p.end();
    if (sigma > 0.3 && !gaussianBlurSingleColor(tile, sigma / downscale)) gaussianBlur(tile, sigma / downscale);
    // The group is already in device pixels and translated: composite it with opacity and mode.
    emitTile(std::move(tile), bounds.topLeft(), downscale);
}

void GlyphRenderer::draw(QPainter& painter, const TextLayout& layout, QPointF origin, const Environment&) const
{
    painter.save();
    // The context is made after the translation because it captures the painter's device transform
    // when it is constructed. The save and restore undo the translation for the caller.
    painter.translate(origin);
    GraphicsContext context(painter);
    draw(layout, context);
    painter.restore();
}

} // namespace lq::ui
