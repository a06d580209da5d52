#include "platform/linux/atspi/AtspiSheet.h"

#include <QRegularExpression>

#include <algorithm>

namespace lq::atspi {
namespace {

using Cells = std::vector<std::pair<SheetCell, QString>>;

// Answers gathered from asks sent together; `then` runs once the last one is in.
template <typename T>
struct Gathered {
    std::vector<T> answers;
    std::size_t waiting = 0;
    std::function<void(std::vector<T>&)> then;
};

template <typename T, typename Ask>
void gather(std::size_t count, Ask ask, std::function<void(std::vector<T>&)> then)
{
    auto gathered = std::make_shared<Gathered<T>>();
    gathered->answers.resize(count);
    gathered->waiting = count;
    gathered->then = std::move(then);
    if (count == 0) return gathered->then(gathered->answers);
    for (std::size_t i = 0; i < count; ++i) {
        ask(i, [gathered, i](T answer) {
            gathered->answers[i] = std::move(answer);
            if (--gathered->waiting == 0) gathered->then(gathered->answers);
        });
    }
}

/// Reads the texts of `cells` and lays them out.
void readTexts(const std::shared_ptr<SheetSource>& source, std::vector<SheetCell> cells,
               std::function<void(std::optional<QString>)> done)
{
    auto wanted = std::make_shared<std::vector<SheetCell>>(std::move(cells));
    gather<std::optional<QString>>(
        wanted->size(),
        [source, wanted](std::size_t i, auto answer) { source->cellText((*wanted)[i], std::move(answer)); },
        [wanted, done = std::move(done)](std::vector<std::optional<QString>>& texts) {
            Cells laid;
            laid.reserve(texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) laid.emplace_back((*wanted)[i], texts[i].value_or(QString()));
            done(sheetText(std::move(laid)));
        });
}

/// The cells of the block from `first` to `last` (either corner first), row by row, at most `limit`.
std::vector<SheetCell> block(SheetCell first, SheetCell last, std::int32_t maxRows, std::int32_t maxColumns,
                             std::int64_t limit)
{
    const std::int32_t top = std::min(first.row, last.row);
    const std::int32_t left = std::min(first.column, last.column);
    const std::int32_t rows = std::min(std::max(first.row, last.row) - top + 1, maxRows);
    const std::int32_t columns = std::min(std::max(first.column, last.column) - left + 1, maxColumns);
    std::vector<SheetCell> cells;
    cells.reserve(std::size_t(std::min<std::int64_t>(std::int64_t(rows) * columns, limit)));
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns && std::int64_t(cells.size()) < limit; ++c) cells.push_back({top + r, left + c});
    return cells;
}

std::optional<QRect> united(const std::optional<QRect>& a, const std::optional<QRect>& b)
{
    if (!a || a->isEmpty()) return b && !b->isEmpty() ? b : std::nullopt;
    if (!b || b->isEmpty()) return a;
    return a->united(*b);
}

/// The selected cells' text (`cells`, in the sheet's order) and the place from their first corner
/// to their last.
void finishSelection(const std::shared_ptr<SheetSource>& source, std::vector<SheetCell> cells,
                     std::function<void(std::optional<SheetSelection>)> done)
{
    if (cells.empty()) return done(std::nullopt);
    SheetCell topLeft = cells.front();
    SheetCell bottomRight = cells.front();
    for (const SheetCell& cell : cells) {
        topLeft = {std::min(topLeft.row, cell.row), std::min(topLeft.column, cell.column)};
        bottomRight = {std::max(bottomRight.row, cell.row), std::max(bottomRight.column, cell.column)};
    }
    struct Result {
        std::optional<QString> text;
        std::optional<QRect> first, last;
        int waiting = 3;
        std::function<void(std::optional<SheetSelection>)> done;
        void answered()
        {
            if (--waiting > 0) return;
            if (!text) return done(std::nullopt);
            done(SheetSelection{*text, united(first, last)});
        }
    };
    auto result = std::make_shared<Result>();
    result->done = std::move(done);
    readTexts(source, std::move(cells), [result](std::optional<QString> text) {
        result->text = std::move(text);
        result->answered();
    });
    source->cellExtents(topLeft, [result](std::optional<QRect> rect) {
        result->first = rect;
        result->answered();
    });
    source->cellExtents(bottomRight, [result](std::optional<QRect> rect) {
        result->last = rect;
        result->answered();
    });
}

/// The cells the sheet shows, from the one under its top left corner to the one under its bottom
/// right (those partly shown count), row by row, bounded; none when it shows none.
void shownCells(const std::shared_ptr<SheetSource>& source, std::function<void(std::vector<SheetCell>)> done)
{
    source->extents([source, done = std::move(done)](std::optional<QRect> frame) mutable {
        if (!frame || frame->isEmpty()) return done({});
        const std::vector<QPoint> corners{frame->topLeft() + QPoint(1, 1), frame->bottomRight() - QPoint(1, 1)};
        gather<std::optional<SheetCell>>(
            corners.size(), [source, corners](std::size_t i, auto answer) { source->cellAtPoint(corners[i], std::move(answer)); },
            [done = std::move(done)](std::vector<std::optional<SheetCell>>& found) {
                if (!found[0]) return done({});
                const SheetCell last = found[1].value_or(*found[0]);
                done(block(*found[0], last, SheetReads::kVisibleRows, SheetReads::kVisibleColumns,
                           SheetReads::kVisibleRows * SheetReads::kVisibleColumns));
            });
    });
}

/// The shown cell that holds the focus, every shown cell asked at once.
void focusedShownCell(const std::shared_ptr<SheetSource>& source, std::function<void(std::optional<SheetCell>)> done)
{
    shownCells(source, [source, done = std::move(done)](std::vector<SheetCell> cells) mutable {
        auto shown = std::make_shared<std::vector<SheetCell>>(std::move(cells));
        gather<std::optional<bool>>(
            shown->size(), [source, shown](std::size_t i, auto answer) { source->cellFocused((*shown)[i], std::move(answer)); },
            [shown, done = std::move(done)](std::vector<std::optional<bool>>& focused) {
                for (std::size_t i = 0; i < focused.size(); ++i)
                    if (focused[i] == true) return done((*shown)[i]);
                done(std::nullopt);
            });
    });
}

/// The cell that holds the focus. A sheet tells its cursor by no other means than the cell's
/// state: the cell its window names is asked first, every shown cell (a thousand asks) only when
/// it does not say so.
void cursorCell(const std::shared_ptr<SheetSource>& source, std::function<void(std::optional<SheetCell>)> done)
{
    source->cursorNamed([source, done = std::move(done)](std::optional<SheetCell> named) mutable {
        if (!named) return focusedShownCell(source, std::move(done));
        source->cellFocused(*named, [source, cell = *named, done = std::move(done)](std::optional<bool> focused) mutable {
            if (focused == true) return done(cell);
            focusedShownCell(source, std::move(done));
        });
    });
}

/// Column letters as a number from 0 ("A"), none past the widest sheets.
std::optional<std::int32_t> columnOf(QStringView letters)
{
    std::int64_t column = 0;
    for (const QChar c : letters) {
        column = column * 26 + (c.unicode() - 'A' + 1);
        if (column > (std::int64_t(1) << 24)) return std::nullopt;
    }
    return std::int32_t(column - 1);
}

} // namespace

