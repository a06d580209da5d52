// Where LibreOffice's elements are drawn, as its root pane's host tells (PaneShift.h).

#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/PaneShift.h"
#include "platform/linux/atspi/RememberedObjects.h"

#include <map>
#include <mutex>

namespace lq::atspi {
namespace {

// A root pane lies a few levels above any element of a document (a slide's paragraph: seven) ...
constexpr int kPaneSearchDepth = 16;
// ... and its host a few below the window the application lists, among the first few children
// (asked for its children, that window lists its own widgets; the pane's own parent, the pane alone).
constexpr int kHostSearchDepth = 3;
constexpr std::size_t kHostSearchChildren = 16;
constexpr std::size_t kPanesRemembered = 256;
constexpr std::size_t kHostsRemembered = 32;

bool endsPaneSearch(std::uint32_t role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG
        || role == ATSPI_ROLE_APPLICATION;
}

/// The root pane above each element read (null: none), and the widget hosting each root pane:
/// both stay so for as long as the window lives.
RememberedObjects& rememberedPanes()
{
    static RememberedObjects panes(kPanesRemembered);
    return panes;
}

RememberedObjects& rememberedHosts()
{
    static RememberedObjects hosts(kHostsRemembered);
    return hosts;
}

/// Whether each application (by bus name) hosts its widgets so: asked once, as every place read
/// would otherwise ask the application two questions more.
class HostingApplications {
public:
    std::optional<bool> find(const std::string& bus)
    {
        std::lock_guard lock(mutex_);
        const auto found = known_.find(bus);
        if (found == known_.end()) return std::nullopt;
        return found->second;
    }
    void remember(const std::string& bus, bool hosts)
    {
        std::lock_guard lock(mutex_);
        if (known_.size() >= kHostsRemembered) known_.clear();
        known_[bus] = hosts;
    }

private:
    std::mutex mutex_;
    std::map<std::string, bool> known_;
};

HostingApplications& hostingApplications()
{
    static HostingApplications applications;
    return applications;
}

} // namespace

bool Reader::hostsOwnWidgets(const Obj& obj)
{
    if (auto known = hostingApplications().find(obj.bus)) return *known;
    // Only LibreOffice hosts its own widgets so: the office searched by hand.
    const bool hosts = searchesWholeTrees(obj);
    // An application that did not answer is asked again at the next read.
    if (hosts || stringProperty(Obj{obj.bus, kRootPath}, "Name")) hostingApplications().remember(obj.bus, hosts);
    return hosts;
}

QPoint Reader::paneShift(const Obj& obj)
{
    // Any other application would pay a walk for nothing.
    if (obj.isNull() || obj.isApplication() || !hostsOwnWidgets(obj)) return {};
    const Obj pane = rootPaneOf(obj);
    if (pane.isNull()) return {};
    const Obj host = paneHost(pane);
    if (host.isNull()) return {};
    const auto paneFrame = extents(pane), hostFrame = extents(host);
    return atspi::paneShift(paneFrame ? std::optional(paneFrame->toRect()) : std::nullopt,
                            hostFrame ? std::optional(hostFrame->toRect()) : std::nullopt);
}

Obj Reader::rootPaneOf(const Obj& obj)
{
    if (auto known = rememberedPanes().find(obj)) return *known;
    Obj current = obj;
    Obj pane;
    for (int depth = 0; depth < kPaneSearchDepth; ++depth) {
        Error error;
        const auto r = role(current, error);
        if (!r) return {}; // not remembered: the next read asks again
        if (endsPaneSearch(*r)) break;
        if (*r == ATSPI_ROLE_ROOT_PANE) {
            pane = current;
            break;
        }
        Obj up = parent(current, error);
        if (up.isNull() || up == kDesktop) break;
        current = std::move(up);
    }
    rememberedPanes().remember(obj, pane);
    return pane;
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
        const Obj host = childHolding(window, pane, 0);
        if (host.isNull()) continue;
        rememberedHosts().remember(pane, host);
        return host;
    }
    return {};
}

Obj Reader::childHolding(const Obj& element, const Obj& pane, int depth)
{
    // Depth first through the first children: the host lies on the window's first branches.
    if (depth >= kHostSearchDepth) return {};
    std::vector<Obj> kids = children(element);
    if (kids.size() > kHostSearchChildren) kids.resize(kHostSearchChildren);
    for (const Obj& kid : kids) {
        // A pane right inside its window has no host: the window places it.
        if (kid == pane) return depth == 0 ? Obj{} : element;
        if (Obj host = childHolding(kid, pane, depth + 1); !host.isNull()) return host;
    }
    return {};
}

} // namespace lq::atspi
