// Grids: columns, rows and wrapping.

#include "UiTestSupport.h"

#include "ui/Grid.h"

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

TEST(GridLayout, ColumnsTakeTheirWidestCellAndAlignCellsByColumn)
{
    auto rule = [](const char* id) {
        return Rectangle().fill(Color::black()).frame(std::nullopt, 1.0).gridCellUnsizedAxes(true).accessibilityIdentifier(id);
    };
    auto l = layOut(Grid(Alignment::topLeading(), 16, 0,
                         {GridRow({box("h0", 30, 10), box("h1", 80, 12).gridColumnAlignment(HorizontalAlignment::trailing())}),
                          rule("rule"),
                          GridRow({box("a0", 60, 20), box("a1", 20, 10)}),
                          box("wide", 300, 5).gridCellUnsizedAxes(true)}));
    // Columns 60 and 80 wide, 16 apart; rows 12, 1, 20 and 5 high.
    EXPECT_EQ(l.size(), QSizeF(156, 38));
    EXPECT_EQ(l["h0"], QRectF(0, 0, 30, 10));       // top-leading in its column
    EXPECT_EQ(l["h1"], QRectF(76, 0, 80, 12));
    EXPECT_EQ(l["rule"], QRectF(0, 12, 156, 1));    // spans every column without widening one
    EXPECT_EQ(l["a0"], QRectF(0, 13, 60, 20));
    EXPECT_EQ(l["a1"], QRectF(136, 13, 20, 10));    // trailing, by its column
    EXPECT_EQ(l["wide"].width(), 300);               // unsized: it overflows instead of widening
}

TEST(GridLayout, RowsMadeByForEachAreRows)
{
    auto l = layOut(Grid(Alignment::topLeading(), 4, 2,
                         {ForEach(3, [](qsizetype r) {
                             return GridRow({box(qPrintable(QStringLiteral("c%1").arg(r)), 10.0 * double(r + 1), 10),
                                             box(qPrintable(QStringLiteral("d%1").arg(r)), 5, 10)});
                         })}));
    EXPECT_EQ(l["d0"].x(), 34); // the first column is as wide as its widest cell, c2
    EXPECT_EQ(l["c2"].y(), 24);
}

TEST(GridLayout, NarrowOffersWrapFlexibleCellsFirst)
{
    const QString longText = QStringLiteral("A long cell text that wraps when the grid is narrow");
    auto l = layOut(Grid(Alignment::topLeading(), 10, 0,
                         {GridRow(VerticalAlignment::top(), {box("fixed", 50, 10),
                                                             Text(longText).fixedSize(false, true).accessibilityIdentifier("text")})}),
                    ProposedSize(200.0, std::nullopt));
    EXPECT_EQ(l["fixed"].width(), 50);
    EXPECT_LE(l["text"].right(), 200.5);
    EXPECT_GT(l["text"].height(), 20); // wrapped onto several lines
    EXPECT_EQ(l["text"].x(), 60);
}

} // namespace
