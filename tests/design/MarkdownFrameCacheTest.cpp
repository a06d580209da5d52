// Frames of a streamed answer drawn with the block pictures kept between frames equal, pixel for
// pixel, the same frames with every picture painted afresh: a picture is reused only while
// everything that shapes it is unchanged.

#include "base/ManualScheduler.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownBlockView.h"
#include "design/markdown/MarkdownColumn.h"
#include "design/markdown/MarkdownText.h"
#include "ui/DrawingCache.h"
#include "ui/TextField.h"
#include "ui/Views.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace lq;
using namespace lq::ui;

namespace {

const QString kAnswer = QStringLiteral(
    "A short lede with `code` and a [link](https://example.com).\n\n"
    "## Key points\n\n"
    "- first item with **bold**\n- second item\n- third\n\n"
    "3. three\n4. four\n\n"
    "> a quoted line\n\n"
    "```js\nconsole.log(1);\n```\n\n"
    "| Name | Value |\n|:--|--:|\n| a | 1 |\n| b | 22 |\n\n"
    "---\n\nThe end of it.");

struct Stream {
    explicit Stream(bool cached)
        : host([this] { return View(MarkdownText{text, streaming, pictures}); })
    {
        Environment e;
        e.set<DrawingCacheDisabled>(!cached);
        host.setEnvironment(e);
        host.setScheduler(&scheduler);
        host.setProposal(ProposedSize(width, std::nullopt));
    }
    void show(const QString& t, bool stillStreaming)
    {
        text = t;
        streaming = stillStreaming;
        host.invalidate();
        scheduler.runUntilIdle();
    }
    QImage frame() { return host.render(Qt::white); }

