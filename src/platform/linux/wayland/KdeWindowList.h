#pragma once
// The windows of KDE Plasma through plasma window management (org_kde_plasma_window_management,
// offered to a program whose installed desktop entry declares it in X-KDE-Wayland-Interfaces):
// title, app_id, active and minimised state, process and geometry, as KWin announces them on our
// client's dispatch thread.

#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace lq {

class WaylandClient;

class KdeWindowList final : public WaylandWindowSource {
public:
    explicit KdeWindowList(WaylandClient& client);
    ~KdeWindowList() override;

    Availability availability() const override;
    std::vector<WaylandWindow> windows() const override { return knownWindows(); }
    std::vector<WaylandWindow> knownWindows() const override;
    void observeActivation(std::function<void(const WaylandWindow&)> observer) const override;

    // KWin's events, on the dispatch thread.
    void announced(std::uint32_t id);
    /// Runs `change` on the window's entry.
    template <class F>
    void update(org_kde_plasma_window* window, F change)
    {
        std::lock_guard lock(mutex_);
        if (const auto it = windows_.find(window); it != windows_.end()) change(it->second);
    }
    void unmapped(org_kde_plasma_window* window);
    /// The window's state flags; a window becoming the active one is told to the observer.
    void stated(org_kde_plasma_window* window, std::uint32_t flags);

private:
    WaylandClient& client_;
    QString unavailableReason_;
    org_kde_plasma_window_management* manager_ = nullptr; ///< dispatch thread
    mutable std::mutex mutex_;
    std::map<org_kde_plasma_window*, WaylandWindow> windows_; ///< under mutex_
    std::uint32_t nextNumber_ = 1;                            ///< under mutex_
    mutable std::function<void(const WaylandWindow&)> onActivated_; ///< under mutex_
};

} // namespace lq
