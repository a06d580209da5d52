#pragma once
// Immediate-mode drawing for renderers that draw text glyph by glyph. A GraphicsContext draws
// runs and glyph slices of a TextLayout, paths and images. Copies share the destination but have
// their own state: opacity, translation, filters (blur) and blend mode, so a renderer can change a
// copy per glyph without touching the context it came from. A layer (drawLayer) is an offscreen
// group composited as one: what is drawn into it blends only with itself (source-atop tints just
// the glyphs already drawn there), and the group then takes the context's opacity and filters.
//
//     void draw(const TextLayout& layout, GraphicsContext& context) const override
//     {
//         for (const TextLine& line : layout.lines())
//             for (const TextRun& run : line.runs)
//                 for (const GlyphSlice& slice : run.slices) {
//                     GraphicsContext copy = context;
//                     copy.setOpacity(t);
//                     copy.translateBy(0, 2 * (1 - t));
//                     copy.addFilter(GraphicsContext::Filter::blur(6 * (1 - t)));
//                     copy.draw(slice, {.disablesSubpixelQuantization = true});
//                 }
//     }
//
// Drawing with a blur renders the item into a small tile of device pixels around it, blurs the
// tile and composites it; without filters items are drawn directly.

#include "ui/Color.h"
#include "ui/TextLayout.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace lq::ui {

struct GraphicsFilter {
    double blurRadius = 0; // Gaussian with standard deviation radius / 2 (as shadows)
    static GraphicsFilter blur(double radius) { return {radius}; }
};

struct GlyphDrawOptions {
    /// Draws glyphs exactly at their (fractional) positions instead of on the quarter-pixel grid
    /// glyph positions are normally quantized to.
    bool disablesSubpixelQuantization = false;
};

class GraphicsContext {
public:
    enum class BlendMode : std::uint8_t { normal, sourceAtop, sourceIn, destinationOut, plusLighter, multiply };
    using Filter = GraphicsFilter;
    using DrawOptions = GlyphDrawOptions;

    /// A context drawing with `painter` at its current transform (the text's origin).
    explicit GraphicsContext(QPainter& painter);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    void translateBy(double dx, double dy) { translation_ += QPointF(dx, dy); }
    void addFilter(const Filter& filter);
    void setBlendMode(BlendMode mode) { blendMode_ = mode; }

    /// A whole run as laid out (colour, background, underline and strikethrough).
    void draw(const TextRun& run, const DrawOptions& options = {});
    /// One glyph in its run's colour.
    void draw(const GlyphSlice& slice, const DrawOptions& options = {});
    void fill(const QPainterPath& path, const Color& color, ColorScheme scheme = ColorScheme::light);
    void fill(const QPainterPath& path, const QColor& color);
    /// Draws `content` into an offscreen group, then composites the group with this context's
    /// opacity, translation, filters and blend mode.
    void drawLayer(const std::function<void(GraphicsContext&)>& content);

    /// Device pixels per point where this context draws.
    double deviceScale() const;
    /// The area of this context's coordinates that can show (the image or pixmap drawn into and
    /// the painter's clip); none where that is not known (a recording).
    std::optional<QRectF> visibleRect() const;

private:
    struct Target;
    struct Operation;
    explicit GraphicsContext(std::shared_ptr<Target> target);

    using Paint = std::function<void(QPainter&)>;
    /// Draws `paint` (in this context's coordinates, covering `bounds`) with the context's state;
    /// `soleColor`: what it draws is of that one colour (a blur then works on its coverage only).
    void put(const QRectF& bounds, Paint paint, std::optional<QColor> soleColor = std::nullopt);
    /// Composites a tile whose top-left lies at device pixel `deviceOrigin`, each of its pixels
    /// covering `downscale` device pixels a side.
    void emitTile(QImage tile, QPoint deviceOrigin, int downscale = 1);
    QImage rasterize(const QRectF& bounds, double margin, const Paint& paint, QPoint& deviceOrigin, int downscale) const;
    static int downscaleFor(double sigma);
    double blurSigma() const;

    std::shared_ptr<Target> target_;
    double opacity_ = 1;
    QPointF translation_;
    double blurRadius_ = 0;
    BlendMode blendMode_ = BlendMode::normal;
};

/// A text renderer that draws through a GraphicsContext: lines, runs and glyph slices.
class GlyphRenderer : public TextRenderer {
public:
    virtual void draw(const TextLayout& layout, GraphicsContext& context) const = 0;
    void draw(QPainter& painter, const TextLayout& layout, QPointF origin, const Environment& environment) const final;
};

} // namespace lq::ui
