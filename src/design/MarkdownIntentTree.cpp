/*
 * Stores block nodes in a vector indexed by ID. Each add copies the parent's per-kind innermost
 * and outermost tables and its list links, then updates them for the new node, so every chain
 * query is a single array read. A parent must be added before its children, because its entry is
 * read at add time.
 */
#include "design/MarkdownIntentTree.h"

namespace lq {

namespace {

bool isList(BlockIntentKind kind)
{
    return kind == BlockIntentKind::orderedList || kind == BlockIntentKind::unorderedList;
}

} // namespace

MarkdownIntentTree::NodeId MarkdownIntentTree::add(std::optional<NodeId> parent,
                                                   BlockIntentComponent component)
{
    // IDs are vector positions, so they count up from 0 in the order nodes are added.
    const NodeId id = static_cast<NodeId>(nodes_.size());
    Node node;
    node.parent = parent.value_or(kNone);
    node.innermost.fill(kNone);
    node.outermost.fill(kNone);
    if (parent) {
        const Node& up = nodes_[*parent];
        node.innermost = up.innermost;
        node.outermost = up.outermost;
        node.innermostList = up.innermostList;
        node.listOfInnermostItem = up.listOfInnermostItem;
    }

    const auto kind = static_cast<std::size_t>(component.kind);
    node.innermost[kind] = id;
    // Only the first node of a kind met from the top is recorded as outermost; deeper nodes of
    // that kind leave it unchanged.
    if (node.outermost[kind] == kNone)
        node.outermost[kind] = id;
    // An item belongs to the nearest list outward of it. That is the parent's innermostList, read
    // here before a list node would overwrite it.
    if (component.kind == BlockIntentKind::listItem)
        node.listOfInnermostItem = node.innermostList; // the lists outward of the parent
    if (isList(component.kind))
        node.innermostList = id;

    node.component = std::move(component);
    nodes_.push_back(std::move(node));
    return id;
}

std::optional<MarkdownIntentTree::NodeId> MarkdownIntentTree::innermost(NodeId node,
                                                                        BlockIntentKind kind) const
{
    return toOptional(nodes_[node].innermost[static_cast<std::size_t>(kind)]);
}

std::optional<MarkdownIntentTree::NodeId> MarkdownIntentTree::outermost(NodeId node,
                                                                        BlockIntentKind kind) const
{
    return toOptional(nodes_[node].outermost[static_cast<std::size_t>(kind)]);
}

std::optional<MarkdownIntentTree::NodeId> MarkdownIntentTree::listOfInnermostItem(NodeId node) const
{
    return toOptional(nodes_[node].listOfInnermostItem);
}

} // namespace lq
