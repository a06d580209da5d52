// Glyph-level text drawing (lines, runs with custom attributes, slices, per-glyph opacity, offset
// and blur, layers with source-atop), Gaussian blur tiles and per-pixel colour effects.

#include "UiTestSupport.h"

#include "ui/GraphicsContext.h"
#include "ui/ImageRenderer.h"
#include "ui/Layer.h"
#include "ui/Shader.h"
#include "ui/TextLayout.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// A custom attribute key; reading it back yields an optional, which is empty on runs that never
// set it.
inline constexpr TextAttributeKey kChunk{"chunk"};

// "Hello" has no attributes and " world" carries kChunk = 2, so the layout yields two runs with 5
// and 6 glyph slices.
AttributedText helloWorld()
{
    AttributedText t;
    t.append("Hello");
    TextAttributes marked;
    marked.setCustom(kChunk, 2);
    t.append(" world", marked);
    return t;
}

TEST(GlyphLayout, LinesRunsAndSlicesCarryAttributesAndBounds)
{
    TextStyle style;
    style.font = Font::system(20);
    // With no width limit the text stays on one line.
    const TextLayout layout(helloWorld(), style, ColorScheme::light, std::nullopt, 0);
    ASSERT_EQ(layout.lines().size(), 1u);
    const TextLine& line = layout.lines()[0];
    ASSERT_EQ(line.runs.size(), 2u);
    EXPECT_FALSE(line.runs[0].attribute(kChunk));
    EXPECT_EQ(line.runs[1].attribute(kChunk), 2);
    EXPECT_EQ(line.runs[0].slices.size(), 5u);
    EXPECT_EQ(line.runs[1].slices.size(), 6u);
    // Starting at -1 lets the first glyph at x = 0 pass; every later slice, across the run
    // boundary, must lie to the right of the one before and sit on the first baseline.
    double lastX = -1;
    for (const TextRun& run : line.runs)
        for (const GlyphSlice& s : run.slices) {
            const TypographicBounds b = s.typographicBounds();
            EXPECT_GT(b.origin.x(), lastX);
            EXPECT_NEAR(b.origin.y(), layout.firstBaseline(), 0.01);
            EXPECT_GT(b.width, 0);
            EXPECT_GT(b.ascent, 10);
            EXPECT_GT(b.descent, 2);
            lastX = b.origin.x();
        }
    // Wrapped text: a run never crosses a line.
    const TextLayout narrow(helloWorld(), style, ColorScheme::light, 70.0, 0);
    // At a width of 70 the text breaks into two lines, and the second line holds a single run
    // still marked with chunk 2.
    ASSERT_EQ(narrow.lines().size(), 2u);
    EXPECT_EQ(narrow.lines()[1].runs.size(), 1u);
    EXPECT_EQ(narrow.lines()[1].runs[0].attribute(kChunk), 2);
}

// Draws every glyph through a context copy with its own state.
struct PerGlyph : GlyphRenderer {
    // Per-glyph settings: opacity, a vertical offset in points and a blur radius; whole draws each
    // run at once and ignores them; tint recolours each glyph inside its own layer.
    double opacity = 1, dy = 0, blur = 0;
    bool whole = false;
    std::optional<QColor> tint;
    void draw(const TextLayout& layout, GraphicsContext& context) const override
    {
        for (const TextLine& line : layout.lines())
            for (const TextRun& run : line.runs) {
                if (whole) {
                    context.draw(run);
                    continue;
                }
                for (const GlyphSlice& slice : run.slices) {
                    // The settings go on a copy, so each glyph starts again from the unchanged
                    // context instead of inheriting the previous glyph's opacity, offset or
                    // filter.
                    GraphicsContext copy = context;
                    copy.setOpacity(opacity);
                    copy.translateBy(0, dy);
                    if (blur > 0) copy.addFilter(GraphicsContext::Filter::blur(blur));
                    if (!tint) {
                        copy.draw(slice, {.disablesSubpixelQuantization = true});
                        continue;
                    }
                    // The glyph is drawn alone in a layer; a source-atop fill over its bounds,
                    // grown by one point, colours only the pixels the glyph already covers, so the
                    // transparent rest of the layer adds no box when composited.
                    copy.drawLayer([&](GraphicsContext& layer) {
                        layer.draw(slice, {.disablesSubpixelQuantization = true});
                        layer.setBlendMode(GraphicsContext::BlendMode::sourceAtop);
                        QPainterPath box;
                        box.addRect(slice.typographicBounds().rect().adjusted(-1, -1, 1, 1));
                        layer.fill(box, *tint);
                    });
                }
            }
    }
    // The drawn area reaches this far past the layout, which leaves room for offset and blurred
    // glyphs; the padding test sees 12 above, 12 to the left and 14 below.
    EdgeInsets displayPadding() const override { return {12, 12, 14, 12}; }
};

