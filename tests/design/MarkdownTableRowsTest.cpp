// A table whose rows are kept between evaluations (MarkdownTableRows) against the same table laid
// out as a grid afresh at every update: the same pixels and cell frames while it streams, rows
// built only where the text changed, and the text of a kept row still selects and copies.
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownBlockView.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <optional>

using namespace lq;
using namespace lq::ui;

namespace {

// A table block hosted at the card's width, its rows kept in `store` or (without one) built anew.
struct HostedTable {
    explicit HostedTable(std::shared_ptr<MarkdownTableStore> store, double scale)
        : store(std::move(store)), host([this] {
              return View(MarkdownBlockView{block, false, true, 14, 6, nullptr, this->store});
          })
    {
        host.setDisplayScale(scale);
        host.setProposal(ProposedSize(448, std::nullopt));
        host.setPasteboard([this](const QString& s) { copied = s; }, [] { return std::optional<QString>(); });
    }
    void show(std::shared_ptr<const MarkdownBlock> b)
    {
        block = std::move(b);
        host.invalidate();
        host.update();
    }

    std::shared_ptr<MarkdownTableStore> store;
    std::shared_ptr<const MarkdownBlock> block;
    QString copied;
    ViewHost host;
};

// The last block of `markdown` when it is a table.
std::shared_ptr<const MarkdownBlock> lastTable(const QString& markdown)
{
    std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(markdown);
    if (blocks.empty() || !std::holds_alternative<MarkdownBlock::Table>(blocks.back().kind)) return nullptr;
    return std::make_shared<const MarkdownBlock>(std::move(blocks.back()));
}

QString rowsOf(int count, const QString& row)
{
    QString text;
    for (int i = 0; i < count; ++i) text += row.arg(i).arg(i * 37 % 1000);
    return text;
}

TEST(MarkdownTableRows, StreamedTablesLookAsTheGridAndBuildOnlyTheRowsThatChanged)
{
    struct Case {
        const char* name;
        QString markdown;
        qsizetype chunk;
        double scale;
    };
    const QString header = QStringLiteral("| id | name | score | note |\n|---:|---|:-:|---|\n");
    const Case cases[] = {
        {"rows of one line, aligned", header + rowsOf(30, QStringLiteral("| %1 | user%2 | %2 | ok |\n")), 7, 2},
        // A cell wider than its share arrives late: every column and row is measured again.
        {"a late cell that wraps",
         header + rowsOf(12, QStringLiteral("| %1 | u%2 | %2 | - |\n"))
             + QStringLiteral("| 99 | someone | 1 | a note long enough to wrap over several lines of its column "
                              "and to widen it past the others |\n")
             + rowsOf(8, QStringLiteral("| %1 | after%2 | %2 | short |\n")),
         11, 1},
        {"a row at a time", header + rowsOf(20, QStringLiteral("| %1 | **bold%2** | `%2` | [l](https://e.org) |\n")), 29, 2},
        {"one character at a time", QStringLiteral("| a | b |\n|---|--:|\n") + rowsOf(6, QStringLiteral("| x%1 | %2 |\n")), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedTable kept(std::make_shared<MarkdownTableStore>(), c.scale);
        int updates = 0;
        for (qsizetype end = c.chunk; end < c.markdown.size() + c.chunk; end += c.chunk) {
            const std::shared_ptr<const MarkdownBlock> block = lastTable(c.markdown.left(end));
            if (!block) continue;
            const auto& table = std::get<MarkdownBlock::Table>(block->kind);
            const std::uint64_t builtBefore = kept.store->rowsBuilt();
            const std::size_t rowsBefore = kept.block ? std::get<MarkdownBlock::Table>(kept.block->kind).rows.size() : 0;
            kept.show(block);
            HostedTable fresh(nullptr, c.scale);
            fresh.show(block);
            ++updates;
            ASSERT_EQ(kept.host.render(Qt::white), fresh.host.render(Qt::white)) << "at " << end;
            for (std::size_t r = 0; r < table.rows.size(); ++r)
                for (std::size_t col = 0; col < table.alignments.size(); ++col) {
                    const QString id = QStringLiteral("md.table.cell.%1.%2").arg(r).arg(col);
                    ASSERT_EQ(kept.host.frameOf(id), fresh.host.frameOf(id)) << qPrintable(id) << " at " << end;
                }
            // The row being written, the rows new since the last update; the others are kept.
            if (updates > 1) {
                EXPECT_LE(kept.store->rowsBuilt() - builtBefore, table.rows.size() - std::min(rowsBefore, table.rows.size()) + 1)
                    << "at " << end;
            }
        }
        EXPECT_GT(updates, 3);
        EXPECT_GT(kept.store->rowsKept(), kept.store->rowsBuilt());
    }
}

TEST(MarkdownTableRows, TextOfAKeptRowSelectsAndCopiesWhileTheTableGrows)
{
    const QString text = QStringLiteral("| name | value |\n|---|---|\n") + rowsOf(10, QStringLiteral("| row%1 | v%2 |\n"));
    HostedTable kept(std::make_shared<MarkdownTableStore>(), 1);
    kept.show(lastTable(text));
    kept.show(lastTable(text + QStringLiteral("| more | rows |\n")));
    ASSERT_GT(kept.store->rowsKept(), 0u);
    const QRectF cell = *kept.host.frameOf(QStringLiteral("md.table.cell.3.0"));
    kept.host.click(cell.center());
    kept.host.key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
    kept.host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(kept.copied, QStringLiteral("row3"));
    // Another row arrives while the cell holds the focus: the selection stays and copies again.
    kept.copied.clear();
    kept.show(lastTable(text + QStringLiteral("| more | rows |\n| and | more |\n")));
    kept.host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(kept.copied, QStringLiteral("row3"));
}

} // namespace
