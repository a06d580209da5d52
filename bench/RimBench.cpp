// One frame of the light rim over an answer card: the rim's view evaluated with new levels, the
// "auroraRim" colour effect run and the layer composited into the window's image. The banded
// function (only the outline's bands) runs beside the same effect over every pixel of the layer
// and beside the degraded stroke; the ratios are printed at the end.

#include "design/AuroraRim.h"
#include "design/AuroraShader.h"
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
BENCHMARK(BM_RimFrame)
    ->ArgNames({"height", "scale", "drawing"})
    ->ArgsProduct({{300, 560}, {1, 2}, {banded, wholeLayer, degraded}})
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
    benchmark::Shutdown();
    return 0;
}
