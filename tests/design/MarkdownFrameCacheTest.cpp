// Frames of a streamed answer drawn with the block pictures kept between frames equal, pixel for
// pixel, the same frames with every picture painted afresh: a picture is reused only while
// everything that shapes it is unchanged.

#include "base/ManualScheduler.h"
#include "design/MarkdownBlockParser.h"
#include "design/MarkdownBlockView.h"
#include "design/MarkdownText.h"
#include "ui/DrawingCache.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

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
    // block does, with empty lines, CRLF, tabs and wrapped lines where the texts meet.
    QString code;
    for (int i = 0; i < 300; ++i) {
        if (i % 63 == 0)
            code += QStringLiteral("\n");
        code += i % 50 == 7 ? QStringLiteral("\tlet long%1 = f(x, y, z) + g(x, y, z) + h(x, y, z) + k(x, y, z);\r\n").arg(i)
                            : QStringLiteral("  let x%1 = f(x[%1]);\n").arg(i);
    }
    const MarkdownBlock block{0, MarkdownBlock::CodeBlock{code.trimmed(), QStringLiteral("cpp")}};
    QImage frames[2];
    for (bool inFlight : {false, true}) {
        ViewHost host([&] { return View(MarkdownBlockView{block, false, inFlight}); });
        host.setDisplayScale(2);
        host.setProposal(ProposedSize(360.0, std::nullopt));
        frames[inFlight] = host.render(Qt::white);
    }
    expectSameButForSplitSnapped(frames[1], frames[0]);
}


TEST(MarkdownFrames, LongListInFlightBuildsOnlyTheRowsItDrawsAndLooksTheSame)
{
    // A window onto the end of a long list being written, as the card shows it: drawn with its
    // settled items measured once, it looks as when every item is built each frame, and the
    // items it does not draw are not built.
    QString list;
    for (int i = 0; i < 200; ++i)
        list += i % 7 == 3 ? QStringLiteral("- item %1 with `code` and a line long enough to wrap across the card\n").arg(i)
                           : QStringLiteral("- item %1\n").arg(i);
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(list + QStringLiteral("- last one"));
    ASSERT_EQ(blocks.size(), 1u);
    QImage windows[2];
    for (bool measuredOnce : {false, true}) {
        const auto store = measuredOnce ? std::make_shared<MarkdownSettledRowsStore>() : nullptr;
        ViewHost host([&] { return View(MarkdownBlockView{blocks[0], false, true, 14, 6, store}); });
        host.setDisplayScale(2);
        host.setProposal(ProposedSize(360.0, std::nullopt));
        for (int frame = 0; frame < 2; ++frame) {
            host.invalidate();
            windows[measuredOnce] = QImage(720, 1200, QImage::Format_ARGB32_Premultiplied);
            windows[measuredOnce].setDevicePixelRatio(2);
            windows[measuredOnce].fill(Qt::white);
            QPainter painter(&windows[measuredOnce]);
            painter.translate(0, 600 - host.size().height());
            host.paint(painter);
        }
        EXPECT_EQ(host.frameOf(QStringLiteral("md.list.item.100")).has_value(), !measuredOnce);
        EXPECT_TRUE(host.frameOf(QStringLiteral("md.list.item.199")).has_value());
    }
    expectSameButForSplitSnapped(windows[1], windows[0]);
}

} // namespace