// The text is black "Hello world" at 20 points on white with 20 points of padding, at scale 2 by
// default; a null renderer leaves the default text drawing in place.
QImage drawText(std::shared_ptr<const TextRenderer> renderer, double scale = 2)
{
    View text = Text(helloWorld()).font(Font::system(20)).foregroundColor(Color::black()).padding(20);
    if (renderer) text = text.textRenderer(std::move(renderer));
    return renderImage(text, {.scale = scale, .background = Qt::white});
}

// Ink counts 255 minus red per pixel, so white adds 0 and black adds 255; centroidY is the
// ink-weighted mean row.
struct Ink {
    double total = 0;
    double centroidY = 0;
    int outsideRows = 0; // rows above or below [top, bottom) with any ink
};

// Example: 100 ink on row 10 and 300 on row 20 give total 400 and centroid (1000 + 6000) / 400 =
// 17.5.
Ink inkOf(const QImage& image, int top, int bottom)
{
    Ink ink;
    double weighted = 0;
    for (int y = 0; y < image.height(); ++y) {
        double row = 0;
        for (int x = 0; x < image.width(); ++x) row += 255 - image.pixelColor(x, y).red();
        ink.total += row;
        weighted += row * y;
        if ((y < top || y >= bottom) && row > 0) ++ink.outsideRows;
    }
    // A blank image gets centroid 0 instead of a division by zero.
    ink.centroidY = ink.total > 0 ? weighted / ink.total : 0;
    return ink;
}

TEST(GlyphDrawing, GlyphsDrawnOneByOneMatchTheWholeText)
{
    // The default drawing, PerGlyph drawing whole runs and PerGlyph drawing glyph by glyph with
    // neutral settings must put down the same ink within 2 to 3 percent, at the same height within
    // 0.2 pixel.
    const QImage plain = drawText(nullptr);
    auto whole = std::make_shared<PerGlyph>();
    whole->whole = true;
    const QImage byRun = drawText(whole);
    const QImage byGlyph = drawText(std::make_shared<PerGlyph>());
    ASSERT_EQ(plain.size(), byGlyph.size());
    // The band here spans the whole image, so outsideRows is not used in this test.
    const Ink a = inkOf(plain, 0, plain.height()), b = inkOf(byRun, 0, plain.height()), c = inkOf(byGlyph, 0, plain.height());
    EXPECT_NEAR(b.total / a.total, 1, 0.02);
    EXPECT_NEAR(c.total / a.total, 1, 0.03);
    EXPECT_NEAR(c.centroidY, a.centroidY, 0.2);
}

TEST(GlyphDrawing, TextPartlyOutsideTheImageDrawsItsVisibleLinesAsAWholeDrawingWould)
{
    // Glyphs wholly outside the image are skipped; what shows is what a taller image shows, also
    // for blurred glyphs reaching in from beyond the edge.
    TextStyle style;
    style.font = Font::system(20);
    // The sentence, repeated six times and wrapped at 160 points, must give more than six lines
    // for the crop below to fall mid-text.
    const TextLayout layout(AttributedText(QStringLiteral("Hello world, these words wrap over lines. ").repeated(6)), style,
                            ColorScheme::light, 160.0, 0);
    ASSERT_GT(layout.lineCount(), 6);
    // Sizes are in device pixels at ratio 2: 180 points wide, and tall enough for the whole layout
    // plus 40 pixels.
    const int width = 2 * 180, height = int(2 * layout.size().height()) + 40;
    // The unblurred pass checks plain clipping; with blur 6, glyphs above the cut still reach into
    // the cropped image.
    for (const double blur : {0.0, 6.0}) {
        SCOPED_TRACE(blur);
        auto renderer = std::make_shared<PerGlyph>();
        renderer->blur = blur;
        // The layout is placed at (10, 10 - shift) points, so raising it by shift points moves it
        // 2 * shift device pixels up.
        const auto draw = [&](int imageHeight, int shift) {
            QImage image(width, imageHeight, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::white);
            QPainter painter(&image);
            // The cast reaches TextRenderer's painter-taking draw, which PerGlyph's own draw
            // overload would otherwise hide.
            static_cast<const TextRenderer&>(*renderer).draw(painter, layout, QPointF(10, 10 - shift), Environment{});
            return image;
        };
        // The image's top edge a little below a line's glyphs, within reach of their blur.
        const int shift = int(std::ceil(10 + layout.lines()[3].bounds.bottom())) + 3;
        const QImage whole = draw(height, 0);
        const QImage lower = draw(height - 2 * shift, shift);
        // The short image must equal, pixel for pixel, the tall image cropped from row 2 * shift
        // down.
        EXPECT_EQ(lower, whole.copy(0, 2 * shift, width, height - 2 * shift));
    }
}

