// Frames of a streamed answer drawn with the block pictures kept between frames equal, pixel for
// pixel, the same frames with every picture painted afresh: a picture is reused only while
// everything that shapes it is unchanged.

#include "base/ManualScheduler.h"
#include "design/MarkdownBlockView.h"
#include "design/MarkdownText.h"
#include "ui/DrawingCache.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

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

} // namespace

namespace {

TEST(MarkdownFrames, LongCodeInFlightLooksAsWhenSettled)
{
    // The code in flight is laid out in pieces of lines; it must draw as the settled block does,
    // with empty lines, CRLF, tabs and wrapped lines where the pieces meet.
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
    // The pieces sit where the settled block's lines are; only their origins snap to device
    // pixels on their own, which may move a piece's glyphs by one pixel.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    const auto sameRow = [&](int y, int settledY) {
        return settledY >= 0 && settledY < frames[0].height()
               && std::memcmp(frames[1].constScanLine(y), frames[0].constScanLine(settledY),
                              std::size_t(frames[0].bytesPerLine())) == 0;
    };
    int moved = 0;
    for (int y = 0; y < frames[1].height(); ++y) {
        if (sameRow(y, y))
            continue;
        ++moved;
        EXPECT_TRUE(sameRow(y, y - 1) || sameRow(y, y + 1)) << "row " << y;
    }
    EXPECT_LT(moved, frames[1].height() / 4);
}

} // namespace
