// Markdown parse cost, each engine measured in the same run on the same inputs, with ratios
// printed at the end:
//
//   Parse/<engine>/<chars>     one parse of a realistic answer (ours: parse plus block build)
//   Stream/<engine>            a 10,000-character answer arriving in ~850 chunks of 3-20
//                              characters, parsed after every chunk: ours through the streaming
//                              cache, ours parsing every prefix whole, md4c parsing every prefix
//   Shape/<shape>              200,000 characters of one input shape on which the bare library
//                              is quadratic, against 200,000 characters of ordinary prose:
//                              paragraphs of wrapped lines with inline code, emphasis and links
//   Stream/<shape>/<chars>     one long run of a shape (each block and inline kind, the forms
//                              answers give them, and runs on which the library slows down),
//                              streamed in 12-character chunks through the cache, three times:
//                              the stream's CPU time, its worst update (each update's least time
//                              over the rounds) and the worst single update of any one run,
//                              against prose streamed the same way; the most page
//                              faults one update took; and the exact parse that settles it when
//                              it ends against the bare cmark-gfm parse of the same text
//   Settle/<shape>             200,000 characters of the shape streamed, then ended: the longest
//                              main-thread slice until the whole parse (on the pool) is in
//   Whole/<shape>              one whole parse of 200,000 characters of the shape: ours (parse
//                              and blocks) and the bare cmark-gfm parse in turn, each engine's
//                              least CPU time over the iterations, so both meet the same load
//
// Our inputs are UTF-16, the C libraries get the same text as UTF-8; all from fixed seeds.
#include "AnswerWriter.h"
#include "MarkdownStreamShapes.h"
#include "design/markdown/MarkdownAnswerParse.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <sys/resource.h>
#include <map>
#include <memory>
#include <thread>
#include <random>
#include <string>
#include <vector>

namespace {

const QString& answerOfLength(qsizetype length)
{
    static std::map<qsizetype, QString> answers;
    auto found = answers.find(length);
    if (found == answers.end())
        found = answers.emplace(length, AnswerWriter(20'240'601).write(length)).first;
    return found->second;
}

// Chunk ends over a 10,000-character answer: every chunk 3 to 20 characters, sizes drawn from a
// fixed seed (about 850 chunks).
std::vector<qsizetype> streamingCuts()
{
    constexpr qsizetype kLength = 10'000;
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> chunk(3, 20);
    std::vector<qsizetype> cuts;
    for (qsizetype end = 0; end < kLength;)
        cuts.push_back(end = std::min(kLength, end + chunk(random)));
    return cuts;
}

// The shapes on which cmark-gfm 0.29 alone takes time quadratic in the text, and prose (no unit).
struct Shape {
    const char* name;
    const char16_t* prefix;
    const char16_t* unit;
};
constexpr qsizetype kShapeLength = 200'000;
constexpr std::array kShapes{
    Shape{"prose", u"", nullptr},
    Shape{"image-link", u"", u"![[]()"},
    Shape{"image-text-link", u"", u"![a[b]() "},
    Shape{"processing-instruction", u"a", u"<?"},
    Shape{"declaration", u"a", u"<!A "},
    Shape{"cdata", u"a", u"<![CDATA["},
    Shape{"comment", u"a", u"<!--"},
    Shape{"table-row", u"| a | b |\n|---|---|\n", u"| "},
};

QString shapeText(const Shape& shape)
{
    // Prose as answers have it: one sentence repeated without a line break or markup is a
    // single text node to the library, a baseline no answer comes near.
    if (!shape.unit)
        return AnswerWriter(20'240'602).writeProse(kShapeLength);
    QString text = QString::fromUtf16(shape.prefix);
    const QString unit = QString::fromUtf16(shape.unit);
    while (text.size() + unit.size() <= kShapeLength)
        text += unit;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The engines

std::size_t cmarkParse(const char* text, std::size_t length)
{
    static cmark_syntax_extension* const table = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("table");
    }();
    static cmark_syntax_extension* const strikethrough = cmark_find_syntax_extension("strikethrough");
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, table);
    cmark_parser_attach_syntax_extension(parser, strikethrough);
    cmark_parser_feed(parser, text, length);
    cmark_node* root = cmark_parser_finish(parser);
    std::size_t blocks = 0;
    for (cmark_node* node = cmark_node_first_child(root); node; node = cmark_node_next(node))
        ++blocks;
    cmark_node_free(root);
    cmark_parser_free(parser);
    return blocks;
}

