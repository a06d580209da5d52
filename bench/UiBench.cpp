// Evaluation, layout and painting of an answer-sized view tree: a 480-point card holding 50
// markdown-like blocks (paragraphs with styled runs, headings, bullet lists, code blocks with a
// border and a language label), on a rounded, clipped, shadowed surface, drawn at scale 2.
//
// Motion frames: a text of 200 glyphs revealing glyph by glyph (each with its own opacity, offset
// and blur, a third of them tinted in a source-atop layer), and a per-pixel rim over a 480 x 560
// card at scale 2.

#include "ui/Animated.h"
#include "ui/GraphicsContext.h"
#include "ui/Layer.h"
#include "ui/Shader.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace lq::ui;

namespace {

const Font kBody = Font::system(14);
const Font kLede = Font::system(16);
const Font kEyebrow = Font::system(11, FontWeight::semibold);
const Font kCode = Font::system(12.5, FontWeight::regular, FontDesign::monospaced);
const Font kInlineCode = Font::system(11.5, FontWeight::regular, FontDesign::monospaced);
const Color kFill = Color::primary().opacity(0.05);
const Color kHairline = Color::dynamic({0, 0, 0, 0.06f}, {1, 1, 1, 0.06f});

AttributedText paragraphText(int i)
{
    AttributedText t;
    t.append(QStringLiteral("Paragraph %1 explains the selection in plain words, with ").arg(i));
    t.append("emphasis", {.italic = true});
    t.append(", a ");
    t.append("strong point", {.bold = true});
    t.append(" and ");
    t.append("inline_code()", {.font = kInlineCode, .background = kFill});
    t.append(" so that the line wraps several times inside the card and the layout has real work to do.");
    return t;
}

View paragraph(int i, bool lede)
{
    return Text(paragraphText(i)).font(lede ? kLede : kBody).tracking(lede ? -0.1 : 0).lineSpacing(lede ? 7 : 6)
        .fixedSize(false, true);
}

View heading(int i)
{
    return Text(QStringLiteral("SECTION %1 KEY POINTS").arg(i)).font(kEyebrow).tracking(0.6)
        .foregroundColor(Color::secondary()).fixedSize(false, true);
}

View bulletList(int i)
{
    std::vector<View> rows;
    for (int k = 0; k < 3; ++k) {
        auto marker = Circle().fill(Color::tertiaryLabel()).frame(3.0, 3.0).frame(14.0, std::nullopt, Alignment::leading())
                          .alignmentGuide(VerticalAlignment::firstTextBaseline(),
                                          [](const ViewDimensions& d) { return d[VerticalAlignment::center()] + 4.5; });
        rows.push_back(HStack(0, VerticalAlignment::firstTextBaseline(),
                              {marker, Text(QStringLiteral("Item %1.%2 of a list that wraps onto a second line when "
                                                           "the card is narrow enough").arg(i).arg(k))
                                           .font(kBody).lineSpacing(6).fixedSize(false, true)}));
    }
    return VStack(6, HorizontalAlignment::leading(), std::move(rows));
}

View codeBlock(int i, double scale)
{
    const ShapeGeometry box = ShapeGeometry::roundedRectangle(10, RoundedCornerStyle::continuous);
    return Text(QStringLiteral("func example%1() {\n    let answer = explain(selection)\n    return answer\n}").arg(i))
        .font(kCode).lineSpacing(3).fixedSize(false, true)
        .padding(Edges::vertical, 10).padding(Edges::horizontal, 12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(kFill)
        .clipShape(box)
        .overlay(Shape(box).strokeBorder(kHairline, hairlineWidth(scale)))
        .overlay(Text("SWIFT").font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                     .foregroundColor(Color::tertiaryLabel()).padding(Edges::top, 6).padding(Edges::trailing, 8),
                 Alignment::topTrailing());
}

// The card as the panel shows it: the whole answer is evaluated and laid out; `viewport` (when
// set) limits the drawn part to the card's visible height, as its scroll view does.
View answerCard(double scale, std::optional<double> viewport, int streamed = 0)
{
    std::vector<View> blocks;
    for (int i = 0; i < 50; ++i) {
        View block;
        switch (i % 5) {
        case 0: block = heading(i); break;
        case 1: block = paragraph(i, i == 1); break;
        case 2: block = bulletList(i); break;
        case 3: block = paragraph(i, false); break;
        default: block = codeBlock(i, scale); break;
        }
        if (i == 49) block = Text(paragraphText(i).append(QString(streamed % 400, QChar(u'x' + streamed % 3))))
                                 .font(kBody).lineSpacing(6).fixedSize(false, true);
        blocks.push_back(block.padding(Edges::top, i == 0 ? 0 : 10).id(std::int64_t(i)));
    }
    const ShapeGeometry card = ShapeGeometry::roundedRectangle(22, RoundedCornerStyle::continuous);
    View content = VStack(0, HorizontalAlignment::leading(), std::move(blocks))
        .padding(EdgeInsets{16, 18, 8, 18})
        .frame(480.0, std::nullopt, Alignment::topLeading());
    if (viewport) content = content.fixedSize(false, true).frame(480.0, *viewport, Alignment::top()).clipped();
    return content
        .background(Color::dynamic({1, 1, 1, 0.8f}, {0.13f, 0.13f, 0.15f, 0.8f}), card)
        .clipShape(card)
        .shadow(Color::black().opacity(0.22), 8, 0, 2)
        .shadow(Color::black().opacity(0.108), 40, 0, 16);
}

struct Fixture {
    explicit Fixture(double scale, std::optional<double> viewport = std::nullopt)
        : host([this, scale, viewport] { return answerCard(scale, viewport, streamed); })
    {
        host.setDisplayScale(scale);
        host.update();
        const QSizeF s = host.size();
        image = QImage(int(s.width() * scale), int(s.height() * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
    }
    int streamed = 0;
    ViewHost host;
    QImage image;
};

// Re-evaluation with nothing changed: every text layout comes from the cache.
void BM_EvaluateAndLayout(benchmark::State& state)
{
    Fixture f(2);
    for (auto _ : state) {
        f.host.invalidate();
        f.host.update();
        benchmark::DoNotOptimize(f.host.size());
    }
    state.counters["height"] = f.host.size().height();
}
BENCHMARK(BM_EvaluateAndLayout)->Unit(benchmark::kMillisecond);

// A streamed update: the last block's text grows, so it is laid out afresh.
void BM_EvaluateAndLayoutStreaming(benchmark::State& state)
{
    Fixture f(2);
    for (auto _ : state) {
        ++f.streamed;
        f.host.invalidate();
        f.host.update();
        benchmark::DoNotOptimize(f.host.size());
    }
}
BENCHMARK(BM_EvaluateAndLayoutStreaming)->Unit(benchmark::kMillisecond);

// The first evaluation of a new tree: no cached layouts.
void BM_EvaluateAndLayoutCold(benchmark::State& state)
{
    for (auto _ : state) {
        ViewHost host([] { return answerCard(2, std::nullopt); });
        host.setDisplayScale(2);
        host.update();
        benchmark::DoNotOptimize(host.size());
    }
}
BENCHMARK(BM_EvaluateAndLayoutCold)->Unit(benchmark::kMillisecond);

// Painting at scale 2: arg 0 draws the whole 4200-point answer, arg 1 the card's visible 560.
void BM_Paint(benchmark::State& state)
{
    Fixture f(2, state.range(0) ? std::optional<double>(560) : std::nullopt);
    for (auto _ : state) {
        f.image.fill(Qt::transparent);
        QPainter p(&f.image);
        f.host.paint(p);
    }
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One streamed update as the panel sees it: evaluate, lay out and draw the visible card.
void BM_StreamedFrame(benchmark::State& state)
{
    Fixture f(double(state.range(0)), 560.0);
    for (auto _ : state) {
        ++f.streamed;
        f.host.invalidate();
        f.host.update();
        f.image.fill(Qt::transparent);
        QPainter p(&f.image);
        f.host.paint(p);
    }
}
BENCHMARK(BM_StreamedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// MARK: Motion frames

inline constexpr TextAttributeKey kChunk{"chunk"};

// Reveals chunk 1 as the streamed reveal does: glyph i of n starts 0.35 * i / (n - 1) late and
// takes 0.65; in flight it fades, rises 2 points and sharpens from a 6-point blur, and while its
// reveal is below 0.4 it carries an accent tint drawn source-atop in a layer.
struct RevealRenderer : GlyphRenderer {
    double progress = 0;
    void draw(const TextLayout& layout, GraphicsContext& context) const override
    {
        int total = 0;
        for (const TextLine& line : layout.lines())
            for (const TextRun& run : line.runs)
                if (run.attribute(kChunk)) total += int(run.slices.size());
        const int n = std::max(total, 2);
        int index = 0;
        for (const TextLine& line : layout.lines())
            for (const TextRun& run : line.runs) {
                if (!run.attribute(kChunk)) {
                    context.draw(run);
                    continue;
                }
                for (const GlyphSlice& slice : run.slices) {
                    const double stagger = 0.35 * index++ / (n - 1);
                    const double t = std::clamp((progress - stagger) / 0.65, 0.0, 1.0);
                    if (t >= 1) {
                        context.draw(slice);
                        continue;
                    }
                    if (t <= 0) continue;
                    GraphicsContext copy = context;
                    copy.setOpacity(t);
                    copy.translateBy(0, 2 * (1 - t));
                    copy.addFilter(GraphicsContext::Filter::blur(6 * (1 - t)));
                    if (t < 0.4) {
                        const double strength = 0.15 * (1 - t / 0.4);
                        copy.drawLayer([&](GraphicsContext& layer) {
                            layer.draw(slice, {.disablesSubpixelQuantization = true});
                            layer.setBlendMode(GraphicsContext::BlendMode::sourceAtop);
                            QPainterPath box;
                            box.addRect(slice.typographicBounds().rect().adjusted(-1, -1, 1, 1));
                            layer.fill(box, QColor::fromRgbF(0.35f, 0.45f, 1.0f, float(strength)));
                        });
                    } else {
                        copy.draw(slice, {.disablesSubpixelQuantization = true});
                    }
                }
            }
    }
    EdgeInsets displayPadding() const override { return {12, 12, 14, 12}; }
};

AttributedText revealText()
{
    AttributedText t;
    TextAttributes chunk;
    chunk.setCustom(kChunk, 1);
    QString words;
    while (words.size() < 200) words += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    t.append(words.left(200), chunk);
    return t;
}

// One frame of the reveal with every glyph in flight: evaluate (the animated progress reaches the
// renderer), lay out and draw the text at scale 2.
void BM_RevealFrame200Glyphs(benchmark::State& state)
{
    double progress = 0.5;
    const AttributedText text = revealText();
    ViewHost host([&] {
        return Animated({{"progress", progress}}, [&](const AnimatedValues& v) {
                   auto renderer = std::make_shared<RevealRenderer>();
                   renderer->progress = v["progress"];
                   return View(Text(text).font(kBody).lineSpacing(6).textRenderer(renderer)).frame(444.0, std::nullopt);
               })
            .padding(18);
    });
    host.setDisplayScale(2);
    host.update();
    QImage image(int(host.size().width() * 2), int(host.size().height() * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    int frame = 0;
    for (auto _ : state) {
        progress = 0.45 + 0.1 * ((frame++ % 10) / 10.0);
        host.invalidate();
        host.update();
        image.fill(Qt::white);
        QPainter p(&image);
        host.paint(p);
    }
    state.counters["glyphs"] = 200;
}
BENCHMARK(BM_RevealFrame200Glyphs)->Unit(benchmark::kMillisecond);

// Blurring one glyph-sized tile (arg: its side in pixels), coverage only and in full colour.
void BM_BlurTile(benchmark::State& state)
{
    const int side = int(state.range(0));
    QImage glyph(side, side, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.fillRect(QRectF(side / 3.0, side / 4.0, side / 3.0, side / 2.0), QColor(20, 20, 20, 230));
    p.end();
    const bool singleColor = state.range(1) != 0;
    for (auto _ : state) {
        QImage tile = glyph;
        if (singleColor) gaussianBlurSingleColor(tile, 3);
        else gaussianBlur(tile, 3);
        benchmark::DoNotOptimize(tile.constBits());
    }
}
BENCHMARK(BM_BlurTile)->Args({32, 1})->Args({32, 0})->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMicrosecond);

// A rim-like colour effect: a coloured band along the card's rounded outline with a soft glow,
// its colour running round the outline with the phase.
struct RimShader {
    static constexpr double kInset = 14;
    std::array<QRgb, 256> palette{};

    RimShader()
    {
        const std::array<std::array<double, 4>, 6> stops{{{0, 1.0, 0.541, 0.361},
                                                          {0.18, 0.965, 0.361, 0.659},
                                                          {0.45, 0.616, 0.424, 1.0},
                                                          {0.72, 0.302, 0.553, 1.0},
                                                          {0.9, 0.271, 0.847, 0.91},
                                                          {1.0, 1.0, 0.541, 0.361}}};
        for (int i = 0; i < 256; ++i) {
            const double at = i / 255.0;
            std::size_t k = 0;
            while (k + 2 < stops.size() && stops[k + 1][0] < at) ++k;
            const double f = (at - stops[k][0]) / (stops[k + 1][0] - stops[k][0]);
            auto mix = [&](int c) { return int(255 * (stops[k][c] + (stops[k + 1][c] - stops[k][c]) * f)); };
            palette[std::size_t(i)] = qRgb(mix(1), mix(2), mix(3));
        }
    }

    // atan2 within 0.005 radians (plenty for a 256-entry palette), without the libm call.
    static double fastAtan2(double y, double x)
    {
        const double ax = std::abs(x), ay = std::abs(y);
        const double a = std::min(ax, ay) / std::max(std::max(ax, ay), 1e-12);
        const double s = a * a;
        double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
        if (ay > ax) r = std::numbers::pi / 2 - r;
        if (x < 0) r = std::numbers::pi - r;
        return y < 0 ? -r : r;
    }

    // Signed distance from p to a rounded rectangle (half size h, radius r) centred at 0.
    static double distance(double px, double py, double hx, double hy, double r)
    {
        const double qx = std::abs(px) - hx + r, qy = std::abs(py) - hy + r;
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
    }

    void operator()(const ColorEffectSpan& span) const
    {
        const float w = span.arguments[0].value[0], h = span.arguments[0].value[1];
        const double intensity = span.arguments[1].value[0], phase = span.arguments[2].value[0];
        const double radius = span.arguments[3].value[0], width = span.arguments[4].value[0];
        const double cx = w / 2.0, cy = h / 2.0, hx = w / 2.0 - kInset, hy = h / 2.0 - kInset;
        const double py = span.y - cy;
        double x = span.x - cx;
        for (int i = 0; i < span.count; ++i, x += span.dx) {
            const double d = distance(x, py, hx, hy, radius);
            if (d > 12 || d < -width - 3) continue;
            const double core = std::exp(-(d * d) / (width * width));
            const double glow = d > 0 ? 0.35 * std::exp(-d / 4) : 0;
            const double a = std::min(1.0, (core + glow) * intensity);
            double along = fastAtan2(py, x) / (2 * std::numbers::pi) + 0.25 + phase;
            along -= std::floor(along);
            const QRgb c = palette[std::size_t(along * 255)];
            const QRgb under = span.pixels[i];
            const double keep = 1 - a;
            span.pixels[i] = qRgba(int(qRed(c) * a + qRed(under) * keep), int(qGreen(c) * a + qGreen(under) * keep),
                                   int(qBlue(c) * a + qBlue(under) * keep), int(255 * a + qAlpha(under) * keep));
        }
    }
};

void registerRim(ShaderLibrary& library, bool banded)
{
    ShaderFunction f;
    f.name = banded ? "rim" : "rimEverywhere";
    f.parameters = {ShaderArgument::Type::float2, ShaderArgument::Type::float1, ShaderArgument::Type::float1,
                    ShaderArgument::Type::float1, ShaderArgument::Type::float1};
    f.colorEffect = RimShader{};
    if (banded)
        f.coverage = [](QSizeF size, std::span<const ShaderArgument> args) {
            const double inset = RimShader::kInset;
            return outlineBands(QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset), args[3].value[0],
                                args[4].value[0] + 3, 12);
        };
    library.add(std::move(f));
}

// One frame of the rim over a 480 x 560 card at scale 2: the 508 x 588 layer is evaluated with a
// new phase and drawn. Arg 1: only the bands along the outline; arg 0: every pixel.
void BM_RimPass480x560(benchmark::State& state)
{
    ShaderLibrary library;
    registerRim(library, true);
    registerRim(library, false);
    const bool banded = state.range(0) != 0;
    double phase = 0;
    ViewHost host([&] {
        const double w = 480 + 28, h = 560 + 28;
        const Shader shader(library, banded ? "rim" : "rimEverywhere",
                            {ShaderArgument::float2(w, h), ShaderArgument::float1(1.0), ShaderArgument::float1(phase),
                             ShaderArgument::float1(22), ShaderArgument::float1(1.5)});
        return View(Color::white().opacity(0.001)).frame(w, h).colorEffect(shader);
    });
    host.setDisplayScale(2);
    host.update();
    QImage image(int(host.size().width() * 2), int(host.size().height() * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        phase += 1.0 / 84;
        host.invalidate();
        host.update();
        image.fill(Qt::transparent);
        QPainter p(&image);
        host.paint(p);
    }
}
BENCHMARK(BM_RimPass480x560)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A level meter's frame: a gradient 68 x 18 points masked by fourteen capsules whose heights
// change every frame, evaluated and drawn at scale 2.
namespace {

void BM_MaskedWaveformFrame(benchmark::State& state)
{
    const LinearGradient fill{Gradient::evenly({Color::sRGB(1.0, 0.541, 0.361), Color::sRGB(0.616, 0.424, 1.0),
                                                Color::sRGB(0.271, 0.847, 0.91)}),
                              UnitPoint::leading(), UnitPoint::trailing()};
    int frame = 0;
    ViewHost host([&] {
        std::vector<View> bars;
        for (int i = 0; i < 14; ++i) {
            const double level = 0.5 + 0.5 * std::sin(frame * 0.3 + i * 0.7);
            bars.push_back(Capsule().fill(Color::black()).frame(3.0, 4 + level * 14));
        }
        return View(Rectangle().fill(fill).opacity(0.9)).mask(HStack(2, VerticalAlignment::center(), bars)).frame(68.0, 18.0);
    });
    host.setDisplayScale(2);
    host.update();
    QImage image(136, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        ++frame;
        host.invalidate();
        host.update();
        image.fill(Qt::transparent);
        QPainter p(&image);
        host.paint(p);
    }
}
BENCHMARK(BM_MaskedWaveformFrame)->Unit(benchmark::kMicrosecond);

} // namespace
