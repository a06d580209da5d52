// Which part of a browser's page is the document the user reads, in the trees Firefox ESR and
// Chromium give for a PDF in their viewers and for an article holding an inline frame.

#include "platform/linux/atspi/AtspiDocumentContent.h"

#include <atspi/atspi-constants.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace lq::atspi {
namespace {

// A page's tree by path: each element's role and children.
class SimDocumentTree final : public DocumentTree {
public:
    void add(const std::string& path, AtspiRole role, std::vector<std::string> children = {})
    {
        nodes_[path] = {std::uint32_t(role), children};
        for (const auto& child : children) parents_[child] = path;
    }
    static Obj obj(const std::string& path) { return {":1.9", path}; }

    std::optional<std::uint32_t> role(const Obj& o) override
    {
        auto it = nodes_.find(o.path);
        if (it == nodes_.end()) return std::nullopt;
        return it->second.first;
    }
    Obj parent(const Obj& o) override
    {
        ++parentsAsked_;
        auto it = parents_.find(o.path);
        return it == parents_.end() ? Obj{} : obj(it->second);
    }
    std::vector<Obj> children(const Obj& o) override
    {
        std::vector<Obj> kids;
        if (auto it = nodes_.find(o.path); it != nodes_.end())
            for (const auto& child : it->second.second) kids.push_back(obj(child));
        return kids;
    }
    /// A tree still being built: `build` runs at the `after`th wait, and `allowed` waits are given.
    void buildLater(int after, int allowed, std::function<void(SimDocumentTree&)> build)
    {
        buildAfter_ = after;
        allowedWaits_ = allowed;
        build_ = std::move(build);
    }
    bool awaitBuilding() override
    {
        if (waits_ >= allowedWaits_) return false;
        if (++waits_ == buildAfter_ && build_) build_(*this);
        return true;
    }
    int waits() const { return waits_; }
    int parentsAsked() const { return parentsAsked_; }

private:
    int buildAfter_ = 0;
    int allowedWaits_ = 0;
    int waits_ = 0;
    int parentsAsked_ = 0;
    std::function<void(SimDocumentTree&)> build_;
    std::map<std::string, std::pair<std::uint32_t, std::vector<std::string>>> nodes_;
    std::map<std::string, std::string> parents_;
};

std::vector<std::string> pathsOf(const std::vector<Obj>& objs)
{
    std::vector<std::string> paths;
    for (const auto& o : objs) paths.push_back(o.path);
    return paths;
}

// Firefox's viewer: one page, its toolbar and sidebar beside a column of page regions, each
// page's text in a text layer of runs.
SimDocumentTree firefoxViewer()
{
    SimDocumentTree tree;
    tree.add("page", ATSPI_ROLE_DOCUMENT_WEB, {"outer"});
    tree.add("outer", ATSPI_ROLE_SECTION, {"toolbar", "main"});
    tree.add("toolbar", ATSPI_ROLE_SECTION, {"previous", "next", "zoom"});
    tree.add("previous", ATSPI_ROLE_PUSH_BUTTON);
    tree.add("next", ATSPI_ROLE_PUSH_BUTTON);
    tree.add("zoom", ATSPI_ROLE_COMBO_BOX);
    tree.add("main", ATSPI_ROLE_SECTION, {"sidebar", "viewer"});
    tree.add("sidebar", ATSPI_ROLE_SECTION, {"thumbnail"});
    tree.add("thumbnail", ATSPI_ROLE_LINK);
    tree.add("viewer", ATSPI_ROLE_SECTION, {"page 1", "page 2"});
    for (const std::string page : {"page 1", "page 2"}) {
        tree.add(page, ATSPI_ROLE_LANDMARK, {page + " canvas", page + " text"});
        tree.add(page + " canvas", ATSPI_ROLE_SECTION);
        tree.add(page + " text", ATSPI_ROLE_SECTION, {page + " run"});
        tree.add(page + " run", ATSPI_ROLE_SECTION);
    }
    return tree;
}

// Chromium's viewer: the page holds a frame with the viewer's own page, whose toolbar and
// thumbnails sit beside an embedded object holding the PDF's document: a region with the status
// the viewer speaks, then a region per page.
SimDocumentTree chromiumViewer()
{
    SimDocumentTree tree;
    tree.add("page", ATSPI_ROLE_DOCUMENT_WEB, {"body"});
    tree.add("body", ATSPI_ROLE_SECTION, {"frame"});
    tree.add("frame", ATSPI_ROLE_INTERNAL_FRAME, {"viewer page"});
    tree.add("viewer page", ATSPI_ROLE_DOCUMENT_WEB, {"viewer"});
    tree.add("viewer", ATSPI_ROLE_SECTION, {"toolbar", "thumbnails", "plugin"});
    tree.add("toolbar", ATSPI_ROLE_SECTION, {"page number"});
    tree.add("page number", ATSPI_ROLE_ENTRY);
    tree.add("thumbnails", ATSPI_ROLE_PAGE_TAB_LIST);
    tree.add("plugin", ATSPI_ROLE_EMBEDDED, {"plugin page"});
    tree.add("plugin page", ATSPI_ROLE_DOCUMENT_WEB, {"pdf embed"});
    tree.add("pdf embed", ATSPI_ROLE_EMBEDDED, {"pdf"});
    tree.add("pdf", ATSPI_ROLE_DOCUMENT_FRAME, {"status", "page 1", "page 2"});
    tree.add("status", ATSPI_ROLE_LANDMARK, {"loaded"});
    tree.add("loaded", ATSPI_ROLE_STATUS_BAR);
    tree.add("page 1", ATSPI_ROLE_LANDMARK, {"heading", "paragraph 1"});
    tree.add("heading", ATSPI_ROLE_HEADING);
    tree.add("paragraph 1", ATSPI_ROLE_PARAGRAPH);
    tree.add("page 2", ATSPI_ROLE_LANDMARK, {"paragraph 2"});
    tree.add("paragraph 2", ATSPI_ROLE_PARAGRAPH);
    return tree;
}

// A page holding a plugin's document of text, no pages.
SimDocumentTree pluginDocument()
{
    SimDocumentTree tree;
    tree.add("page", ATSPI_ROLE_DOCUMENT_WEB, {"intro", "plugin"});
    tree.add("intro", ATSPI_ROLE_PARAGRAPH);
    tree.add("plugin", ATSPI_ROLE_EMBEDDED, {"plugin page"});
    tree.add("plugin page", ATSPI_ROLE_DOCUMENT_FRAME, {"plugin text"});
    tree.add("plugin text", ATSPI_ROLE_PARAGRAPH);
    return tree;
}

// An article: paragraphs and an inline frame with a page of its own, a main region beside a
// navigation one.
SimDocumentTree article()
{
    SimDocumentTree tree;
    tree.add("page", ATSPI_ROLE_DOCUMENT_WEB, {"navigation", "main", "paragraph", "frame"});
    tree.add("navigation", ATSPI_ROLE_LANDMARK, {"link"});
    tree.add("link", ATSPI_ROLE_LINK);
    tree.add("main", ATSPI_ROLE_LANDMARK, {"lede"});
    tree.add("lede", ATSPI_ROLE_PARAGRAPH);
    tree.add("paragraph", ATSPI_ROLE_PARAGRAPH);
    tree.add("frame", ATSPI_ROLE_INTERNAL_FRAME, {"framed page"});
    tree.add("framed page", ATSPI_ROLE_DOCUMENT_WEB, {"framed paragraph"});
    tree.add("framed paragraph", ATSPI_ROLE_PARAGRAPH);
    return tree;
}

// An office's window: a text document deep in its panes, and slides whose text boxes lie in no
// document of the kinds pages use.
SimDocumentTree officeWindow()
{
    SimDocumentTree tree;
    tree.add("window", ATSPI_ROLE_FRAME, {"root pane"});
    tree.add("root pane", ATSPI_ROLE_ROOT_PANE, {"panel"});
    tree.add("panel", ATSPI_ROLE_PANEL, {"scroll pane", "slides"});
    tree.add("scroll pane", ATSPI_ROLE_SCROLL_PANE, {"text"});
    tree.add("text", ATSPI_ROLE_DOCUMENT_TEXT, {"text paragraph"});
    tree.add("text paragraph", ATSPI_ROLE_PARAGRAPH);
    tree.add("slides", ATSPI_ROLE_DOCUMENT_PRESENTATION, {"text box"});
    tree.add("text box", ATSPI_ROLE_TEXT, {"box paragraph"});
    tree.add("box paragraph", ATSPI_ROLE_PARAGRAPH);
    return tree;
}

// The page is a browser's only; an office's element is told at its document, never climbing the
// office's panes to its window (each parent is a message the one office process answers in turn).
TEST(AtspiDocumentContentTest, ABrowsersPageIsFoundAboveAnElementAndAnOfficesDocumentAtOnce)
{
    struct Case {
        const char* name;
        SimDocumentTree tree;
        std::string element;
        std::string page; ///< empty: none
        int parentsAsked;
    };
    const Case cases[] = {
        {"Firefox: a run of a PDF's page", firefoxViewer(), "page 2 run", "page", 6},
        {"Firefox: the page itself", firefoxViewer(), "page", "page", 0},
        {"Chromium: a paragraph of the PDF, inside the viewer's page", chromiumViewer(), "paragraph 2", "pdf", 4},
        {"Chromium: the viewer's own page", chromiumViewer(), "viewer page", "viewer page", 0},
        {"an article's inline frame", article(), "framed paragraph", "framed page", 1},
        {"an office's text paragraph", officeWindow(), "text paragraph", "", 1},
        {"a paragraph in an office's slide", officeWindow(), "box paragraph", "", 2},
        {"an office's pane outside its documents", officeWindow(), "scroll pane", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDocumentTree tree = c.tree;
        EXPECT_EQ(browserPage(tree, SimDocumentTree::obj(c.element)).path, c.page);
        EXPECT_EQ(tree.parentsAsked(), c.parentsAsked);
    }
}

TEST(AtspiDocumentContentTest, TheDocumentReadIsTheOneHoldingTheSelectionWhereThePageIsAViewerAroundIt)
{
    struct Case {
        const char* name;
        SimDocumentTree tree;
        std::string holder;
        std::vector<std::string> expected;
        std::string page = "page";
    };
    const Case cases[] = {
        {"Firefox: a selection inside the second page", firefoxViewer(), "page 2 text", {"page 1", "page 2"}},
        {"Firefox: a selection over both pages", firefoxViewer(), "viewer", {"page 1", "page 2"}},
        {"Firefox: the page holds the selection itself", firefoxViewer(), "page", {}},
        {"Firefox: a selection in the toolbar", firefoxViewer(), "toolbar", {}},
        {"Chromium: a selection in a page of the PDF", chromiumViewer(), "paragraph 2", {"page 1", "page 2"}},
        {"Chromium: the PDF's document holds the selection", chromiumViewer(), "pdf", {"page 1", "page 2"}},
        {"Chromium: the PDF's document read as the page", chromiumViewer(), "paragraph 1", {"page 1", "page 2"}, "pdf"},
        {"Chromium: the PDF's document reports no selection yet", chromiumViewer(), "pdf", {"page 1", "page 2"}, "pdf"},
        {"Chromium: nothing selected, the viewer's page", chromiumViewer(), "page", {"page 1", "page 2"}},
        {"Chromium: nothing selected, the focus on the viewer's document", chromiumViewer(), "viewer page", {"page 1", "page 2"}},
        {"Chromium: a plugin's document of no pages", pluginDocument(), "plugin text", {"plugin page"}},
        {"nothing selected in a page holding a plugin's document of text", pluginDocument(), "page", {}},
        {"Chromium: a selection in the viewer's toolbar", chromiumViewer(), "page number", {}},
        {"an article: a selection in its inline frame", article(), "framed paragraph", {}},
        {"an article: a selection in its main region", article(), "lede", {}},
        {"an article: a selection in a paragraph", article(), "paragraph", {}},
        {"a holder outside the page", article(), "elsewhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDocumentTree tree = c.tree;
        EXPECT_EQ(pathsOf(documentContent(tree, SimDocumentTree::obj(c.page), SimDocumentTree::obj(c.holder))), c.expected);
    }
}

// Chromium's PDF holds the viewer's status alone until a client first reads into it, then shows
// its pages a few tens of milliseconds later: the pages are waited for, never the status read.
TEST(AtspiDocumentContentTest, APdfStillBeingBuiltIsWaitedForWithinTheTimeGiven)
{
    const auto statusOnly = [] {
        SimDocumentTree tree = chromiumViewer();
        tree.add("pdf", ATSPI_ROLE_DOCUMENT_FRAME, {"status"});
        return tree;
    };
    const auto showPages = [](SimDocumentTree& tree) { tree.add("pdf", ATSPI_ROLE_DOCUMENT_FRAME, {"status", "page 1", "page 2"}); };
    struct Case {
        const char* name;
        std::string page;
        std::string holder;
        int buildAfter;
        int allowed;
        std::vector<std::string> expected;
        int waits;
    };
    const Case cases[] = {
        {"pages shown at the third wait", "pdf", "pdf", 3, 30, {"page 1", "page 2"}, 3},
        {"found from the viewer's page, the selection not reported yet", "plugin page", "pdf", 2, 30, {"page 1", "page 2"}, 2},
        {"nothing selected in the viewer's page", "page", "page", 2, 30, {"page 1", "page 2"}, 2},
        {"never built within the time", "pdf", "pdf", 0, 5, {"pdf"}, 5},
        {"no time to wait", "pdf", "pdf", 1, 0, {"pdf"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDocumentTree tree = statusOnly();
        tree.buildLater(c.buildAfter, c.allowed, showPages);
        EXPECT_EQ(pathsOf(documentContent(tree, SimDocumentTree::obj(c.page), SimDocumentTree::obj(c.holder))), c.expected);
        EXPECT_EQ(tree.waits(), c.waits);
    }
    // A document of its own text, no regions, is never waited for.
    SimDocumentTree plugin = pluginDocument();
    plugin.buildLater(1, 30, {});
    EXPECT_EQ(pathsOf(documentContent(plugin, SimDocumentTree::obj("page"), SimDocumentTree::obj("plugin text"))),
              std::vector<std::string>{"plugin page"});
    EXPECT_EQ(plugin.waits(), 0);
}

} // namespace
} // namespace lq::atspi
