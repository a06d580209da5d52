// Frames of a streamed answer in the markdown document view, each mode measured in the same run
// with the ratio printed at the end:
//
//   CardFrame/kept      evaluate + layout + paint of the visible 480x560 card at scale 2 while
//                       its last block reveals, with the layouts and block pictures kept between
//                       frames
//   CardFrame/full      the same frames laid out and painted anew (every text laid out again,
//                       every block painted again)
//   CardFrame/streaming-50k-<list|code>   the kept card while a 50,000-character list or code
//                       block is in flight, growing by 12 characters a frame; counters split
//                       the frame: parse_ms (the parse alone), eval_ms (evaluations with layout),
//                       paint_ms, and evaluations per frame
//   CardFrame/below-settled-<prose|list|paragraph>/chars:<50000|200000>   the kept card while a
//                       paragraph grows below one settled block of that length (a list of
//                       thousands of items, a paragraph as the stream cuts one), against prose
//                       paragraphs of the same length
//   CardFrame/below-settled-<list|paragraph>-hovered/chars:<...>   the same with the pointer
//                       resting over the settled block, against the frame without it
//   CardFrame/below-settled-list-pointer-moving/chars:<...>   the pointer moving over the
//                       settled list every frame (hover and hit testing where it goes)
//   CardFrame/streamed-60k-<list|paragraph>   a list or a paragraph of spans streamed whole
//                       into the card, 48 characters a frame: mean and worst frame
//   CardFrame/streamed-16k-<one-paragraph|prose>   16,000 characters of prose streamed the same
//                       way as one paragraph on one line, and as its own paragraphs
//   CardFrame/streamed-16k-body-paragraph   the one paragraph under a heading (a body paragraph)
//   Replay              a 10,000-character answer arriving in about 850 chunks of 3-20
//                       characters (seeded sizes and arrival gaps), shown at 60 frames per second
//                       of virtual time: chunks of one frame coalesced, reveal frames between;
//                       frames, total CPU and p50/p99 frame time of both modes
//
//   Frame shapes        (printed after the benchmarks) each shape streamed into the card from its
//                       start to 20,000 and to 200,000 characters, 48 characters a frame: mean,
//                       p99 and worst single frame (evaluation and paint, thread CPU) side by side,
//                       and the ratio of 200k to 20k. LQ_FRAME_WINDOW=N measures only the last N
//                       characters of each stream, the text before arriving in steps of 8,000
//                       unmeasured (for builds whose frames are too slow to stream 200k);
//                       LQ_FRAME_SHAPES_ONLY=1 skips the benchmarks above, LQ_FRAME_SHAPE=name
//                       measures that shape alone.
//   Longest slice       one 250,000-letter word (250 events of 1,000 letters, one a frame) and
//                       10^6 one-letter events (16 a frame), both capped at the answer's 200,000
//                       characters: the longest frame of the main thread while streaming, and
//                       the frame that settles the answer
//
// The answers come from the benchmarks' answer generator (same seed as the parse benchmark).
#include "AnswerWriter.h"
#include "base/ManualScheduler.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"
#include "design/StreamingRevealText.h"
#include "design/markdown/MarkdownText.h"
#include "ui/DrawingCache.h"
#include "ui/TextLayout.h"
#include "ui/ViewHost.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr double kCardWidth = 480;
constexpr double kCardHeight = 560;
constexpr double kScale = 2;
constexpr double kPadding = 16;

// One answer card's markdown, hosted as the card hosts it, in virtual time.
struct Card {
    explicit Card(bool keep)
        : keep(keep), host([this] {
            const lq::ui::View markdown(lq::MarkdownText{text, streaming});
            // As the panel does: an area that follows the pointer, which hit-tests the rows under it.
            return hovered ? markdown.onHover([](bool) {}) : markdown;
        })
    {
        lq::ui::Environment e;
        e.displayScale = kScale;
        e.set<lq::ui::DrawingCacheDisabled>(!keep);
        host.setEnvironment(e);
        host.setScheduler(&scheduler);
        host.setProposal(lq::ui::ProposedSize(kCardWidth - 2 * kPadding, std::nullopt));
        image.setDevicePixelRatio(kScale);
    }

    void show(const QString& t)
    {
        text = t;
        host.invalidate();
    }

