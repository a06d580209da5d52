// The streamed card against the whole parse: every benchmark shape and the answers that once
// lost or misshowed blocks, streamed in chunks of every size. No update takes away a block an
// earlier one showed, the plain text shown while a re-parse waits stays short, and the parse
// once the answer ends equals the whole parse.
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownParseCache.h"

#include "MarkdownBlockDescription.h"

#include "base/Text.h"
#include "../../bench/MarkdownStreamShapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace lq {
namespace {

// A wide table's header over rows of one cell, after a heading and an introduction: past the
// bound of its cells mid-stream.
QString oversizedTableReport()
{
    QString text = QStringLiteral("# Report\n\nThe table below lists every entry.\n\n|");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("h%1|").arg(i);
    text += QStringLiteral("\n|") + QStringLiteral("---|").repeated(60) + u'\n';
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("|r%1|\n").arg(i);
    return text + QStringLiteral("\nDone.\n");
}

// A paragraph line over a delimiter row of 60 columns and rows of a lone pipe: a table only
// while its rows are few.
QString tableThatGrowsPastItsBound()
{
    return u'a' + QString(60, u'|') + u'\n' + QStringLiteral("-|").repeated(59) + QStringLiteral("-\n")
           + QStringLiteral("|\n").repeated(44) + u'|';
}

using NextChunk = std::function<qsizetype()>;

// Streams `text` in the chunks `next` gives: no update drops a block the one before showed (all
// but its last parsed block and the plain text after it, which the next text may still turn
// into another block), nor shows it as another kind; no update shows more than
// kMostProvisional characters as plain text; the streamed parse, once the answer ends, is the
// whole parse.
void expectStreamedCardHolds(const QString& text, const NextChunk& next, const char* how)
{
    SCOPED_TRACE(how);
    MarkdownParseCache cache;
    std::vector<MarkdownBlock> shown;
    std::size_t settled = 0;
    for (qsizetype end = 0; end < text.size();) {
        end = std::min(text.size(), end + next());
        const std::vector<MarkdownBlock>& blocks = cache.parseStreaming(QStringView(text).left(end));
        for (std::size_t i = 0; i < settled; ++i) {
            if (i >= blocks.size() || blocks[i].kind.index() != shown[i].kind.index()) {
                ADD_FAILURE() << "block " << i << " of " << ::testing::PrintToString(shown[i]) << " gone at " << end
                              << " units; now " << blocks.size() << " blocks: " << ::testing::PrintToString(blocks);
                return;
            }
        }
        // The plain text shown while a re-parse waits stays short.
        if (cache.lastParseProvisional() && text::trimmed(QStringView(text).left(end)).size() - cache.parsedLength()
                                                > MarkdownParseCache::kMostProvisional) {
            ADD_FAILURE() << "plain text of " << text::trimmed(QStringView(text).left(end)).size() - cache.parsedLength()
                          << " characters at " << end;
            return;
        }
        shown = blocks;
        const std::size_t open = 1 + (cache.lastParseProvisional() ? 1 : 0);
        settled = shown.size() > open ? shown.size() - open : 0;
    }
    const std::vector<MarkdownBlock> whole = MarkdownBlockParser::parse(text);
    const std::vector<MarkdownBlock>& ended = cache.parse(text);
    EXPECT_EQ(ended, whole) << "ended: " << ::testing::PrintToString(ended)
                            << "\nwhole: " << ::testing::PrintToString(whole);
}

void expectEveryChunkingHolds(const QString& text, std::mt19937& random)
{
    for (qsizetype size : {1, 3, 12, 40})
        expectStreamedCardHolds(text, [size] { return size; }, ("chunks of " + std::to_string(size)).c_str());
    std::uniform_int_distribution<qsizetype> chunk(1, 64);
    expectStreamedCardHolds(text, [&] { return chunk(random); }, "random chunks");
}

TEST(MarkdownStreamedCard, AnswersThatOnceLostBlocksKeepThemAndEndAsTheWholeParse)
{
    std::mt19937 random(73);
    for (const QString& text : {oversizedTableReport(), tableThatGrowsPastItsBound()}) {
        SCOPED_TRACE(text.left(40).toStdString());
        expectEveryChunkingHolds(text, random);
        // Parsed exactly at every chunk end, too.
        for (qsizetype size : {1, 3, 12, 40}) {
            MarkdownParseCache cache;
            for (qsizetype end = size; end < text.size() + size; end += size) {
                const QStringView prefix = QStringView(text).left(std::min(end, text.size()));
                ASSERT_EQ(cache.parse(prefix), MarkdownBlockParser::parse(prefix)) << prefix.size() << " of chunks of " << size;
            }
        }
    }
}

TEST(MarkdownStreamedCard, AWideTableIsNeverSplitWhileItStreams)
{
    // A header and delimiter row longer than the stretch after which a block without a resume
    // point is cut: the table still resumes at its last row, so every update shows one table,
    // whose rows are all the rows that arrived, and no raw rows after it.
    constexpr int kColumns = 300;
    QString text = QStringLiteral("Intro.\n\n") + QStringLiteral("head|").repeated(kColumns) + u'\n'
                   + QStringLiteral("---|").repeated(kColumns) + u'\n';
    const qsizetype body = text.size();
    for (int row = 0; row < 6; ++row)
        text += QStringLiteral("c|").repeated(kColumns) + u'\n';
    MarkdownParseCache cache;
    for (qsizetype end = body + 12; end < text.size(); end += 12) {
        const std::vector<MarkdownBlock>& blocks = cache.parseStreaming(QStringView(text).left(end));
        const std::size_t parsed = blocks.size() - (cache.lastParseProvisional() ? 1 : 0);
        ASSERT_EQ(parsed, 2u) << end << ": " << ::testing::PrintToString(blocks);
        const auto* table = std::get_if<MarkdownBlock::Table>(&blocks[1].kind);
        ASSERT_TRUE(table) << end;
        const auto rowsRead = QStringView(text).sliced(body, cache.parsedLength() - body).split(u'\n', Qt::SkipEmptyParts).size();
        ASSERT_EQ(static_cast<qsizetype>(table->rows.size()), rowsRead) << end;
        EXPECT_EQ(cache.lastCut(), 0) << end;
    }
    EXPECT_EQ(cache.parse(text), MarkdownBlockParser::parse(text));
}

TEST(MarkdownStreamedCard, EveryBenchmarkShapeKeepsItsBlocksAndEndsAsTheWholeParse)
{
    std::mt19937 random(2026);
    for (const markdownshapes::StreamShape& shape : markdownshapes::kStreamShapes) {
        SCOPED_TRACE(shape.name);
        // Long enough for the stream to cut its blocks (at 2,048 characters without a resume point).
        expectEveryChunkingHolds(markdownshapes::streamShapeText(shape, 6'000), random);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace lq
