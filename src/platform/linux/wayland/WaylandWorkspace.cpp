/*
 * Wraps the X11 workspace and delegates to it, except for the front application, the running
 * applications, terminal tests and activation notices, which it takes from the compositor's
 * toplevel windows. Process ids found there become RunningApplication values through the X11
 * workspace. Activation arrives from three sources (the X11 workspace's observer, KDE's
 * observeActivation and sway's window events), and all three feed the one shared notifier that
 * observeDidActivateApplication subscribes to. The compositor and sway handlers hold that notifier
 * weakly, so an event arriving after destruction does nothing.
 */
#include "platform/linux/wayland/WaylandWorkspace.h"

#include "base/BlockingPool.h"
#include "base/Task.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QJsonObject>

#include <QFile>
#include <QStandardPaths>

#include <set>

namespace lq {

WaylandWorkspace::WaylandWorkspace(LinuxWorkspace& x11, const WaylandWindowSource& windows, const QString& swaySocket)
    : x11_(x11), windows_(windows)
{
    // A raw pointer is enough here: activated_ is declared before x11Activations_, so it outlives
    // this subscription member.
    x11Activations_ = x11_.observeDidActivateApplication([activated = activated_.get()](const RunningApplication& app) {
        activated->notify(app);
    });
    const std::weak_ptr<Notifier<RunningApplication>> activated = activated_;
    LinuxWorkspace* x11Workspace = &x11_;
    // KWin announces each window it activates, native or not: a native one is told here, an
    // Xwayland one (the X11 workspace's front window) by the X11 workspace already.
    windows_.observeActivation([activated, x11Workspace](const WaylandWindow& window) {
        if (!window.processIdentifier) return;
        Main::post([activated, x11Workspace, pid = *window.processIdentifier] {
            const auto notifier = activated.lock();
            if (!notifier) return;
            const auto x11Front = x11Workspace->frontmostApplication();
            // When the X11 workspace already has this process in front, it has told of the
            // activation itself, so skipping here avoids notifying twice.
            if (x11Front && x11Front->processIdentifier == pid) return;
            if (const auto app = x11Workspace->runningApplication(pid)) notifier->notify(*app);
        });
    });
    // Without a sway socket, only the X11 and KDE paths feed the notifier.
    if (swaySocket.isEmpty()) return;
    swayEvents_ = std::make_shared<SwayEventStream>(
        [activated, x11Workspace](std::uint32_t, const QJsonDocument& event) {
            // Only focus changes of xdg_shell windows pass the check below.
            const QJsonObject window = event.object().value(QStringLiteral("container")).toObject();
            // Xwayland's windows are told by the X11 workspace.
            if (event.object().value(QStringLiteral("change")) != QLatin1String("focus")
                || window.value(QStringLiteral("shell")) != QLatin1String("xdg_shell"))
                return;
            const auto notifier = activated.lock();
            const auto app = x11Workspace->runningApplication(std::int32_t(window.value(QStringLiteral("pid")).toInteger()));
            if (notifier && app) notifier->notify(*app);
        },
        [] {});
    // Subscribing waits for sway's answer: not on the main thread.
    BlockingPool::shared().post([stream = std::weak_ptr<SwayEventStream>(swayEvents_), swaySocket] {
        if (const auto events = stream.lock()) events->open(swaySocket, {QStringLiteral("window")});
    });
}

WaylandWorkspace::~WaylandWorkspace()
{
    // Closes sway's event stream when one was made.
    if (swayEvents_) swayEvents_->close();
}

bool WaylandWorkspace::isTerminalAppId(const QString& appId)
{
    // An app_id containing '/' is refused so the desktop file name cannot become a path.
    if (appId.isEmpty() || appId.contains(QLatin1Char('/'))) return false;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, appId + QStringLiteral(".desktop"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    // Only Categories inside the [Desktop Entry] group count, and the first such line decides.
    // "Categories=System;TerminalEmulator;" gives mid(11) = "System;TerminalEmulator;", which
    // contains the category.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Categories=")))
            return line.mid(11).split(QLatin1Char(';')).contains(QLatin1String("TerminalEmulator"));
    }
    return false;
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const
{
    // No active window, or one with no known process, gives no front application.
    const auto active = windows_.activeWindow();
    if (!active) return std::nullopt;
    const auto pid = windows_.processOf(*active);
    if (!pid) return std::nullopt;
    return x11_.runningApplication(*pid);
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications() const
{
    std::vector<RunningApplication> applications;
    std::set<std::int32_t> seen;
    // Deduplicates by process: native windows come first, in the source's order, before the X11
    // workspace's list.
    for (const WaylandWindow& window : windows_.windows()) {
        if (!window.processIdentifier || !seen.insert(*window.processIdentifier).second) continue;
        if (auto app = x11_.runningApplication(*window.processIdentifier)) applications.push_back(std::move(*app));
    }
    // Applications of Xwayland's windows, listed by the X11 workspace, follow.
    for (auto& app : x11_.runningApplications())
        if (seen.insert(app.processIdentifier).second) applications.push_back(std::move(app));
    return applications;
}

std::optional<RunningApplication> WaylandWorkspace::runningApplication(std::int32_t pid) const
{
    return x11_.runningApplication(pid);
}

std::int32_t WaylandWorkspace::currentProcessIdentifier() const { return x11_.currentProcessIdentifier(); }

std::optional<QString> WaylandWorkspace::mainBundleIdentifier() const { return x11_.mainBundleIdentifier(); }

QString WaylandWorkspace::mainBundlePath() const { return x11_.mainBundlePath(); }

bool WaylandWorkspace::activate(std::int32_t pid) { return x11_.activate(pid); }

bool WaylandWorkspace::isTerminalEmulator(std::int32_t pid) const
{
    if (x11_.isTerminalEmulator(pid)) return true;
    // Returns none when the list has no window of `pid`; otherwise true if any of its windows has
    // a terminal app_id.
    const auto isTerminalWindow = [&](const std::vector<WaylandWindow>& windows) -> std::optional<bool> {
        std::optional<bool> terminal;
        for (const WaylandWindow& window : windows)
            if (window.processIdentifier == pid) terminal = terminal.value_or(false) || isTerminalAppId(window.appId);
        return terminal;
    };
    // The processes already learnt, else asked for.
    if (const auto known = isTerminalWindow(windows_.knownWindows())) return *known;
    return isTerminalWindow(windows_.windows()).value_or(false);
}

bool WaylandWorkspace::openURL(const QString& url) { return x11_.openURL(url); }

std::optional<QString> WaylandWorkspace::bundleIdentifierOfApplicationToOpen(const QString& url) const
{
    return x11_.bundleIdentifierOfApplicationToOpen(url);
}

Subscription WaylandWorkspace::observeDidActivateApplication(std::function<void(const RunningApplication&)> observer)
{
    // One notifier carries all three activation sources.
    return activated_->observe(std::move(observer));
}

Subscription WaylandWorkspace::observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer)
{
    // Launch, wake, unlock and became-active notices come unchanged from the X11 workspace.
    return x11_.observeDidLaunchApplication(std::move(observer));
}

Subscription WaylandWorkspace::observeDidWake(std::function<void()> observer) { return x11_.observeDidWake(std::move(observer)); }

Subscription WaylandWorkspace::observeScreensDidWake(std::function<void()> observer)
{
    return x11_.observeScreensDidWake(std::move(observer));
}

Subscription WaylandWorkspace::observeScreenIsUnlocked(std::function<void()> observer)
{
    return x11_.observeScreenIsUnlocked(std::move(observer));
}

Subscription WaylandWorkspace::observeApplicationDidBecomeActive(std::function<void()> observer)
{
    return x11_.observeApplicationDidBecomeActive(std::move(observer));
}

} // namespace lq
