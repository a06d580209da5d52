// The reads that browsers need: the page a window shows (its address is the document's, not the
// window's), and Chromium's tree, which it keeps asleep until a client asks for attributes.

#include "platform/linux/atspi/AtspiReader.h"

#include "platform/linux/atspi/AtspiDocumentContent.h"
#include "platform/linux/atspi/AtspiRoles.h"

#include <chrono>
#include <deque>
#include <thread>

namespace lq::atspi {
namespace {

// How many elements the search for a window's document visits when the window cannot be asked
// for matches: a browser's own interface comes first, a few hundred elements at most; any other
// window is not searched further than that.
constexpr int kDocumentSearchBudget = 300;
// How long a document still being built is waited for, in steps: Chromium's PDF shows its pages
// some 20-30 ms after the first read into it; a loaded machine takes longer.
constexpr int kBuildingWaitMs = 600;
constexpr int kBuildingStepMs = 20;
// A window embeds a page or two of another process (a browser's tabs); the page lies two levels
// below the embedded tree's root, which holds the page's scroll view.
constexpr int kEmbeddingSockets = 8;
constexpr int kEmbeddedSearchDepth = 4;
constexpr int kEmbeddedPageSearchBudget = 40;

} // namespace

Obj Reader::pageDocument(const Obj& window)
{
    // The office (the one toolkit that cannot be asked to search) shows no web page: searched by
    // hand, each of its windows cost some 80-170 messages, twice per window on every press.
    if (searchesWholeTrees(window)) return {};
    if (interfaces(window) & kCollection) {
        // Every showing web document, in tree order: the one shown in the front tab first.
        GVariantBuilder stateWords;
        g_variant_builder_init(&stateWords, G_VARIANT_TYPE("ai"));
        g_variant_builder_add(&stateWords, "i", gint32(1u << ATSPI_STATE_SHOWING));
        g_variant_builder_add(&stateWords, "i", gint32(0));
        GVariantBuilder roleWords;
        g_variant_builder_init(&roleWords, G_VARIANT_TYPE("ai"));
        for (int word = 0; word < 4; ++word) {
            const int role = ATSPI_ROLE_DOCUMENT_WEB;
            g_variant_builder_add(&roleWords, "i", gint32(role / 32 == word ? 1u << (role % 32) : 0));
        }
        GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &stateWords, gint32(ATSPI_Collection_MATCH_ALL), nullptr,
                                       gint32(ATSPI_Collection_MATCH_NONE), &roleWords,
                                       gint32(ATSPI_Collection_MATCH_ANY), nullptr, gint32(ATSPI_Collection_MATCH_NONE),
                                       FALSE);
        Error error;
        Variant reply = call(window, kCollectionIface, "GetMatches",
                             g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                                           guint32(ATSPI_Collection_SORT_ORDER_CANONICAL), gint32(1), TRUE),
                             "(a(so))", error);
        if (reply) {
            // The window's answer covers its own process: a page another process draws into it
            // (WebKitGTK's web process) is searched for where it is embedded.
            Variant list(g_variant_get_child_value(reply.get(), 0));
            if (g_variant_n_children(list.get()) == 0) return embeddedPage(window);
            Variant first(g_variant_get_child_value(list.get(), 0));
            return objFrom(first.get());
        }
    }
    // Breadth first through showing elements: the page lies a few levels under the window.
    std::deque<Obj> queue{window};
    for (int visited = 0; !queue.empty() && visited < kDocumentSearchBudget && deadline_.remainingMs() > 0; ++visited) {
        Obj obj = std::move(queue.front());
        queue.pop_front();
        Error error;
        const auto r = role(obj, error);
        if (!r) continue;
        auto set = states(obj);
        if (!(obj == window) && (!set || !set->has(ATSPI_STATE_SHOWING))) continue;
        if (*r == ATSPI_ROLE_DOCUMENT_WEB) return obj;
        // An application's own document (a text, sheet or slides) holds no web page.
        if (isApplicationDocument(*r)) continue;
        for (auto& kid : children(obj)) queue.push_back(std::move(kid));
    }
    return {};
}

