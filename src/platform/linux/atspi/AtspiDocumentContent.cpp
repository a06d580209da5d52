#include "platform/linux/atspi/AtspiDocumentContent.h"

#include "platform/linux/atspi/AtspiRoles.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <deque>

namespace lq::atspi {
namespace {

// How far above the selection the page may lie: Chromium's PDF sits some twenty levels below
// its page; a chain longer than this is not a page's.
constexpr int kClimbLimit = 64;
// How far above an element the browser's page may lie: a few levels in a PDF viewer, and from
// Chromium's PDF up through its viewer's embedded object and elements some twenty more.
constexpr int kPageClimbLimit = 64;
// How many children are asked for their roles to tell a column of regions. A viewer's pages
// beyond these are taken for regions like the first ones.
constexpr std::size_t kRegionsAsked = 64;
// How many elements below a page are looked at for a viewer's embedded document when nothing is
// selected: Chromium's PDF lies past some fifty of its viewer's elements.
constexpr int kEmbeddedSearchBudget = 300;

// The regions `obj` holds when it holds nothing else, less those holding only a status bar (a
// viewer's "Finished loading PDF"); none when it holds anything else or nothing. A viewer whose
// pages are not in its tree yet holds its status alone (Chromium's PDF, until a client first reads
// into it, whatever time passed since its tree woke): its pages are waited for as long as the tree
// allows, then `obj` itself, whose text the pages join as they come.
std::vector<Obj> regionsHeld(DocumentTree& tree, const Obj& obj)
{
    for (;;) {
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
        if (!regions.empty() || kids.empty()) return regions;
        if (!tree.awaitBuilding()) return {obj};
    }
}

// Whether elements of `role` may hold a viewer's embedded document: containers, never text,
// commands or a page's regions.
bool mayHoldViewer(std::uint32_t role)
{
    return isDocumentRole(role) || role == ATSPI_ROLE_SECTION || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_FILLER
        || role == ATSPI_ROLE_INTERNAL_FRAME || role == ATSPI_ROLE_EMBEDDED || role == ATSPI_ROLE_GROUPING;
}

// The document of pages that an embedded object below `page` holds (Chromium's PDF, a few levels
// under its viewer's toolbar); null when none is among the first elements looked at.
Obj embeddedPages(DocumentTree& tree, const Obj& page)
{
    std::deque<Obj> queue{page};
    int seen = 0;
    while (!queue.empty() && seen < kEmbeddedSearchBudget) {
        const Obj obj = std::move(queue.front());
        queue.pop_front();
        const bool embedded = tree.role(obj) == std::uint32_t(ATSPI_ROLE_EMBEDDED);
        for (Obj& kid : tree.children(obj)) {
            if (++seen > kEmbeddedSearchBudget) break;
            const auto kidRole = tree.role(kid);
            if (!kidRole || !mayHoldViewer(*kidRole)) continue;
            if (embedded && isDocumentRole(*kidRole)) {
                const std::vector<Obj> inside = tree.children(kid);
                const bool regionsOnly = !inside.empty() && std::all_of(inside.begin(), inside.end(), [&](const Obj& o) {
                    return tree.role(o) == std::uint32_t(ATSPI_ROLE_LANDMARK);
                });
                if (regionsOnly) return kid;
            }
            queue.push_back(std::move(kid));
        }
    }
    return {};
}

} // namespace

Obj browserPage(DocumentTree& tree, const Obj& obj)
{
    Obj page;
    Obj above = obj;
    for (int depth = 0; depth < kPageClimbLimit && !above.isNull(); ++depth) {
        const auto r = tree.role(above);
        if (!r || *r == ATSPI_ROLE_FRAME || *r == ATSPI_ROLE_APPLICATION || isApplicationDocument(*r)) return {};
        if (page.isNull() && isDocumentRole(*r)) page = above;
        // The browser's page: the document itself, or the viewer around a plugin's (Chromium's PDF).
        if (*r == ATSPI_ROLE_DOCUMENT_WEB) return page;
        above = tree.parent(above);
    }
    return {};
}

std::vector<Obj> documentContent(DocumentTree& tree, const Obj& page, const Obj& holder)
{
    // Nothing below the page holds the selection (nothing is selected, or Chromium reports it
    // only some time after its tree woke): a page holding only regions is still read from them,
    // and a viewer's page from the pages its embedded object holds.
    if (holder.isNull() || holder == page) {
        if (auto regions = regionsHeld(tree, page); !regions.empty()) return regions;
        const Obj pages = embeddedPages(tree, page);
        return pages.isNull() ? std::vector<Obj>{} : regionsHeld(tree, pages);
    }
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
    if (content.isNull()) {
        // The focus on a document of the viewer's, nothing selected: the pages it shows.
        if (!(roles[0] && isDocumentRole(*roles[0]))) return {};
        const Obj pages = embeddedPages(tree, holder);
        return pages.isNull() ? std::vector<Obj>{} : regionsHeld(tree, pages);
    }
    if (auto regions = regionsHeld(tree, content); !regions.empty()) return regions;
    return {content};
}

} // namespace lq::atspi
