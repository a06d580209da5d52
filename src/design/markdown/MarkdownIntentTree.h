#pragma once
// The block nodes of one parsed markdown text. A run of text carries the innermost block node that
// holds it; its block intent is the chain from that node outward to the outermost container.
// A node's index is its identity: the same for every run of that node, different for different
// nodes of one document.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lq {

enum class BlockIntentKind : std::uint8_t {
    paragraph,
    header,
    orderedList,
    unorderedList,
    listItem,
    codeBlock,
    htmlBlock,
    blockQuote,
    thematicBreak,
    table,
    tableHeaderRow,
    tableRow,
    tableCell,
    other,
};
inline constexpr std::size_t kBlockIntentKindCount =
    static_cast<std::size_t>(BlockIntentKind::other) + 1;

/// A table column's alignment as the markdown's delimiter row gives it.
enum class TableColumnAlignmentHint : std::uint8_t { none, left, center, right };

/// One block node as the walk over the syntax tree describes it: its kind and that kind's data
/// (the other fields stay at their defaults).
struct BlockIntentComponent {
    BlockIntentKind kind = BlockIntentKind::other;
    int headerLevel = 0;                          // header
    std::int64_t ordinal = 0;                     // listItem
    std::optional<QString> languageHint;          // codeBlock: the fence's info string, if fenced
    std::vector<TableColumnAlignmentHint> columns; // table
    int rowIndex = 0;                             // tableRow: body rows count from 1
    int columnIndex = 0;                          // tableCell
};

class MarkdownIntentTree {
public:
    using NodeId = int;

    /// Adds a node inside `parent` (none for a node at the top) and returns its identity.
    NodeId add(std::optional<NodeId> parent, BlockIntentComponent component);

    std::size_t size() const { return nodes_.size(); }
    /// Room for `nodes` nodes.
    void reserve(std::size_t nodes) { nodes_.reserve(nodes); }

    // The data of a node's kind (defaults for other kinds).
    BlockIntentKind kind(NodeId node) const { return nodes_[node].kind; }
    int headerLevel(NodeId node) const { return numberOf(node, BlockIntentKind::header); }
    int rowIndex(NodeId node) const { return numberOf(node, BlockIntentKind::tableRow); }
    int columnIndex(NodeId node) const { return numberOf(node, BlockIntentKind::tableCell); }
    std::int64_t ordinal(NodeId node) const { return nodes_[node].ordinal; }
    /// The node `node` was added inside; none for a node at the top.
    std::optional<NodeId> parent(NodeId node) const { return toOptional(nodes_[node].parent); }
    const std::optional<QString>& languageHint(NodeId node) const;
    std::span<const TableColumnAlignmentHint> columns(NodeId node) const;

    // Questions about the chain from `node` outward. Each node records the answers when it is
    // added, from its parent's, so every question costs O(1) however deep the nesting.

    /// The innermost component of `kind` (the node itself counts).
    std::optional<NodeId> innermost(NodeId node, BlockIntentKind kind) const
    {
        return toOptional(nodes_[static_cast<std::size_t>(node)].innermost[static_cast<std::size_t>(kind)]);
    }
    bool contains(NodeId node, BlockIntentKind kind) const
    {
        return innermost(node, kind).has_value();
    }
    /// The outermost table-row component, that is the last one met walking outward.
    std::optional<NodeId> outermostTableRow(NodeId node) const
    {
        return toOptional(nodes_[node].outermostTableRow);
    }
    /// The first ordered or unordered list met walking outward from the innermost list item,
    /// that is the list the item belongs to; none when there is no item or no list beyond it.
    std::optional<NodeId> listOfInnermostItem(NodeId node) const
    {
        return toOptional(nodes_[node].listOfInnermostItem);
    }

private:
    static constexpr NodeId kNone = -1;
    static std::optional<NodeId> toOptional(NodeId id)
    {
        return id == kNone ? std::nullopt : std::optional<NodeId>(id);
    }
    int numberOf(NodeId node, BlockIntentKind kind) const
    {
        return nodes_[node].kind == kind ? nodes_[node].number : 0;
    }

    // Kept small: deeply nested text has a node per level. The rare text data of code blocks
    // and tables lives beside the nodes.
    struct Node {
        BlockIntentKind kind = BlockIntentKind::other;
        int number = 0; // header level, row index or column index
        std::int64_t ordinal = 0;
        int detail = -1; // index into details_
        NodeId parent = kNone;
        std::array<NodeId, kBlockIntentKindCount> innermost;
        NodeId outermostTableRow = kNone;
        NodeId innermostList = kNone; // of either kind
        NodeId listOfInnermostItem = kNone;
    };
    struct Detail {
        std::optional<QString> languageHint;
        std::vector<TableColumnAlignmentHint> columns;
    };

    std::vector<Node> nodes_;
    std::vector<Detail> details_;
};

} // namespace lq
