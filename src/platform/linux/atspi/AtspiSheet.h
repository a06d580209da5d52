#pragma once
// A sheet of cells made as they are asked for (a spreadsheet's table reports 2^31 of them): its
// text is the cells the window shows, its selection the selected cells (else the cell holding the
// cursor), each as rows by line and cells by tab. Cells are found through the table's interface (the cell under a point, the cell at
// a row and column), never by listing children. Every ask goes out without waiting for the others:
// the application answers them in turn, so a screen of cells costs one pass, not a round trip each.
// Internal to the AT-SPI implementation.

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq::atspi {

struct SheetCell {
    std::int32_t row = 0;
    std::int32_t column = 0;
    friend bool operator==(const SheetCell&, const SheetCell&) = default;
};

// What a sheet's reads ask of the application. Each answer comes through its callback, at once or
// later; an ask that fails answers none.
class SheetSource {
public:
    virtual ~SheetSource() = default;
    /// The sheet's place on the screen.
    virtual void extents(std::function<void(std::optional<QRect>)> done) = 0;
    /// The cell under a point of the screen.
    virtual void cellAtPoint(QPoint point, std::function<void(std::optional<SheetCell>)> done) = 0;
    /// The text of the cell at a row and column.
    virtual void cellText(SheetCell cell, std::function<void(std::optional<QString>)> done) = 0;
    /// The place on the screen of the cell at a row and column.
    virtual void cellExtents(SheetCell cell, std::function<void(std::optional<QRect>)> done) = 0;
    /// How many cells are selected.
    virtual void selectedCount(std::function<void(std::optional<std::int32_t>)> done) = 0;
    /// The `index`th selected cell, in the sheet's order.
    virtual void selectedCell(std::int32_t index, std::function<void(std::optional<SheetCell>)> done) = 0;
    /// Whether the cell at a row and column holds the focus (the sheet's cursor).
    virtual void cellFocused(SheetCell cell, std::function<void(std::optional<bool>)> done) = 0;
    /// The cell the sheet's window names as its cursor's (a spreadsheet's address box), a guess
    /// until the cell says it holds the focus; none where the window names none.
    virtual void cursorNamed(std::function<void(std::optional<SheetCell>)> done) = 0;
};

/// The cell an address box names: "H19" (columns A to Z, then AA...) or "R19C8"; none for a
/// range, a name or anything else.
std::optional<SheetCell> cellNamed(const QString& address);

/// Cells in reading order, each with its text, laid out as rows by line and cells by tab. Empty
/// cells at a row's end and empty rows at the end are left out; a row skipping columns keeps its
/// cells in their columns. None when every cell is empty.
std::optional<QString> sheetText(std::vector<std::pair<SheetCell, QString>> cells);

struct SheetSelection {
    QString text;
    std::optional<QRect> rect; ///< where the selected cells are on the screen
};

// The reads. Each keeps itself alive until its answer is given.
class SheetReads {
public:
    /// At most this many rows and columns of cells are read for the text shown.
    static constexpr std::int32_t kVisibleRows = 80;
    static constexpr std::int32_t kVisibleColumns = 30;
    /// At most this many selected cells are read.
    static constexpr std::int32_t kSelectedCells = 2000;

    /// The text of the cells the sheet shows, from the cell at its top left corner to the one at
    /// its bottom right.
    static void visibleText(std::shared_ptr<SheetSource> source, std::function<void(std::optional<QString>)> done);
    /// The selected cells' text and place. With none selected (a spreadsheet counts the cursor's
    /// cell alone as no selection), the cell that holds the focus: the one the window names when
    /// it says so, else the shown one that does; none when that is empty.
    static void selection(std::shared_ptr<SheetSource> source, std::function<void(std::optional<SheetSelection>)> done);
};

} // namespace lq::atspi
