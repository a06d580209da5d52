#pragma once
// A grid of rows and columns. Each column is as wide as its widest cell (when the grid is offered
// less than the columns want, flexible cells give way first, as in a stack); each row is as tall
// as its tallest cell. Cells are offered their column's width and their row's height and sit in
// that box by the column's alignment (gridColumnAlignment on any cell of the column, else the
// grid's) and the row's vertical alignment (the GridRow's, else the grid's).
//
// A view placed in the grid outside any GridRow is a row of its own spanning every column. With
// gridCellUnsizedAxes(true) it stretches to the grid's width without widening any column:
//
//     Grid(Alignment::topLeading(), 16, 0, {
//         GridRow({Text("Name"), Text("Value").gridColumnAlignment(HorizontalAlignment::trailing())}),
//         Rectangle().fill(DSColor::separator).frame(std::nullopt, px).gridCellUnsizedAxes(true),
//         GridRow({Text("a"), Text("1")}),
//     })

#include "ui/View.h"

#include <vector>

namespace lq::ui {

class GridRow : public View {
public:
    explicit GridRow(std::vector<View> cells);
    GridRow(VerticalAlignment alignment, std::vector<View> cells);
};

class Grid : public View {
public:
    explicit Grid(std::vector<View> rows);
    /// Spacing absent: 8 points between columns and between rows.
    Grid(Alignment alignment, std::optional<double> horizontalSpacing, std::optional<double> verticalSpacing,
         std::vector<View> rows);
};

} // namespace lq::ui