    // Evaluate, lay out and paint the visible card: the bottom of the answer, where it grows.
    void frame()
    {
        evaluate();
        paint();
    }

    void evaluate()
    {
        if (!keep) {
            // A width that no kept layout or picture has: every text and block anew, at the same
            // look (the change is far below a device pixel).
            ++generation;
            host.setProposal(lq::ui::ProposedSize(kCardWidth - 2 * kPadding + 1e-7 * double(generation % 100000 + 1),
                                                  std::nullopt));
        }
        scheduler.runUntilIdle();
        host.update();
    }

    void paint()
    {
        image.fill(Qt::white);
        QPainter p(&image);
        const double top = std::max(0.0, host.size().height() - (kCardHeight - 2 * kPadding));
        p.translate(kPadding, kPadding - top);
        host.paint(p);
        p.end();
    }

    bool keep;
    QString text;
    bool streaming = true;
    bool hovered = false;
    lq::ManualScheduler scheduler;
    lq::ui::ViewHost host;
    QImage image{int(kCardWidth * kScale), int(kCardHeight * kScale), QImage::Format_ARGB32_Premultiplied};
    std::uint64_t generation = 0;
};

// A card frame: the answer so far fills the card; the last paragraph grows by a chunk every
// fourth frame and reveals in between.
void cardFrame(benchmark::State& state, bool keep)
{
    const QString answer = AnswerWriter(20'240'601).write(1'400) + QStringLiteral("\n\nThe last paragraph grows");
    const QString tail = QStringLiteral(" as more of the answer arrives, a few words at a time, and each new piece "
                                        "fades in glyph by glyph while the rest of the card stays as it was.");
    Card card(keep);
    card.show(answer);
    card.frame();
    qsizetype shown = 0;
    int n = 0;
    for (auto _ : state) {
        if (n++ % 4 == 0) {
            shown = shown >= tail.size() ? 0 : std::min(tail.size(), shown + 12);
            card.show(answer + tail.left(shown));
        }
        card.scheduler.advance(lq::Duration(1.0 / 60));
        card.frame();
    }
}

// A 50,000-character list or fenced code block (the fence left open).
QString longBlock(bool isCode)
{
    QString text = isCode ? QStringLiteral("```cpp\n") : QString();
    for (int i = 0; text.size() < 50'000; ++i)
        text += isCode ? QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i)
                       : QStringLiteral("- item %1 with `code` and **bold** words\n").arg(i);
    return text;
}

// Card frames while `growing` arrives after `shown`, 12 characters every frame, starting over at
// its end. Counters split a frame's CPU: the parse alone (the same texts through a parse cache of
// its own), the evaluation with layout (parse included) and the painting.
void framesWhileGrowing(benchmark::State& state, const QString& shown, const QString& growing,
                        std::optional<QPointF> pointer = std::nullopt, bool pointerMoves = false)
{
    Card card(true);
    card.hovered = pointer.has_value();
    card.show(shown);
    card.frame();
    if (pointer) card.host.pointerMove(*pointer);
    lq::MarkdownParseCache parse;
    parse.parse(shown);
    qsizetype arrived = 0;
    double parsing = 0, evaluating = 0, painting = 0;
    const int evaluationsBefore = card.host.evaluationCount();
    for (auto _ : state) {
        arrived = arrived + 12 > growing.size() ? 0 : arrived + 12;
        const QString text = shown + growing.left(arrived);
        state.PauseTiming();
        const double p0 = threadCpuSeconds();
        benchmark::DoNotOptimize(parse.parse(text).size());
        parsing += threadCpuSeconds() - p0;
        state.ResumeTiming();
        // The host evaluates as the scheduler's time passes: evaluation counts from there.
        const double t0 = threadCpuSeconds();
        card.show(text);
        card.scheduler.advance(lq::Duration(1.0 / 60));
        card.evaluate();
        // A pointer moving over the rows: hover and hit testing at every frame's new place.
        if (pointer && pointerMoves)
            card.host.pointerMove(*pointer + QPointF(double(arrived % 97), double(arrived % 53)));
        const double t1 = threadCpuSeconds();
        card.paint();
        painting += threadCpuSeconds() - t1;
        evaluating += t1 - t0;
    }
    const double n = double(std::max<std::int64_t>(1, std::int64_t(state.iterations())));
    state.counters["parse_ms"] = parsing * 1e3 / n;
    state.counters["eval_ms"] = evaluating * 1e3 / n;
    state.counters["paint_ms"] = painting * 1e3 / n;
    state.counters["evaluations"] = double(card.host.evaluationCount() - evaluationsBefore) / n;
}

// A card frame while one long block streams: a 50,000-character list or code block in flight,
// growing by 12 characters every frame.
void cardFrameLongBlock(benchmark::State& state, const char* block)
{
    const QString text = longBlock(std::string(block) == "code");
    framesWhileGrowing(state, text, text.right(4'000));
}

// A card frame below a settled 50,000-character code block (taller than any kept picture, so drawn
// each frame): the paragraph after it grows, as in the kept frame.
void cardFrameBelowLongCode(benchmark::State& state)
{
    framesWhileGrowing(state, longBlock(true) + QStringLiteral("```\n\nThe last paragraph grows"),
                       QStringLiteral(" as more of the answer arrives, a few words at a time."));
}

BENCHMARK(cardFrameBelowLongCode)->Name("CardFrame/below-settled-50k-code")->Unit(benchmark::kMillisecond);

// One long settled block of `length` characters: a list of a thousand and more items, one
// paragraph (as the stream cuts a long one), or prose paragraphs as an answer's peer.
QString settledBlock(const std::string& kind, qsizetype length)
{
    if (kind == "prose")
        return AnswerWriter(20'240'602).writeProse(length);
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += kind == "list" ? QStringLiteral("- item %1 with `code` and **bold** words\n").arg(i)
                               : QStringLiteral("sentence %1 has `code` and *emphasis* then\n").arg(i);
    return text;
}

// A card frame below a settled block of `length` characters while the paragraph after it grows:
// the settled block is neither built nor laid out again once it was measured and drawn.
void cardFrameBelowSettled(benchmark::State& state, const char* kind)
{
    framesWhileGrowing(state, settledBlock(kind, state.range(0)) + QStringLiteral("\n\nThe last paragraph grows"),
                       QStringLiteral(" as more of the answer arrives, a few words at a time."));
}

// The look of the paragraph in flight of a streamed text (its last block).
struct InFlight {
    lq::StreamingRevealText::Style style;
};

// `text` streamed into the card from its start, 48 characters a frame. Counters: the mean frame
// and the worst one, a frame's evaluation (with layout) and paint; with the look of the paragraph
// in flight given, what laying it out costs a frame at the card's width: its parsed text whole (as
// the card lays it out) and its text from the start of its second-to-last line (the lines that
// can still change), measured beside the card on the same texts.
void framesStreaming(benchmark::State& state, const QString& text, std::optional<InFlight> inFlight = std::nullopt)
{
    for (auto _ : state) {
        Card card(true);
        double worst = 0, total = 0, evaluating = 0, painting = 0, whole = 0, tail = 0;
        int frames = 0;
        for (qsizetype end = 48; end < text.size() + 48; end += 48, ++frames) {
            const double t0 = threadCpuSeconds();
            card.show(text.left(end));
            card.scheduler.advance(lq::Duration(1.0 / 60));
            card.evaluate();
            const double t1 = threadCpuSeconds();
            card.paint();
            const double took = threadCpuSeconds() - t0;
            // (The first frame loads the fonts.)
            if (frames > 0) worst = std::max(worst, took);
            total += took;
            evaluating += t1 - t0;
            painting += took - (t1 - t0);
            if (!inFlight) continue;
            const std::vector<lq::MarkdownBlock> blocks = lq::MarkdownBlockParser::parse(text.left(end));
            const auto* paragraph = blocks.empty() ? nullptr : std::get_if<lq::MarkdownBlock::Paragraph>(&blocks.back().kind);
            if (!paragraph) continue;
            lq::ui::TextStyle style;
            style.font = inFlight->style.font;
            style.tracking = inFlight->style.tracking;
            style.lineSpacing = inFlight->style.lineSpacing;
            const lq::ui::AttributedText& shown = paragraph->text;
            const double w0 = threadCpuSeconds();
            const lq::ui::TextLayout all(shown, style, lq::ui::ColorScheme::light, kCardWidth - 2 * kPadding, 0);
            const double w1 = threadCpuSeconds();
            const qsizetype from = all.qtLayout().lineAt(std::max(0, all.lineCount() - 2)).textStart();
            const lq::ui::AttributedText lastLines(shown.string().mid(from));
            const lq::ui::TextLayout last(lastLines, style, lq::ui::ColorScheme::light, kCardWidth - 2 * kPadding, 0);
            tail += threadCpuSeconds() - w1;
            whole += w1 - w0;
        }
        state.counters["mean_ms"] = total * 1e3 / frames;
        state.counters["worst_ms"] = worst * 1e3;
        state.counters["eval_ms"] = evaluating * 1e3 / frames;
        state.counters["paint_ms"] = painting * 1e3 / frames;
        if (inFlight) {
            state.counters["layout_whole_ms"] = whole * 1e3 / frames;
            state.counters["layout_tail_ms"] = tail * 1e3 / frames;
        }
    }
}

// A list or a paragraph of spans, 60,000 characters: past 512 styled spans the stream cuts the
// paragraph and the text before settles; the list is never cut. (The frame after a cut measures
// the settled block once.)
void cardFramesStreamingWhole(benchmark::State& state, const char* kind)
{
    framesStreaming(state, settledBlock(kind, 60'000));
}

// 16,000 characters of prose: as one paragraph on one line (its line ends made spaces), and as
// the prose's own paragraphs.
void cardFramesStreamingProse(benchmark::State& state, bool oneParagraph)
{
    const QString prose = AnswerWriter(20'240'602).writeProse(16'000);
    if (oneParagraph)
        framesStreaming(state, prose.simplified(), InFlight{lq::StreamingRevealText::Style::lede});
    else
        framesStreaming(state, prose);
}

// The same paragraph under a heading: a body paragraph (no tracking), whose settled lines are kept.
void cardFramesStreamingBodyParagraph(benchmark::State& state)
{
    const QString heading = QStringLiteral("## Notes\n\n");
    framesStreaming(state, heading + AnswerWriter(20'240'602).writeProse(16'000).simplified(),
                    InFlight{lq::StreamingRevealText::Style::body});
}

BENCHMARK(cardFramesStreamingBodyParagraph)->Name("CardFrame/streamed-16k-body-paragraph")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(cardFramesStreamingProse, paragraph, true)->Name("CardFrame/streamed-16k-one-paragraph")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFramesStreamingProse, prose, false)->Name("CardFrame/streamed-16k-prose")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFramesStreamingWhole, list, "list")->Name("CardFrame/streamed-60k-list")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFramesStreamingWhole, paragraph, "paragraph")->Name("CardFrame/streamed-60k-paragraph")->Iterations(1)->Unit(benchmark::kMillisecond);

void settledLengths(benchmark::internal::Benchmark* b)
{
    b->ArgName("chars")->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
}

// The same frames with the pointer resting over the settled block (a list: over its items), as
// over a card being read while the answer goes on: the rows under it are built once, not every frame.
void cardFrameBelowSettledHovered(benchmark::State& state, const char* kind)
{
    framesWhileGrowing(state, settledBlock(kind, state.range(0)) + QStringLiteral("\n\nThe last paragraph grows"),
                       QStringLiteral(" as more of the answer arrives, a few words at a time."), QPointF(120, 300));
}

// The pointer moving over the settled list every frame, as it does while the user reads it.
void cardFrameBelowSettledPointerMoving(benchmark::State& state)
{
    framesWhileGrowing(state, settledBlock("list", state.range(0)) + QStringLiteral("\n\nThe last paragraph grows"),
                       QStringLiteral(" as more of the answer arrives, a few words at a time."), QPointF(120, 300), true);
}

BENCHMARK(cardFrameBelowSettledPointerMoving)->Name("CardFrame/below-settled-list-pointer-moving")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameBelowSettled, prose, "prose")->Name("CardFrame/below-settled-prose")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameBelowSettled, list, "list")->Name("CardFrame/below-settled-list")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameBelowSettled, paragraph, "paragraph")->Name("CardFrame/below-settled-paragraph")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameBelowSettledHovered, list, "list")->Name("CardFrame/below-settled-list-hovered")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameBelowSettledHovered, paragraph, "paragraph")->Name("CardFrame/below-settled-paragraph-hovered")->Apply(settledLengths);
BENCHMARK_CAPTURE(cardFrameLongBlock, list, "list")->Name("CardFrame/streaming-50k-list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFrameLongBlock, code, "code")->Name("CardFrame/streaming-50k-code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFrame, kept, true)->Name("CardFrame/kept")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cardFrame, full, false)->Name("CardFrame/full")->Unit(benchmark::kMillisecond);

