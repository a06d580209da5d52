// Frames of a streamed answer drawn with the block pictures kept between frames equal, pixel for
// pixel, the same frames with every picture painted afresh: a picture is reused only while
// everything that shapes it is unchanged.

#include "base/ManualScheduler.h"
#include "design/MarkdownText.h"
#include "ui/DrawingCache.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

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
