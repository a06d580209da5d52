#pragma once
// The rows of a markdown table of the document view, kept from one evaluation to the next: a
// table being written gains a row or a character at a time, and building, measuring and placing
// its thousands of settled cells again at every frame would cost the whole table. Laid out as a
// grid (ui::Grid: columns as wide as their widest cell, flexible columns giving way first, rows
// as tall as their tallest cell) with the same arithmetic, so it looks the same; what differs is
// what is kept: a row whose cells are unchanged keeps its evaluated cells and their measures,
// and keeps its placement while its place and the column widths hold. An evaluation builds the
// rows that changed (the one being written, new ones), the columns are sized from the measures
// kept, and a frame paints and hit-tests only the rows it reaches.
//
// A row holding the focus, the pointer's press or a selection being dragged is built again at
// every evaluation, as MarkdownColumn does with its rows.
//
// Main thread. The store belongs to the document view and outlives its evaluations.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownColumn.h"
#include "ui/View.h"

#include <QSizeF>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lq {

class MarkdownTableStore final : public MarkdownTargetHolder {
public:
    MarkdownTableStore() = default;
    MarkdownTableStore(const MarkdownTableStore&) = delete;
    MarkdownTableStore& operator=(const MarkdownTableStore&) = delete;
    ~MarkdownTableStore() override;

    /// Whether a cell of the table's rows is `target` (a text that selects).
    bool holdsTarget(std::uint64_t target) const override { return rowOfTarget_.contains(target); }

    /// Rows built and rows kept from an earlier evaluation, over all evaluations so far (for tests
    /// and measurements).
    std::uint64_t rowsBuilt() const { return built_; }
    std::uint64_t rowsKept() const { return kept_; }

private:
    friend class MarkdownTableElement;
    // A cell's sizes for the proposals the grid makes (width offered, height open).
    struct CellSizes {
        std::optional<QSizeF> unspecified; // no width offered
        std::optional<QSizeF> unbounded;   // an infinite width
        std::optional<QSizeF> none;        // no width at all (0)
        struct At {
            double width = -1;
            QSizeF size;
        };
        std::array<At, 3> at{};
        int next = 0;
    };
    struct Row {
        MarkdownBlock::Table::Row content;
        std::vector<std::unique_ptr<ui::Element>> cells;
        std::unique_ptr<ui::Element> rule; // the rule under the row, when it has one
        std::vector<CellSizes> sizes;
        std::vector<std::uint64_t> targets;
        bool keepable = false;
        // Where the row was last placed: its top, its height and the generation of the column
        // widths it was placed at.
        double top = -1;
        double height = -1;
        std::uint64_t widths = 0;
        double ruleTop = -1;
        double ruleHeight = -1;
        double ruleWidth = -1;
        // The row's height at the column widths of a generation (widthGenerations_).
        std::uint64_t heightGeneration = 0;
        double heightAt = 0;
    };
    // The widest cell of a column offered a width (absent: none offered) over rows [0, rows),
    // kept while those rows are.
    struct ColumnMax {
        std::optional<double> width;
        std::size_t rows = 0;
        double max = 0;
    };
    std::shared_ptr<const ui::Environment> environment_;
    std::vector<MarkdownBlock::Table::ColumnAlignment> alignments_;
    bool hasHeader_ = false;
    std::vector<Row> rows_; // the header first when there is one
    std::unordered_map<std::uint64_t, std::size_t> rowOfTarget_;
    std::vector<std::vector<ColumnMax>> columnMax_; // of each column
    // Column widths rows were measured at, each with its generation.
    std::vector<std::pair<std::vector<double>, std::uint64_t>> widthGenerations_;
    std::uint64_t nextGeneration_ = 1;
    // The column widths and grid width rows were last placed at, and their generation.
    std::vector<double> placedWidths_;
    double placedWidth_ = -1;
    std::uint64_t widthsGeneration_ = 1;
    std::uint64_t built_ = 0;
    std::uint64_t kept_ = 0;
};

/// The view of cell `column` of a row: `row` is the header for index -1, else body row `index`.
using MarkdownTableCellMaker =
    std::function<ui::View(const MarkdownBlock::Table::Row& row, int index, std::size_t column)>;
/// The rule under row `index` of the rows shown (the header counts as a row).
using MarkdownTableRuleMaker = std::function<ui::View(int index)>;

/// The table of `block` (a table), its rows kept in `store`; spaced as ui::Grid(Alignment::topLeading(),
/// `columnSpacing`, 0, ...) with a GridRow(VerticalAlignment::top(), ...) per row and a rule
/// (unsized horizontally) under the header and between rows.
/// Column c sits in its cells' boxes by `columnAlignments[c]`.
ui::View markdownTableRows(std::shared_ptr<const MarkdownBlock> block, std::shared_ptr<MarkdownTableStore> store,
                           double columnSpacing, std::vector<ui::HorizontalAlignment> columnAlignments,
                           MarkdownTableCellMaker cell, MarkdownTableRuleMaker rule);

} // namespace lq