struct ReplayResult {
    int frames = 0;
    double cpu = 0;
    double p50 = 0;
    double p99 = 0;
};

ReplayResult replay(bool keep)
{
    const QString answer = AnswerWriter(20'240'601).write(10'000);
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> size(3, 20);
    std::uniform_real_distribution<double> gap(0.004, 0.060);
    struct Arrival {
        double at;
        qsizetype end;
    };
    std::vector<Arrival> arrivals;
    double at = 0;
    for (qsizetype end = 0; end < answer.size();) {
        end = std::min(answer.size(), end + size(random));
        at += gap(random);
        arrivals.push_back({at, end});
    }

    Card card(keep);
    std::vector<double> times;
    std::size_t next = 0;
    const double frame = 1.0 / 60;
    for (int tick = 1; next < arrivals.size() || card.host.isAnimating() || card.host.needsUpdate(); ++tick) {
        const double now = tick * frame;
        card.scheduler.advance(lq::Duration(frame));
        bool arrived = false;
        qsizetype end = 0;
        while (next < arrivals.size() && arrivals[next].at <= now) {
            end = arrivals[next++].end;
            arrived = true;
        }
        if (next == arrivals.size() && arrived) card.streaming = false;
        if (!arrived && !card.host.isAnimating() && !card.host.needsUpdate()) continue;
        const double start = threadCpuSeconds();
        if (arrived) card.show(answer.left(end)); // the parse happens in the evaluation
        card.frame();
        times.push_back(threadCpuSeconds() - start);
        if (tick > 200000) break;
    }
    ReplayResult r;
    r.frames = int(times.size());
    for (double t : times) r.cpu += t;
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        r.p50 = times[times.size() / 2];
        r.p99 = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
    }
    return r;
}


