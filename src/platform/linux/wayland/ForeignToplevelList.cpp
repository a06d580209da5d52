/*
 * Keeps the compositor's windows from the wlr foreign-toplevel protocol and pairs them with sway's
 * view tree to learn each one's process and place. The constructor binds the manager on the
 * client's thread and does a roundtrip, so the windows already open are known. Each new handle
 * gets a listener, whose events fill title, app id and state into windows_ under mutex_.
 * knownWindows copies that list, activated window first and then the newest. windows also pairs
 * each window with a sway view and remembers the process learnt per window number in processes_,
 * which closed forgets.
 */
#include "platform/linux/wayland/ForeignToplevelList.h"

#include "platform/linux/wayland/SwayTree.h"
#include "platform/linux/wayland/WaylandClient.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>

namespace lq {
namespace {

// data is the ForeignToplevelList passed as listener user data in added and in the constructor.
ForeignToplevelList* toplevelListOf(void* data) { return static_cast<ForeignToplevelList*>(data); }

// The entries follow the protocol's event order: title, app_id, output enter and leave, state,
// done, closed, parent. Only title, app_id, state and closed are used.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
    [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) { toplevelListOf(data)->titled(handle, title); },
    [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) { toplevelListOf(data)->identified(handle, appId); },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state) { toplevelListOf(data)->stated(handle, state); },
    [](void*, zwlr_foreign_toplevel_handle_v1*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1* handle) { toplevelListOf(data)->closed(handle); },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

// The second entry, for the manager finishing, is ignored.
const zwlr_foreign_toplevel_manager_v1_listener kToplevelManagerListener{
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) { toplevelListOf(data)->added(handle); },
    [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

} // namespace

ForeignToplevelList::ForeignToplevelList(WaylandClient& client, QString swaySocket, SwayTreeCache* swayTree)
    : client_(client), swaySocket_(std::move(swaySocket)), swayTree_(swayTree)
{
    // When the client is not connected or the manager global is absent, manager_ stays null and no
    // windows ever arrive; availability reports the reason.
    if (!client_.isConnected()) {
        unavailableReason_ = client_.connectionError();
        return;
    }
    if (!client_.global(zwlr_foreign_toplevel_manager_v1_interface.name)) {
        unavailableReason_ = QStringLiteral("This compositor lists its windows to no other program (foreign-toplevel "
                                            "management is missing): only the selected text is read, no window around it.");
        return;
    }
    client_.run([this] {
        manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            client_.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (manager_) zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kToplevelManagerListener, this);
        client_.roundtrip(); // the windows there now, with their state
        return true;
    });
}

ForeignToplevelList::~ForeignToplevelList()
{
    // Runs on the client's thread, where the listeners fire, and under the lock that knownWindows
    // and windows take.
    client_.run([this] {
        std::lock_guard lock(mutex_);
        for (auto& [handle, window] : windows_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        windows_.clear();
        if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        return true;
    });
}

Availability ForeignToplevelList::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

void ForeignToplevelList::added(zwlr_foreign_toplevel_handle_v1* handle)
{
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, this);
    std::lock_guard lock(mutex_);
    // operator[] creates the entry. titled, identified and stated also use it, so an event for a
    // handle always has an entry to fill. Numbers only rise, so a later window compares greater.
    windows_[handle].number = nextNumber_++;
}

void ForeignToplevelList::titled(zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    std::lock_guard lock(mutex_);
    windows_[handle].title = QString::fromUtf8(title);
}