// md4c 0.4.8 reads past the end of some prefixes; it gets each one in a buffer padded with NULs.
std::size_t md4cParse(std::vector<char>& buffer, const char* text, std::size_t length)
{
    constexpr std::size_t kPadding = 64;
    buffer.assign(length + kPadding, '\0');
    std::memcpy(buffer.data(), text, length);
    std::size_t blocks = 0;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* user) {
        ++*static_cast<std::size_t*>(user);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(buffer.data(), static_cast<MD_SIZE>(length), &parser, &blocks);
    return blocks;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

enum class Engine { ours, cmark, md4c, oursWhole };

void parse(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(state.range(0));
    const std::string utf8 = answer.toStdString();
    std::vector<char> buffer;
    for (auto _ : state) {
        switch (engine) {
        case Engine::ours:
        case Engine::oursWhole: benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(answer)); break;
        case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size())); break;
        case Engine::md4c: benchmark::DoNotOptimize(md4cParse(buffer, utf8.data(), utf8.size())); break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
}

void stream(benchmark::State& state, Engine engine)
{
    const QString& answer = answerOfLength(10'000);
    const std::vector<qsizetype> cuts = streamingCuts();
    const std::string utf8 = answer.toStdString();
    std::vector<std::size_t> utf8Ends;
    for (qsizetype cut : cuts)
        utf8Ends.push_back(static_cast<std::size_t>(answer.left(cut).toUtf8().size()));
    std::vector<char> buffer;
    for (auto _ : state) {
        lq::MarkdownParseCache cache;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const QStringView prefix = QStringView(answer).left(cuts[i]);
            switch (engine) {
            case Engine::ours: benchmark::DoNotOptimize(cache.parse(prefix).size()); break;
            case Engine::oursWhole: benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(prefix)); break;
            case Engine::cmark: benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8Ends[i])); break;
            case Engine::md4c: benchmark::DoNotOptimize(md4cParse(buffer, utf8.data(), utf8Ends[i])); break;
            }
        }
    }
    state.counters["parses"] = static_cast<double>(cuts.size());
}

void shape(benchmark::State& state, const Shape& shape)
{
    const QString text = shapeText(shape);
    for (auto _ : state)
        benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(text));
}

using namespace lq::markdownshapes;

// The CPU time of this thread: a parse's own cost, not the time another process held the core.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The text streamed three times over; each update's time is the least of its three, so a
// preemption or another process's burst on the machine (which may fall on any update once) is
// not taken for the cost of that update, while a cost the update itself has shows in all three.
// Manual time: the whole stream per iteration (this thread's CPU time); as counters the least
// total, the worst update (its least time), the most page faults one update took, and the exact
// parse that settles the text once the answer ends with the bare library's parse of the same
// text right after it (each its least time; the first, on memory the run has not used yet, with
// its page faults).
constexpr int kStreamRounds = 3;

// What one update may take of a frame, at any length: a sixteenth of a 60 Hz frame (an eighth at
// 120 Hz). The card's own frame (evaluation, layout and paint, bench_markdownview) takes about
// 1.5 ms, 3.5 ms while a 50,000-character list is in flight, against its 4 ms bound: parse and
// frame together stay under 5 ms, under a third of a 60 Hz frame.
constexpr double kFrameShareMs = 1.0;

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void streamShape(benchmark::State& state, const StreamShape& shape)
{
    constexpr qsizetype kChunk = 12;
    const QString text = streamShapeText(shape, state.range(0));
    const std::string utf8 = text.toStdString();
    std::vector<double> updates;
    double worstSingle = 0; // the slowest update of any one run, preemptions and all
    double total = 1e9;
    double settle = 1e9;
    double bare = 1e9;
    long mostFaults = 0;
    bool first = true;
    for (auto _ : state) {
        lq::MarkdownParseCache cache;
        double stream = 0;
        std::size_t update = 0;
        for (qsizetype end = 0; end < text.size(); ++update) {
            end = std::min(text.size(), end + kChunk);
            const long faults = pageFaults();
            const double start = threadSeconds();
            benchmark::DoNotOptimize(cache.parseStreaming(QStringView(text).left(end)).size());
            const double took = threadSeconds() - start;
            mostFaults = std::max(mostFaults, pageFaults() - faults);
            stream += took;
            worstSingle = std::max(worstSingle, took);
            if (update == updates.size())
                updates.push_back(took);
            updates[update] = std::min(updates[update], took);
        }
        total = std::min(total, stream);
        const long faults = pageFaults();
        const double start = threadSeconds();
        benchmark::DoNotOptimize(cache.parse(text).size());
        const double between = threadSeconds();
        const long betweenFaults = pageFaults();
        benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size()));
        const double end = threadSeconds();
        settle = std::min(settle, between - start);
        bare = std::min(bare, end - between);
        if (std::exchange(first, false)) {
            state.counters["settle_cold_ms"] = (between - start) * 1e3;
            state.counters["settle_cold_faults"] = static_cast<double>(betweenFaults - faults);
            state.counters["cmark_cold_ms"] = (end - between) * 1e3;
            state.counters["cmark_cold_faults"] = static_cast<double>(pageFaults() - betweenFaults);
        }
        state.SetIterationTime(stream);
    }
    state.counters["total_ms"] = total * 1e3;
    state.counters["worst_ms"] = *std::max_element(updates.begin(), updates.end()) * 1e3;
    state.counters["worst_single_ms"] = worstSingle * 1e3;
    state.counters["most_faults"] = static_cast<double>(mostFaults);
    state.counters["settle_ms"] = settle * 1e3;
    state.counters["cmark_ms"] = bare * 1e3;
}

