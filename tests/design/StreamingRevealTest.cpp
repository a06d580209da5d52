// The streamed chunk reveal: how chunks follow the text (pure rules), which characters carry
// which chunk, what each glyph looks like at a given progress, what a frame costs on a recording
// context, and the view's progress in virtual time (ease-out 0.25 s, instant under Reduce Motion
// or Low Power).

#include "design/ChunkRevealRenderer.h"
#include "design/DSFont.h"
#include "design/markdown/MarkdownText.h"
#include "design/StreamingRevealText.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace lq;
using namespace lq::ui;

namespace {

using Segments = std::vector<StreamingRevealText::Segment>;

TEST(StreamingReveal, ChunksFollowTheText)
{
    struct Case {
        const char* name;
        std::vector<QString> texts; // shown first, then changed to each in turn
        Segments segments;
        std::int64_t chunkCount;
        bool lastAdded;
    } cases[] = {
        {"first text is chunk 1", {u"Hello"_qs}, {{0, 1}}, 1, true},
        {"growth adds a chunk", {u"Hello"_qs, u"Hello world"_qs}, {{0, 1}, {5, 2}}, 2, true},
        {"a fourth chunk drops chunk 1", {u"a"_qs, u"ab"_qs, u"abc"_qs, u"abcd"_qs}, {{1, 2}, {2, 3}, {3, 4}}, 4, true},
        {"shrinking adds nothing", {u"Hello"_qs, u"Hello world"_qs, u"Hello"_qs}, {{0, 1}}, 2, false},
        {"a change in the middle", {u"Hello"_qs, u"Help"_qs}, {{0, 1}, {3, 2}}, 2, true},
        {"replaced wholesale", {u"Hello"_qs, u"World"_qs}, {{0, 2}}, 2, true},
        {"the same text", {u"Hello"_qs, u"Hello"_qs}, {{0, 1}}, 1, false},
        {"an empty text starts nothing", {u""_qs}, {}, 0, false},
        {"canonically equal characters are shared", {u"Cafe\u0301"_qs, u"Caf\u00e9!"_qs}, {{0, 1}, {4, 2}}, 2, true},
        {"starts count characters", {u"a\U0001F44D\U0001F3FD"_qs, u"a\U0001F44D\U0001F3FDb"_qs}, {{0, 1}, {2, 2}}, 2, true},
        {"a new skin tone changes the last character", {u"a\U0001F44D"_qs, u"a\U0001F44D\U0001F3FD"_qs}, {{0, 1}, {1, 2}}, 2, true},
    };
    // Indexing each text whole, and following a growing text where it changed, agree.
    for (const bool following : {false, true}) {
        for (const Case& c : cases) {
            StreamingRevealText::Chunks chunks;
            StreamingRevealText::CharacterStarts starts;
            QString old;
            bool added = false;
            for (const QString& text : c.texts) {
                starts.follow(text);
                added = StreamingRevealText::textDidChange(chunks, text, old, following ? &starts : nullptr);
                old = text;
            }
            EXPECT_EQ(chunks.segments, c.segments) << c.name << " " << following;
            EXPECT_EQ(chunks.chunkCount, c.chunkCount) << c.name << " " << following;
            EXPECT_EQ(added, c.lastAdded) << c.name << " " << following;
            AttributedText text(old);
            EXPECT_EQ(StreamingRevealText::chunkedText(text, chunks.segments, following ? &starts : nullptr),
                      StreamingRevealText::chunkedText(text, chunks.segments))
                << c.name;
        }
    }
}

TEST(StreamingReveal, ChunkedTextMarksValidSegmentsAndKeepsAttributes)
{
    AttributedText text;
    text.append("Use ");
    TextAttributes code;
    code.font = DSFont::codeInline;
    text.append("git", code);
    text.append(" now");

    const AttributedText marked = StreamingRevealText::chunkedText(text, {{2, 3}, {5, 4}, {40, 5}});
    TextStyle style;
    const TextLayout layout(marked, style, ColorScheme::light, std::nullopt, 0);
    QString byChunk;
    for (const TextRun& run : layout.lines().at(0).runs) {
        const auto mark = ChunkRevealAttribute::of(run);
        for (qsizetype i = 0; i < run.length; ++i) byChunk += mark ? QChar(u'0' + int(mark->chunk)) : QChar(u'.');
    }
    EXPECT_EQ(byChunk, QStringLiteral("..333444444"));
    EXPECT_EQ(marked.string(), text.string());
    // The code font stays on "git" beneath the marks.
    const TextLayout plain(text, style, ColorScheme::light, std::nullopt, 0);
    EXPECT_EQ(layout.size(), plain.size());
    // No valid segment: the text itself.
    EXPECT_EQ(StreamingRevealText::chunkedText(text, {{11, 1}}), text);
}

TEST(StreamingReveal, GlyphTimingAndLook)
{
    struct Case {
        double progress;
        std::int64_t chunk, index, count;
        double t;
    } cases[] = {
        {0.5, 1, 0, 5, 0.5 / 0.65},
        {0.5, 1, 4, 5, (0.5 - 0.35) / 0.65},
        {0.2, 1, 4, 5, 0},
        {1.0, 1, 4, 5, 1},
        {1.3, 2, 0, 1, 0.3 / 0.65}, // a single glyph has no stagger
        {1.65, 2, 0, 1, 1},
        {std::nan(""), 1, 0, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GlyphReveal::at(c.progress, c.chunk, c.index, c.count).t, c.t, 1e-12) << c.progress << " " << c.index;

    const GlyphReveal half{0, 0.5};
    EXPECT_DOUBLE_EQ(half.tint(), 0.85 * (1 - 0.5 / 0.8));
    EXPECT_DOUBLE_EQ(half.drop(), 1);
    EXPECT_DOUBLE_EQ(half.blur(), 3);
    EXPECT_DOUBLE_EQ((GlyphReveal{0, 0.0}).tint(), 0.85);
    EXPECT_DOUBLE_EQ((GlyphReveal{0, 0.8}).tint(), 0);

    // The tint shows: at its strongest moment a glyph pixel carries a sixth of the accent or more
    // (its opacity t times the tint's strength).
    double strongest = 0;
    for (double t = 0; t <= 1; t += 0.01) strongest = std::max(strongest, t * GlyphReveal{0, t}.tint());
    EXPECT_GE(strongest, 1.0 / 6);
}

// A context that records what the renderer asks of it.
struct Recording {
    struct Counts {
        int copies = 0;
        int layers = 0;
        int runs = 0;
        int plainSlices = 0;
        int effectSlices = 0;
        int tints = 0;
        std::vector<double> opacities;
    };
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    double opacity = 1;
    double dy = 0;
    double blur = 0;
    GraphicsContext::BlendMode mode = GraphicsContext::BlendMode::normal;

    Recording() = default;
    Recording(const Recording& o) : counts(o.counts), opacity(o.opacity), dy(o.dy), blur(o.blur), mode(o.mode)
    {
        ++counts->copies;
    }
    Recording& operator=(const Recording&) = default;

    void setOpacity(double o) { opacity = o; }
    void translateBy(double, double y) { dy += y; }
    void addFilter(const GraphicsFilter& f) { blur += f.blurRadius; }
    void setBlendMode(GraphicsContext::BlendMode m) { mode = m; }
    void draw(const TextRun&) { ++counts->runs; }
    void draw(const GlyphSlice&, const GlyphDrawOptions& options = {})
    {
        if (options.disablesSubpixelQuantization) {
            ++counts->effectSlices;
            counts->opacities.push_back(opacity);
        } else {
            ++counts->plainSlices;
        }
    }
    void fill(const QPainterPath&, const QColor&)
    {
        EXPECT_EQ(mode, GraphicsContext::BlendMode::sourceAtop);
        ++counts->tints;
    }
    void drawLayer(const std::function<void(Recording&)>& content)
    {
        ++counts->layers;
        Recording layer; // a fresh group: its own state
        layer.counts = counts;
        content(layer);
    }
};

// "Hello" as chunk 1 and " world" as chunk 2.
std::shared_ptr<TextLayout> helloWorld()
{
    AttributedText t = StreamingRevealText::chunkedText(AttributedText("Hello world"), {{0, 1}, {5, 2}});
    TextStyle style;
    style.font = DSFont::body;
    return std::make_shared<TextLayout>(t, style, ColorScheme::light, std::nullopt, 0);
}

TEST(ChunkRevealRendering, OnlyGlyphsInMotionCostCopiesAndOnlyTintedOnesLayers)
{
    const auto layout = helloWorld();
    struct Case {
        double progress;
        bool fastPath;
    } cases[] = {{2.0, true}, {3.5, true}, {1.999, false}, {1.5, false}, {1.1, false}, {0.3, false}};
    for (const Case& c : cases) {
        Recording context;
        ChunkRevealRenderer::drawLayout(*layout, context, c.progress, Qt::blue);
        const Recording::Counts& n = *context.counts;
        if (c.fastPath) {
            EXPECT_EQ(n.runs, 2) << c.progress;
            EXPECT_EQ(n.copies + n.layers + n.plainSlices + n.effectSlices, 0) << c.progress;
            continue;
        }
        // What each glyph should cost, from the timing rule.
        int moving = 0, tinted = 0, whole = 0;
        for (int chunk = 1; chunk <= 2; ++chunk) {
            const int count = chunk == 1 ? 5 : 6;
            for (int i = 0; i < count; ++i) {
                const GlyphReveal g = GlyphReveal::at(c.progress, chunk, i, count);
                if (g.t >= 1) ++whole;
                else if (g.t > 0) {
                    ++moving;
                    if (g.tint() > 0) ++tinted;
                }
            }
        }
        EXPECT_EQ(n.runs, 0) << c.progress;
        EXPECT_EQ(n.copies, moving) << c.progress;
        EXPECT_EQ(n.layers, tinted) << c.progress;
        EXPECT_EQ(n.tints, tinted) << c.progress;
        EXPECT_EQ(n.plainSlices, whole) << c.progress;
        EXPECT_EQ(n.effectSlices, moving) << c.progress;
    }
}

TEST(ChunkRevealRendering, UnmarkedRunsAreDrawnWhole)
{
    AttributedText t = StreamingRevealText::chunkedText(AttributedText("Hello world"), {{6, 4}});
    TextStyle style;
    const TextLayout layout(t, style, ColorScheme::light, std::nullopt, 0);
    Recording context;
    ChunkRevealRenderer::drawLayout(layout, context, 3.5, Qt::blue);
    EXPECT_EQ(context.counts->runs, 1);          // "Hello "
    EXPECT_EQ(context.counts->effectSlices, 5);  // "world", all in motion
    EXPECT_EQ(ChunkRevealRenderer(1, Qt::blue).displayPadding(), (EdgeInsets{12, 12, 14, 12}));
}

// The reveal hosted in virtual time; the progress is read from the renderer that draws it.
struct RevealScene {
    QString text = QStringLiteral("Hello");
    bool bold = false;
    bool reduceMotion = false;
    bool lowPower = false;
    std::unique_ptr<lq::ui::testing::Scene> scene;

    RevealScene()
    {
        scene = std::make_unique<lq::ui::testing::Scene>([this] {
            AttributedText styled;
            styled.append(text, TextAttributes{.bold = bold});
            return View(StreamingRevealText{styled, StreamingRevealText::Style::body});
        });
        Environment e;
        e.reduceMotionReader = [this] { return reduceMotion; };
        e.lowPowerModeReader = [this] { return lowPower; };
        scene->host.setEnvironment(e);
        scene->settle();
    }
    void show(const QString& t)
    {
        text = t;
        scene->refresh();
    }
    double progress() const
    {
        std::function<const ChunkRevealRenderer*(const Element&)> find = [&](const Element& e) -> const ChunkRevealRenderer* {
            if (auto* r = dynamic_cast<const ChunkRevealRenderer*>(e.environment().textRenderer.get())) return r;
            for (const auto& c : e.children())
                if (auto* r = find(*c)) return r;
            return nullptr;
        };
        const ChunkRevealRenderer* r = find(*scene->host.rootElement());
        EXPECT_NE(r, nullptr);
        return r ? r->progress() : -1;
    }
};

TEST(StreamingRevealView, ProgressEasesOutToTheNewestChunkInAQuarterSecond)
{
    RevealScene s;
    s.scene->advance(0.125);
    const double mid = s.progress();
    EXPECT_GT(mid, 0.5); // ease-out: past half way at half time
    EXPECT_LT(mid, 1.0);
    s.scene->advance(0.125);
    EXPECT_DOUBLE_EQ(s.progress(), 1);

    s.show(QStringLiteral("Hello world"));
    s.scene->advance(0.25);
    EXPECT_DOUBLE_EQ(s.progress(), 2);

    // New attributes on the same characters are no new chunk.
    s.bold = true;
    s.scene->refresh();
    EXPECT_FALSE(s.scene->host.isAnimating());
    EXPECT_DOUBLE_EQ(s.progress(), 2);

    // Shrinking and restyling add no chunk and animate nothing.
    s.show(QStringLiteral("Hello"));
    EXPECT_FALSE(s.scene->host.isAnimating());
    EXPECT_DOUBLE_EQ(s.progress(), 2);
    s.show(QStringLiteral("Hello!"));
    s.scene->advance(0.25);
    EXPECT_DOUBLE_EQ(s.progress(), 3);
}

TEST(StreamingRevealView, AChunkAndItsProgressShowInOneEvaluation)
{
    // Growing text is one evaluation for the text and one for the new chunk with its progress,
    // animated or not: the chunk and the progress change together.
    for (bool reduceMotion : {false, true}) {
        RevealScene s;
        s.reduceMotion = reduceMotion;
        s.scene->advance(0.25);
        const int before = s.scene->host.evaluationCount();
        s.show(QStringLiteral("Hello world"));
        EXPECT_EQ(s.scene->host.evaluationCount() - before, 2) << reduceMotion;
    }
}

TEST(StreamingRevealView, ReduceMotionAndLowPowerShowEachChunkAtOnce)
{
    for (int setting = 0; setting < 2; ++setting) {
        RevealScene s;
        s.scene->advance(0.25);
        (setting == 0 ? s.reduceMotion : s.lowPower) = true; // read when the chunk arrives
        s.show(QStringLiteral("Hello world"));
        EXPECT_DOUBLE_EQ(s.progress(), 2) << setting;
        EXPECT_FALSE(s.scene->host.isAnimating()) << setting;
    }
}

/// A streamed answer rendered by the document view, in virtual time, with the progress of the
/// one reveal in it (the block in flight).
struct StreamedMarkdownScene {
    QString markdown;
    lq::ui::testing::Scene scene{[this] { return View(MarkdownText{markdown, true}); }, ProposedSize(400.0, std::nullopt)};

    void show(const QString& text)
    {
        markdown = text;
        scene.refresh();
        scene.advance(0.25);
    }
    /// The reveal's progress in chunks; -1 without a reveal.
    double progress() const
    {
        std::vector<const ChunkRevealRenderer*> found;
        std::function<void(const Element&)> collect = [&](const Element& e) {
            if (auto* r = dynamic_cast<const ChunkRevealRenderer*>(e.environment().textRenderer.get())) {
                if (std::find(found.begin(), found.end(), r) == found.end()) found.push_back(r);
            }
            for (const auto& c : e.children()) collect(*c);
        };
        collect(*scene.host.rootElement());
        EXPECT_LE(found.size(), 1u) << "only the block in flight reveals";
        return found.empty() ? -1 : found.front()->progress();
    }
};

// A reveal lives as long as its text stays in the same place of the same block kind: a new kind
// or a new last list item starts a fresh reveal whose first chunk is the whole text so far.
TEST(StreamingRevealLifecycle, ANewKindOrANewLastItemStartsAFreshReveal)
{
    StreamedMarkdownScene s;
    s.show(QStringLiteral("Alpha"));
    s.show(QStringLiteral("Alpha beta"));
    s.show(QStringLiteral("Alpha beta gamma"));
    EXPECT_DOUBLE_EQ(s.progress(), 3); // one paragraph, three chunks

    // The paragraph becomes a heading: the heading's view reveals its whole text as chunk 1.
    s.show(QStringLiteral("# Alpha beta gamma"));
    EXPECT_DOUBLE_EQ(s.progress(), 1);

    StreamedMarkdownScene list;
    list.show(QStringLiteral("- one"));
    list.show(QStringLiteral("- one more"));
    EXPECT_DOUBLE_EQ(list.progress(), 2);
    // A new last item: the previous one is plain text, the new one's whole text is chunk 1.
    list.show(QStringLiteral("- one more\n- two words"));
    EXPECT_DOUBLE_EQ(list.progress(), 1);
    list.show(QStringLiteral("- one more\n- two words here"));
    EXPECT_DOUBLE_EQ(list.progress(), 2);
}

} // namespace