// MARK: Frame shapes

// The shapes long answers take, each written to `length` characters.
QString outlineShape(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += QStringLiteral("## Part %1\n\n").arg(i);
        for (int a = 0; a < 4; ++a) {
            text += QStringLiteral("- Point %1.%2 with `code` and **bold** words about the plan\n").arg(i).arg(a);
            for (int b = 0; b < 2; ++b) {
                text += QStringLiteral("  - Detail %1 of it, which the reader needs to follow the step\n").arg(b);
                text += QStringLiteral("    - A deeper note with *emphasis* and a [link](https://example.org/%1)\n").arg(i);
            }
        }
        text += u'\n';
    }
    return text.left(length);
}

QString smallTablesShape(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("Option %1 compares as follows.\n\n| name | value | note |\n|---|---:|:-:|\n"
                               "| alpha %1 | `%1` | **fast** |\n| beta | 2.5 | slow |\n| gamma | 7 | — |\n\n")
                    .arg(i);
    return text.left(length);
}

QString longParagraphsShape(qsizetype length)
{
    QString text;
    for (std::uint32_t i = 0; text.size() < length; ++i)
        text += AnswerWriter(20'240'610 + i).writeProse(16'000).simplified() + QStringLiteral("\n\n");
    return text.left(length);
}

// A schedule: 32 columns, each row naming only its task.
QString sparseTableShape(qsizetype length)
{
    QString text = QStringLiteral("| Task |");
    for (int d = 1; d <= 31; ++d) text += QStringLiteral(" %1 |").arg(d);
    text += QStringLiteral("\n|---|") + QStringLiteral("---|").repeated(31) + u'\n';
    for (int i = 0; text.size() < length; ++i) text += QStringLiteral("| task %1 |\n").arg(i);
    return text.left(length);
}

// Data tables of 2,000 rows, one after another.
QString dataTableShape(qsizetype length)
{
    QString text;
    for (int t = 0; text.size() < length; ++t) {
        text += QStringLiteral("| id | name | city | score | date | status |\n|---:|---|---|---:|---|:-:|\n");
        for (int r = 0; r < 2'000 && text.size() < length; ++r)
            text += QStringLiteral("| %1 | user%2 | Lisbon | %3 | 2024-05-%4 | ok |\n")
                        .arg(r)
                        .arg(t * 2'000 + r)
                        .arg((r * 37) % 1000)
                        .arg(r % 28 + 1, 2, 10, QChar(u'0'));
        text += u'\n';
    }
    return text.left(length);
}

QString codeHeavyShape(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += QStringLiteral("Step %1 sets up the worker:\n\n```cpp\n").arg(i);
        for (int l = 0; l < 24; ++l)
            text += QStringLiteral("    auto value%1 = compute(input[%1], options.scale * %2);\n").arg(l).arg(i);
        text += QStringLiteral("```\n\n");
    }
    return text.left(length);
}

struct FrameShape {
    const char* name;
    QString (*write)(qsizetype length);
};

const std::array kFrameShapes{
    FrameShape{"prose", [](qsizetype n) { return AnswerWriter(20'240'602).writeProse(n); }},
    FrameShape{"mixed-answer", [](qsizetype n) { return AnswerWriter(20'240'601).write(n); }},
    FrameShape{"outline-3-deep", outlineShape},
    FrameShape{"small-tables", smallTablesShape},
    FrameShape{"paragraphs-16k", longParagraphsShape},
    FrameShape{"sparse-wide-table", sparseTableShape},
    FrameShape{"data-table-2000-rows", dataTableShape},
    FrameShape{"code-heavy", codeHeavyShape},
};

struct FrameFigures {
    int frames = 0;
    double mean = 0;
    double p99 = 0;
    double worst = 0;
};

FrameFigures figuresOf(std::vector<double> times)
{
    FrameFigures f;
    f.frames = int(times.size());
    if (times.empty()) return f;
    double total = 0;
    for (double t : times) total += t;
    std::sort(times.begin(), times.end());
    f.mean = total / double(times.size()) * 1e3;
    f.p99 = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))] * 1e3;
    f.worst = times.back() * 1e3;
    return f;
}