// One whole parse of a shape's 200,000 characters, ours (parse and blocks) and the bare library
// in turn in every iteration; the least time of each (this thread's CPU time) as counters.
constexpr int kWholeRounds = 10;

void wholeShape(benchmark::State& state, const StreamShape& shape)
{
    const QString text = streamShapeText(shape, 200'000);
    const std::string utf8 = text.toStdString();
    double ours = 1e9;
    double bare = 1e9;
    for (auto _ : state) {
        double start = threadSeconds();
        benchmark::DoNotOptimize(lq::MarkdownBlockParser::parse(text));
        const double between = threadSeconds();
        benchmark::DoNotOptimize(cmarkParse(utf8.data(), utf8.size()));
        const double end = threadSeconds();
        ours = std::min(ours, between - start);
        bare = std::min(bare, end - between);
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["cmark_ms"] = bare * 1e3;
}

// An answer of 200,000 characters of a shape streamed through the card's parse, then ended:
// the longest slice of the main thread until the whole parse, run on the pool, is taken in (the
// blocks as the card takes them, each shared while unchanged). The main thread polls every
// millisecond meanwhile.
void settleShape(benchmark::State& state, const StreamShape& shape)
{
    const QString text = streamShapeText(shape, 200'000);
    double longest = 0;
    double waited = 0;
    for (auto _ : state) {
        lq::MarkdownAnswerParse parse;
        for (qsizetype end = 0; end < text.size();) {
            end = std::min(text.size(), end + 12);
            benchmark::DoNotOptimize(parse.blocks(QStringView(text).left(end), true).size());
        }
        const auto begin = std::chrono::steady_clock::now();
        do {
            const double start = threadSeconds();
            benchmark::DoNotOptimize(parse.blocks(text, false).size());
            longest = std::max(longest, threadSeconds() - start);
            if (parse.isSettling())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (parse.isSettling());
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["longest_slice_ms"] = longest * 1e3;
    state.counters["settled_after_ms"] = waited * 1e3;
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("chars")->Arg(1'000)->Arg(10'000)->Arg(50'000);
}

BENCHMARK_CAPTURE(parse, ours, Engine::ours)->Apply(sizes)->Name("Parse/ours");
BENCHMARK_CAPTURE(parse, cmark, Engine::cmark)->Apply(sizes)->Name("Parse/cmark-gfm");
BENCHMARK_CAPTURE(parse, md4c, Engine::md4c)->Apply(sizes)->Name("Parse/md4c");
BENCHMARK_CAPTURE(stream, ours, Engine::ours)->Name("Stream/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream, oursWhole, Engine::oursWhole)->Name("Stream/ours-whole")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream, md4c, Engine::md4c)->Name("Stream/md4c")->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kShapesRegistered = [] {
    for (const Shape& s : kShapes) {
        benchmark::RegisterBenchmark((std::string("Shape/") + s.name).c_str(), shape, s)
            ->Unit(benchmark::kMillisecond);
    }
    for (const StreamShape& s : kStreamShapes) {
        benchmark::RegisterBenchmark((std::string("Stream/") + s.name).c_str(), streamShape, s)
            ->ArgName("chars")->Arg(20'000)->Arg(200'000)->UseManualTime()->Iterations(kStreamRounds)
            ->Unit(benchmark::kMillisecond);
        // Ten rounds: the first ones meet memory the run has not used yet (page faults), the
        // parse arena's chunks and the C heap's alike.
        benchmark::RegisterBenchmark((std::string("Whole/") + s.name).c_str(), wholeShape, s)
            ->Iterations(kWholeRounds)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Settle/") + s.name).c_str(), settleShape, s)
            ->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// Keeps each benchmark's CPU time per iteration, for the ratios printed after the run: the least
// of its repetitions (--benchmark_repetitions), the one least disturbed on a shared machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const auto [it, added] = cpu_.try_emplace(run.run_name.str(), run.GetAdjustedCPUTime());
            if (!added)
                it->second = std::min(it->second, run.GetAdjustedCPUTime());
            if (const auto worst = run.counters.find("worst_ms"); worst != run.counters.end())
                streams_[run.run_name.function_name + "/" + run.run_name.args] = {
                    run.counters.at("total_ms").value, worst->second.value, run.counters.at("settle_ms").value,
                    run.counters.at("cmark_ms").value, run.counters.at("most_faults").value,
                    run.counters.at("worst_single_ms").value};
            if (const auto ours = run.counters.find("ours_ms"); ours != run.counters.end()) {
                const Whole whole{ours->second.value, run.counters.at("cmark_ms").value};
                const auto [kept, first] = wholes_.try_emplace(run.run_name.function_name, whole);
                if (!first)
                    kept->second = {std::min(kept->second.ours, whole.ours), std::min(kept->second.bare, whole.bare)};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* what, const std::string& ours, const std::string& peer,
                    const char* target) const
    {
        const auto a = cpu_.find(ours);
        const auto b = cpu_.find(peer);
        if (a == cpu_.end() || b == cpu_.end() || b->second <= 0)
            return;
        std::printf("  %-58s %6.2fx   (%s)\n", what, a->second / b->second, target);
    }

    // Each streamed shape against prose of the same length: total and worst parse while
    // streaming, and the exact parse when the answer ends, in ms of CPU time; then each shape's
    // whole parse against the bare library's on the same text.
    void printStreams() const
    {
        for (const char* chars : {"20000", "200000"}) {
            const auto prose = streams_.find(std::string("Stream/prose/chars:") + chars);
            if (prose == streams_.end())
                continue;
            const double worstTarget = kFrameShareMs;
            std::printf("  streamed in 12-char chunks, %s chars (prose: %.1f ms total, worst parse %.3f ms)\n",
                        chars, prose->second.total, prose->second.worst);
            for (const StreamShape& s : kStreamShapes) {
                const auto found = streams_.find(std::string("Stream/") + s.name + "/chars:" + chars);
                if (found == streams_.end())
                    continue;
                const double ratio = found->second.total / prose->second.total;
                const bool holds = ratio <= 3 && found->second.worst <= worstTarget;
                std::printf("    %-19s total %7.1f ms = %5.2fx prose (<= 3)  worst update %6.3f ms (<= %.1f),"
                            " single run %6.3f ms, %4.0f faults  settle %7.2f ms = %5.2fx cmark-gfm  %s\n",
                            s.name, found->second.total, ratio, found->second.worst, worstTarget,
                            found->second.worstSingle, found->second.faults,
                            found->second.settle, found->second.settle / found->second.bare, holds ? "ok" : "MISSED");
            }
        }
        std::printf("  whole parse of 200000 chars, ours (parse + blocks) / bare cmark-gfm (<= 1.5):\n");
        for (const StreamShape& s : kStreamShapes) {
            const auto whole = wholes_.find(std::string("Whole/") + s.name);
            if (whole == wholes_.end() || whole->second.bare <= 0)
                continue;
            const double ratio = whole->second.ours / whole->second.bare;
            std::printf("    %-17s %9.2f ms / %9.2f ms = %5.2fx  %s\n", s.name, whole->second.ours,
                        whole->second.bare, ratio, ratio <= 1.5 ? "ok" : "MISSED");
        }
    }

private:
    struct Stream {
        double total = 0;
        double worst = 0;
        double settle = 0;
        double bare = 0; // the bare library's parse of the same text
        double faults = 0;
        double worstSingle = 0; // the slowest update of one run, not the least of the rounds
    };
    std::map<std::string, double> cpu_;
    std::map<std::string, Stream> streams_;
    // Each shape's whole parse, ours and the bare library's, in ms.
    struct Whole {
        double ours = 0;
        double bare = 0;
    };
    std::map<std::string, Whole> wholes_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (CPU time, same run):\n");
    for (const char* chars : {"1000", "10000", "50000"}) {
        reporter.printRatio((std::string("parse + blocks / bare cmark-gfm, ") + chars + " chars").c_str(),
                            std::string("Parse/ours/chars:") + chars,
                            std::string("Parse/cmark-gfm/chars:") + chars, "target <= 1.5 at 10000");
    }
    reporter.printRatio("stream: cache / md4c parsing every prefix", "Stream/ours", "Stream/md4c",
                        "target < 1");
    reporter.printRatio("stream: cache / our whole parse of every prefix", "Stream/ours",
                        "Stream/ours-whole", "lower is better");
    for (const Shape& s : kShapes) {
        if (std::string(s.name) == "prose")
            continue;
        reporter.printRatio((std::string("200k ") + s.name + " / 200k prose").c_str(),
                            std::string("Shape/") + s.name, "Shape/prose", "target <= 5");
    }
    reporter.printStreams();
    benchmark::Shutdown();
    return 0;
}
