#pragma once
// The block nodes of one parsed markdown text. A run of text carries the innermost block node that
// holds it; its block intent is the chain from that node outward to the outermost container.
// A node's index is its identity: the same for every run of that node, different for different
// nodes of one document.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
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

/// One block node, with the data of its kind (the other fields stay at their defaults).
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

    const BlockIntentComponent& component(NodeId node) const { return nodes_[node].component; }
    std::optional<NodeId> parent(NodeId node) const { return toOptional(nodes_[node].parent); }
    std::size_t size() const { return nodes_.size(); }

    // Questions about the chain from `node` outward. Each node records the answers when it is
    // added, from its parent's, so every question costs O(1) however deep the nesting.

    /// The innermost component of `kind` (the node itself counts).
    std::optional<NodeId> innermost(NodeId node, BlockIntentKind kind) const;
    /// The outermost component of `kind`, that is the last one met walking outward.
    std::optional<NodeId> outermost(NodeId node, BlockIntentKind kind) const;
    bool contains(NodeId node, BlockIntentKind kind) const
    {
        return innermost(node, kind).has_value();
    }
    /// The first ordered or unordered list met walking outward from the innermost list item,
    /// that is the list the item belongs to; none when there is no item or no list beyond it.
    std::optional<NodeId> listOfInnermostItem(NodeId node) const;

private:
    static constexpr NodeId kNone = -1;
    static std::optional<NodeId> toOptional(NodeId id)
    {
        return id == kNone ? std::nullopt : std::optional<NodeId>(id);
    }

    struct Node {
        BlockIntentComponent component;
        NodeId parent = kNone;
        std::array<NodeId, kBlockIntentKindCount> innermost;
        std::array<NodeId, kBlockIntentKindCount> outermost;
        NodeId innermostList = kNone; // of either kind
        NodeId listOfInnermostItem = kNone;
    };

    std::vector<Node> nodes_;
};

} // namespace lq
