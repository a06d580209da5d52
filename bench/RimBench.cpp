// One frame of the light rim over an answer card: the rim's view evaluated with new levels, the
// "auroraRim" colour effect run and the layer composited into the window's image. The banded
// function (only the outline's bands) runs beside the same effect over every pixel of the layer
// and beside the degraded stroke; the ratios are printed at the end.
//
// Then one animation frame of a shown answer card with its rim moving, as the panel window draws
// it: the card's glass, its answer and its rim evaluated and painted into a window-sized image,
// with the pictures the card keeps (glass, settled blocks) against the same frame with its glass
// painted afresh (as every frame was drawn before the glass had a picture) and painted whole
// (DrawingCacheDisabled: every picture drawn afresh).

#include "design/AuroraRim.h"
#include "design/AuroraShader.h"
#include "design/markdown/MarkdownText.h"
#include "design/PanelBackground.h"
#include "ui/DrawingCache.h"
#include "ui/Shader.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

using namespace lq;
using ui::View;

namespace {

enum Drawing { banded = 0, wholeLayer = 1, degraded = 2 };

ui::ShaderLibrary& libraryFor(Drawing drawing)
{
    static ui::ShaderLibrary bandedLibrary, wholeLibrary;
    static const bool filled = [] {
        bandedLibrary.add(auroraRimShaderFunction());
        wholeLibrary.add(auroraRimWholeLayerFunction());
        return true;
    }();
    (void)filled;
    return drawing == wholeLayer ? wholeLibrary : bandedLibrary;
}

// The timed frames: the rim's phase moves on, the host evaluates and paints into a window-sized image.
void paintRimFrames(benchmark::State& state, ui::ViewHost& host, double scale, double& phase)
{
    host.update();
    QImage image(int(host.size().width() * scale), int(host.size().height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        phase += 1.0 / 84;
        host.invalidate();
        host.update();
        image.fill(Qt::transparent);
        QPainter p(&image);
        host.paint(p);
    }
    AuroraRim::setShaderLibrary(nullptr);
}

// Args: card height, display scale, drawing.
void BM_RimFrame(benchmark::State& state)
{
    const double height = double(state.range(0));
    const double scale = double(state.range(1));
    const auto drawing = Drawing(state.range(2));
    AuroraRim::setShaderLibrary(&libraryFor(drawing));
    double phase = 0;
    ui::ViewHost host([&] {
        const View rim = drawing == degraded
                             ? auroraDegradedStroke(22, AuroraRim::rimWidth(scale), 1.0, ui::ColorScheme::dark)
                             : View(AuroraShaderLayer{1.0, phase, 0.6, -1, 0.3, 22, AuroraRim::rimWidth(scale), false});
        return rim.frame(480.0, height).padding(14);
    });
    host.setDisplayScale(scale);
    host.setColorScheme(ui::ColorScheme::dark);
    paintRimFrames(state, host, scale, phase);
}
BENCHMARK(BM_RimFrame)
    ->ArgNames({"height", "scale", "drawing"})
    ->ArgsProduct({{300, 560}, {1, 2}, {banded, wholeLayer, degraded}})
    ->Unit(benchmark::kMillisecond);

const char* const kAnswer =
    "A **monad** is a way to chain computations that carry some context, such as a value that may be "
    "absent, a list of results or an effect to run later.\n\n"
    "## Why it matters\n\n"
    "- Each step receives the plain value of the previous one.\n"
    "- The context (absence, failure, many results) is threaded through for you.\n"
    "- Code reads top to bottom, like ordinary sequential code.\n\n"
    "```haskell\nsafeDiv :: Int -> Int -> Maybe Int\nsafeDiv _ 0 = Nothing\nsafeDiv a b = Just (a `div` b)\n```\n\n"
    "In short, `>>=` takes a wrapped value and a function that returns a wrapped value, and gives the "
    "combined wrapped result. Lists, optionals, futures and parsers all follow the same two laws of "
    "identity and one of associativity, which is why the same syntax serves all of them.\n";

enum Pictures { allKept = 0, glassAfresh = 1, noneKept = 2 };

// Args: display scale, pictures.
void BM_CardRimFrame(benchmark::State& state)
{
    const double scale = double(state.range(0));
    const auto pictures = Pictures(state.range(1));
    AuroraRim::setShaderLibrary(&libraryFor(banded));
    constexpr double kCardWidth = 480, kCardHeight = 560, kMargin = 40, kRadius = 22;
    double phase = 0;
    ui::ViewHost host([&] {
        const View answer = View(MarkdownText{QString::fromUtf8(kAnswer)})
                                .padding(ui::EdgeInsets{16, 18, 8, 18})
                                .frame(kCardWidth, kCardHeight, ui::Alignment::topLeading());
        const ui::ShapeGeometry card = ui::ShapeGeometry::roundedRectangle(kRadius, ui::RoundedCornerStyle::continuous);
        return answer.background(View(PanelBackground{kRadius}).environment<ui::DrawingCacheDisabled>(pictures != allKept))
            .clipShape(card)
            .overlay(View(AuroraShaderLayer{1.0, phase, 0.6, -1, 0.3, kRadius, AuroraRim::rimWidth(scale), false}))
            .padding(kMargin);
    });
    ui::Environment environment = host.environment();
    environment.set<ui::DrawingCacheDisabled>(pictures == noneKept);
    environment.displayScale = scale;
    environment.colorScheme = ui::ColorScheme::dark;
    host.setEnvironment(std::move(environment));
    paintRimFrames(state, host, scale, phase);
}
BENCHMARK(BM_CardRimFrame)
    ->ArgNames({"scale", "pictures"})
    ->ArgsProduct({{1, 2}, {allKept, glassAfresh, noneKept}})
    ->Unit(benchmark::kMillisecond);

/// Prints as usual and keeps each run's CPU time per iteration for the ratios (steadier than wall
/// time on a shared machine): the least of its repetitions (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const double perIteration = r.cpu_accumulated_time / double(r.iterations);
            const auto [it, added] = seconds.try_emplace(r.run_name.str(), perIteration);
            if (!added) it->second = std::min(it->second, perIteration);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrim frame (CPU time), banded against the whole layer and the degraded stroke:\n");
    for (int height : {300, 560})
        for (int scale : {1, 2}) {
            auto name = [&](int drawing) {
                return "BM_RimFrame/height:" + std::to_string(height) + "/scale:" + std::to_string(scale) +
                       "/drawing:" + std::to_string(drawing);
            };
            const auto b = reporter.seconds.find(name(banded));
            const auto w = reporter.seconds.find(name(wholeLayer));
            const auto d = reporter.seconds.find(name(degraded));
            if (b == reporter.seconds.end() || w == reporter.seconds.end() || d == reporter.seconds.end()) continue;
            std::printf("  480x%d @%dx: banded %.2f ms, whole layer %.2f ms (banded/whole %.2f), degraded stroke "
                        "%.2f ms (banded/degraded %.2f)\n",
                        height, scale, b->second * 1e3, w->second * 1e3, b->second / w->second, d->second * 1e3,
                        b->second / d->second);
        }
    std::printf("\nanswer card frame with the rim moving (CPU time), its pictures kept against its glass painted "
                "afresh and the card painted whole:\n");
    for (int scale : {1, 2}) {
        const auto find = [&](int pictures) {
            const auto it = reporter.seconds.find("BM_CardRimFrame/scale:" + std::to_string(scale) +
                                                  "/pictures:" + std::to_string(pictures));
            return it == reporter.seconds.end() ? 0.0 : it->second;
        };
        const double kept = find(allKept), glass = find(glassAfresh), whole = find(noneKept);
        if (kept <= 0 || glass <= 0 || whole <= 0) continue;
        std::printf("  @%dx: kept %.2f ms, glass afresh %.2f ms (kept/glass afresh %.2f), painted whole %.2f ms "
                    "(kept/whole %.2f)\n",
                    scale, kept * 1e3, glass * 1e3, kept / glass, whole * 1e3, kept / whole);
    }
    benchmark::Shutdown();
    return 0;
}
