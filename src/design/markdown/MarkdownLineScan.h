#pragma once
// A quick pass over the UTF-8 text a parse hands the library: its lines and what its tables could
// cost at most, before the library reads it.

#include <QByteArrayView>

#include <cstddef>

namespace lq {

// UTF-8 text for the library, ending in a '\0' after its `size` bytes.
struct Utf8Text {
    const char* data = nullptr;
    qsizetype size = 0;
    QByteArrayView view() const { return {data, size}; }
};

// The lines of a text (one more than its line ends: "\r\n", '\n' or '\r', as the library reads
// them), the most pipes one of them holds, and whether one of them could be a table's delimiter
// row.
struct LineShape {
    std::size_t lines = 1;
    std::size_t mostPipes = 0;
    /// Some line holds a pipe, a dash and nothing that a delimiter row has not (see
    /// delimiterRowColumns).
    bool mayHoldDelimiterRow = false;

    /// The most cells a table in the text could be padded to: padding adds at most one cell per
    /// row and column, and no table has more rows than lines or more columns than a line has
    /// pipes plus one; a text without a delimiter row has no table. Texts below the memory budget
    /// by this bound (every ordinary answer) skip the budget's bookkeeping and the table scan.
    std::size_t mostTableCells() const { return mayHoldDelimiterRow ? (mostPipes + 1) * lines : 0; }
};

LineShape lineShape(Utf8Text utf8);

} // namespace lq
