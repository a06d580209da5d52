// What a capture costs on large inputs, each beside a peer measured in the same run:
// - the document walk (extractPageText) over a tree of 100,000 elements, against a bare walk that
//   reads every element's role and value and nothing else (the floor of any walk; target <= 3x);
// - a long document taken by scrolling, 2 or 20 reads of 200,000 characters merged, normalised,
//   fitted and assembled into the tiered context text, against the same pipeline at 2 reads
//   (400k characters): 20 reads should cost about 10 times as much;
// - the main thread's longest stall, in real time, while a capture of a hung application runs,
//   against the longest stall of the same idle loop (target: at most 16 ms).
#include "base/ManualScheduler.h"
#include "base/Text.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/AXUtilities.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ScrollingTextCapture.h"
#include "capture/TextCaptureService.h"
#include "context/SelectionContext.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimTextRecognizer.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>

using namespace lq;

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work)
{
    const auto start = SteadyClock::now();
    work();
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// --- The document walk ----------------------------------------------------------------------

/// A browser-like page: one web area holding 1,000 sections of 99 texts each (100,000 elements
/// with the sections and the area), 5,000 distinct short texts.
struct PageTree {
    PageTree()
    {
        SimElementSetup text;
        text.role = QStringLiteral("AXStaticText");
        std::vector<SimElementSetup> sections;
        for (int s = 0; s < 1000; ++s) {
            SimElementSetup section;
            section.role = QStringLiteral("AXGroup");
            for (int t = 0; t < 99; ++t) {
                SimElementSetup line = text;
                line.attributes = {{QStringLiteral("AXValue"), AXValue(QStringLiteral("t%1").arg((s * 99 + t) % 5000))}};
                section.children.push_back(std::move(line));
            }
            sections.push_back(std::move(section));
        }
        SimElementSetup area;
        area.role = QStringLiteral("AXWebArea");
        area.children = std::move(sections);
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.title = QStringLiteral("Page");
        window.focused = true;
        window.children = {area};
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Browser");
        setup.windows = {window};
        pid = desktop.addApplication(setup).pid();
        desktop.workspace().activate(pid);
    }

    /// Every element's role and value, read depth first; the number of elements.
    qsizetype bareWalk(const AXElement& element)
    {
        Accessibility& ax = desktop.accessibility();
        benchmark::DoNotOptimize(ax.attribute(element, u"AXRole").string());
        benchmark::DoNotOptimize(ax.attribute(element, u"AXValue").string());
        qsizetype count = 1;
        if (auto children = ax.attribute(element, u"AXChildren").elements())
            for (const auto& child : *children) count += bareWalk(child);
        return count;
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AXTreeEnhancer enhancer{desktop.accessibility(), desktop.workspace(), scheduler};
    AXUtilities utilities{desktop.accessibility(), enhancer};
    std::int32_t pid = 0;
};

void BM_ExtractPageText100kElements(benchmark::State& state)
{
    PageTree tree;
    AccessibilitySelectionExtractor extractor(tree.utilities, tree.desktop.workspace(), tree.desktop.screens(),
                                              tree.scheduler.clock());
    double walkSeconds = 0, bareSeconds = 0;
    qsizetype elements = 0;
    for (auto _ : state) {
        bareSeconds += secondsOf([&] { elements = tree.bareWalk(tree.desktop.accessibility().applicationElement(tree.pid)); });
        const double seconds = secondsOf([&] { benchmark::DoNotOptimize(extractor.extractPageText(tree.pid)); });
        walkSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["elements"] = double(elements);
    state.counters["bare_walk_ms"] = 1000 * bareSeconds / double(state.iterations());
    state.counters["ratio_to_bare_walk"] = walkSeconds / bareSeconds;
}
BENCHMARK(BM_ExtractPageText100kElements)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// --- A long scrolled document to the tiered text --------------------------------------------

constexpr qsizetype kReadCharacters = 200000;

const QStringList& readsOf(int count)
{
    static std::map<int, QStringList> cache;
    auto [it, inserted] = cache.try_emplace(count);
    if (!inserted) return it->second;
    const QString sample = QStringLiteral(" of the report, a sentence of ordinary prose about tides and harbours");
    const qsizetype linesPerRead = kReadCharacters / (sample.size() + 8);
    for (int read = 0; read < count; ++read) {
        QStringList lines;
        const qsizetype first = read * linesPerRead; // consecutive windows: 200k new characters each
        for (qsizetype line = first; line < first + linesPerRead; ++line)
            lines << QStringLiteral("Line %1").arg(line, 7, 10, QLatin1Char('0')) + sample;
        it->second << lines.join(QLatin1Char('\n')).left(kReadCharacters);
    }
    return it->second;
}

/// Merge, normalise, fit and assemble: the characters of the assembled text.
qsizetype pipeline(const QStringList& reads, const lq::Clock& clock)
{
    const QString merged = text::normalizeCapturedText(ScrollingTextCapture::mergeChunks(reads));
    SelectionContext context;
    const qsizetype at = merged.size() / 2;
    context.selectedText = merged.mid(at, 60);
    context.fullText = merged;
    context.selectionRange = text::CharacterRange{text::characterCount(QStringView(merged).left(at)), 60};
    return context.assembleTieredContext(std::nullopt, clock).text.size();
}

void BM_ScrolledDocumentToTieredText(benchmark::State& state)
{
    const QStringList& reads = readsOf(int(state.range(0)));
    const QStringList& baseline = readsOf(2);
    ManualScheduler scheduler;
    double seconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        baselineSeconds += secondsOf([&] { benchmark::DoNotOptimize(pipeline(baseline, scheduler.clock())); });
        const double run = secondsOf([&] { benchmark::DoNotOptimize(pipeline(reads, scheduler.clock())); });
        seconds += run;
        state.SetIterationTime(run);
    }
    state.counters["document_chars"] = double(reads.size() * kReadCharacters);
    state.counters["at_400k_ms"] = 1000 * baselineSeconds / double(state.iterations());
    state.counters["ratio_to_400k"] = seconds / baselineSeconds;
}
BENCHMARK(BM_ScrolledDocumentToTieredText)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// --- The main thread during a capture of a hung application ---------------------------------

/// Pumps the main loop until `done` (at most `limit`), with a 1 ms timer ticking on it; the
/// longest gap between two ticks, in seconds.
double longestStall(const std::function<bool()>& done, std::chrono::duration<double> limit)
{
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    auto last = SteadyClock::now();
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = SteadyClock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    ticker.start(1);
    const auto giveUp = SteadyClock::now() + limit;
    last = SteadyClock::now();
    while (!done() && SteadyClock::now() < giveUp) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

void BM_MainThreadStallDuringHungCapture(benchmark::State& state)
{
    for (auto _ : state) {
        QtScheduler scheduler;
        SimDesktop desktop(scheduler);
        desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), 1.0);
        SimElementSetup body;
        body.role = QStringLiteral("AXTextArea");
        body.focused = true;
        body.text = SimTextSetup{QStringLiteral("A selection in an application that stopped answering."), text::Utf16Range{0, 11}};
        SimWindowSetup window;
        window.focused = true;
        window.children = {body};
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Frozen");
        setup.hung = true;
        setup.windows = {window};
        const std::int32_t pid = desktop.addApplication(setup).pid();
        desktop.workspace().activate(pid);
        AXTreeEnhancer enhancer(desktop.accessibility(), desktop.workspace(), scheduler);
        CaptureLimitationRecorder recorder(scheduler.clock());
        CaptureArbiter arbiter;
        TextCaptureService::Dependencies deps;
        deps.accessibility = &desktop.accessibility();
        deps.workspace = &desktop.workspace();
        deps.screens = &desktop.screens();
        deps.pasteboard = &desktop.pasteboard();
        deps.keyboard = &desktop.keyboardEvents();
        deps.windowList = &desktop.windowList();
        deps.screenCapture = &desktop.screenCapture();
        deps.textRecognizer = &desktop.textRecognizer();
        deps.scheduler = &scheduler;
        deps.enhancer = &enhancer;
        deps.recorder = &recorder;
        deps.arbiter = &arbiter;
        TextCaptureService service(deps);

        const double idle = longestStall([] { return false; }, std::chrono::milliseconds(1000));
        const Task<SelectionCaptureOutcome> capture = service.captureSelection(pid);
        const double busy = longestStall([&] { return capture.isReady(); }, std::chrono::seconds(10));
        state.SetIterationTime(busy);
        state.counters["idle_stall_ms"] = 1000 * idle;
        state.counters["capture_stall_ms"] = 1000 * busy;
        state.counters["ratio_to_idle"] = busy / std::max(idle, 1e-6);
        // The reads that missed their deadlines still wait on the frozen application: let them end
        // before the desktop goes away.
        longestStall([] { return false; }, std::chrono::seconds(15));
    }
}
BENCHMARK(BM_MainThreadStallDuringHungCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