Obj Reader::embeddedPage(const Obj& window)
{
    // A socket holding another process's tree says nothing of itself: no state at all, where
    // every widget of the toolkit is at least enabled or sensitive. The window's own search finds
    // its sockets in one ask.
    GVariantBuilder stateWords;
    g_variant_builder_init(&stateWords, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&stateWords, "i",
                          gint32((1u << ATSPI_STATE_ENABLED) | (1u << ATSPI_STATE_SENSITIVE) | (1u << ATSPI_STATE_SHOWING)
                                 | (1u << ATSPI_STATE_VISIBLE)));
    g_variant_builder_add(&stateWords, "i", gint32(0));
    GVariantBuilder roleWords;
    g_variant_builder_init(&roleWords, G_VARIANT_TYPE("ai"));
    for (int word = 0; word < 4; ++word) {
        const int role = ATSPI_ROLE_FILLER;
        g_variant_builder_add(&roleWords, "i", gint32(role / 32 == word ? 1u << (role % 32) : 0));
    }
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &stateWords, gint32(ATSPI_Collection_MATCH_NONE), nullptr,
                                   gint32(ATSPI_Collection_MATCH_NONE), &roleWords, gint32(ATSPI_Collection_MATCH_ANY),
                                   nullptr, gint32(ATSPI_Collection_MATCH_NONE), FALSE);
    Error error;
    Variant reply = call(window, kCollectionIface, "GetMatches",
                         g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL),
                                       gint32(kEmbeddingSockets), TRUE),
                         "(a(so))", error);
    if (!reply) return {};
    const std::vector<Obj> sockets = objsFrom(reply.get());
    for (const Obj& socket : sockets) {
        // A socket in a tab behind others stands in a part of the window not shown.
        Error ignored;
        const Obj holder = parent(socket, ignored);
        if (holder.isNull() || !hasState(holder, ATSPI_STATE_SHOWING)) continue;
        for (const Obj& plug : children(socket)) {
            if (plug.bus == socket.bus) continue;
            // The embedded tree marks its own containers as it likes (WebKit's scroll view is not
            // showing): its few levels above the page are searched whole.
            std::deque<std::pair<Obj, int>> queue{{plug, 0}};
            for (int visited = 0; !queue.empty() && visited < kEmbeddedPageSearchBudget && deadline_.remainingMs() > 0;
                 ++visited) {
                auto [obj, depth] = std::move(queue.front());
                queue.pop_front();
                const auto r = role(obj, ignored);
                if (!r) continue;
                if (*r == ATSPI_ROLE_DOCUMENT_WEB) {
                    if (hasState(obj, ATSPI_STATE_SHOWING)) return obj;
                    continue;
                }
                if (depth >= kEmbeddedSearchDepth || isApplicationDocument(*r)) continue;
                for (auto& kid : children(obj)) queue.emplace_back(std::move(kid), depth + 1);
            }
        }
    }
    return {};
}

std::vector<Obj> Reader::documentContent(const Obj& obj)
{
    class Tree final : public DocumentTree {
    public:
        explicit Tree(Reader& reader) : reader_(reader) {}
        std::optional<std::uint32_t> role(const Obj& o) override
        {
            Error ignored;
            return reader_.role(o, ignored);
        }
        Obj parent(const Obj& o) override
        {
            Error ignored;
            return reader_.parent(o, ignored);
        }
        std::vector<Obj> children(const Obj& o) override { return reader_.children(o); }
        bool awaitBuilding() override
        {
            if (waitedMs_ + kBuildingStepMs > kBuildingWaitMs || reader_.deadline_.remainingMs() <= kBuildingStepMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kBuildingStepMs));
            waitedMs_ += kBuildingStepMs;
            return true;
        }

    private:
        Reader& reader_;
        int waitedMs_ = 0;
    };
    Tree tree(*this);
    const Obj page = browserPage(tree, obj);
    if (page.isNull()) return {};
    Obj holder = selectionHolder(obj);
    // Chromium reports a selection only from the document holding it down: that document holds the
    // focus.
    if (holder == page) {
        const Obj focused = focusedElement(Obj{page.bus, kRootPath});
        if (!focused.isNull() && !(focused == page)) holder = selectionHolder(focused);
    }
    return atspi::documentContent(tree, page, holder);
}

bool Reader::treeAwake(const Obj& app)
{
    for (const auto& window : children(app)) {
        // A sleeping Chromium's window holds one null child, which the list of children drops.
        if (children(window).empty()) return false;
    }
    return true;
}

void Reader::wakeTree(const Obj& app)
{
    std::vector<Obj> asked{app};
    for (auto& window : children(app)) asked.push_back(std::move(window));
    for (const auto& obj : asked) {
        Error ignored;
        call(obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})", ignored);
    }
}

} // namespace lq::atspi
