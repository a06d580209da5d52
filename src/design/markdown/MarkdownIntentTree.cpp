/*
 * Holds the tree as a flat vector that only grows, so a node's identity is its index, and a parent
 * must be added before its children. add copies the parent's outward answers into the new node,
 * then overrides the entries that its own kind changes. The text data of code blocks and tables
 * goes into a side vector that the node points at by index, and languageHint and columns read it
 * back from there.
 */
#include "design/markdown/MarkdownIntentTree.h"

namespace lq {

namespace {

// Returned by reference for nodes that have no detail, so languageHint can return a reference for
// every node.
const std::optional<QString> kNoLanguageHint;

} // namespace

MarkdownIntentTree::NodeId MarkdownIntentTree::add(std::optional<NodeId> parent,
                                                   BlockIntentComponent component)
{
    const NodeId id = static_cast<NodeId>(nodes_.size());
    Node node;
    // A node at the top starts with none for every kind; with a parent, the parent's array
    // replaces this.
    node.innermost.fill(kNone);
    if (parent) {
        const Node& up = nodes_[*parent];
        node.innermost = up.innermost;
        node.outermostTableRow = up.outermostTableRow;
        node.innermostList = up.innermostList;
        node.listOfInnermostItem = up.listOfInnermostItem;
        node.parent = *parent;
    }

    node.kind = component.kind;
    node.innermost[static_cast<std::size_t>(component.kind)] = id;
    switch (component.kind) {
    case BlockIntentKind::header: node.number = component.headerLevel; break;
    case BlockIntentKind::tableRow:
        node.number = component.rowIndex;
        // Set only when no ancestor is a row, so a row nested inside another row keeps the
        // outermost one.
        if (node.outermostTableRow == kNone)
            node.outermostTableRow = id;
        break;
    case BlockIntentKind::tableCell: node.number = component.columnIndex; break;
    case BlockIntentKind::listItem:
        node.ordinal = component.ordinal;
        node.listOfInnermostItem = node.innermostList; // the lists outward of the parent
        break;
    case BlockIntentKind::orderedList:
    case BlockIntentKind::unorderedList: node.innermostList = id; break;
    case BlockIntentKind::codeBlock:
    case BlockIntentKind::table:
        node.detail = static_cast<int>(details_.size());
        details_.push_back({std::move(component.languageHint), std::move(component.columns)});
        break;
    default: break;
    }

    nodes_.push_back(node);
    return id;
}

const std::optional<QString>& MarkdownIntentTree::languageHint(NodeId node) const
{
    const int detail = nodes_[node].detail;
    return detail < 0 ? kNoLanguageHint : details_[static_cast<std::size_t>(detail)].languageHint;
}

std::span<const TableColumnAlignmentHint> MarkdownIntentTree::columns(NodeId node) const
{
    const int detail = nodes_[node].detail;
    if (detail < 0)
        return {};
    return details_[static_cast<std::size_t>(detail)].columns;
}

} // namespace lq
