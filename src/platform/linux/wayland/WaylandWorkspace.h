#pragma once
// The workspace of a Wayland session: the X11 workspace (which sees only Xwayland's windows), with
// the application in front and the running applications taken from the compositor's toplevel
// windows (WaylandWindowSource), and terminals also told by the app_id of their windows (a
// desktop entry of category TerminalEmulator). Everything else is the X11 workspace's.
// An active window whose process the compositor does not tell has no application in front.

#include "platform/Workspace.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

namespace lq {

class WaylandWorkspace final : public Workspace {
public:
    WaylandWorkspace(LinuxWorkspace& x11, const WaylandWindowSource& windows);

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
};

} // namespace lq
