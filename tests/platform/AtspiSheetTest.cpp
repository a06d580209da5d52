// Sheets of countless cells as spreadsheets report them over AT-SPI: the text shown is the cells
// between the sheet's corners, the selection the selected cells, each as rows by line and cells
// by tab, read through the table's interface and bounded however large the sheet.

#include "platform/linux/atspi/AtspiSheet.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace lq::atspi {
namespace {

constexpr int kCellWidth = 80;
constexpr int kCellHeight = 20;

// A simulated sheet on the screen at (100, 50): cells of one size, the texts of some, the
// selected cells in the sheet's order. Answers wait in a queue until `answerAll`, last asked first,
// as an application's replies may come in any order.
class SimSheet final : public SheetSource {
public:
    std::map<std::pair<int, int>, QString> texts;
    std::vector<SheetCell> selected;
    QRect frame{100, 50, 5 * kCellWidth, 4 * kCellHeight};
    SheetCell scrolledTo{0, 0}; ///< the cell at the sheet's top left corner
    int textAsks = 0;

    void extents(std::function<void(std::optional<QRect>)> done) override
    {
        later([this, done] { done(frame); });
    }
    void cellAtPoint(QPoint point, std::function<void(std::optional<SheetCell>)> done) override
    {
        later([this, point, done] {
            if (!frame.contains(point)) return done(std::nullopt);
            done(SheetCell{scrolledTo.row + (point.y() - frame.top()) / kCellHeight,
                           scrolledTo.column + (point.x() - frame.left()) / kCellWidth});
        });
    }
    void cellText(SheetCell cell, std::function<void(std::optional<QString>)> done) override
    {
        ++textAsks;
        later([this, cell, done] {
            auto it = texts.find({cell.row, cell.column});
            done(it == texts.end() ? QString() : it->second);
        });
    }
    void cellExtents(SheetCell cell, std::function<void(std::optional<QRect>)> done) override
    {
        later([this, cell, done] {
            done(QRect(frame.left() + (cell.column - scrolledTo.column) * kCellWidth,
                       frame.top() + (cell.row - scrolledTo.row) * kCellHeight, kCellWidth, kCellHeight));
        });
    }
    void selectedCount(std::function<void(std::optional<std::int32_t>)> done) override
    {
        later([this, done] { done(std::int32_t(selected.size())); });
    }
    void selectedCell(std::int32_t index, std::function<void(std::optional<SheetCell>)> done) override
    {
        later([this, index, done] {
            if (index < 0 || std::size_t(index) >= selected.size()) return done(std::nullopt);
            done(selected[std::size_t(index)]);
        });
    }

