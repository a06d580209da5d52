// Merging and comparing the reads of a scroll capture: 2 and 20 reads of 200,000 characters each.
// Beside each run, a plain split of the same reads into lines, each hashed into a set: the floor
// any line-level merge must pay. The ratio to it is the figure to watch; 10 times the reads
// should cost about 10 times as much (linear).
#include "capture/ScrollingTextCapture.h"

#include <QSet>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

using lq::ScrollingTextCapture;

namespace {

constexpr qsizetype kReadCharacters = 200000;

// Reads as a scroll capture takes them: windows onto a long document of numbered lines, each
// starting three quarters of a window further down than the one before.
const QStringList& readsOf(int count)
{
    static std::map<int, QStringList> cache;
    auto [it, inserted] = cache.try_emplace(count);
    if (!inserted) return it->second;
    const QString sample = QStringLiteral(" of the document, a line of ordinary prose of some sixty characters");
    const qsizetype linesPerRead = kReadCharacters / (sample.size() + 8);
    for (int read = 0; read < count; ++read) {
        QStringList lines;
        const qsizetype first = read * linesPerRead * 3 / 4;
        for (qsizetype line = first; line < first + linesPerRead; ++line)
            lines << QStringLiteral("Line %1").arg(line, 6, 10, QLatin1Char('0')) + sample;
        it->second << lines.join(QLatin1Char('\n')).left(kReadCharacters);
    }
    return it->second;
}

qsizetype splitAndHash(const QStringList& reads)
{
    QSet<QStringView> lines;
    for (const QString& read : reads) {
        for (const QStringView line : QStringView(read).split(QLatin1Char('\n'))) lines.insert(line);
    }
    return lines.size();
}

template<typename Work>
void measureAgainstSplitAndHash(benchmark::State& state, const QStringList& baselineInput, Work work)
{
    double workSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        const auto baselineStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(splitAndHash(baselineInput));
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        workSeconds += seconds;
        baselineSeconds += std::chrono::duration<double>(start - baselineStart).count();
        state.SetIterationTime(seconds);
    }
    state.counters["split_hash_ms"] = 1000 * baselineSeconds / double(state.iterations());
    state.counters["ratio_to_split_hash"] = workSeconds / baselineSeconds;
    state.SetItemsProcessed(state.iterations() * baselineInput.size() * kReadCharacters);
}

void BM_MergeChunks(benchmark::State& state)
{
    const QStringList& reads = readsOf(int(state.range(0)));
    measureAgainstSplitAndHash(state, reads, [&] { benchmark::DoNotOptimize(ScrollingTextCapture::mergeChunks(reads)); });
}
BENCHMARK(BM_MergeChunks)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each read against the one before it, as the capture loop compares a new read with the last kept.
void BM_LineOverlap(benchmark::State& state)
{
    const QStringList& reads = readsOf(int(state.range(0)));
    QStringList compared; // every text the comparisons read, once per comparison
    for (qsizetype i = 1; i < reads.size(); ++i) compared << reads[i] << reads[i - 1];
    measureAgainstSplitAndHash(state, compared, [&] {
        for (qsizetype i = 1; i < reads.size(); ++i)
            benchmark::DoNotOptimize(ScrollingTextCapture::lineOverlap(reads[i], reads[i - 1]));
    });
}
BENCHMARK(BM_LineOverlap)->Arg(2)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
