/*
 * Turns parsed markdown blocks into short strings, so that test tables can compare expected and
 * actual output as text. describe dispatches on the block's variant. List items, table cells and
 * rows are joined with "|", and tables also write one alignment letter per column. The PrintTo
 * overload in namespace lq lets GoogleTest show failing blocks in the same compact form.
 */
#pragma once
// A compact text form of parsed blocks, so that a table of cases reads as markdown -> blocks:
//   P(text)  H(text)  Q(text)  HR  UL[a|b]  OL[3:a|4:b]  CODE(code)  CODE<lang>(code)
//   T<L,C,R>[h:a|b|c][1|2|3]   (a table without a header row has no "h:" part)
// Styled texts show their plain characters only.

#include "design/markdown/MarkdownBlock.h"

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace lq::testing {

// Converts a QString to std::string with toStdString, as UTF-8.
inline std::string plain(const QString& text)
{
    return text.toStdString();
}

// Only the characters of styled text are kept; its attributes do not show.
inline std::string plain(const ui::AttributedText& text)
{
    return text.string().toStdString();
}

// Puts "|" only between items, so no items give "" and items a, b give "a|b".
template <typename Items, typename Describe>
std::string joined(const Items& items, Describe describeItem)
{
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += '|';
        first = false;
        out += describeItem(item);
    }
    return out;
}

// Empty cells keep their place: a row of 1 and two empty cells reads "1||".
inline std::string describeRow(const MarkdownBlock::Table::Row& row)
{
    return joined(row.cells, [](const ui::AttributedText& cell) { return plain(cell); });
}

// The alignment list alone gives the column count, so a header-only table still shows every
// column.
inline std::string describe(const MarkdownBlock::Table& table)
{
    std::string out = "T<";
    for (std::size_t i = 0; i < table.alignments.size(); ++i) {
        using A = MarkdownBlock::Table::ColumnAlignment;
        out += i ? "," : "";
        // Any alignment other than leading or center prints R.
        out += table.alignments[i] == A::leading ? "L" : table.alignments[i] == A::center ? "C" : "R";
    }
    out += ">";
    // The header is optional; rows follow it, each in its own brackets.
    if (table.header)
        out += "[h:" + describeRow(*table.header) + "]";
    for (const auto& row : table.rows)
        out += "[" + describeRow(row) + "]";
    return out;
}

inline std::string describe(const MarkdownBlock& block)
{
    // Each block kind is matched at compile time. A kind with no branch here falls to the describe
    // overload for its own type, which is how tables reach the Table overload.
    return std::visit(
        [](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, MarkdownBlock::Paragraph>)
                return "P(" + plain(kind.text) + ")";
            else if constexpr (std::is_same_v<K, MarkdownBlock::Heading>)
                return "H(" + plain(kind.text) + ")";
            else if constexpr (std::is_same_v<K, MarkdownBlock::Quote>)
                return "Q(" + plain(kind.text) + ")";
            else if constexpr (std::is_same_v<K, MarkdownBlock::Divider>)
                return "HR";
            else if constexpr (std::is_same_v<K, MarkdownBlock::BulletList>)
                return "UL[" + joined(kind.items, [](const ui::AttributedText& t) { return plain(t); }) + "]";
            else if constexpr (std::is_same_v<K, MarkdownBlock::NumberedList>)
                return "OL[" + joined(kind.items, [](const MarkdownBlock::NumberedItem& item) {
                    // Prints the ordinal stored on the item, not its position in the list, so
                    // "3:a|4:b" shows the numbering.
                    return std::to_string(item.ordinal) + ":" + plain(item.text);
                }) + "]";
            else if constexpr (std::is_same_v<K, MarkdownBlock::CodeBlock>)
                return "CODE" + (kind.language ? "<" + plain(*kind.language) + ">" : std::string())
                       + "(" + plain(kind.code) + ")";
            else
                return describe(kind);
        },
        block.kind);
}

// One string per block, in parse order, so the result compares against a test case's expected
// list.
inline std::vector<std::string> describe(const std::vector<MarkdownBlock>& blocks)
{
    std::vector<std::string> out;
    for (const MarkdownBlock& block : blocks)
        out.push_back(describe(block));
    return out;
}

} // namespace lq::testing

namespace lq {
// Lets GoogleTest print blocks in the compact form.
inline void PrintTo(const MarkdownBlock& block, std::ostream* os)
{
    *os << testing::describe(block);
}
} // namespace lq