    void answerAll()
    {
        while (!pending_.empty()) {
            auto answer = std::move(pending_.back());
            pending_.pop_back();
            answer();
        }
    }

private:
    void later(std::function<void()> answer) { pending_.push_back(std::move(answer)); }
    std::deque<std::function<void()>> pending_;
};

std::optional<QString> visibleText(const std::shared_ptr<SimSheet>& sheet)
{
    std::optional<QString> text;
    bool answered = false;
    SheetReads::visibleText(sheet, [&](std::optional<QString> shown) {
        text = std::move(shown);
        answered = true;
    });
    sheet->answerAll();
    EXPECT_TRUE(answered);
    return text;
}

std::optional<SheetSelection> selection(const std::shared_ptr<SimSheet>& sheet)
{
    std::optional<SheetSelection> found;
    bool answered = false;
    SheetReads::selection(sheet, [&](std::optional<SheetSelection> read) {
        found = std::move(read);
        answered = true;
    });
    sheet->answerAll();
    EXPECT_TRUE(answered);
    return found;
}

TEST(AtspiSheetTest, TheTextShownIsTheCellsBetweenTheCornersAsRowsOfTabSeparatedCells)
{
    auto sheet = std::make_shared<SimSheet>();
    sheet->scrolledTo = {10, 2};
    sheet->texts = {{{10, 2}, "River"},   {{10, 3}, "Length"},   {{10, 4}, "Sea"},
                    {{11, 2}, "Thames"},  {{11, 3}, "346"},      {{11, 4}, "North Sea"},
                    {{12, 2}, "Severn"},  {{12, 4}, "Bristol Channel"},
                    {{9, 2}, "above"},    {{11, 7}, "right of the window"}, {{20, 2}, "below"}};
    EXPECT_EQ(visibleText(sheet), QStringLiteral("River\tLength\tSea\nThames\t346\tNorth Sea\nSevern\t\tBristol Channel"));
    // The five columns and four rows the window shows, one ask each: nothing outside them.
    EXPECT_EQ(sheet->textAsks, 5 * 4);
}

TEST(AtspiSheetTest, ASheetScrolledFarOrShowingThousandsOfCellsIsReadOnlyToItsBounds)
{
    auto sheet = std::make_shared<SimSheet>();
    sheet->scrolledTo = {1'000'000, 16'000};
    sheet->frame = QRect(0, 0, 2000 * kCellWidth, 5000 * kCellHeight);
    sheet->texts = {{{1'000'000, 16'000}, "corner"}};
    EXPECT_EQ(visibleText(sheet), QStringLiteral("corner"));
    EXPECT_EQ(sheet->textAsks, SheetReads::kVisibleRows * SheetReads::kVisibleColumns);
}

TEST(AtspiSheetTest, ASheetShowingOnlyEmptyCellsOrNoCellsHasNoText)
{
    auto empty = std::make_shared<SimSheet>();
    EXPECT_EQ(visibleText(empty), std::nullopt);
    auto offScreen = std::make_shared<SimSheet>();
    offScreen->frame = QRect();
    offScreen->texts = {{{0, 0}, "hidden"}};
    EXPECT_EQ(visibleText(offScreen), std::nullopt);
    EXPECT_EQ(offScreen->textAsks, 0);
}

TEST(AtspiSheetTest, CellsAreLaidOutInReadingOrderKeepingTheirColumnsAndRows)
{
    using Cells = std::vector<std::pair<SheetCell, QString>>;
    struct Case {
        const char* what;
        Cells cells;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {"given in any order", {{{1, 0}, "c"}, {{0, 1}, "b"}, {{0, 0}, "a"}}, QStringLiteral("a\tb\nc")},
        {"an empty first cell keeps the column", {{{0, 0}, ""}, {{0, 1}, "b"}, {{1, 0}, "c"}}, QStringLiteral("\tb\nc")},
        {"empty rows between stay, those after go",
         {{{0, 0}, "a"}, {{1, 0}, ""}, {{2, 0}, "c"}, {{3, 0}, ""}}, QStringLiteral("a\n\nc")},
        {"rows the cells skip stay as lines", {{{0, 0}, "a"}, {{3, 0}, "d"}}, QStringLiteral("a\n\n\nd")},
        {"columns the cells skip keep their tabs", {{{0, 0}, "a"}, {{0, 3}, "d"}, {{1, 1}, "f"}},
         QStringLiteral("a\t\t\td\n\tf")},
        {"a cell's own breaks and tabs are spaces", {{{0, 0}, "two\nlines"}, {{0, 1}, "a\ttab"}},
         QStringLiteral("two lines\ta tab")},
        {"only empty cells", {{{0, 0}, ""}, {{1, 1}, ""}}, std::nullopt},
        {"no cells", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sheetText(c.cells), c.text) << c.what;
}

TEST(AtspiSheetTest, ASelectedBlockIsItsCellsTextWithTheRectangleFromCornerToCorner)
{
    auto sheet = std::make_shared<SimSheet>();
    sheet->texts = {{{0, 0}, "River"}, {{0, 1}, "Length"}, {{1, 0}, "Thames"}, {{1, 1}, "346"}, {{2, 2}, "outside"}};
    sheet->selected = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const auto found = selection(sheet);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, QStringLiteral("River\tLength\nThames\t346"));
    EXPECT_EQ(found->rect, QRect(100, 50, 2 * kCellWidth, 2 * kCellHeight));
    EXPECT_EQ(sheet->textAsks, 4);
}

TEST(AtspiSheetTest, SelectedCellsThatAreNoBlockAreReadOneByOne)
{
    auto sheet = std::make_shared<SimSheet>();
    sheet->texts = {{{0, 0}, "River"}, {{0, 1}, "Length"}, {{1, 0}, "Thames"}, {{1, 1}, "346"}};
    sheet->selected = {{0, 0}, {0, 1}, {1, 1}}; // three cells: their corners span four
    const auto found = selection(sheet);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, QStringLiteral("River\tLength\n\t346"));
    EXPECT_EQ(sheet->textAsks, 3);
}

TEST(AtspiSheetTest, NoSelectedCellOrOnlyEmptyOnesIsNoSelection)
{
    auto none = std::make_shared<SimSheet>();
    EXPECT_EQ(selection(none), std::nullopt);
    auto empty = std::make_shared<SimSheet>();
    empty->selected = {{4, 4}};
    EXPECT_EQ(selection(empty), std::nullopt);
}

TEST(AtspiSheetTest, AWholeColumnSelectedIsReadToTheBoundOnly)
{
    auto sheet = std::make_shared<SimSheet>();
    for (int row = 0; row < 3; ++row) sheet->texts[{row, 0}] = QString::number(row);
    for (std::int32_t row = 0; row < 1'048'576; ++row) sheet->selected.push_back({row, 0});
    const auto found = selection(sheet);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, QStringLiteral("0\n1\n2"));
    EXPECT_EQ(sheet->textAsks, SheetReads::kSelectedCells);
}

} // namespace
} // namespace lq::atspi
