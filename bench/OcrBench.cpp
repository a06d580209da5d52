// Tesseract on the picture of a 1280 × 800-point window at scale 2 (clamped to 2400 × 1600 pixels,
// as the screen-context pass sizes it), full of 14-point Inter text: milliseconds per picture at
// the fast and the accurate level, read whole and in bands side by side, each printed with its
// ratio to the pass's 1.2 s deadline, and the banded read's ratio to the whole one.

#include "platform/linux/recognition/TesseractTextRecognizer.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace lq;

namespace {

// The ratio printed for every run is its seconds per picture divided by this value.
constexpr double kDeadlineSeconds = 1.2;

// Draws the test picture at its pixel size. The window at scale 2 would be 2560 × 1600, so the
// 2400 × 1600 canvas is the clamped size. The width and height come from the QImage itself, so
// they always match what was drawn.
CapturedImage windowPicture()
{
    const double scale = 2;
    QImage picture(2400, 1600, QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QPainter painter(&picture);
    QFont font(QStringLiteral("Inter"));
    // 14 points at scale 2 gives 28-pixel glyphs.
    font.setPixelSize(int(14 * scale));
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    const QFontMetrics metrics(font);
    const QStringList words = QStringLiteral("the quarterly report shows revenue growth across every region while costs "
                                             "stayed flat and the team shipped four releases on time")
                                  .split(QLatin1Char(' '));
    int line = 0;
    // The first baseline sits 48 px down plus one ascent, and each line steps 44 px (14 × 1.6 × 2
    // = 44.8, truncated). Drawing stops 48 px above the bottom edge.
    for (int y = int(24 * scale) + metrics.ascent(); y < picture.height() - int(24 * scale); y += int(14 * 1.6 * scale), ++line) {
        QString text;
        for (int w = 0; w < 11; ++w) text += words[(line * 7 + w) % words.size()] + QLatin1Char(' ');
        // trimmed() drops the space appended after the eleventh word.
        painter.drawText(int(24 * scale), y, text.trimmed());
    }
    // Painting ends before the QImage is stored in the CapturedImage, so every stroke is finished.
    painter.end();
    CapturedImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.scale = scale;
    image.image = picture;
    return image;
}

void BM_RecognizeWindow(benchmark::State& state)
{
    // Both recognizers are static, so all four argument pairs reuse the same two instances.
    // `whole` is built with ({}, 1) and `banded` with its defaults.
    static TesseractTextRecognizer whole({}, 1);
    static TesseractTextRecognizer banded;
    static const CapturedImage image = windowPicture();
    // range(0) is 0 for fast and 1 for accurate. range(1) is 0 for `whole` and 1 for `banded`,
    // matching the ArgNames order.
    const auto level = state.range(0) == 0 ? TextRecognitionLevel::fast : TextRecognitionLevel::accurate;
    TesseractTextRecognizer& recognizer = state.range(1) == 0 ? whole : banded;
    // The first call starts this thread's engine; that is not part of a recognition.
    recognizer.recognizeText(image, level, true, {});
    std::size_t lines = 0;
    for (auto _ : state) {
        auto observations = recognizer.recognizeText(image, level, true, {});
        // A failed recognition counts as zero lines, and only the last iteration's count reaches
        // the counter.
        lines = observations ? observations->size() : 0;
        benchmark::DoNotOptimize(observations);
    }
    state.counters["lines"] = double(lines);
}
// Four runs (two levels × whole or banded) of exactly 3 iterations each, timed by wall clock,
// which is what the reporter reads.
BENCHMARK(BM_RecognizeWindow)
    ->ArgNames({"accurate", "banded"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps each run's wall seconds per iteration under its full benchmark name, such as
// "BM_RecognizeWindow/accurate:1/banded:0/iterations:3/real_time".
class DeadlineReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Set before the QGuiApplication exists, so Qt paints offscreen with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    DeadlineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n1280x800-point window at scale 2 (2400x1600 px), per picture against the %.1f s deadline:\n",
                kDeadlineSeconds);
    for (const auto& [name, seconds] : reporter.seconds)
        std::printf("  %s: %.0f ms, %.2f of the deadline\n", name.c_str(), seconds * 1e3, seconds / kDeadlineSeconds);
    // A missing run reads as 0 through operator[], so its ratio line is skipped when the whole
    // read is absent.
    for (const char* level : {"0", "1"}) {
        const std::string prefix = std::string("BM_RecognizeWindow/accurate:") + level + "/banded:";
        const double whole = reporter.seconds[prefix + "0/iterations:3/real_time"];
        const double banded = reporter.seconds[prefix + "1/iterations:3/real_time"];
        if (whole > 0) std::printf("  banded / whole at accurate:%s: %.2f\n", level, banded / whole);
    }
    benchmark::Shutdown();
    return 0;
}
