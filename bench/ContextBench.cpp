// Document fitting, selection location and the whole assembly on megabyte texts. Every path must
// grow linearly (or n log n) with the document: compare the 200k and 4M figures.

#include "base/ManualScheduler.h"
#include "base/Text.h"
#include "context/browser/ContentQuality.h"
#include "context/ContextSnapshot.h"
#include "context/ranking/DocumentFitter.h"
#include "context/ranking/SelectionLocator.h"
#include "context/browser/StripHTML.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <array>
#include <chrono>
#include <random>

namespace lq {
namespace {

using text::CharacterRange;
using text::GraphemeIndex;

constexpr std::array<const char*, 24> kWords{
    "the",    "context", "window",  "button", "selected", "paragraph", "captured", "document",
    "press",  "cookie",  "render",  "layout", "question", "answer",    "with",     "about",
    "signal", "export",  "archive", "module", "tunnel",   "barrier",   "energy",   "decay"};

// Paragraphs of 20 to 200 words, now and then a heading, a list item or a "key: value" line.
// With `unicode`, some words carry combining accents and emoji sequences appear.
QString makeDocument(qsizetype targetLength, bool unicode, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> word(0, int(kWords.size()) - 1);
    std::uniform_int_distribution<int> paragraphWords(20, 200);
    std::uniform_int_distribution<int> percent(0, 99);
    QString text;
    text.reserve(targetLength + 2000);
    while (text.size() < targetLength) {
        const int kind = percent(random);
        if (kind < 8)
            text += QStringLiteral("# ");
        else if (kind < 14)
            text += QStringLiteral("- ");
        const int count = paragraphWords(random);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += (percent(random) < 5 ? QStringLiteral(": ") : QStringLiteral(" "));
            text += QLatin1String(kWords[size_t(word(random))]);
            if (unicode && percent(random) < 10)
                text += QStringLiteral("e\u0301");
            if (unicode && percent(random) < 2)
                text += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        }
        text += QStringLiteral(".\n\n");
    }
    return text;
}

struct FittingCase {
    GraphemeIndex document;
    QString selection;
    CharacterRange range;
};

// A document with a 200-character selection in its middle.
FittingCase fittingCase(qsizetype length, bool unicode)
{
    GraphemeIndex document(makeDocument(length, unicode));
    const qsizetype middle = document.size() / 2;
    const CharacterRange range{middle, 200};
    return {document, document.slice(range.location, range.end()), range};
}

void BM_FitDocumentAroundSelection(benchmark::State& state)
{
    const FittingCase c = fittingCase(state.range(0), state.range(2) != 0);
    const qsizetype budget = state.range(1);
    for (auto _ : state) {
        auto fitted = fitting::fitDocument(c.document, c.selection, c.range, QStringLiteral("how do I export"), budget);
        benchmark::DoNotOptimize(fitted);
    }
    state.SetItemsProcessed(state.iterations() * c.document.size());
    state.SetLabel(state.range(2) ? "unicode" : "ascii");
}
BENCHMARK(BM_FitDocumentAroundSelection)
    ->ArgNames({"chars", "budget", "unicode"})
    ->ArgsProduct({{200000, 4000000}, {20000, 190000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_FitDocumentWhole(benchmark::State& state)
{
    const GraphemeIndex document(makeDocument(state.range(0), state.range(2) != 0));
    for (auto _ : state) {
        auto fitted = fitting::fitDocument(document, std::nullopt, std::nullopt, QStringLiteral("export archive"),
                                           state.range(1));
        benchmark::DoNotOptimize(fitted);
    }
    state.SetItemsProcessed(state.iterations() * document.size());
}
BENCHMARK(BM_FitDocumentWhole)
    ->ArgNames({"chars", "budget", "unicode"})
    ->ArgsProduct({{200000, 4000000}, {20000, 190000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Fits `document` with a budget of 190k, around a selection of `selectionLength` in its middle
// when the first argument is 1, as a whole page when it is 0.
void fitWithOrWithoutSelection(benchmark::State& state, const GraphemeIndex& document, qsizetype selectionLength)
{
    const bool withSelection = state.range(0) != 0;
    const CharacterRange range{document.size() / 2, selectionLength};
    const QString selection = document.slice(range.location, range.end());
    for (auto _ : state) {
        auto fitted = withSelection
                          ? fitting::fitDocument(document, selection, range, std::nullopt, 190000)
                          : fitting::fitDocument(document, std::nullopt, std::nullopt, std::nullopt, 190000);
        benchmark::DoNotOptimize(fitted);
    }
    state.SetItemsProcessed(state.iterations() * document.size());
    state.SetLabel(withSelection ? "selection" : "page");
}

// 80000 paragraphs of 50 characters: the most chunks to score, sort and select.
void BM_FitDocumentManySmallParagraphs(benchmark::State& state)
{
    QString text;
    text.reserve(80000 * 52);
    for (int i = 0; i < 80000; ++i) {
        QString paragraph = QStringLiteral("press the export button %1 ").arg(i, 8, 10, QLatin1Char('0'));
        paragraph += QString(50 - paragraph.size(), u'x');
        text += paragraph + QStringLiteral("\n\n");
    }
    const GraphemeIndex document(text);
    fitWithOrWithoutSelection(state, document, 50);
}
BENCHMARK(BM_FitDocumentManySmallParagraphs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One paragraph of 4M characters: nothing to chunk around the window, one huge section without.
void BM_FitDocumentOneGiantParagraph(benchmark::State& state)
{
    QString text = makeDocument(4000000, state.range(1) != 0);
    text.replace(QStringLiteral("\n\n"), QStringLiteral(" \n"));
    const GraphemeIndex document(text);
    fitWithOrWithoutSelection(state, document, 100);
}
BENCHMARK(BM_FitDocumentOneGiantParagraph)
    ->ArgNames({"selection", "unicode"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A 150k-character selection in a 4M-character document full of copies that differ from it only in
// the last character: a naive search re-reads the selection at every copy.
struct NearMissCase {
    GraphemeIndex document;
    GraphemeIndex selection;
};

NearMissCase nearMissCase(bool reflowed)
{
    const QString selection = makeDocument(150000, false, 11).left(150000);
    QString nearMiss = selection;
    nearMiss[nearMiss.size() - 1] = u'#';
    QString document;
    document.reserve(4200000);
    while (document.size() < 2000000)
        document += nearMiss + QStringLiteral(" ");
    document += selection + QStringLiteral(" ");
    while (document.size() < 4000000)
        document += nearMiss + QStringLiteral(" ");
    QString sought = selection;
    if (reflowed) // found only after whitespace normalisation
        sought.replace(QStringLiteral(" decay "), QStringLiteral("\ndecay  "));
    return {GraphemeIndex(document), GraphemeIndex(sought)};
}

void BM_LocateSelectionNearMisses(benchmark::State& state)
{
    const NearMissCase c = nearMissCase(state.range(0) != 0);
    const SelectionPlacement expected = state.range(0) ? SelectionPlacement::approximate : SelectionPlacement::exact;
    if (locating::locateSelection(c.selection, c.document, std::nullopt).placement != expected) {
        state.SkipWithError("the selection was not placed as expected");
        return;
    }
    for (auto _ : state) {
        auto location = locating::locateSelection(c.selection, c.document, std::nullopt);
        benchmark::DoNotOptimize(location);
    }
    state.SetItemsProcessed(state.iterations() * c.document.size());
    state.SetLabel(state.range(0) ? "approximate" : "exact");
}
BENCHMARK(BM_LocateSelectionNearMisses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The request path: assembly plus snapshot for a selection with 16 windows of text and a 4M
// deep document, encoded as the request body encodes it.
void BM_AssemblyAndSnapshot(benchmark::State& state)
{
    ManualScheduler scheduler;
    const bool unicode = state.range(0) != 0;
    SelectionContext context;
    const QString page = makeDocument(4000000, unicode);
    const GraphemeIndex pageIndex(page);
    context.selectedText = pageIndex.slice(pageIndex.size() / 2, pageIndex.size() / 2 + 300);
    context.fullText = pageIndex.slice(pageIndex.size() / 2 - 3000, pageIndex.size() / 2 + 3000);
    context.selectionRange = CharacterRange{3000, 300};
    context.windowTitle = QStringLiteral("Report");
    context.activeApplication = ActiveApplicationContext{QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), 42};
    context.deepDocument = DeepDocumentContext{page, ExtractionMethod::jsInjection, QStringLiteral("https://x"),
                                               std::nullopt, 0.8};
    VisibleScreenContext screen;
    for (int i = 0; i < 16; ++i) {
        VisibleWindowContext window;
        window.processIdentifier = 100 + i;
        window.appName = QStringLiteral("App %1").arg(i);
        window.windowTitle = QStringLiteral("Window %1").arg(i);
        window.isTargetWindow = i == 0;
        window.textSnippet = (i % 5 == 4 ? QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\n") : QString())
                             + makeDocument(6000, unicode, 100 + i);
        screen.windows.push_back(window);
    }
    context.visibleScreenContext = screen;
    // Beside each run, one grapheme-segmentation pass over a copy of the same document: the
    // floor that any assembly of it must pay once. The ratio of the two is the figure to watch.
    double assemblySeconds = 0;
    double passSeconds = 0;
    for (auto _ : state) {
        // Every request brings its own document, freshly captured. Each side gets a copy made
        // just before it runs, so neither finds its text warmer in cache than the other.
        const QString passCopy(page.constData(), page.size());
        const auto passStart = std::chrono::steady_clock::now();
        const GraphemeIndex pass(passCopy);
        benchmark::DoNotOptimize(pass.size());
        const auto passEnd = std::chrono::steady_clock::now();

        context.deepDocument->text = QString(page.constData(), page.size());
        const auto start = std::chrono::steady_clock::now();
        // As the request body is built: one assembly for the context text and the snapshot.
        const SelectionAssembly assembly = context.assemble(std::nullopt, scheduler.clock());
        const TieredAssemblyResult& result = assembly.result;
        const ContextSnapshot snapshot = ContextSnapshot::forSelection(context, std::nullopt, assembly, scheduler.clock());
        const QByteArray body = QJsonDocument(snapshot.jsonDictionary(false)).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(body);
        const auto end = std::chrono::steady_clock::now();

        const double seconds = std::chrono::duration<double>(end - start).count();
        assemblySeconds += seconds;
        passSeconds += std::chrono::duration<double>(passEnd - passStart).count();
        state.SetIterationTime(seconds);
    }
    state.counters["segmentation_pass_ms"] = 1000 * passSeconds / double(state.iterations());
    state.counters["ratio_to_pass"] = assemblySeconds / passSeconds;
    state.SetItemsProcessed(state.iterations() * pageIndex.size());
    state.SetLabel(unicode ? "unicode" : "ascii");
}
BENCHMARK(BM_AssemblyAndSnapshot)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Content quality of a 500k-character page, beside one lower-casing pass over the same text
// (what the boilerplate scan must read at least once). Target: under 20 ms.
void BM_ContentQuality(benchmark::State& state)
{
    const QString page = makeDocument(500000, state.range(0) != 0).left(500000);
    double qualitySeconds = 0;
    double lowerSeconds = 0;
    for (auto _ : state) {
        const auto lowerStart = std::chrono::steady_clock::now();
        const QString lowered = text::lowercased(page);
        benchmark::DoNotOptimize(lowered.size());
        const auto start = std::chrono::steady_clock::now();
        const ContentQuality quality = ContentQuality::evaluate(page);
        benchmark::DoNotOptimize(quality);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        qualitySeconds += seconds;
        lowerSeconds += std::chrono::duration<double>(start - lowerStart).count();
        state.SetIterationTime(seconds);
    }
    state.counters["lowercase_pass_ms"] = 1000 * lowerSeconds / double(state.iterations());
    state.counters["ratio_to_lowercase"] = qualitySeconds / lowerSeconds;
    state.SetLabel(state.range(0) ? "unicode" : "ascii");
}
BENCHMARK(BM_ContentQuality)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- stripHTML on 2 MB pages: an ordinary page, 10000 unclosed "<script" tags, one comment that
// never closes. Each is reported with its time relative to decoding the same bytes from UTF-8
// (the step before it in a fetch) and to the same conversion run one replacement after another
// (its slow path), both measured in the same run; linear inputs keep a small ratio.

QByteArray stripInput(int kind)
{
    constexpr qsizetype kSize = 2'000'000;
    QByteArray html;
    switch (kind) {
    case 0: {
        const QByteArray block = "<div class=\"post\"><h2 id=\"t\">A heading &amp; more</h2><p>Some text with "
                                 "<a href=\"/x\">a link</a>, <b>bold</b> words&nbsp;and &#8217;quotes&#8217;.</p>"
                                 "<ul><li>one</li><li>two</li></ul><script>var x = 1 < 2;</script>"
                                 "<!-- a comment --><style>p { margin: 0 }</style></div>\n";
        while (html.size() < kSize) html += block;
        break;
    }
    case 1: {
        const QByteArray tag = "<script>";
        const QByteArray filler((kSize / 10000) - tag.size(), 'x');
        for (int i = 0; i < 10000; ++i) html += tag + filler;
        break;
    }
    default: html = "<!--" + QByteArray(kSize - 4, 'c'); break;
    }
    html.truncate(kSize);
    return html;
}

void BM_StripHTML(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const QByteArray bytes = stripInput(kind);
    const QString html = QString::fromUtf8(bytes);
    if (stripHTML(html) != stripHTMLStepByStep(html)) {
        state.SkipWithError("the single scans and the step-by-step conversion differ");
        return;
    }
    double stripSeconds = 0;
    double decodeSeconds = 0;
    double stepwiseSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QString decoded = QString::fromUtf8(bytes);
        benchmark::DoNotOptimize(decoded);
        const auto t1 = std::chrono::steady_clock::now();
        QString text = stripHTML(html);
        benchmark::DoNotOptimize(text);
        const auto t2 = std::chrono::steady_clock::now();
        QString stepwise = stripHTMLStepByStep(html);
        benchmark::DoNotOptimize(stepwise);
        const auto t3 = std::chrono::steady_clock::now();
        decodeSeconds += std::chrono::duration<double>(t1 - t0).count();
        stripSeconds += std::chrono::duration<double>(t2 - t1).count();
        stepwiseSeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["strip/decode"] = stripSeconds / std::max(decodeSeconds, 1e-12);
    state.counters["stepwise/strip"] = stepwiseSeconds / std::max(stripSeconds, 1e-12);
    static const char* const kLabels[] = {"ordinary page", "10000 unclosed <script", "one unclosed 2 MB comment"};
    state.SetLabel(kLabels[kind]);
}
BENCHMARK(BM_StripHTML)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
