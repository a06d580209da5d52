/*
 * Registers shader functions by name, checks a call of one against its parameters, and applies it
 * as a per-pixel colour effect over the pixels a view draws. A colour-effect view node resolves to
 * a pass-through element only when its shader compiles; otherwise the content is left alone. When
 * drawing, the element asks the function for its coverage, snaps each covered area to device
 * pixels and gives it an offscreen layer. It first paints the content into a probe device to learn
 * whether it leaves any mark. It then draws the uncovered rest directly, paints the content into
 * each layer, runs the function row by row and composites the layer back.
 */
#include "ui/Shader.h"

#include "base/Main.h"
#include "ui/Layer.h"
#include "ui/ViewNodes.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace lq::ui {

using namespace internal;

// MARK: Library and compiling

ShaderLibrary& ShaderLibrary::defaultLibrary()
{
    // A function-local static: built on the first call and kept for the life of the process.
    static ShaderLibrary library;
    return library;
}

void ShaderLibrary::add(ShaderFunction function)
{
    // The name is copied out before the function is moved into the map; an entry with the same
    // name is overwritten.
    const QString name = function.name;
    functions_[name] = std::move(function);
}

const ShaderFunction* ShaderLibrary::function(const QString& name) const
{
    auto it = functions_.find(name);
    // The pointer points into a std::map node, which later insertions do not move, so a
    // ColorEffectElement can hold it across frames.
    return it == functions_.end() ? nullptr : &it->second;
}

Shader::Shader(const ShaderLibrary& library, QString name, std::vector<ShaderArgument> arguments)
    : library_(&library), name_(std::move(name)), arguments_(std::move(arguments))
{
}

namespace {

const char* typeName(ShaderArgument::Type t)
{
    switch (t) {
    case ShaderArgument::Type::float1: return "float";
    case ShaderArgument::Type::float2: return "float2";
    case ShaderArgument::Type::color: return "half4";
    }
    return "?";
}

} // namespace

// Checks run in order (lookup, colour-effect support, argument count, then each type) and the
// first failure is returned; for example parameters (float2, color) called with (float2, float1)
// fail with "argument 2 of '…' must be half4, not float".
std::optional<ShaderError> Shader::compile(ShaderUsage) const
{
    const ShaderFunction* f = library_->function(name_);
    if (!f)
        return ShaderError{ShaderError::Kind::functionNotFound,
                           QStringLiteral("function '%1' not found in the shader library").arg(name_)};
    if (!f->colorEffect)
        return ShaderError{ShaderError::Kind::unsupportedUsage,
                           QStringLiteral("function '%1' cannot be used as a colour effect").arg(name_)};
    if (f->parameters.size() != arguments_.size())
        return ShaderError{ShaderError::Kind::argumentMismatch,
                           QStringLiteral("function '%1' takes %2 arguments, %3 given")
                               .arg(name_)
                               .arg(f->parameters.size())
                               .arg(arguments_.size())};
    for (std::size_t i = 0; i < arguments_.size(); ++i)
        if (f->parameters[i] != arguments_[i].type)
            return ShaderError{ShaderError::Kind::argumentMismatch,
                               QStringLiteral("argument %1 of '%2' must be %3, not %4")
                                   .arg(i + 1)
                                   .arg(name_, QString::fromLatin1(typeName(f->parameters[i])),
                                        QString::fromLatin1(typeName(arguments_[i].type)))};
    return std::nullopt;
}

Task<std::optional<ShaderError>> Shader::compileAsync(ShaderUsage usage) const
{
    TaskCompletion<std::optional<ShaderError>> completion;
    // The check itself runs now, on the calling thread; only the completion is deferred to a later
    // turn of the main loop, and it carries the result by value.
    Main::post([completion, result = compile(usage)] { completion.resolve(result); });
    return completion.task();
}

const ShaderFunction* Shader::function(ShaderUsage usage) const
{
    // Compiles again on every call and turns any error into nullptr, so callers only need the
    // pointer.
    if (compile(usage)) return nullptr;
    return library_->function(name_);
}