TEST(GlyphDrawing, EachGlyphTakesItsOwnOpacityOffsetAndBlur)
{
    const QImage plain = drawText(nullptr);
    const Ink base = inkOf(plain, 0, plain.height());
    // The rows that hold ink in the plain drawing.
    int top = plain.height(), bottom = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixelColor(x, y).red() < 255) {
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }

    auto faded = std::make_shared<PerGlyph>();
    faded->opacity = 0.5;
    faded->dy = 2;
    // The band grows 4 rows downward because dy = 2 points is 4 pixels at scale 2.
    const Ink half = inkOf(drawText(faded), top, bottom + 4);
    EXPECT_NEAR(half.total / base.total, 0.5, 0.05);
    EXPECT_NEAR(half.centroidY - base.centroidY, 4, 0.3); // 2 points at scale 2

    auto blurred = std::make_shared<PerGlyph>();
    blurred->blur = 6;
    const QImage soft = drawText(blurred);
    // outsideRows counts the rows beyond the plain glyph band that the blur put ink into.
    const Ink spread = inkOf(soft, top, bottom);
    EXPECT_GT(spread.outsideRows, 6);                    // ink spills beyond the glyphs' rows
    EXPECT_NEAR(spread.total / base.total, 1, 0.08);     // but the blur keeps the amount
}

TEST(GlyphDrawing, SourceAtopInALayerTintsOnlyTheGlyph)
{
    auto tinted = std::make_shared<PerGlyph>();
    tinted->tint = QColor(255, 0, 0);
    const QImage image = drawText(tinted);
    // red counts strongly red pixels; black counts dark ones, which a full tint leaves none of;
    // tintedBackground counts pale pinks with red 255 and equal green and blue between 60 and 200,
    // as a translucent red box over white would give.
    int red = 0, black = 0, tintedBackground = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60) ++red;
            if (c.red() < 60 && c.green() < 60) ++black;
            if (c.red() == 255 && c.green() > 60 && c.green() < 200 && c.blue() == c.green()) ++tintedBackground;
        }
    EXPECT_GT(red, 200);
    EXPECT_EQ(black, 0);
    // Around the glyphs the background stays white: no pale red boxes.
    EXPECT_LT(tintedBackground, red / 2);
    // The corner pixel lies in the padding, far from any glyph.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
}

TEST(GlyphDrawing, ARenderersPaddingWidensTheDrawnArea)
{
    // Visual bounds are the laid-out Text "Hi" widened by PerGlyph's displayPadding.
    ViewHost host([] { return Text("Hi").textRenderer(std::make_shared<PerGlyph>()); });
    host.update();
    const QRectF bounds = host.rootElement()->visualBounds();
    EXPECT_EQ(bounds.top(), -12);
    EXPECT_EQ(bounds.left(), -12);
    EXPECT_EQ(bounds.bottom(), host.size().height() + 14);
}

