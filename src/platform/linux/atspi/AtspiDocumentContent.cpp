#include "platform/linux/atspi/AtspiDocumentContent.h"

#include "platform/linux/atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace lq::atspi {
namespace {

// How far above the selection the page may lie: Chromium's PDF sits some twenty levels below
// its page; a chain longer than this is not a page's.
constexpr int kClimbLimit = 64;
// How many children are asked for their roles to tell a column of regions. A viewer's pages
// beyond these are taken for regions like the first ones.
constexpr std::size_t kRegionsAsked = 64;

// The regions `obj` holds when it holds nothing else, less those holding only a status bar (a
// viewer's "Finished loading PDF"); none when it holds anything else or nothing. A viewer whose
// pages are not in its tree yet (Chromium builds the PDF's just after it woke) holds its status
// alone: then `obj` itself, whose text the pages join as they come.
std::vector<Obj> regionsHeld(DocumentTree& tree, const Obj& obj)
{
    std::vector<Obj> kids = tree.children(obj);
    std::vector<Obj> regions;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (i >= kRegionsAsked) {
            regions.push_back(std::move(kids[i]));
            continue;
        }
        if (tree.role(kids[i]) != std::uint32_t(ATSPI_ROLE_LANDMARK)) return {};
        const std::vector<Obj> inside = tree.children(kids[i]);
        if (inside.size() == 1 && tree.role(inside[0]) == std::uint32_t(ATSPI_ROLE_STATUS_BAR)) continue;
        regions.push_back(std::move(kids[i]));
    }
    if (regions.empty() && !kids.empty()) return {obj};
    return regions;
}

} // namespace

std::vector<Obj> documentContent(DocumentTree& tree, const Obj& page, const Obj& holder)
{
    // Nothing below the page holds the selection (Chromium reports it only some time after its
    // tree woke): a page holding only regions is still read from them.
    if (holder.isNull() || holder == page) return regionsHeld(tree, page);
    // The elements from the holder up to the page, the holder first.
    std::vector<Obj> chain{holder};
    for (;;) {
        if (int(chain.size()) > kClimbLimit) return {};
        Obj up = tree.parent(chain.back());
        if (up.isNull()) return {};
        if (up == page) break;
        chain.push_back(std::move(up));
    }
    std::vector<std::optional<std::uint32_t>> roles;
    roles.reserve(chain.size());
    for (const Obj& obj : chain) roles.push_back(tree.role(obj));
    const auto roleAbove = [&](std::size_t i) { return i + 1 < chain.size() ? roles[i + 1] : tree.role(page); };

    // The innermost document that an embedded object holds.
    std::size_t top = chain.size();
    Obj content;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (roles[i] && isDocumentRole(*roles[i]) && roleAbove(i) == std::uint32_t(ATSPI_ROLE_EMBEDDED)) {
            content = chain[i];
            top = i;
            break;
        }
    }
    // Within it, the pages: a selection over several holds them all; one inside a page lies in
    // the region the page is.
    if (!(roles[0] && isDocumentRole(*roles[0]))) {
        if (auto regions = regionsHeld(tree, holder); !regions.empty()) return regions;
    }
    for (std::size_t i = 0; i < top; ++i) {
        if (roles[i] != std::uint32_t(ATSPI_ROLE_LANDMARK)) continue;
        const Obj& above = i + 1 < chain.size() ? chain[i + 1] : page;
        auto regions = regionsHeld(tree, above);
        if (regions.empty()) break;
        // A tree still being built may list its pages later than it places them: the page holding
        // the selection is read whatever the list says.
        if (std::find(regions.begin(), regions.end(), chain[i]) == regions.end()) return {chain[i]};
        return regions;
    }
    if (content.isNull()) return {};
    if (auto regions = regionsHeld(tree, content); !regions.empty()) return regions;
    return {content};
}

} // namespace lq::atspi
