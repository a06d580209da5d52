// An ended answer settles to its whole parse off the main thread: the streamed parse shows
// until the whole parse is in, then that, and nothing arrives for an answer let go or streaming
// again.
#include "design/markdown/MarkdownAnswerParse.h"
#include "design/markdown/MarkdownBlockParser.h"

#include "../../bench/MarkdownStreamShapes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace lq {
namespace {

// Runs the main thread's queue until `done()` holds, within a bound generous for a loaded
// machine; whether it held.
template <typename Done>
bool processUntil(Done done)
{
    QDeadlineTimer limit(120'000);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

std::vector<MarkdownBlock> unshared(const MarkdownAnswerParse::SharedBlocks& blocks)
{
    std::vector<MarkdownBlock> plain;
    for (const auto& block : blocks)
        plain.push_back(*block);
    return plain;
}

// Every block kind in turn.
QString longAnswer(qsizetype length)
{
    for (const markdownshapes::StreamShape& shape : markdownshapes::kStreamShapes)
        if (std::string_view(shape.name) == "mixed")
            return markdownshapes::streamShapeText(shape, length);
    return {};
}

TEST(MarkdownAnswerParse, LongEndedAnswerShowsItsStreamedParseUntilTheWholeParseIsIn)
{
    const QString text = longAnswer(30'000);
    MarkdownAnswerParse parse;
    int settles = 0;
    parse.onSettled = [&] { ++settles; };
    for (qsizetype end = 40; end < text.size(); end += 40)
        parse.blocks(QStringView(text).left(end), true);
    const MarkdownAnswerParse::SharedBlocks streamed = parse.blocks(text, true);

    EXPECT_EQ(parse.blocks(text, false), streamed);
    EXPECT_TRUE(parse.isSettling());
    ASSERT_TRUE(processUntil([&] { return settles > 0; }));
    const MarkdownAnswerParse::SharedBlocks settled = parse.blocks(text, false);
    EXPECT_EQ(unshared(settled), MarkdownBlockParser::parse(text));
    EXPECT_FALSE(parse.isSettling());
    EXPECT_EQ(parse.blocks(text, false), settled);
    EXPECT_EQ(settles, 1);
    // The blocks the whole parse agrees on are those shown before, not copies.
    ASSERT_FALSE(settled.empty());
    EXPECT_EQ(settled.front(), streamed.front());
}

TEST(MarkdownAnswerParse, ShortEndedAnswerSettlesInPlace)
{
    const QString text = longAnswer(MarkdownAnswerParse::kSettleInPlace - 100);
    MarkdownAnswerParse parse;
    parse.blocks(QStringView(text).left(text.size() / 2), true);
    EXPECT_EQ(unshared(parse.blocks(text, false)), MarkdownBlockParser::parse(text));
    EXPECT_FALSE(parse.isSettling());
}

TEST(MarkdownAnswerParse, AnswerLetGoOrStreamingAgainGetsNoWholeParseOfTheOldText)
{
    const QString text = longAnswer(30'000);
    const QString longer = text + QStringLiteral("\n\nOne more *line*.");
    auto settlesOfDropped = std::make_shared<int>(0);
    {
        MarkdownAnswerParse dropped;
        dropped.onSettled = [settlesOfDropped] { ++*settlesOfDropped; };
        dropped.blocks(text, false);
        ASSERT_TRUE(dropped.isSettling());
    }
    MarkdownAnswerParse parse;
    int settles = 0;
    parse.onSettled = [&] { ++settles; };
    parse.blocks(text, false);
    ASSERT_TRUE(parse.isSettling());
    parse.blocks(longer, true);
    EXPECT_FALSE(parse.isSettling());
    parse.blocks(longer, false);
    ASSERT_TRUE(processUntil([&] { return settles > 0; }));
    EXPECT_EQ(unshared(parse.blocks(longer, false)), MarkdownBlockParser::parse(longer));
    // A job let go never calls back, finished or not.
    QCoreApplication::processEvents();
    EXPECT_EQ(*settlesOfDropped, 0);
    EXPECT_EQ(settles, 1);
}

} // namespace
} // namespace lq