std::vector<QRectF> outlineBands(const QRectF& rect, double cornerRadius, double inward, double outward)
{
    // Example: rect (0,0,100,60), radius 12, inward 4, outward 2 gives cap 14 and outer
    // (-2,-2,104,64); the top band is (-2,-2,104,14), the bottom (-2,48,104,14), and the side
    // bands are (-2,12,6,36) and (96,12,6,36).
    const double r = std::max(0.0, cornerRadius);
    // Top and bottom bands hold the corners; the side bands join them.
    const double cap = std::max(r, inward) + outward;
    const QRectF outer = rect.adjusted(-outward, -outward, outward, outward);
    // On a short rect the caps meet at half the height; then sideHeight is 0 and only the two caps
    // are returned.
    const double capHeight = std::min(cap, outer.height() / 2);
    std::vector<QRectF> bands;
    bands.emplace_back(outer.left(), outer.top(), outer.width(), capHeight);
    bands.emplace_back(outer.left(), outer.bottom() - capHeight, outer.width(), capHeight);
    const double sideTop = outer.top() + capHeight, sideHeight = outer.height() - 2 * capHeight;
    if (sideHeight > 0) {
        // Each side band is limited to half the width, so the left and right bands never cross.
        const double side = std::min(inward + outward, outer.width() / 2);
        bands.emplace_back(outer.left(), sideTop, side, sideHeight);
        bands.emplace_back(outer.right() - side, sideTop, side, sideHeight);
    }
    return bands;
}

// MARK: The colour-effect modifier

namespace {

// Finds out whether content leaves any mark on an 8-bit premultiplied image: it is painted
// through this engine, which rasterises nothing and only looks at what each call would put down.
// A solid colour whose premultiplied 8-bit value is 0, drawn source-over, changes no pixel (a
// layer "white at 0.001" is such a fill); anything else (other colours, gradients, images, text)
// counts as a mark.
class InkProbeEngine final : public QPaintEngine {
public:
    // Claims every feature so that QPainter hands its drawing calls to the overrides below.
    InkProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool inked = false;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only the state that decides whether a shape leaves a mark is tracked: pen, brush, opacity
    // and composition mode.
    void updateState(const QPaintEngineState& state) override
    {
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyPen) pen_ = state.pen();
        if (dirty & DirtyBrush) brush_ = state.brush();
        if (dirty & DirtyOpacity) opacity_ = state.opacity();
        if (dirty & DirtyCompositionMode) sourceOver_ = state.compositionMode() == QPainter::CompositionMode_SourceOver;
    }