std::optional<SheetCell> cellNamed(const QString& address)
{
    static const QRegularExpression lettersDigits(QStringLiteral("^\\$?([A-Z]{1,4})\\$?([1-9][0-9]{0,7})$"));
    static const QRegularExpression rowColumn(QStringLiteral("^R([1-9][0-9]{0,7})C([1-9][0-9]{0,5})$"));
    const QString trimmed = address.trimmed();
    if (const auto m = lettersDigits.match(trimmed); m.hasMatch()) {
        const auto column = columnOf(m.capturedView(1));
        if (!column) return std::nullopt;
        return SheetCell{m.capturedView(2).toInt() - 1, *column};
    }
    if (const auto m = rowColumn.match(trimmed); m.hasMatch())
        return SheetCell{m.capturedView(1).toInt() - 1, m.capturedView(2).toInt() - 1};
    return std::nullopt;
}

std::optional<QString> sheetText(Cells cells)
{
    if (cells.empty()) return std::nullopt;
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.column < b.first.column;
    });
    // Every row starts at the leftmost column read, so a cell keeps its column in every row.
    std::int32_t left = cells.front().first.column;
    for (const auto& [cell, text] : cells) left = std::min(left, cell.column);
    QStringList rows;
    std::int32_t row = cells.front().first.row;
    std::int32_t column = left; // where the row's last text is
    QString line;
    qsizetype filledRows = 0;
    for (const auto& [cell, text] : cells) {
        for (; row < cell.row; ++row) {
            rows.append(line);
            line.clear();
            column = left;
        }
        if (text.isEmpty()) continue;
        line += QString(cell.column - column, QLatin1Char('\t'));
        // A cell's own line breaks and tabs would read as further rows and cells.
        line += QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        column = cell.column;
        filledRows = rows.size() + 1;
    }
    rows.append(line);
    if (filledRows == 0) return std::nullopt;
    rows.resize(filledRows);
    return rows.join(QLatin1Char('\n'));
}