    QString text;
    bool streaming = true;
    double width = 360;
    std::shared_ptr<DrawingCache> pictures = std::make_shared<DrawingCache>();
    ManualScheduler scheduler;
    ViewHost host;
};

TEST(MarkdownFrames, CachedFramesEqualFramesPaintedAfresh)
{
    Stream cached(true), fresh(false);
    int frames = 0;
    const qsizetype step = 23;
    for (qsizetype end = step; end < kAnswer.size() + step; end += step) {
        const QString part = kAnswer.left(end);
        const bool last = end >= kAnswer.size();
        for (Stream* s : {&cached, &fresh}) s->show(part, !last);
        // A few frames of the reveal between chunks, and changes of the drawing conditions.
        for (double dt : {0.0, 0.05, 0.3}) {
            for (Stream* s : {&cached, &fresh}) s->scheduler.advance(Duration(dt));
            if (frames == 12)
                for (Stream* s : {&cached, &fresh}) s->host.setColorScheme(ColorScheme::dark);
            if (frames == 20)
                for (Stream* s : {&cached, &fresh}) s->host.setDisplayScale(2);
            if (frames == 26)
                for (Stream* s : {&cached, &fresh}) s->host.setProposal(ProposedSize(300.0, std::nullopt));
            const QImage a = cached.frame();
            const QImage b = fresh.frame();
            ASSERT_EQ(a.size(), b.size()) << "frame " << frames;
            ASSERT_TRUE(a == b) << "frame " << frames << " at " << end;
            ++frames;
        }
    }
    EXPECT_GT(frames, 30);
    // The cached stream reused most pictures; the other painted every one.
    EXPECT_GT(cached.pictures->stats().reused, 5 * cached.pictures->stats().painted);
    EXPECT_EQ(fresh.pictures->stats().reused, 0u);
}


// `split` draws what `whole` does, laid out as several views whose origins snap to device pixels on
// their own: a row of pixels may come one row early or late, never further.
void expectSameButForSplitSnapped(const QImage& split, const QImage& whole)
{
    ASSERT_EQ(split.size(), whole.size());
    const auto sameRow = [&](int y, int wholeY) {
        return wholeY >= 0 && wholeY < whole.height()
               && std::memcmp(split.constScanLine(y), whole.constScanLine(wholeY), std::size_t(whole.bytesPerLine())) == 0;
    };
    int moved = 0;
    for (int y = 0; y < split.height(); ++y) {
        if (sameRow(y, y))
            continue;
        ++moved;
        EXPECT_TRUE(sameRow(y, y - 1) || sameRow(y, y + 1)) << "row " << y;
    }
    EXPECT_LT(moved, split.height() / 4);
}

TEST(MarkdownFrames, LongCodeInFlightLooksAsWhenSettled)
{
    // The code in flight is laid out in texts of some lines each; it must draw as the settled
    // block does, with empty lines, CRLF, tabs and wrapped lines where the texts meet. Kept
    // between frames, its settled texts are drawn from pictures, as the settled block is; its
    // last text is drawn as it is.
    QString code;
    for (int i = 0; i < 300; ++i) {
        if (i % 63 == 0)
            code += QStringLiteral("\n");
        code += i % 50 == 7 ? QStringLiteral("\tlet long%1 = f(x, y, z) + g(x, y, z) + h(x, y, z) + k(x, y, z);\r\n").arg(i)
                            : QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i);
    }
    const auto block = std::make_shared<const MarkdownBlock>(
        MarkdownBlock{0, MarkdownBlock::CodeBlock{code.trimmed(), QStringLiteral("cpp")}});
    enum Way { settled, settledPicture, inFlight, inFlightKept };
    QImage frames[4];
    double lastTextTop = 0;
    for (Way way : {settled, settledPicture, inFlight, inFlightKept}) {
        const auto store = way == inFlightKept ? std::make_shared<MarkdownSettledRowsStore>() : nullptr;
        const auto pictures = std::make_shared<DrawingCache>();
        ViewHost host([&] {
            const View view(MarkdownBlockView{block, false, way >= inFlight, 14, 6, store});
            return way == settledPicture ? drawingCached(view, pictures, 0, 0) : view;
        });
        host.setDisplayScale(2);
        host.setProposal(ProposedSize(360.0, std::nullopt));
        for (int frame = 0; frame < 2; ++frame) {
            host.invalidate();
            frames[way] = host.render(Qt::white);
        }
        if (way == inFlightKept) {
            // Each settled text painted once, then composited again.
            const DrawingCache& kept = store->pictures();
            EXPECT_EQ(kept.stats().painted, kept.size());
            EXPECT_GE(kept.stats().reused, kept.size());
            // The last text begins at the last line end where the texts are cut, 16 lines apart.
            lastTextTop = 2 * (host.size().height() - 16 * 17.0);
        }
    }
    expectSameButForSplitSnapped(frames[inFlight], frames[settled]);
    const int split = int(lastTextTop);
    const int height = frames[settled].height();
    ASSERT_GT(split, height / 2);
    expectSameButForSplitSnapped(frames[inFlightKept].copy(0, 0, 720, split), frames[settledPicture].copy(0, 0, 720, split));
}

