// Where LibreOffice's elements are drawn, as its root pane's host tells (PaneShift.h).

#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/PaneShift.h"
#include "platform/linux/atspi/RememberedObjects.h"

namespace lq::atspi {
namespace {

// A root pane lies a few levels above any element of a document (a slide's paragraph: seven) ...
constexpr int kPaneSearchDepth = 16;
// ... and its host a few below the window the application lists, among the first few children.
constexpr int kHostSearchDepth = 3;
constexpr std::int32_t kHostSearchChildren = 16;
// Hosts of the root panes seen last: a host stays one for as long as its window lives.
constexpr std::size_t kHostsRemembered = 32;

bool endsPaneSearch(std::uint32_t role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG
        || role == ATSPI_ROLE_APPLICATION;
}

RememberedObjects& rememberedHosts()
{
    static RememberedObjects hosts(kHostsRemembered);
    return hosts;
}

} // namespace

QPoint Reader::paneShift(const Obj& obj)
{
    // Only LibreOffice hosts its own widgets so; any other application would pay a walk for nothing.
    if (obj.isNull() || obj.isApplication() || !searchesWholeTrees(obj)) return {};
    Obj current = obj;
    for (int depth = 0; depth < kPaneSearchDepth; ++depth) {
        Error error;
        const auto r = role(current, error);
        if (!r || endsPaneSearch(*r)) return {};
        if (*r == ATSPI_ROLE_ROOT_PANE) {
            const Obj host = paneHost(current);
            if (host.isNull()) return {};
            const auto pane = extents(current), hostFrame = extents(host);
            return atspi::paneShift(pane ? std::optional(pane->toRect()) : std::nullopt,
                                    hostFrame ? std::optional(hostFrame->toRect()) : std::nullopt);
        }
        Obj up = parent(current, error);
        if (up.isNull() || up == kDesktop) return {};
        current = std::move(up);
    }
    return {};
}

Obj Reader::paneHost(const Obj& pane)
{
    if (auto known = rememberedHosts().find(pane)) return *known;
    // The pane names the office's own window as its parent; the window the application lists,
    // titled as the pane is, holds the widget hosting it a few levels down.
    const auto title = stringProperty(pane, "Name");
    if (!title) return {};
    for (const Obj& window : children(Obj{pane.bus, kRootPath})) {
        if (stringProperty(window, "Name") != title) continue;
        const Obj host = childHolding(window, pane);
        if (host.isNull()) continue;
        rememberedHosts().remember(pane, host);
        return host;
    }
    return {};
}

Obj Reader::childHolding(const Obj& window, const Obj& pane)
{
    // Level by level below the window, children asked one by one, the first few of each.
    std::vector<Obj> level{window};
    for (int depth = 0; depth < kHostSearchDepth && !level.empty(); ++depth) {
        std::vector<Obj> next;
        for (const Obj& element : level) {
            Variant count = property(element, kAccessibleIface, "ChildCount");
            if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) continue;
            const std::int32_t n = std::min<std::int32_t>(g_variant_get_int32(count.get()), kHostSearchChildren);
            for (std::int32_t i = 0; i < n; ++i) {
                Variant reply = call(element, kAccessibleIface, "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
                if (!reply) continue;
                Variant inner(g_variant_get_child_value(reply.get(), 0));
                Obj kid = objFrom(inner.get());
                // A pane right inside its window has no host: the window places it.
                if (kid == pane) return element == window ? Obj{} : element;
                if (!kid.isNull()) next.push_back(std::move(kid));
            }
        }
        level = std::move(next);
    }
    return {};
}

} // namespace lq::atspi
