#pragma once
// One block of a parsed answer: the flat list of these is what the markdown document view lays
// out. A block's id is its position in the list, so a block keeps its id while the text grows.
// Texts are the view layer's styled text, so the block views draw them as they are.

#include "ui/AttributedText.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

struct MarkdownBlock {
    struct NumberedItem {
        /// The item's number as the markdown gives it (a list that starts at 3 numbers 3, 4, ...).
        std::int64_t ordinal = 0;
        ui::AttributedText text;

        friend bool operator==(const NumberedItem&, const NumberedItem&) = default;
    };

    struct Table {
        enum class ColumnAlignment : std::uint8_t { leading, center, trailing };

        struct Row {
            std::vector<ui::AttributedText> cells;
            friend bool operator==(const Row&, const Row&) = default;
        };

        /// One per column. The header and every row have exactly this many cells.
        std::vector<ColumnAlignment> alignments;
        std::optional<Row> header;
        std::vector<Row> rows;

        friend bool operator==(const Table&, const Table&) = default;
    };

    struct Paragraph {
        ui::AttributedText text;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    /// A heading of any level, as plain trimmed text; the level is not kept.
    struct Heading {
        QString text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct BulletList {
        std::vector<ui::AttributedText> items;
        friend bool operator==(const BulletList&, const BulletList&) = default;
    };
    struct NumberedList {
        std::vector<NumberedItem> items;
        friend bool operator==(const NumberedList&, const NumberedList&) = default;
    };
    struct CodeBlock {
        QString code;
        std::optional<QString> language;
        friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
    };
    struct Quote {
        ui::AttributedText text;
        friend bool operator==(const Quote&, const Quote&) = default;
    };
    struct Divider {
        friend bool operator==(const Divider&, const Divider&) = default;
    };

    /// The cases in their fixed order: paragraph, heading, bulletList, numberedList, codeBlock,
    /// quote, table, divider.
    using Kind = std::variant<Paragraph, Heading, BulletList, NumberedList, CodeBlock, Quote, Table,
                              Divider>;

    int id = 0;
    Kind kind;

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

} // namespace lq