    void drawPath(const QPainterPath&) override { shape(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { shape(); }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { shape(); }
    void drawRects(const QRectF*, int) override { shape(); }
    void drawRects(const QRect*, int) override { shape(); }
    void drawLines(const QLineF*, int) override { shape(); }
    void drawLines(const QLine*, int) override { shape(); }
    void drawEllipse(const QRectF&) override { shape(); }
    void drawEllipse(const QRect&) override { shape(); }
    void drawPoints(const QPointF*, int) override { shape(); }
    void drawPoints(const QPoint*, int) override { shape(); }
    // Pixmaps, images, tiled pixmaps and text are not inspected; any of them counts as a mark.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { inked = true; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { inked = true; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { inked = true; }
    void drawTextItem(const QPointF&, const QTextItem&) override { inked = true; }

private:
    void shape()
    {
        // Any mode other than source-over counts as a mark, since such modes can change pixels
        // even with a transparent colour.
        if (!sourceOver_ || marks(brush_) || (pen_.style() != Qt::NoPen && marks(pen_.brush()))) inked = true;
    }

    bool marks(const QBrush& brush) const
    {
        if (brush.style() == Qt::NoBrush) return false;
        // Gradient and texture brushes count as marks without looking at their colours.
        if (brush.style() != Qt::SolidPattern) return true;
        // As the raster engine combines a colour with the painter's opacity.
        QRgba64 c = brush.color().rgba64();
        // Example: white at alpha 0.001 is about 66 in 16 bits; opacity 1 gives opacity256 = 256,
        // the alpha stays 66, and after premultiplying it rounds to 0 in 8 bits, so the fill
        // leaves no mark.
        const int opacity256 = int(std::lround(std::clamp(opacity_, 0.0, 1.0) * 256));
        c.setAlpha(quint16((c.alpha() * opacity256) >> 8));
        return c.premultiplied().toArgb32() != 0;
    }

    QPen pen_; // a painter's defaults: a black pen, no brush
    QBrush brush_;
    double opacity_ = 1;
    bool sourceOver_ = true;
};

class InkProbe final : public QPaintDevice {
public:
    explicit InkProbe(double devicePixelRatio) : dpr_(devicePixelRatio) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    bool inked() const { return engine_.inked; }

protected:
    // A device of 2^20 pixels each way so that device bounds clip nothing; the millimetre sizes
    // follow from 96 dpi (pixels × 25.4 / 96, written as × 254 / 960).
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight: return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM: return (1 << 20) * 254 / 960;
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return int(std::lround(dpr_));
        case PdmDevicePixelRatioScaled: return int(std::lround(dpr_ * devicePixelRatioFScale()));
        }
        return 0;
    }

private:
    double dpr_;
    mutable InkProbeEngine engine_;
};

// Whether a painter draws into 8-bit premultiplied (or opaque 32-bit) pixels source-over, where
// the probe's answer holds. A window paints into its backing store's image: the painter's device
// is the window, the engine's the image.
bool probeApplies(QPainter& p)
{
    // Outside source-over, or on any other target, the probe's answer is not relied on and content
    // is taken to leave a mark.
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QPaintEngine* engine = p.paintEngine();
    // The engine's device is preferred over the painter's, because a window paints through an
    // engine whose device is the backing store's image.
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : p.device();
    if (!target || target->devType() != QInternal::Image) return false;
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

// The colour-effect modifier as a view node: the effect is applied only when enabled is set and a
// shader is present.
struct ColorEffectNode final : ViewNode {
    std::optional<Shader> shader;
    bool enabled = true;
    View content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

class ColorEffectElement final : public PassThroughElement {
public:
    ColorEffectElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, Shader shader,
                       const ShaderFunction* function)
        : PassThroughElement(std::move(env), std::move(child)), shader_(std::move(shader)), function_(function)
    {
    }

protected:
    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        // Own rect united with the element's visual bounds, so content drawn beyond the frame is
        // also covered.
        const QRectF bounds = localRect(*this) | Element::computeVisualBounds();
        std::vector<QRectF> areas;
        if (function_->coverage) {
            // Coverage rectangles are clipped to those bounds, and empty ones are dropped.
            for (const QRectF& r : function_->coverage(frame().size(), shader_.arguments())) {
                const QRectF clipped = r & bounds;
                if (!clipped.isEmpty()) areas.push_back(clipped);
            }
        } else {
            areas.push_back(bounds);
        }
        // Layers cover the areas on whole device pixels (rounded, so that bands sharing an edge do
        // not overlap); the content outside them is drawn as it is.
        std::vector<Layer> layers;
        QRegion covered;
        const QTransform device = p.deviceTransform();
        const QTransform fromDevice = device.inverted();
        for (const QRectF& area : areas) {
            const QRectF d = device.mapRect(area);
            // QRect corners are inclusive, hence the −1; e.g. device x 10.4…20.6 gives pixels 10
            // through 20, and a band that starts at 20.6 begins at pixel 21, so neighbours do not
            // overlap.
            const QRect snapped(QPoint(int(std::round(d.left())), int(std::round(d.top()))),
                                QPoint(int(std::round(d.right())) - 1, int(std::round(d.bottom())) - 1));
            if (snapped.isEmpty()) continue;
            // The pixel rect is mapped back to local points and pulled in by 1e-6 on each side,
            // which keeps it strictly inside the snapped pixels.
            Layer layer(p, fromDevice.mapRect(QRectF(snapped)).adjusted(1e-6, 1e-6, -1e-6, -1e-6));
            if (layer.isEmpty()) continue;
            // Only areas that received a layer are subtracted from the directly drawn rest.
            covered += snapped;
            layers.push_back(std::move(layer));
        }
        // Content that leaves no mark (the effect's own canvas, nearly transparent) is not
        // painted at all: outside the coverage it would change nothing, and in the layers the
        // effect sees the same transparent pixels.
        bool contentMarks = true;
        if (probeApplies(p)) {
            // The probe paints the children once with the same device transform, so that opacity
            // and colour reach it as they would reach the real target.
            InkProbe probe(p.device()->devicePixelRatioF());
            QPainter pp(&probe);
            pp.setTransform(p.deviceTransform());
            PaintContext probing{pp, QRectF(), ctx.silhouette};
            paintChildren(probing);
            pp.end();
            contentMarks = probe.inked();
        }
        // Without coverage the single layer spans the whole bounds, so nothing lies outside it.
        if (function_->coverage && contentMarks) {
            // The rest is clipped by a region of whole device pixels (rectangles clip fast).
            const QRegion outside = QRegion(device.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1)) - covered;
            const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            p.save();
            const QTransform local = p.transform();
            // Under a 1/dpr scale the painter's device transform becomes identity, so the region
            // is taken in device pixels; the local transform is then restored for the children.
            p.setTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setClipRegion(outside, Qt::IntersectClip);
            p.setTransform(local);
            paintChildren(ctx);
            p.restore();
        }
        for (Layer& layer : layers) {
            // When the content leaves no mark, painting into the layer is skipped, but the effect
            // still runs on the layer and is composited.
            if (contentMarks) {
                QPainter lp;
                layer.beginPainting(lp);
                PaintContext sub{lp, QRectF(layer.image().rect()), ctx.silhouette};
                paintChildren(sub);
                lp.end();
            }
            apply(layer);
            layer.composite(p);
        }
    }