qsizetype frameWindow()
{
    const QByteArray window = qgetenv("LQ_FRAME_WINDOW");
    return window.isEmpty() ? 0 : qsizetype(window.toLongLong());
}

// `text` streamed into a card, 48 characters a frame: every frame's evaluation and paint (the
// first, which loads the fonts, left out). With a window, only the frames of the last `window`
// characters are measured, the text before arriving unmeasured in steps of 8,000.
FrameFigures streamFrames(const QString& text, qsizetype window)
{
    Card card(true);
    std::vector<double> times;
    qsizetype end = 0;
    const qsizetype measuredFrom = window > 0 ? std::max<qsizetype>(0, text.size() - window) : 0;
    while (end < measuredFrom) {
        end = std::min(measuredFrom, end + 8'000);
        card.show(text.left(end));
        card.scheduler.advance(lq::Duration(1.0 / 60));
        card.evaluate();
    }
    if (end > 0) card.paint();
    bool first = true;
    while (end < text.size()) {
        end = std::min(text.size(), end + 48);
        const QString shown = text.left(end);
        const double t0 = threadCpuSeconds();
        card.show(shown);
        card.scheduler.advance(lq::Duration(1.0 / 60));
        card.evaluate();
        card.paint();
        const double took = threadCpuSeconds() - t0;
        if (!first) times.push_back(took);
        first = false;
    }
    return figuresOf(std::move(times));
}

void printFrameShapes()
{
    const qsizetype window = frameWindow();
    std::printf("\nFrames while each shape streams, 48 characters a frame, evaluation + paint of the visible card "
                "(thread CPU, ms)%s:\n",
                window > 0 ? qPrintable(QStringLiteral(", the last %1 characters measured").arg(window)) : "");
    std::printf("  %-22s %8s %8s %8s   %8s %8s %8s   %s\n", "shape", "20k mean", "p99", "worst", "200k mean", "p99",
                "worst", "200k/20k mean, p99   (must: p99 <= 8, worst <= 16, ratio <= 1.5)");
    const QString only = qEnvironmentVariable("LQ_FRAME_SHAPE");
    for (const FrameShape& shape : kFrameShapes) {
        if (!only.isEmpty() && only != QString::fromLatin1(shape.name)) continue;
        const FrameFigures a = streamFrames(shape.write(20'000), window);
        const FrameFigures b = streamFrames(shape.write(200'000), window);
        std::printf("  %-22s %8.2f %8.2f %8.2f   %9.2f %8.2f %8.2f   %.2fx, %.2fx\n", shape.name, a.mean, a.p99, a.worst,
                    b.mean, b.p99, b.worst, a.mean > 0 ? b.mean / a.mean : 0.0, a.p99 > 0 ? b.p99 / a.p99 : 0.0);
        std::fflush(stdout);
    }
}

// MARK: Longest slice

struct SliceFigures {
    double longest = 0;  // ms, while streaming
    double settling = 0; // ms, the frame that ends the answer
    int frames = 0;
};

// Events of `letters` letters each, `perFrame` of them arriving in each frame, into a card until
// the answer's cap: every frame's work on the main thread (the text growing, evaluation, paint).
SliceFigures streamLetters(qsizetype letters, qsizetype events, qsizetype perFrame)
{
    constexpr qsizetype kCap = 200'000;
    Card card(true);
    SliceFigures f;
    QString text;
    bool first = true;
    for (qsizetype event = 0; event < events && text.size() < kCap;) {
        const double t0 = threadCpuSeconds();
        for (qsizetype k = 0; k < perFrame && event < events && text.size() < kCap; ++k, ++event)
            text += QString(std::min(letters, kCap - text.size()), QChar(u'a' + int(event % 26)));
        card.show(text);
        card.scheduler.advance(lq::Duration(1.0 / 60));
        card.evaluate();
        card.paint();
        const double took = threadCpuSeconds() - t0;
        if (!first) f.longest = std::max(f.longest, took * 1e3);
        first = false;
        ++f.frames;
    }
    const double t0 = threadCpuSeconds();
    card.streaming = false;
    card.show(text);
    card.scheduler.advance(lq::Duration(1.0 / 60));
    card.evaluate();
    card.paint();
    f.settling = (threadCpuSeconds() - t0) * 1e3;
    return f;
}

void printLongestSlices()
{
    std::printf("\nThe main thread's longest slice while one word streams into the card (thread CPU, ms; "
                "must be < 50, goal 16):\n");
    const SliceFigures word = streamLetters(1'000, 250, 1);
    std::printf("  one 250,000-letter word, 250 events of 1,000 letters: %d frames, longest %.2f ms; the frame "
                "that settles it %.2f ms\n",
                word.frames, word.longest, word.settling);
    std::fflush(stdout);
    const SliceFigures letters = streamLetters(1, 1'000'000, 16);
    std::printf("  10^6 one-letter events, 16 a frame:                  %d frames, longest %.2f ms; the frame "
                "that settles it %.2f ms\n",
                letters.frames, letters.longest, letters.settling);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            for (const auto& [name, counter] : run.counters) counters_[run.benchmark_name() + "." + name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double cpu(const std::string& name) const
    {
        const auto it = cpu_.find(name);
        return it == cpu_.end() ? 0 : it->second;
    }
    double counter(const std::string& name, const std::string& counter) const
    {
        const auto it = counters_.find(name + "." + counter);
        return it == counters_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> cpu_;
    std::map<std::string, double> counters_;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIntValue("LQ_FRAME_SHAPES_ONLY") == 1) {
        printFrameShapes();
        printLongestSlices();
        return 0;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double kept = reporter.cpu("CardFrame/kept");
    const double full = reporter.cpu("CardFrame/full");
    std::printf("\nCard frame at scale 2 (CPU, same run): kept %.2f ms, full re-layout %.2f ms, ratio %.2fx   "
                "(target: kept <= 4 ms)\n",
                kept, full, full > 0 ? kept / full : 0.0);
    for (const char* block : {"list", "code"}) {
        const double streaming = reporter.cpu(std::string("CardFrame/streaming-50k-") + block);
        std::printf("  while a 50,000-character %s streams: %.2f ms, %.2fx the kept frame   (target: <= 4 ms)\n", block,
                    streaming, kept > 0 ? streaming / kept : 0.0);
    }
    for (const char* chars : {"50000", "200000"}) {
        const double prose = reporter.cpu(std::string("CardFrame/below-settled-prose/chars:") + chars);
        for (const char* block : {"list", "paragraph"}) {
            const double below = reporter.cpu(std::string("CardFrame/below-settled-") + block + "/chars:" + chars);
            std::printf("  below a settled %s-character %s: %.2f ms, %.2fx below prose of that length (%.2f ms)\n", chars,
                        block, below, prose > 0 ? below / prose : 0.0, prose);
        }
    }
    for (const char* chars : {"50000", "200000"}) {
        for (const char* block : {"list", "paragraph"}) {
            const std::string below = std::string("CardFrame/below-settled-") + block;
            const double still = reporter.cpu(below + "/chars:" + chars);
            const double hovered = reporter.cpu(below + "-hovered/chars:" + chars);
            std::printf("  the pointer over a settled %s-character %s: %.2f ms, %.2fx the frame without it (%.2f ms)\n",
                        chars, block, hovered, still > 0 ? hovered / still : 0.0, still);
        }
    }
    for (const char* chars : {"50000", "200000"}) {
        const double still = reporter.cpu(std::string("CardFrame/below-settled-list/chars:") + chars);
        const double moving = reporter.cpu(std::string("CardFrame/below-settled-list-pointer-moving/chars:") + chars);
        std::printf("  the pointer moving over a settled %s-character list: %.2f ms, %.2fx the frame without it (%.2f ms)\n",
                    chars, moving, still > 0 ? moving / still : 0.0, still);
    }
    const double belowCode = reporter.cpu("CardFrame/below-settled-50k-code");
    std::printf("  below a settled 50,000-character code block: %.2f ms, %.2fx the kept frame\n", belowCode,
                kept > 0 ? belowCode / kept : 0.0);

    {
        const std::string one = "CardFrame/streamed-16k-one-paragraph/iterations:1";
        const std::string prose = "CardFrame/streamed-16k-prose/iterations:1";
        const double mean = reporter.counter(one, "mean_ms"), proseMean = reporter.counter(prose, "mean_ms");
        const double worst = reporter.counter(one, "worst_ms"), proseWorst = reporter.counter(prose, "worst_ms");
        std::printf("  16,000 characters streamed as one paragraph: mean frame %.2f ms (%.2fx prose's %.2f ms), "
                    "worst %.2f ms (%.2fx prose's %.2f ms)\n",
                    mean, proseMean > 0 ? mean / proseMean : 0.0, proseMean, worst,
                    proseWorst > 0 ? worst / proseWorst : 0.0, proseWorst);
        const std::string body = "CardFrame/streamed-16k-body-paragraph/iterations:1";
        const double bodyMean = reporter.counter(body, "mean_ms"), bodyWorst = reporter.counter(body, "worst_ms");
        std::printf("  the same as a body paragraph under a heading: mean frame %.2f ms (%.2fx prose's), worst %.2f ms "
                    "(%.2fx prose's)\n",
                    bodyMean, proseMean > 0 ? bodyMean / proseMean : 0.0, bodyWorst,
                    proseWorst > 0 ? bodyWorst / proseWorst : 0.0);
        // Where a frame's time goes while the paragraph is in flight.
        for (const auto& [what, name] : {std::pair{"one paragraph", one}, std::pair{"body paragraph", body}}) {
            const double whole = reporter.counter(name, "layout_whole_ms");
            const double frame = reporter.counter(name, "mean_ms");
            std::printf("    %s, per frame: evaluation %.2f ms, paint %.2f ms; its layout whole %.2f ms (%.0f%% of the "
                        "frame), from its second-to-last line %.3f ms\n",
                        what, reporter.counter(name, "eval_ms"), reporter.counter(name, "paint_ms"), whole,
                        frame > 0 ? 100 * whole / frame : 0.0, reporter.counter(name, "layout_tail_ms"));
        }
    }

    std::printf("\nReplay of a 10,000-character answer at 60 frames per second of virtual time:\n");
    const ReplayResult a = replay(true);
    const ReplayResult b = replay(false);
    for (const auto& [name, r] : {std::pair{"kept", a}, std::pair{"full", b}})
        std::printf("  %-5s %5d frames, CPU %8.1f ms, p50 %6.2f ms, p99 %6.2f ms\n", name, r.frames, r.cpu * 1e3,
                    r.p50 * 1e3, r.p99 * 1e3);
    std::printf("  kept / full: CPU %.2fx, p50 %.2fx, p99 %.2fx\n", b.cpu > 0 ? a.cpu / b.cpu : 0.0,
                b.p50 > 0 ? a.p50 / b.p50 : 0.0, b.p99 > 0 ? a.p99 / b.p99 : 0.0);
    printFrameShapes();
    printLongestSlices();
    benchmark::Shutdown();
    return 0;
}