TEST(MarkdownFrames, LongListInFlightBuildsOnlyTheRowsItDrawsAndLooksTheSame)
{
    // A window onto the end of a long list being written, as the card shows it. With its settled
    // items kept, runs of them are measured once and drawn from pictures, as the settled block
    // is; the item in flight is drawn as when every item is built each frame. Items in runs are
    // not built once their pictures are kept, and a later frame composites those pictures.
    QString list;
    for (int i = 0; i < 200; ++i)
        list += i % 7 == 3 ? QStringLiteral("- item %1 with `code` and a line long enough to wrap across the card\n").arg(i)
                           : QStringLiteral("- item %1\n").arg(i);
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(list + QStringLiteral("- last one"));
    ASSERT_EQ(blocks.size(), 1u);
    const auto block = std::make_shared<const MarkdownBlock>(blocks[0]);
    enum Way { builtEachFrame, keptRuns, settledPicture };
    QImage windows[3];
    double firstUnkeptRow = 0; // in the window, where the item in flight begins
    std::shared_ptr<MarkdownSettledRowsStore> store;
    for (Way way : {builtEachFrame, keptRuns, settledPicture}) {
        if (way == keptRuns) store = std::make_shared<MarkdownSettledRowsStore>();
        const auto pictures = std::make_shared<DrawingCache>();
        ViewHost host([&] {
            if (way == settledPicture)
                return drawingCached(View(MarkdownBlockView{block, false, false, 14, 6}), pictures, 0, 0);
            return View(MarkdownBlockView{block, false, true, 14, 6, way == keptRuns ? store : nullptr});
        });
        host.setDisplayScale(2);
        host.setProposal(ProposedSize(360.0, std::nullopt));
        // The first frame lays out, the second shows the window's rows, the third draws them again.
        for (int frame = 0; frame < 3; ++frame) {
            host.invalidate();
            windows[way] = QImage(720, 1200, QImage::Format_ARGB32_Premultiplied);
            windows[way].setDevicePixelRatio(2);
            windows[way].fill(Qt::white);
            QPainter painter(&windows[way]);
            painter.translate(0, 600 - host.size().height());
            host.paint(painter);
        }
        if (way == settledPicture) continue;
        for (const char* item : {"md.list.item.100", "md.list.item.199"})
            EXPECT_EQ(host.frameOf(QString::fromLatin1(item)).has_value(), way == builtEachFrame) << item;
        EXPECT_TRUE(host.frameOf(QStringLiteral("md.list.item.200")).has_value());
        if (way == keptRuns) firstUnkeptRow = 2 * (host.frameOf(QStringLiteral("md.list.row.200"))->top() + 600 - host.size().height());
    }
    // The runs drawn were painted once each, and composited again in the last frame.
    const DrawingCache& kept = store->pictures();
    EXPECT_EQ(kept.stats().painted, kept.size());
    EXPECT_GT(kept.stats().reused, 0u);
    ASSERT_GT(firstUnkeptRow, 1000);
    const int split = int(firstUnkeptRow) - 4;
    expectSameButForSplitSnapped(windows[keptRuns].copy(0, 0, 720, split), windows[settledPicture].copy(0, 0, 720, split));
    expectSameButForSplitSnapped(windows[keptRuns].copy(0, split, 720, 1200 - split),
                                 windows[builtEachFrame].copy(0, split, 720, 1200 - split));
}