private:
    void apply(Layer& layer) const
    {
        QImage& image = layer.image();
        // The layer's transform maps local points to image pixels; its inverse takes pixel centres
        // back to points.
        const QTransform toLocal = layer.transform().inverted();
        const QPointF a = toLocal.map(QPointF(0.5, 0.5));
        const QPointF b = toLocal.map(QPointF(1.5, 0.5));
        // Example: with a layer transform that scales by 2 from the local origin, centres 0.5 and
        // 1.5 map to 0.25 and 0.75, so dx is 0.5 points.
        const double dx = b.x() - a.x();
        for (int y = 0; y < image.height(); ++y) {
            ColorEffectSpan span;
            span.y = toLocal.map(QPointF(0.5, y + 0.5)).y();
            span.x = a.x();
            span.dx = dx;
            span.count = image.width();
            // Each row is passed to the function as a span over its scan line, so the function
            // reads and writes the layer's pixels in place.
            span.pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
            span.arguments = shader_.arguments();
            function_->colorEffect(span);
        }
    }

    Shader shader_;
    const ShaderFunction* function_;
};

} // namespace

std::unique_ptr<Element> ColorEffectNode::resolve(ResolveContext& ctx) const
{
    auto child = ctx.resolveContent(content);
    // A shader that does not compile leaves the content as it is.
    const ShaderFunction* f = enabled && shader ? shader->function(ShaderUsage::colorEffect) : nullptr;
    if (!f) return child;
    // The element keeps a copy of the shader together with the function pointer that points into
    // the library.
    return std::make_unique<ColorEffectElement>(ctx.environment(), std::move(child), *shader, f);
}

View View::colorEffect(const Shader& shader, bool isEnabled) const
{
    auto node = std::make_shared<ColorEffectNode>();
    node->shader = shader;
    node->enabled = isEnabled;
    node->content = *this;
    return View(std::move(node));
}

} // namespace lq::ui
