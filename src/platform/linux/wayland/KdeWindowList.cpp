/*
 * Keeps a mutex-guarded map from each plasma window proxy KWin announces to a WaylandWindow entry,
 * filled in by listeners that run on the client's dispatch thread. The constructor binds the
 * window-management global inside client_.run and does two roundtrips there: the first brings the
 * window announcements, the second the events of the proxies those announcements created. Each
 * announced id gets its own proxy and a rising number. Property events patch the entry through
 * update, and state events can also tell an activation observer. knownWindows copies the entries
 * under the lock and sorts them with the active window first, then newest first.
 */
#include "platform/linux/wayland/KdeWindowList.h"

#include "platform/linux/wayland/WaylandClient.h"

#include "plasma-window-management-client-protocol.h"

#include <algorithm>

namespace lq {
namespace {

// Every listener in this file is registered with `this` as its data, so this cast always yields
// the list that added it.
KdeWindowList* windowListOf(void* data) { return static_cast<KdeWindowList*>(data); }

// Only title, app_id, state, geometry, pid and unmapped change the list; every other slot gets an
// empty handler so each event KWin sends at this version has a function to land in.
const org_kde_plasma_window_listener kWindowListener{
    .title_changed =
        [](void* data, org_kde_plasma_window* window, const char* title) {
            // Through update, an event for a proxy that is no longer in the map (one already
            // unmapped) changes nothing.
            windowListOf(data)->update(window, [&](WaylandWindow& w) { w.title = QString::fromUtf8(title); });
        },
    .app_id_changed =
        [](void* data, org_kde_plasma_window* window, const char* appId) {
            windowListOf(data)->update(window, [&](WaylandWindow& w) { w.appId = QString::fromUtf8(appId); });
        },
    .state_changed = [](void* data, org_kde_plasma_window* window, std::uint32_t flags) { windowListOf(data)->stated(window, flags); },
    .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
    .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .unmapped = [](void* data, org_kde_plasma_window* window) { windowListOf(data)->unmapped(window); },
    .initial_state = [](void*, org_kde_plasma_window*) {},
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry =
        [](void* data, org_kde_plasma_window* window, std::int32_t x, std::int32_t y, std::uint32_t width,
           std::uint32_t height) {
            // The protocol's unsigned size goes into a signed QRect; for example, geometry 10, 20,
            // 800, 600 gives QRect(10, 20, 800, 600).
            windowListOf(data)->update(window, [&](WaylandWindow& w) { w.bounds = QRect(x, y, int(width), int(height)); });
        },
    .icon_changed = [](void*, org_kde_plasma_window*) {},
    .pid_changed =
        [](void* data, org_kde_plasma_window* window, std::uint32_t pid) {
            windowListOf(data)->update(window, [&](WaylandWindow& w) { w.processIdentifier = std::int32_t(pid); });
        },
    .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
    .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
};

// Only new-window announcements matter here; show-desktop, stacking order and uuid events are
// accepted and dropped.
const org_kde_plasma_window_management_listener kPlasmaManagerListener{
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .window = [](void* data, org_kde_plasma_window_management*, std::uint32_t id) { windowListOf(data)->announced(id); },
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    .window_with_uuid = [](void*, org_kde_plasma_window_management*, std::uint32_t, const char*) {},
};

// Windows are asked for by id (get_window), which later versions replace with uuids.
constexpr std::uint32_t kVersion = 12;

} // namespace

// When the connection or the global is missing, unavailableReason_ is set, manager_ stays null and
// availability() reports the reason.
KdeWindowList::KdeWindowList(WaylandClient& client) : client_(client)
{
    if (!client_.isConnected()) {
        unavailableReason_ = client_.connectionError();
        return;
    }
    // The global is looked up before binding; the message shows KWin advertises it only to
    // programs allowed by their desktop entry.
    if (!client_.global(org_kde_plasma_window_management_interface.name)) {
        unavailableReason_ = QStringLiteral(
            "KWin lists its windows only to a program whose installed desktop entry declares "
            "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management: only the selected text is read.");
        return;
    }
    client_.run([this] {
        // If bind gives null, no listener is added and the roundtrips bring no windows, so the
        // list stays empty.
        manager_ = static_cast<org_kde_plasma_window_management*>(
            client_.bind(&org_kde_plasma_window_management_interface, kVersion));
        if (manager_) org_kde_plasma_window_management_add_listener(manager_, &kPlasmaManagerListener, this);
        // The first roundtrip's window events call announced, which creates proxies with
        // listeners; the second roundtrip then delivers those proxies' title, state and geometry
        // events.
        client_.roundtrip(); // the windows
        client_.roundtrip(); // their state
        return true;
    });
}

// Tears down on the dispatch thread, where the listeners run, and holds the mutex because
// knownWindows may read the map from other threads at the same time.
KdeWindowList::~KdeWindowList()
{
    client_.run([this] {
        std::lock_guard lock(mutex_);
        for (auto& [proxy, window] : windows_) org_kde_plasma_window_destroy(proxy);
        windows_.clear();
        if (manager_) org_kde_plasma_window_management_destroy(manager_);
        return true;
    });
}

Availability KdeWindowList::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

// A default entry is created through operator[] and numbered from nextNumber_, which starts at 1
// and only grows, so a later window always has a higher number.
void KdeWindowList::announced(std::uint32_t id)
{
    auto* window = org_kde_plasma_window_management_get_window(manager_, id);
    org_kde_plasma_window_add_listener(window, &kWindowListener, this);
    std::lock_guard lock(mutex_);
    windows_[window].number = nextNumber_++;
}

// The proxy is destroyed before the entry is erased; after this, update and stated find nothing
// for it.
void KdeWindowList::unmapped(org_kde_plasma_window* window)
{
    org_kde_plasma_window_destroy(window);
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

// Only a change from inactive to active is reported: if ACTIVE arrives twice, only the first call
// tells the observer. The copy and the observer are taken under the lock and used after it is
// released, so the observer may call knownWindows or observeActivation without blocking on the
// non-recursive mutex.
void KdeWindowList::stated(org_kde_plasma_window* window, std::uint32_t flags)
{
    std::optional<WaylandWindow> activated;
    std::function<void(const WaylandWindow&)> observer;
    {
        std::lock_guard lock(mutex_);
        const auto it = windows_.find(window);
        if (it == windows_.end()) return;
        const bool active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        if (active && !it->second.activated) activated = it->second;
        it->second.activated = active;
        it->second.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
        observer = onActivated_;
    }
    if (activated && observer) {
        // The copy was taken before the flag was stored, so it is brought up to date here.
        activated->activated = true;
        observer(*activated);
    }
}

// A const method that still stores the observer, because onActivated_ is mutable; a new observer
// replaces the previous one.
void KdeWindowList::observeActivation(std::function<void(const WaylandWindow&)> observer) const
{
    std::lock_guard lock(mutex_);
    onActivated_ = std::move(observer);
}

std::vector<WaylandWindow> KdeWindowList::knownWindows() const
{
    std::vector<WaylandWindow> windows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [proxy, window] : windows_) windows.push_back(window);
    }
    std::sort(windows.begin(), windows.end(), [](const WaylandWindow& a, const WaylandWindow& b) {
        // Active first, then higher numbers first; for example, windows numbered 1, 2 and 3 with 2
        // active sort as 2, 3, 1.
        return a.activated != b.activated ? a.activated : a.number > b.number;
    });
    return windows;
}

} // namespace lq