TEST(MarkdownFrames, SettledRowsAreKeptAndTheFrameLooksAsOneBuiltAfresh)
{
    // An answer growing below settled blocks (a list of some hundred items among them): an
    // evaluation builds only the row of the block being written (and one that became or stopped
    // being the block in flight), the settled rows keep their views, and every frame shows the
    // pixels of the same text shown by a document view of its own, built whole. A selection
    // being made in a settled paragraph keeps its row built, and its focus.
    QString list;
    for (int i = 0; i < 400; ++i)
        list += i % 9 == 4 ? QStringLiteral("- item %1 with `code` and a line long enough to wrap across the card\n").arg(i)
                           : QStringLiteral("- item %1 *e*\n").arg(i);
    const QString start = QStringLiteral("A first paragraph to select in.\n\n## Heading\n\n") + list
                          + QStringLiteral("\nThe paragraph being written");
    const auto rows = std::make_shared<MarkdownColumnStore>();
    QString text = start;
    ViewHost host([&] { return View(MarkdownText{text, true, nullptr, nullptr, rows}); });
    host.setDisplayScale(2);
    host.setProposal(ProposedSize(360.0, std::nullopt));
    host.update();
    ASSERT_GE(rows->rowsBuilt(), 4u);
    const QStringList growth{QStringLiteral(" a word"), QStringLiteral(" at a time"), QStringLiteral(".\n\nA new one")};
    for (const QString& more : growth) {
        SCOPED_TRACE(more.toStdString());
        const std::uint64_t builtBefore = rows->rowsBuilt(), keptBefore = rows->rowsKept();
        const int evaluations = host.evaluationCount();
        text += more;
        host.invalidate();
        host.update();
        // Each evaluation builds the row in flight (and the one it leaves), and keeps the others.
        const auto passes = std::uint64_t(host.evaluationCount() - evaluations);
        ASSERT_GE(passes, 1u);
        EXPECT_LE(rows->rowsBuilt() - builtBefore, 2 * passes);
        EXPECT_GE(rows->rowsKept() - keptBefore, 3 * passes);
        // The same text in a view of its own: every row built.
        ViewHost fresh([&] { return View(MarkdownText{text, true}); });
        fresh.setDisplayScale(2);
        fresh.setProposal(ProposedSize(360.0, std::nullopt));
        // (The block in flight reveals its own chunks in each: the settled rows above it compare.)
        const QImage kept = host.render(Qt::white), whole = fresh.render(Qt::white);
        ASSERT_EQ(kept.size(), whole.size());
        const int settled = int(2 * host.frameOf(QStringLiteral("md.block.%1").arg(more.contains(u'\n') ? 4 : 3))->top());
        ASSERT_GT(settled, 1000);
        EXPECT_TRUE(kept.copy(0, 0, kept.width(), settled) == whole.copy(0, 0, whole.width(), settled));
        EXPECT_EQ(host.frameOf(QStringLiteral("md.list.item.350")), fresh.frameOf(QStringLiteral("md.list.item.350")));
    }
    // Selecting in the first paragraph while the answer grows: the selection and its focus stay.
    const QPointF first = host.centerOf(QStringLiteral("md.block.0"));
    host.pointerDown(first - QPointF(60, 0));
    host.pointerMove(first + QPointF(40, 0));
    host.pointerUp(first + QPointF(40, 0));
    ASSERT_TRUE(host.focusedSelection().has_value());
    const QString selected = *host.focusedSelection();
    text += QStringLiteral(" and more");
    host.invalidate();
    host.update();
    EXPECT_EQ(host.focusedSelection(), std::optional<QString>(selected));
}

TEST(MarkdownSettledRows, AreLetGoWhenTheirBlockIsNoLongerInFlight)
{
    // The sizes and pictures kept for a long list in flight go once another block is in flight,
    // or the answer has ended.
    QString list;
    for (int i = 0; i < 60; ++i) list += QStringLiteral("- item %1\n").arg(i);
    struct Case {
        const char* name;
        QString then;
        bool streaming;
    };
    const Case cases[] = {
        {"a paragraph follows", list + QStringLiteral("\nThe end"), true},
        {"the answer ends", list, false},
    };
    for (const Case& c : cases) {
        QString text = list;
        bool streaming = true;
        const auto store = std::make_shared<MarkdownSettledRowsStore>();
        ViewHost host([&] { return View(MarkdownText{text, streaming, nullptr, store}); });
        host.setDisplayScale(2);
        host.setProposal(ProposedSize(360.0, std::nullopt));
        host.render();
        EXPECT_GT(store->pictures().size(), 0u) << c.name;
        text = c.then;
        streaming = c.streaming;
        host.invalidate();
        host.render();
        EXPECT_EQ(store->pictures().size(), 0u) << c.name;
        EXPECT_EQ(store->size(), 0u) << c.name;
    }
}

TEST(MarkdownSettledRows, KeepTheirPicturesWhileAFieldBesideThemHoldsTheFocus)
{
    // The card's follow-up field holds the focus while an answer streams: the settled runs of a
    // list in flight are still composited from their pictures.
    QString list;
    for (int i = 0; i < 60; ++i) list += QStringLiteral("- item %1\n").arg(i);
    QString question;
    const auto store = std::make_shared<MarkdownSettledRowsStore>();
    ViewHost host([&] {
        const Binding<QString> typed([&] { return question; }, [&](QString q) { question = std::move(q); });
        return View(VStack(std::vector<View>{View(MarkdownText{list, true, nullptr, store}),
                                             TextField(QStringLiteral("Ask a follow-up…"), typed).accessibilityIdentifier("field")}));
    });
    host.setDisplayScale(2);
    host.setProposal(ProposedSize(360.0, std::nullopt));
    host.render();
    host.click(host.frameOf(QStringLiteral("field"))->center());
    ASSERT_TRUE(host.isFocused(QStringLiteral("field")));
    host.invalidate();
    host.render();
    host.invalidate();
    host.render();
    EXPECT_GT(store->pictures().size(), 0u);
    EXPECT_GT(store->pictures().stats().reused, 0u);
}