TEST(Layers, AFillInBandsOfRowsPaintsWhatOneFillPaints)
{
    struct Case {
        const char* name;
        QRectF rect;
        double scale;
    };
    const Case cases[] = {
        {"whole pixels", QRectF(10, 5, 200, 230), 1},
        {"fractional edges", QRectF(10.3, 5.6, 200.5, 230.7), 1},
        {"fractional at 2x", QRectF(10.3, 5.6, 100.25, 115.4), 2},
    };
    QLinearGradient gradient(QPointF(0, 0), QPointF(120, 240));
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor(255, 200, 120, 170));
    gradient.setColorAt(1, QColor(0, 40, 255, 90));
    for (const Case& c : cases) {
        const auto paint = [&](bool banded) {
            QImage image(240, 250, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.scale);
            // A translucent backdrop makes SourceAtop depend on the destination alpha, so a row
            // painted twice or missed between bands would change the result.
            image.fill(QColor(30, 60, 90, 200));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            if (banded) fillRectInBands(p, c.rect, gradient);
            else p.fillRect(c.rect, gradient);
            return image;
        };
        // QImage equality compares every pixel, so banding must reproduce one fill exactly,
        // fractional edges included.
        EXPECT_EQ(paint(true), paint(false)) << c.name;
    }
}

TEST(GaussianBlur, SpreadsSymmetricallyAndKeepsTheMass)
{
    // The 5 by 5 block is written after the centre pixel, so the centre also ends at alpha 200 and
    // the mass is 25 * 200 = 5000.
    QImage tile(41, 41, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    tile.setPixel(20, 20, qRgba(255, 255, 255, 255));
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x) tile.setPixel(x, y, qRgba(200, 200, 200, 200));
    auto mass = [](const QImage& img) {
        double m = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) m += qAlpha(img.pixel(x, y));
        return m;
    };
    const double before = mass(tile);
    QImage blurred = tile;
    // With radius 3, alpha still reaches 6 pixels from the centre and must match on opposite sides
    // in both axes.
    gaussianBlur(blurred, 3);
    EXPECT_NEAR(mass(blurred) / before, 1, 0.03);
    EXPECT_EQ(qAlpha(blurred.pixel(20 - 6, 20)), qAlpha(blurred.pixel(20 + 6, 20)));
    EXPECT_EQ(qAlpha(blurred.pixel(20, 20 - 6)), qAlpha(blurred.pixel(20, 20 + 6)));
    EXPECT_GT(qAlpha(blurred.pixel(20 + 6, 20)), 0);
    // Spreading the mass drops the centre below its original 200.
    EXPECT_LT(qAlpha(blurred.pixel(20, 20)), 200);
    // Premultiplied colour never exceeds its alpha.
    for (int y = 0; y < blurred.height(); ++y)
        for (int x = 0; x < blurred.width(); ++x) EXPECT_LE(qRed(blurred.pixel(x, y)), qAlpha(blurred.pixel(x, y)));
    QImage unchanged = tile;
    // A radius of 0.1 must leave the tile exactly as it was.
    gaussianBlur(unchanged, 0.1);
    EXPECT_EQ(unchanged, tile);
}

// A colour effect that paints the covered pixels red, counting the pixels it was given.
ShaderFunction paintRed(int* pixels, bool banded)
{
    ShaderFunction f;
    f.name = "paintRed";
    // Compiling checks the shader's arguments against these types in order: one float, then a
    // pair.
    f.parameters = {ShaderArgument::Type::float1, ShaderArgument::Type::float2};
    // Each span adds its count to *pixels and gets premultiplied red scaled by the first argument:
    // 1 gives (255, 0, 0, 255) and 0.8 gives (204, 0, 0, 204).
    f.colorEffect = [pixels](const ColorEffectSpan& span) {
        *pixels += span.count;
        const float alpha = span.arguments[0].value[0];
        for (int i = 0; i < span.count; ++i) span.pixels[i] = qRgba(int(255 * alpha), 0, 0, int(255 * alpha));
    };
    // When banded, the coverage function limits the effect to outline bands of the view's
    // rectangle, so pixels outside them never reach colorEffect.
    if (banded)
        f.coverage = [](QSizeF size, std::span<const ShaderArgument>) {
            return outlineBands(QRectF(QPointF(0, 0), size), 10, 4, 0);
        };
    return f;
}

