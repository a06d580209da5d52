// Character indexing, normal form and search on texts up to 4 million characters.
#include "base/Text.h"

#include <QTextBoundaryFinder>

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

using namespace lq::text;

namespace {

// The enumerator values travel as benchmark argument 0 and are cast back with
// Kind(state.range(0)), so applySizes and piecesOf must use the same set of kinds.
enum Kind { Ascii, CrlfHeavy, Cjk, Emoji };

// One character per piece, so a text of n pieces has n characters.
const std::vector<QString>& piecesOf(Kind kind)
{
    // Built once, on the first call. Every vector is non-empty, which the pick range in makeText
    // relies on.
    static const std::map<Kind, std::vector<QString>> pieces{
        {Ascii, {"T", "h", "e", " ", "q", "u", "i", "c", "k", " ", "f", "o", "x", ",", " ", "1", "2", ".", "\n"}},
        {CrlfHeavy, {"a", "b", "\r\n", "c", " ", "\r\n", "\r\n", "d", "e", "\r\n"}},
        {Cjk, {QString::fromUtf16(u"\u6F22"), QString::fromUtf16(u"\u5B57"), QString::fromUtf16(u"\u304B"),
               QString::fromUtf16(u"\u30AB"), QString::fromUtf16(u"\u3002"), QString::fromUtf16(u"\uD55C"), "\n"}},
        {Emoji, {QString::fromUtf16(u"\U0001F44D\U0001F3FD"),
                 QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
                 QString::fromUtf16(u"\U0001F1EF\U0001F1F5"), QString::fromUtf16(u"\u2764\uFE0F"),
                 QString::fromUtf16(u"\U0001F600"), " ", QString::fromUtf16(u"e\u0301")}},
    };
    // at() throws std::out_of_range for a kind missing from the map, instead of inserting an empty
    // piece list.
    return pieces.at(kind);
}

QString makeText(Kind kind, qsizetype characters)
{
    const std::vector<QString>& pieces = piecesOf(kind);
    // A fixed seed gives the same text for a given kind and length on every run, so timings
    // compare across runs.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    QString text;
    // The reservation guesses UTF-16 units per character: 2, or 5 for Emoji. For example,
    // 4,000,000 emoji characters reserve 20,000,000 units, and longer pieces simply grow the
    // string past that.
    text.reserve(characters * (kind == Emoji ? 5 : 2));
    for (qsizetype i = 0; i < characters; ++i)
        text += pieces[pick(rng)];
    return text;
}

// Each (kind, length) text is built once and shared by every benchmark that asks for it. The
// returned reference stays valid because std::map never moves its nodes on insertion.
const QString& cachedText(Kind kind, qsizetype characters)
{
    static std::map<std::pair<Kind, qsizetype>, QString> cache;
    // try_emplace adds an empty string only when the key is absent, and inserted tells whether it
    // still has to be built.
    auto [it, inserted] = cache.try_emplace({kind, characters});
    if (inserted)
        it->second = makeText(kind, characters);
    return it->second;
}

void applySizes(benchmark::internal::Benchmark* b)
{
    // Four kinds times four lengths give sixteen argument pairs per benchmark.
    for (int kind : {Ascii, CrlfHeavy, Cjk, Emoji}) {
        for (int64_t n : {20'000, 200'000, 2'000'000, 4'000'000})
            b->Args({kind, n});
    }
    // A later ->Unit() after Apply overrides this millisecond unit, as the slice and lookup
    // benchmarks do.
    b->ArgNames({"kind", "chars"})->Unit(benchmark::kMillisecond);
}

void BM_GraphemeIndexBuild(benchmark::State& state)
{
    // The text is fetched before the timed loop, so its first construction is not timed.
    const QString& text = cachedText(Kind(state.range(0)), state.range(1));
    qsizetype characters = 0;
    for (auto _ : state) {
        GraphemeIndex index(text);
        // The count is kept after the loop so the counters below can use it.
        characters = index.size();
        benchmark::DoNotOptimize(characters);
    }
    // A text with as many characters as units keeps no table; otherwise 4 bytes per character.
    const double tableBytes = characters == text.size() ? 0.0 : 4.0 * double(characters + 1);
    state.counters["table_MB"] = tableBytes / 1e6;
    // QString stores UTF-16, two bytes per unit.
    state.counters["text_MB"] = 2.0 * double(text.size()) / 1e6;
    state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_GraphemeIndexBuild)->Apply(applySizes);

// The general boundary finder of Qt over the same texts, for comparison.
void BM_QtBoundaryFinder(benchmark::State& state)
{
    const QString& text = cachedText(Kind(state.range(0)), state.range(1));
    for (auto _ : state) {
        // The finder is constructed inside the loop, so its setup is timed along with the boundary
        // walk.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype boundaries = 0;
        while (finder.toNextBoundary() != -1)
            ++boundaries;
        benchmark::DoNotOptimize(boundaries);
    }
    // Items are the requested character count, not the boundaries counted.
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_QtBoundaryFinder)->Apply(applySizes);

// Random character slices (O(1)) on a built index.
void BM_GraphemeIndexSlice(benchmark::State& state)
{
    // The index is built once outside the loop, so only view() is timed.
    const GraphemeIndex index(cachedText(Kind(state.range(0)), state.range(1)));
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> position(0, index.size());
    // The 4096 start positions are drawn up front so the generator stays out of the timing, and
    // the loop cycles through them.
    std::vector<qsizetype> starts(4096);
    for (qsizetype& from : starts)
        from = position(rng);
    std::size_t i = 0;
    for (auto _ : state) {
        const qsizetype from = starts[i++ % starts.size()];
        const QStringView view = index.view(from, from + 2000);
        benchmark::DoNotOptimize(view.data());
        benchmark::DoNotOptimize(view.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GraphemeIndexSlice)->Apply(applySizes)->Unit(benchmark::kNanosecond);

// Random UTF-16 offsets to character indices (O(log n)), as at the accessibility boundary.
void BM_CharacterIndexLookup(benchmark::State& state)
{
    const GraphemeIndex index(cachedText(Kind(state.range(0)), state.range(1)));
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> position(0, index.size());
    std::vector<qsizetype> offsets(4096);
    // Each offset comes from utf16Offset of a character position, so every lookup starts on a
    // character boundary.
    for (qsizetype& offset : offsets)
        offset = index.utf16Offset(position(rng));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index.characterIndex(offsets[i++ % offsets.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharacterIndexLookup)->Apply(applySizes)->Unit(benchmark::kNanosecond);

void BM_NormalizeCapturedText(benchmark::State& state)
{
    // Paragraphs separated by runs of 1 to 6 line feeds, with whitespace around the whole.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> feeds(1, 6);
    QString text = QStringLiteral(" \n\t ");
    const QString paragraph = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ");
    // The loop stops at the first paragraph that reaches the target length, so the text ends
    // slightly past 2,000,000 units plus the five-unit tail.
    while (text.size() < state.range(0))
        text += paragraph + QString(feeds(rng), QLatin1Char('\n'));
    text += QStringLiteral("\n\n\n  ");
    for (auto _ : state)
        benchmark::DoNotOptimize(normalizeCapturedText(text));
    // Items count UTF-16 units of the input.
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_NormalizeCapturedText)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

// Worst cases of literal search: a 150k-character needle that nearly matches everywhere in a
// 4M-character text, and candidate matches that are all rejected because they end inside a
// character.
void BM_FindNearMiss(benchmark::State& state)
{
    // Every 'a' in the text can start a match of the needle's first 149,999 units, which then
    // fails only at the final 'b'.
    const GraphemeIndex index(QString(4'000'000, QLatin1Char('a')));
    const QString needle = QString(149'999, QLatin1Char('a')) + QLatin1Char('b');
    // Argument 1 selects case-insensitive search, and argument 0 case-sensitive.
    const auto cs = state.range(0) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (auto _ : state)
        benchmark::DoNotOptimize(index.find(needle, 0, cs));
    state.SetItemsProcessed(state.iterations() * index.size());
}
BENCHMARK(BM_FindNearMiss)->ArgName("caseInsensitive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindRejectedMatches(benchmark::State& state)
{
    const QString accented = QString::fromUtf16(u"e\u0301");
    const GraphemeIndex index(accented.repeated(4'000'000));
    // The needle is 149,999 two-unit pieces followed by a lone 'e', so each candidate match ends
    // just before the second unit of a piece.
    const QString needle = accented.repeated(149'999) + QLatin1Char('e');
    for (auto _ : state)
        benchmark::DoNotOptimize(index.find(needle));
    state.SetItemsProcessed(state.iterations() * index.size());
}
BENCHMARK(BM_FindRejectedMatches)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
