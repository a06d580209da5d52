#pragma once
// The workspace of a Wayland session: the X11 workspace (which sees only Xwayland's windows), with
// the application in front and the running applications taken from the compositor's toplevel
// windows (WaylandWindowSource), and terminals also told by the app_id of their windows (a
// desktop entry of category TerminalEmulator). Everything else is the X11 workspace's.
// An active window whose process the compositor does not tell has no application in front.
// Activation is told for both kinds of windows: Xwayland's by the X11 workspace, native ones on
// sway by its window events (read on a thread of the event stream) and on KDE Plasma by its
// window list's active state (on the compositor's dispatch thread), both told on the main thread.

#include "platform/Workspace.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "base/Notifier.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <memory>

namespace lq {

class WaylandWorkspace final : public Workspace {
public:
    /// `swaySocket`: sway's IPC socket, whose window events tell native windows' activation
    /// (none: only Xwayland's windows are told).
    WaylandWorkspace(LinuxWorkspace& x11, const WaylandWindowSource& windows, const QString& swaySocket = {});
    ~WaylandWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
    std::int32_t currentProcessIdentifier() const override;
    std::optional<QString> mainBundleIdentifier() const override;
    QString mainBundlePath() const override;
    bool activate(std::int32_t processIdentifier) override;
    bool isTerminalEmulator(std::int32_t processIdentifier) const override;
    bool openURL(const QString& url) override;
    std::optional<QString> bundleIdentifierOfApplicationToOpen(const QString& url) const override;
    Subscription observeDidActivateApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidWake(std::function<void()> observer) override;
    Subscription observeScreensDidWake(std::function<void()> observer) override;
    Subscription observeScreenIsUnlocked(std::function<void()> observer) override;
    Subscription observeApplicationDidBecomeActive(std::function<void()> observer) override;

    /// Whether the desktop entry named by an app_id (`<app_id>.desktop` in the applications
    /// folders) is of category TerminalEmulator.
    static bool isTerminalAppId(const QString& appId);

private:
    LinuxWorkspace& x11_;
    const WaylandWindowSource& windows_;
    /// Shared with the event stream's handler, which outlives this object by a moment at most.
    std::shared_ptr<Notifier<RunningApplication>> activated_ = std::make_shared<Notifier<RunningApplication>>();
    Subscription x11Activations_;
    std::shared_ptr<class SwayEventStream> swayEvents_;
};

} // namespace lq
