// How the parse uses the markdown library: deep and wide documents within their bounds, runaway
// table rows, and parses from several threads at once.
#include "design/DSFont.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownSyntaxReader.h"

#include "MarkdownBlockDescription.h"

#include "../../bench/MarkdownStreamShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

namespace lq {
namespace {

using testing::describe;
using Blocks = std::vector<std::string>;

TEST(MarkdownLibraryUse, DeepNestingIsParsedWhole)
{
    const QString quotes = QString(50'000, u'>') + QStringLiteral(" deep");
    EXPECT_EQ(describe(MarkdownBlockParser::parse(quotes)), Blocks{"Q(deep)"});

    QString lists;
    for (int i = 0; i < 20'000; ++i)
        lists += QStringLiteral("- ");
    EXPECT_EQ(describe(MarkdownBlockParser::parse(lists + QStringLiteral("inner"))), Blocks{"UL[inner]"});

    const QString emphasis = QString(30'000, u'*') + QStringLiteral("x") + QString(30'000, u'*');
    EXPECT_EQ(describe(MarkdownBlockParser::parse(emphasis)), Blocks{"P(x)"});
}

QString tableOfWidth(int columns, int rows)
{
    QString header = QStringLiteral("|");
    QString delimiter = QStringLiteral("|");
    QString row = QStringLiteral("|");
    for (int i = 0; i < columns; ++i) {
        header += QString::number(i) + QStringLiteral("|");
        delimiter += QStringLiteral("--:|");
        row += QStringLiteral("`c`|");
    }
    QString markdown = header + QStringLiteral("\n") + delimiter + QStringLiteral("\n");
    for (int r = 0; r < rows; ++r)
        markdown += row + QStringLiteral("\n");
    return markdown;
}

TEST(MarkdownLibraryUse, WideTableKeepsEveryColumn)
{
    constexpr int kColumns = 500;
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(tableOfWidth(kColumns, 20));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& table = std::get<MarkdownBlock::Table>(blocks[0].kind);
    EXPECT_EQ(table.alignments,
              std::vector(kColumns, MarkdownBlock::Table::ColumnAlignment::trailing));
    ASSERT_TRUE(table.header);
    EXPECT_EQ(table.header->cells.back().string(), u"499");
    ASSERT_EQ(table.rows.size(), 20u);
    for (const auto& r : table.rows) {
        ASSERT_EQ(r.cells.size(), std::size_t{kColumns});
        EXPECT_EQ(r.cells.back().spans().at(0).attributes().font, DSFont::codeInline);
    }
}

TEST(MarkdownLibraryUse, RunawayTableRowKeepsItsTable)
{
    // The library's cost grows with the square of a row's pipes; past a bound they are text.
    QString runaway = QStringLiteral("| a | b |\n|---|---|\n| x |");
    for (int i = 0; i < 40'000; ++i)
        runaway += QStringLiteral(" |");
    EXPECT_EQ(describe(MarkdownBlockParser::parse(runaway + QStringLiteral("\n| y | z |"))),
              Blocks{"T<L,L>[h:a|b][x|][y|z]"});

    // Escaped pipes are text already and do not count.
    QString escaped = QStringLiteral("| a |\n|---|\n| ");
    for (int i = 0; i < 600; ++i)
        escaped += QStringLiteral("\\|");
    EXPECT_EQ(describe(MarkdownBlockParser::parse(escaped + QStringLiteral(" |"))),
              Blocks{"T<L>[h:a][" + std::string(600, '|') + "]"});

    // A table wider than the bound stays text.
    const std::vector<MarkdownBlock> tooWide = MarkdownBlockParser::parse(tableOfWidth(600, 1));
    ASSERT_EQ(tooWide.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MarkdownBlock::Paragraph>(tooWide[0].kind));
}

// A header of `columns` cells, its delimiter row, then `rows` rows of one cell each ("a|"): the
// library pads every row to the header's width.
QString sparseTable(int columns, int rows)
{
    return QStringLiteral("h|").repeated(columns) + u'\n' + QStringLiteral("-|").repeated(columns) + u'\n'
           + QStringLiteral("a|\n").repeated(rows);
}

TEST(MarkdownLibraryUse, SparseWideTableKeepsItsTableAndTheTextAround)
{
    // 90 characters of rows that the library pads into 1,240 cells: a table, and the heading and
    // prose around it parsed as ever.
    const QString answer = QStringLiteral("# Results\n\nThe *table*:\n\n") + sparseTable(40, 30)
                           + QStringLiteral("\nAfter `it`.");
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(answer);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(describe(blocks[0]), "H(Results)");
    EXPECT_EQ(describe(blocks[1]), "P(The table:)");
    const auto* table = std::get_if<MarkdownBlock::Table>(&blocks[2].kind);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->alignments.size(), 40u);
    ASSERT_EQ(table->rows.size(), 30u);
    EXPECT_EQ(table->rows.back().cells.size(), 40u);
    EXPECT_EQ(table->rows.back().cells.front().string(), u"a");
    EXPECT_EQ(describe(blocks[3]), "P(After it.)");
}

TEST(MarkdownLibraryUse, SparseTablePastItsCellsPerCharacterAloneStaysText)
{
    // A thousand characters that the library would pad into 20,000 cells: that table shows as its
    // text, and only it. A table as dense as it is wide, with more cells in all, stays a table.
    const QString sparse = sparseTable(120, 171);
    const QString answer = QStringLiteral("# Results\n\n") + sparse + QStringLiteral("\nAfter `it`.\n\n")
                           + tableOfWidth(60, 150);
    ASSERT_GT(120u * 172u, MarkdownSyntaxReader::kOrdinaryTableCells
                               + MarkdownSyntaxReader::kCellsPerTableChar * static_cast<std::size_t>(sparse.size()));
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(answer);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(describe(blocks[0]), "H(Results)");
    EXPECT_EQ(std::get<MarkdownBlock::Paragraph>(blocks[1].kind).text.string(), sparse.trimmed());
    EXPECT_EQ(describe(blocks[2]), "P(After it.)");
    const auto* dense = std::get_if<MarkdownBlock::Table>(&blocks[3].kind);
    ASSERT_TRUE(dense);
    EXPECT_EQ(dense->rows.size(), 150u);

    // A header a cell short of its delimiter row makes no table: the library reads the lines as
    // a paragraph, emphasis and all, and nothing is refused.
    const QString notATable = QStringLiteral("h|").repeated(119) + u'\n' + QStringLiteral("-|").repeated(120) + u'\n'
                              + QStringLiteral("*a*|\n").repeated(171);
    const std::vector<MarkdownBlock> read = MarkdownBlockParser::parse(notATable);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(std::get<MarkdownBlock::Paragraph>(read[0].kind).text.spans().empty());
}

TEST(MarkdownLibraryUse, SparseTablePastItsBoundStaysTextWhateverItsDelimiterRowLooksLike)
{
    // The bound holds however the delimiter row is written: with colons, spaces or tabs between
    // its cells, CRLF line ends, or inside a quote.
    struct Case {
        const char* name;
        QString prefix;
        QString delimiterCell;
        QString lineEnd;
    };
    const std::vector<Case> cases{
        {"colons", u""_qs, u":-:|"_qs, u"\n"_qs},
        {"spaces", u""_qs, u" --- |"_qs, u"\n"_qs},
        {"tabs", u""_qs, u":-\t|\t"_qs, u"\n"_qs},
        {"crlf", u""_qs, u"-|"_qs, u"\r\n"_qs},
        {"quoted", u"> "_qs, u"-|"_qs, u"\n"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString header = c.prefix + QStringLiteral("h|").repeated(500) + c.lineEnd;
        const QString delimiter = c.prefix + c.delimiterCell.repeated(500);
        const QString rows = (c.prefix + QStringLiteral("a|") + c.lineEnd).repeated(200);
        const auto isTable = [](const QString& text) {
            const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(text);
            return blocks.size() == 1 && std::holds_alternative<MarkdownBlock::Table>(blocks.front().kind);
        };
        EXPECT_FALSE(isTable(header + delimiter + c.lineEnd + rows));
        // The same rows under a narrow header make a table.
        EXPECT_TRUE(isTable(c.prefix + QStringLiteral("h|h|") + c.lineEnd + c.prefix + c.delimiterCell.repeated(2)
                            + c.lineEnd + rows));
    }
}

TEST(MarkdownLibraryUse, TableBeyondItsCellBoundAloneStaysText)
{
    // 500 columns by 200 rows is past the bound: that table shows as its text, and only it; the
    // tables and text around it are parsed as ever.
    const QString huge = sparseTable(500, 200);
    ASSERT_FALSE(MarkdownSyntaxReader::withinTableBounds(500u * 201u, huge.size()));
    const QString answer = QStringLiteral("# Before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n") + huge
                           + QStringLiteral("\n- after *it*\n- and more\n\n") + sparseTable(40, 30);
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(answer);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(describe(blocks[0]), "H(Before)");
    EXPECT_EQ(describe(blocks[1]), "T<L,L>[h:a|b][1|2]");
    EXPECT_EQ(std::get<MarkdownBlock::Paragraph>(blocks[2].kind).text.string().toStdString(), huge.trimmed().toStdString());
    EXPECT_EQ(describe(blocks[3]), "UL[after it|and more]");
    EXPECT_TRUE(std::holds_alternative<MarkdownBlock::Table>(blocks[4].kind));
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].id, static_cast<int>(i));
}

TEST(MarkdownLibraryUse, RealisticTablesStayTablesUpToTheAnswerCap)
{
    // 200,000 characters of a data table of short cells and of a schedule whose rows name only
    // their task under 32 columns: hundreds of thousands of cells, one table each.
    for (const char* name : {"data-table", "schedule-table"}) {
        SCOPED_TRACE(name);
        const auto shape = std::find_if(std::begin(markdownshapes::kStreamShapes), std::end(markdownshapes::kStreamShapes),
                                        [&](const markdownshapes::StreamShape& s) { return std::string_view(s.name) == name; });
        ASSERT_NE(shape, std::end(markdownshapes::kStreamShapes));
        QString text = markdownshapes::streamShapeText(*shape, 200'000);
        text.truncate(text.lastIndexOf(u'\n'));
        const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(text);
        ASSERT_EQ(blocks.size(), 1u);
        const auto* table = std::get_if<MarkdownBlock::Table>(&blocks[0].kind);
        ASSERT_TRUE(table);
        EXPECT_EQ(static_cast<qsizetype>(table->rows.size()), text.count(u'\n') - 1);
    }
}

TEST(MarkdownLibraryUse, ParsesFromSeveralThreadsAgreeWithOneThread)
{
    // Tables and strikethrough are the extensions whose state the library keeps per process.
    const QString markdown = QStringLiteral(
        "# Plan\n\n| step | state |\n|---|:-:|\n| ~~one~~ | done |\n| two | `open` |\n\n"
        "- a ~~b~~\n- c\n\n```sh\nmake\n```\n");
    const std::vector<MarkdownBlock> expected = MarkdownBlockParser::parse(markdown);
    ASSERT_EQ(describe(expected),
              (Blocks{"H(Plan)", "T<L,C>[h:step|state][one|done][two|open]", "UL[a b|c]", "CODE<sh>(make)"}));

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                mismatches[t] += MarkdownBlockParser::parse(markdown) != expected;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

} // namespace
} // namespace lq
