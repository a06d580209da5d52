// Sheets of countless cells as spreadsheets report them over AT-SPI: the text shown is the cells
// between the sheet's corners, the selection the selected cells (else the cursor's), each as rows
// by line and cells by tab, read through the table's interface and bounded however large the sheet.

#include "platform/linux/atspi/AtspiSheet.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace lq::atspi {
namespace {

// Each simulated cell has this one size, so pixel offsets and cell indices convert by plain
// integer division or multiplication.
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 20;

// A simulated sheet on the screen at (100, 50): cells of one size, the texts of some, the
// selected cells in the sheet's order, the cursor's cell. Answers wait in a queue until
// `answerAll`, last asked first, as an application's replies may come in any order.
class SimSheet final : public SheetSource {
public:
    // Keyed by (row, column); a cell with no entry answers an empty string rather than nothing.
    std::map<std::pair<int, int>, QString> texts;
    std::vector<SheetCell> selected;
    std::optional<SheetCell> cursor;
    // Left unset, the simulated window has no address box.
    std::optional<SheetCell> named; ///< the cell the window's address box names
    // Five columns by four rows of cells, so twenty cells are on screen when nothing else is set.
    QRect frame{100, 50, 5 * kCellWidth, 4 * kCellHeight};
    SheetCell scrolledTo{0, 0}; ///< the cell at the sheet's top left corner
    // Counted when each question is asked, not when it is answered, so the tests can bound how
    // many cells a read touches.
    int textAsks = 0;
    int focusAsks = 0;

    // Every question only queues its answer; nothing reaches the caller until answerAll runs.
    void extents(std::function<void(std::optional<QRect>)> done) override
    {
        later([this, done] { done(frame); });
    }
    void cellAtPoint(QPoint point, std::function<void(std::optional<SheetCell>)> done) override
    {
        later([this, point, done] {
            if (!frame.contains(point)) return done(std::nullopt);
            // For example, with scrolledTo {10, 2}, the point (270, 95) lies 45 px down and 170 px
            // across, so it is row 10 + 45 / 20 = 12 and column 2 + 170 / 80 = 4.
            done(SheetCell{scrolledTo.row + (point.y() - frame.top()) / kCellHeight,
                           scrolledTo.column + (point.x() - frame.left()) / kCellWidth});
        });
    }
    void cellText(SheetCell cell, std::function<void(std::optional<QString>)> done) override
    {
        ++textAsks;
        later([this, cell, done] {
            auto it = texts.find({cell.row, cell.column});
            // An absent cell answers an empty QString, not nullopt, as a blank cell would.
            done(it == texts.end() ? QString() : it->second);
        });
    }
    void cellExtents(SheetCell cell, std::function<void(std::optional<QRect>)> done) override
    {
        later([this, cell, done] {
            // The inverse of cellAtPoint: the cell's offset from the top left cell, scaled by the
            // cell size and shifted to the frame's corner.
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
            // An index outside the selection answers nothing instead of failing.
            if (index < 0 || std::size_t(index) >= selected.size()) return done(std::nullopt);
            done(selected[std::size_t(index)]);
        });
    }
    void cellFocused(SheetCell cell, std::function<void(std::optional<bool>)> done) override
    {
        ++focusAsks;
        // Compares the optional with the cell, so with no cursor every cell answers false.
        later([this, cell, done] { done(cursor == cell); });
    }
    void cursorNamed(std::function<void(std::optional<SheetCell>)> done) override
    {
        later([this, done] { done(named); });
    }

    void answerAll()
    {
        // Answers may queue further questions, so the loop runs until the queue stays empty, not
        // just over what was queued at the start.
        while (!pending_.empty()) {
            // Moved out and popped before running, because the call may push onto the same deque.
            auto answer = std::move(pending_.back());
            pending_.pop_back();
            answer();
        }
    }

private:
    void later(std::function<void()> answer) { pending_.push_back(std::move(answer)); }
    std::deque<std::function<void()>> pending_;
};

class AtspiSheetTest : public ::testing::Test {
protected:
    /// What a read gives once the sheet has answered every question it asked.
    template <typename T>
    std::optional<T> answer(void (*read)(std::shared_ptr<SheetSource>, std::function<void(std::optional<T>)>))
    {
        std::optional<T> result;
        bool answered = false;
        // The callback writes to locals by reference, so the read must finish within answerAll;
        // the check below fails if the callback never runs.
        read(sheet, [&](std::optional<T> value) {
            result = std::move(value);
            answered = true;
        });
        sheet->answerAll();
        EXPECT_TRUE(answered);
        return result;
    }
    std::optional<QString> visibleText() { return answer<QString>(&SheetReads::visibleText); }
    std::optional<SheetSelection> selection() { return answer<SheetSelection>(&SheetReads::selection); }