TEST(Shaders, CompilingReportsWhatIsWrong)
{
    ShaderLibrary library;
    int pixels = 0;
    library.add(paintRed(&pixels, false));
    // sampler sets no colour effect, so compiling it for ShaderUsage::colorEffect reports
    // unsupportedUsage.
    ShaderFunction sampler{"sampler", {}, {}, {}};
    library.add(sampler);
    struct Case {
        Shader shader;
        std::optional<ShaderError::Kind> error;
    };
    // The cases are a well-typed call, an unknown name, a function without a colour effect, too
    // few arguments, and a pair where a single float is expected.
    const Case cases[] = {
        {Shader(library, "paintRed", {ShaderArgument::float1(1), ShaderArgument::float2(1, 2)}), std::nullopt},
        {Shader(library, "auroraRim", {}), ShaderError::Kind::functionNotFound},
        {Shader(library, "sampler", {}), ShaderError::Kind::unsupportedUsage},
        {Shader(library, "paintRed", {ShaderArgument::float1(1)}), ShaderError::Kind::argumentMismatch},
        {Shader(library, "paintRed", {ShaderArgument::float2(1, 1), ShaderArgument::float2(1, 2)}),
         ShaderError::Kind::argumentMismatch},
    };
    for (const Case& c : cases) {
        const auto error = c.shader.compile(ShaderUsage::colorEffect);
        EXPECT_EQ(error.has_value(), c.error.has_value()) << c.shader.name().toStdString();
        if (error && c.error) {
            EXPECT_EQ(error->kind, *c.error);
            // Every error's description must name the failing shader.
            EXPECT_TRUE(error->description.contains(c.shader.name()));
        }
    }

    // The asynchronous form completes on a later turn of the main thread.
    lq::ManualScheduler scheduler;
    // The outer optional records whether the continuation ran; the inner one holds the compile
    // error, if any.
    std::optional<std::optional<ShaderError>> result;
    auto task = Shader(library, "missing", {}).compileAsync(ShaderUsage::colorEffect);
    task.then([&](std::optional<ShaderError> e) { result = e; });
    // Nothing runs until the scheduler is drained, so the result is still empty here.
    EXPECT_FALSE(result);
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->kind, ShaderError::Kind::functionNotFound);
}

TEST(Shaders, ColorEffectsRunOnlyWhereTheyAreNeeded)
{
    ShaderLibrary library;
    int everywhere = 0, banded = 0;
    library.add(paintRed(&everywhere, false));
    const Shader full(library, "paintRed", {ShaderArgument::float1(1), ShaderArgument::float2(0, 0)});
    const QImage all = renderImage(Rectangle().fill(Color::white()).frame(100.0, 60.0).colorEffect(full), {.scale = 2});
    // 100 by 60 points at scale 2 is 200 by 120 = 24000 pixels, each passed to the effect exactly
    // once.
    EXPECT_EQ(everywhere, 200 * 120);
    EXPECT_EQ(all.pixelColor(100, 60), QColor(255, 0, 0));

    ShaderLibrary bandLibrary;
    bandLibrary.add(paintRed(&banded, true));
    const Shader ring(bandLibrary, "paintRed", {ShaderArgument::float1(1), ShaderArgument::float2(0, 0)});
    const QImage edge = renderImage(Rectangle().fill(Color::white()).frame(100.0, 60.0).colorEffect(ring),
                                    {.scale = 2, .background = Qt::black});
    // The banded effect must touch fewer than half the pixels that the full effect touched.
    EXPECT_LT(banded, everywhere / 2);
    EXPECT_EQ(edge.pixelColor(1, 60), QColor(255, 0, 0));     // on the left band
    EXPECT_EQ(edge.pixelColor(100, 1), QColor(255, 0, 0));    // on the top band
    EXPECT_EQ(edge.pixelColor(100, 60), QColor(Qt::white));   // the middle keeps the content
    // Bands that meet share their edge: no pixel is drawn twice (no darker or lighter seams).
    for (int y = 0; y < edge.height(); ++y) EXPECT_EQ(edge.pixelColor(4, y), QColor(255, 0, 0)) << y;
    // Content too faint to show is left out, but the faintest that does show is kept (alpha 1 of
    // 255 once premultiplied), as is what a pen or a lowered opacity draws.
    const View faint[] = {
        Rectangle().fill(Color::white().opacity(0.001)),
        Rectangle().fill(Color::white().opacity(0.003)),
        Rectangle().fill(Color::white().opacity(0.5)).opacity(0.004),
        Rectangle().stroke(Color::white(), 30),
    };
    // Each faint or stroked content must look the same with and without the ring, both in the
    // middle and at (20, 60).
    for (const View& content : faint) {
        const QImage plain = renderImage(content.frame(100.0, 60.0), {.scale = 2});
        const QImage effect = renderImage(content.frame(100.0, 60.0).colorEffect(ring), {.scale = 2});
        EXPECT_EQ(effect.pixel(100, 60), plain.pixel(100, 60));
        EXPECT_EQ(effect.pixel(20, 60), plain.pixel(20, 60)); // outside the bands, inside the stroke
    }
    // With no effect at all, 0.003 opacity must still leave nonzero alpha, so the case kept above
    // is really visible.
    EXPECT_NE(qAlpha(renderImage(Rectangle().fill(Color::white().opacity(0.003)).frame(10.0, 10.0)).pixel(5, 5)), 0);

    // A shader that does not compile leaves the content as it is.
    const Shader broken(library, "paintRed", {});
    // With no arguments, compiling fails with an argument mismatch, so the white fill is drawn
    // untouched.
    const QImage plain = renderImage(Rectangle().fill(Color::white()).frame(10.0, 10.0).colorEffect(broken));
    EXPECT_EQ(plain.pixelColor(5, 5), QColor(Qt::white));
}