TEST(MarkdownSettledRows, AreBuiltOnceWhileThePointerRestsOnThem)
{
    // A reader's pointer resting on a long settled block while the answer goes on: the rows are
    // built for it once and kept from frame to frame, not built again at every frame, and they
    // still take a click as rows built afresh do. Once the pointer has left, they go.
    int builds = 0;
    std::vector<View> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(View(Text(QStringLiteral("settled row %1").arg(i))).textSelection(true).accessibilityIdentifier(
            QStringLiteral("row.%1").arg(i)));
    const auto store = std::make_shared<MarkdownSettledRowsStore>();
    int frame = 0;
    ViewHost host([&] {
        const View rows = settledRows(
            [&] {
                ++builds;
                return View(VStack(4, HorizontalAlignment::leading(), texts));
            },
            store, 0, 1);
        return View(VStack(std::vector<View>{rows, View(Text(QStringLiteral("growing %1").arg(frame)))}))
            .onHover([](bool) {});
    });
    host.setDisplayScale(2);
    host.setProposal(ProposedSize(360.0, std::nullopt));
    const auto nextFrame = [&] {
        ++frame;
        host.invalidate();
        host.render();
    };
    nextFrame();
    ASSERT_EQ(builds, 1); // measured
    const QPointF onRow = host.frameOf(QStringLiteral("row.3"))->center();
    host.pointerMove(onRow);
    for (int i = 0; i < 4; ++i) nextFrame();
    EXPECT_EQ(builds, 1);
    // The rows kept are where they were, and a click there focuses the text under it.
    ASSERT_TRUE(host.frameOf(QStringLiteral("row.3")).has_value());
    EXPECT_EQ(host.frameOf(QStringLiteral("row.3"))->center(), onRow);
    host.click(onRow);
    EXPECT_TRUE(host.isFocused(QStringLiteral("row.3")));
    nextFrame();
    EXPECT_TRUE(host.isFocused(QStringLiteral("row.3")));
    host.pointerExit();
    nextFrame();
    nextFrame();
    const int before = builds;
    host.pointerMove(onRow);
    nextFrame();
    EXPECT_GT(builds, before);
}

TEST(MarkdownSettledRows, KeepThePicturesOfTheRunsDrawnLast)
{
    // Beyond a bound of pixels, the pictures drawn longest ago go; finding one counts as drawing it.
    MarkdownSettledRowsStore store;
    const int side = int(std::sqrt(double(MarkdownSettledRowsStore::kPicturePixelsKept) / 4)); // four fit
    const auto picture = [&](std::int64_t run, bool painted = true) {
        return DrawingCache::Entry{ui::internal::ErasedValue::of(run), QSizeF(10, 10), 2, ColorScheme::light, {},
                                   painted ? QImage(side, side, QImage::Format_ARGB32_Premultiplied) : QImage(), {}};
    };
    for (std::int64_t run = 0; run < 4; ++run) store.keepPicture(run, picture(run));
    ASSERT_NE(store.findPicture(0, picture(0, false)), nullptr);
    store.keepPicture(4, picture(4));
    EXPECT_EQ(store.pictures().size(), 4u);
    EXPECT_NE(store.findPicture(0, picture(0, false)), nullptr);
    EXPECT_EQ(store.findPicture(1, picture(1, false)), nullptr);
    EXPECT_NE(store.findPicture(4, picture(4, false)), nullptr);
    // Kept again under its slot, a picture replaces its own pixels, not another's.
    store.keepPicture(4, picture(4));
    EXPECT_EQ(store.pictures().size(), 4u);
    // A picture asked for with another key is not the one kept.
    EXPECT_EQ(store.findPicture(2, picture(3, false)), nullptr);
}

} // namespace