void SheetReads::visibleText(std::shared_ptr<SheetSource> source, std::function<void(std::optional<QString>)> done)
{
    shownCells(source, [source, done = std::move(done)](std::vector<SheetCell> cells) mutable {
        if (cells.empty()) return done(std::nullopt);
        readTexts(source, std::move(cells), std::move(done));
    });
}

void SheetReads::selection(std::shared_ptr<SheetSource> source, std::function<void(std::optional<SheetSelection>)> done)
{
    source->selectedCount([source, done = std::move(done)](std::optional<std::int32_t> count) mutable {
        if (!count) return done(std::nullopt);
        if (*count <= 0) {
            return cursorCell(source, [source, done = std::move(done)](std::optional<SheetCell> cursor) mutable {
                if (!cursor) return done(std::nullopt);
                finishSelection(source, {*cursor}, std::move(done));
            });
        }
        const std::int32_t n = *count;
        // A block is told by its corners: its first and last selected cells and as many cells
        // between them as are selected. Any other selection is read cell by cell.
        const std::vector<std::int32_t> ends{0, n - 1};
        gather<std::optional<SheetCell>>(
            ends.size(), [source, ends](std::size_t i, auto answer) { source->selectedCell(ends[i], std::move(answer)); },
            [source, n, done = std::move(done)](std::vector<std::optional<SheetCell>>& corners) mutable {
                if (!corners[0] || !corners[1]) return done(std::nullopt);
                const SheetCell first = *corners[0];
                const SheetCell last = *corners[1];
                const std::int64_t area = (std::int64_t(std::abs(last.row - first.row)) + 1)
                                          * (std::int64_t(std::abs(last.column - first.column)) + 1);
                if (area == n)
                    return finishSelection(source, block(first, last, n, n, kSelectedCells), std::move(done));
                gather<std::optional<SheetCell>>(
                    std::size_t(std::min(n, kSelectedCells)),
                    [source](std::size_t i, auto answer) { source->selectedCell(std::int32_t(i), std::move(answer)); },
                    [source, done = std::move(done)](std::vector<std::optional<SheetCell>>& selected) mutable {
                        std::vector<SheetCell> cells;
                        for (const auto& cell : selected)
                            if (cell) cells.push_back(*cell);
                        finishSelection(source, std::move(cells), std::move(done));
                    });
            });
    });
}

} // namespace lq::atspi