// A reveal in flight and a banded colour effect, written as PNG images next to the test binary.
TEST(GlyphDrawing, SnapshotsOfARevealAndAnEdgeEffect)
{
    struct Staggered : GlyphRenderer {
        void draw(const TextLayout& layout, GraphicsContext& context) const override
        {
            int i = 0;
            for (const TextLine& line : layout.lines())
                for (const TextRun& run : line.runs)
                    for (const GlyphSlice& slice : run.slices) {
                        // Glyph i gets t = 1 - 0.06 * i, clamped: glyph 5 gets t = 0.7, so opacity
                        // 0.7, a drop of 0.6 points and blur 1.8; from glyph 17 on t is 0 and the
                        // glyph is skipped.
                        const double t = std::clamp(1.0 - 0.06 * i++, 0.0, 1.0);
                        if (t <= 0) continue;
                        GraphicsContext copy = context;
                        copy.setOpacity(t);
                        copy.translateBy(0, 2 * (1 - t));
                        copy.addFilter(GraphicsContext::Filter::blur(6 * (1 - t)));
                        // Only nearly hidden glyphs are tinted, and more strongly the lower t is:
                        // at t = 0.2 the blue fill has alpha 0.15 * 0.5 * 5 = 0.375.
                        if (t >= 0.4) {
                            copy.draw(slice, {.disablesSubpixelQuantization = true});
                            continue;
                        }
                        copy.drawLayer([&](GraphicsContext& layer) {
                            layer.draw(slice, {.disablesSubpixelQuantization = true});
                            layer.setBlendMode(GraphicsContext::BlendMode::sourceAtop);
                            QPainterPath box;
                            box.addRect(slice.typographicBounds().rect().adjusted(-1, -1, 1, 1));
                            layer.fill(box, QColor::fromRgbF(0.2f, 0.4f, 1.0f, float(0.15 * (1 - t / 0.4) * 5)));
                        });
                    }
        }
        EdgeInsets displayPadding() const override { return {12, 12, 14, 12}; }
    };
    // The images go to a render-test folder beside the test executable; writePng reports whether
    // each write succeeded.
    const QString dir = QCoreApplication::applicationDirPath() + "/render-test/";
    ASSERT_TRUE(writePng(Text("Streaming answers reveal glyph by glyph").font(Font::system(18)).foregroundColor(Color::black())
                             .textRenderer(std::make_shared<Staggered>()).padding(16),
                         dir + "reveal.png", {.scale = 2, .background = Qt::white}));
    int pixels = 0;
    ShaderLibrary library;
    library.add(paintRed(&pixels, true));
    ASSERT_TRUE(writePng(Rectangle().fill(Color::white()).frame(200.0, 120.0)
                             .colorEffect(Shader(library, "paintRed", {ShaderArgument::float1(0.8), ShaderArgument::float2(0, 0)}))
                             .padding(10),
                         dir + "edge.png", {.scale = 2, .background = Qt::gray}));
    // Reading reveal.png back checks that the written file decodes as an image.
    EXPECT_FALSE(QImage(dir + "reveal.png").isNull());
}

} // namespace