void ForeignToplevelList::identified(zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
{
    std::lock_guard lock(mutex_);
    windows_[handle].appId = QString::fromUtf8(appId);
}

void ForeignToplevelList::stated(zwlr_foreign_toplevel_handle_v1* handle, wl_array* state)
{
    bool activated = false;
    bool minimized = false;
    const auto* states = static_cast<const std::uint32_t*>(state->data);
    // The state array holds 32-bit values and its size is in bytes, so 8 bytes are two states.
    for (size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i) {
        activated |= states[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        minimized |= states[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
    }
    std::lock_guard lock(mutex_);
    WaylandWindow& window = windows_[handle];
    window.activated = activated;
    window.minimized = minimized;
}

void ForeignToplevelList::closed(zwlr_foreign_toplevel_handle_v1* handle)
{
    // closed is a handle's last event, so its proxy is destroyed here.
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    std::lock_guard lock(mutex_);
    // Forgets the process learnt for this window, so a later window number cannot inherit it.
    if (const auto it = windows_.find(handle); it != windows_.end()) processes_.erase(it->second.number);
    windows_.erase(handle);
}

std::vector<WaylandWindow> ForeignToplevelList::knownWindows() const
{
    std::vector<WaylandWindow> windows;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, window] : windows_) {
            windows.push_back(window);
            if (const auto known = processes_.find(window.number); known != processes_.end())
                windows.back().processIdentifier = known->second;
        }
    }
    std::sort(windows.begin(), windows.end(), [](const WaylandWindow& a, const WaylandWindow& b) {
        // Activated first, then the higher number. With windows 1, 2 and 3 and window 2 activated,
        // the order is 2, 3, 1.
        return a.activated != b.activated ? a.activated : a.number > b.number;
    });
    return windows;
}

std::vector<WaylandWindow> ForeignToplevelList::windows() const
{
    std::vector<WaylandWindow> windows = knownWindows();
    // sway's tree tells each window's process and place. The protocol names no view, and two
    // windows alike in app_id and title are common (two terminals titled "~"): a window is the
    // view alike that is focused when it is the activated one, else the view of the process
    // learnt for it before, else the only view alike; one of several views alike is none.
    const auto tree = swayTree_ ? swayTree_->tree() : swaytree::getTree(swaySocket_);
    // Without a tree, windows keep only the processes learnt before.
    if (!tree) return windows;
    auto views = swaytree::windowsOf(*tree);
    std::lock_guard lock(mutex_);
    // The activated window (first in the list) takes the focused view before any other may.
    for (WaylandWindow& window : windows) {
        const auto alike = [&](const WaylandWindow& v) {
            // A window with no app id matches on title alone.
            return v.title == window.title && (v.appId == window.appId || window.appId.isEmpty());
        };
        auto view = views.end();
        if (window.activated)
            view = std::find_if(views.begin(), views.end(), [&](const WaylandWindow& v) { return v.activated && alike(v); });
        if (view == views.end())
            if (const auto known = processes_.find(window.number); known != processes_.end())
                view = std::find_if(views.begin(), views.end(),
                                    [&](const WaylandWindow& v) { return alike(v) && v.processIdentifier == known->second; });
        if (view == views.end()) {
            // Two terminals titled "~" of processes 10 and 11 make oneProcess false, so the window
            // gets no view. If both belong to process 10, the first view is taken.
            const auto first = std::find_if(views.begin(), views.end(), alike);
            // Views alike of one process give it all the same; of several, none is known.
            const bool oneProcess = first != views.end()
                && std::all_of(views.begin(), views.end(), [&](const WaylandWindow& v) {
                       return !alike(v) || v.processIdentifier == first->processIdentifier;
                   });
            if (oneProcess) view = first;
        }
        if (view == views.end()) {
            // Drops any process knownWindows filled in, since no view confirms it now.
            window.processIdentifier.reset();
            continue;
        }
        window.processIdentifier = view->processIdentifier;
        // Learnt by window number, so later calls can tell apart views that look alike.
        if (view->processIdentifier) processes_[window.number] = *view->processIdentifier;
        window.bounds = view->bounds;
        window.outputName = view->outputName;
        window.outputBounds = view->outputBounds;
        // Minimized when either source says so.
        window.minimized = window.minimized || view->minimized;
        // Each view goes to at most one window.
        views.erase(view);
    }
    return windows;
}

} // namespace lq
