#pragma once
// The toplevel windows of a wlroots compositor through foreign-toplevel management
// (zwlr_foreign_toplevel_manager_v1): title, app_id and activated/minimised state as the
// compositor announces them on our client's dispatch thread. The protocol names no process and
// no rectangle; on sway both come from its IPC tree (matched by app_id and title, the activated
// window to the focused view; views alike of several processes give none), elsewhere the windows
// have neither.

#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QString>

#include <map>
#include <mutex>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct wl_array;

namespace lq {

class SwayTreeCache;
class WaylandClient;

class ForeignToplevelList final : public WaylandWindowSource {
public:
    /// `swaySocket`: sway's IPC socket (none: the running sway's; without sway the windows keep no
    /// process or rectangle). `swayTree`, when given, serves sway's tree instead of asking for it
    /// at each listing; it outlives this object.
    explicit ForeignToplevelList(WaylandClient& client, QString swaySocket = {}, SwayTreeCache* swayTree = nullptr);
    ~ForeignToplevelList() override;

    Availability availability() const override;
    std::vector<WaylandWindow> windows() const override;
    std::vector<WaylandWindow> knownWindows() const override;

    // The compositor's events, on the dispatch thread.
    void added(zwlr_foreign_toplevel_handle_v1* handle);
    void titled(zwlr_foreign_toplevel_handle_v1* handle, const char* title);
    void identified(zwlr_foreign_toplevel_handle_v1* handle, const char* appId);
    void stated(zwlr_foreign_toplevel_handle_v1* handle, wl_array* state);
    void closed(zwlr_foreign_toplevel_handle_v1* handle);

private:
    WaylandClient& client_;
    QString swaySocket_;
    SwayTreeCache* swayTree_ = nullptr;
    QString unavailableReason_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr; ///< dispatch thread
    mutable std::mutex mutex_;
    std::map<zwlr_foreign_toplevel_handle_v1*, WaylandWindow> windows_; ///< under mutex_
    std::uint32_t nextNumber_ = 1;                                      ///< under mutex_
    /// The processes learnt from sway's tree, by window number; under mutex_.
    mutable std::map<std::uint32_t, std::int32_t> processes_;
};

} // namespace lq