    // Tests replace this pointer to start over with fresh counters and data, and later reads use
    // the new one.
    std::shared_ptr<SimSheet> sheet = std::make_shared<SimSheet>();
};

TEST_F(AtspiSheetTest, TheTextShownIsTheCellsBetweenTheCornersAsRowsOfTabSeparatedCells)
{
    // The window shows rows 10 to 13 and columns 2 to 6, so row 9, row 20 and column 7 lie outside
    // it.
    sheet->scrolledTo = {10, 2};
    sheet->texts = {{{10, 2}, "River"},   {{10, 3}, "Length"},   {{10, 4}, "Sea"},
                    {{11, 2}, "Thames"},  {{11, 3}, "346"},      {{11, 4}, "North Sea"},
                    {{12, 2}, "Severn"},  {{12, 4}, "Bristol Channel"},
                    {{9, 2}, "above"},    {{11, 7}, "right of the window"}, {{20, 2}, "below"}};
    // Row 13 and columns 5 to 6 hold nothing, so they add no line or tab; Severn's missing Length
    // keeps its empty slot between tabs.
    EXPECT_EQ(visibleText(), QStringLiteral("River\tLength\tSea\nThames\t346\tNorth Sea\nSevern\t\tBristol Channel"));
    // The five columns and four rows the window shows, one ask each: nothing outside them.
    EXPECT_EQ(sheet->textAsks, 5 * 4);
}

TEST_F(AtspiSheetTest, ASheetScrolledFarOrShowingThousandsOfCellsIsReadOnlyToItsBounds)
{
    // Indices this large show that a read keeps to the cells shown, whatever their numbers.
    sheet->scrolledTo = {1'000'000, 16'000};
    sheet->frame = QRect(0, 0, 2000 * kCellWidth, 5000 * kCellHeight);
    sheet->texts = {{{1'000'000, 16'000}, "corner"}};
    EXPECT_EQ(visibleText(), QStringLiteral("corner"));
    // The frame would show 2000 by 5000 cells, but the read asks only up to its fixed row and
    // column bounds.
    EXPECT_EQ(sheet->textAsks, SheetReads::kVisibleRows * SheetReads::kVisibleColumns);
}

TEST_F(AtspiSheetTest, ASheetShowingOnlyEmptyCellsOrNoCellsHasNoText)
{
    // The default sheet shows twenty cells, none with text.
    EXPECT_EQ(visibleText(), std::nullopt);
    sheet = std::make_shared<SimSheet>();
    // An empty frame contains no point, so no cell is found and the hidden text is never asked
    // for.
    sheet->frame = QRect();
    sheet->texts = {{{0, 0}, "hidden"}};
    EXPECT_EQ(visibleText(), std::nullopt);
    EXPECT_EQ(sheet->textAsks, 0);
}

TEST(AtspiSheetLayoutTest, CellsAreLaidOutInReadingOrderKeepingTheirColumnsAndRows)
{
    using Cells = std::vector<std::pair<SheetCell, QString>>;
    struct Case {
        const char* what;
        Cells cells;
        std::optional<QString> text;
    };
    // Each case checks how sheetText places cells: sorted by row and then column, with empty cells
    // at the end of a row and empty rows at the end dropped.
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

TEST_F(AtspiSheetTest, TheSelectionIsTheSelectedCellsElseTheCursorsWithTheirPlace)
{
    struct Case {
        const char* what;
        std::vector<SheetCell> selected;
        std::optional<SheetCell> cursor;
        std::optional<QString> text;
        QRect rect;
        // Asks are counted per read, so a selected block costs exactly one ask per cell.
        int textAsks; ///< each cell is read once, a block without asking for its cells one by one
    };
    // The rect is the bounding box of the cells read: three cells that are not a block still span
    // two by two.
    const std::vector<Case> cases = {
        {"a block", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, SheetCell{0, 0}, QStringLiteral("River\tLength\nThames\t346"),
         QRect(100, 50, 2 * kCellWidth, 2 * kCellHeight), 4},
        {"cells that are no block", {{0, 0}, {0, 1}, {1, 1}}, SheetCell{1, 1}, QStringLiteral("River\tLength\n\t346"),
         QRect(100, 50, 2 * kCellWidth, 2 * kCellHeight), 3},
        {"no cell selected: the cursor's", {}, SheetCell{1, 1}, QStringLiteral("346"),
         QRect(100 + kCellWidth, 50 + kCellHeight, kCellWidth, kCellHeight), 1},
        {"the cursor on an empty cell", {}, SheetCell{3, 3}, std::nullopt, {}, 1},
        {"the cursor off the screen", {}, SheetCell{40, 0}, std::nullopt, {}, 0},
        {"no cursor either", {}, std::nullopt, std::nullopt, {}, 0},
        {"only empty cells selected", {{4, 4}}, SheetCell{4, 4}, std::nullopt, {}, 1},
    };
    for (const Case& c : cases) {
        // A fresh sheet per case, so the ask counters start at zero.
        sheet = std::make_shared<SimSheet>();
        sheet->texts = {{{0, 0}, "River"}, {{0, 1}, "Length"}, {{1, 0}, "Thames"}, {{1, 1}, "346"}, {{2, 2}, "outside"}};
        sheet->selected = c.selected;
        sheet->cursor = c.cursor;
        const auto found = selection();
        EXPECT_EQ(found ? std::optional<QString>(found->text) : std::nullopt, c.text) << c.what;
        if (found) {
            EXPECT_EQ(found->rect, c.rect) << c.what;
        }
        EXPECT_EQ(sheet->textAsks, c.textAsks) << c.what;
    }
}

TEST_F(AtspiSheetTest, TheCursorsCellIsTheOneTheAddressBoxNamesOnlyOnceThatCellSaysItHoldsTheFocus)
{
    struct Case {
        const char* what;
        std::optional<SheetCell> named;
        std::optional<QString> text;
        int focusAsks; ///< the named cell alone, else every cell the window shows
    };
    // With the default frame, five columns by four rows.
    const int shown = 5 * 4;
    // A named cell that does not report focus costs one wasted ask and then one ask for each shown
    // cell; the cursor is still found among them.
    const std::vector<Case> cases = {
        {"named right: one ask", SheetCell{1, 1}, QStringLiteral("346"), 1},
        {"named wrong (a box not yet updated): the shown cells", SheetCell{0, 0}, QStringLiteral("346"), 1 + shown},
        {"named off the screen and wrong", SheetCell{900, 3}, QStringLiteral("346"), 1 + shown},
        {"no box: the shown cells", std::nullopt, QStringLiteral("346"), shown},
    };
    for (const Case& c : cases) {
        sheet = std::make_shared<SimSheet>();
        sheet->texts = {{{0, 0}, "River"}, {{1, 1}, "346"}};
        sheet->cursor = SheetCell{1, 1};
        sheet->named = c.named;
        const auto found = selection();
        EXPECT_EQ(found ? std::optional<QString>(found->text) : std::nullopt, c.text) << c.what;
        EXPECT_EQ(sheet->focusAsks, c.focusAsks) << c.what;
    }
}

TEST(AtspiSheetAddressTest, AnAddressBoxNamesACellByLettersAndRowOrByRowAndColumnNumbers)
{
    struct Case {
        const char* address;
        std::optional<SheetCell> cell;
    };
    // Letters count in base 26 from A = 1, so H19 is column 8 − 1 = 7, row 19 − 1 = 18, and AA is
    // 26 + 1 − 1 = 26. Ranges, lowercase, row 0, R0 and names give nothing.
    const std::vector<Case> cases = {
        {"A1", SheetCell{0, 0}},          {"H19", SheetCell{18, 7}},         {"Z3", SheetCell{2, 25}},
        {"AA1", SheetCell{0, 26}},        {"XFD1048576", SheetCell{1048575, 16383}},
        {" $C$7 ", SheetCell{6, 2}},      {"R19C8", SheetCell{18, 7}},       {"A2:C3", std::nullopt},
        {"Rivers", std::nullopt},         {"a1", std::nullopt},              {"A0", std::nullopt},
        {"", std::nullopt},               {"ZZZZZ1", std::nullopt},          {"R0C1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cellNamed(QString::fromLatin1(c.address)), c.cell) << c.address;
}

TEST_F(AtspiSheetTest, AWholeColumnSelectedIsReadToTheBoundOnly)
{
    for (int row = 0; row < 3; ++row) sheet->texts[{row, 0}] = QString::number(row);
    // A full column of 1,048,576 selected cells, far more than any read may take.
    for (std::int32_t row = 0; row < 1'048'576; ++row) sheet->selected.push_back({row, 0});
    const auto found = selection();
    ASSERT_TRUE(found);
    // Rows 3 onward are empty and trailing, so they add no lines.
    EXPECT_EQ(found->text, QStringLiteral("0\n1\n2"));
    // The ask count stops at the selection bound, however many cells are selected.
    EXPECT_EQ(sheet->textAsks, SheetReads::kSelectedCells);
}

} // namespace
} // namespace lq::atspi
