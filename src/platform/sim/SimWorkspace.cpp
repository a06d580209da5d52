/*
 * Answers workspace queries from the SimDesktop's application records, taking the desktop's mutex.
 * The same mutex guards this class's URL log and its table from scheme to default application. The
 * own pid, bundle identifier and bundle path come from the desktop's own application without the
 * lock. Notifications never run inside the caller. notify* and post* queue the Notifier call
 * through postToMain, so observers run later on the main thread.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/sim/SimDesktop.h"

#include <QUrl>

namespace lq {

SimWorkspace::SimWorkspace(SimDesktop& desktop) : desktop_(desktop) {}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const
{
    std::lock_guard lock(desktop_.mutex());
    auto pid = desktop_.frontmostPidLocked();
    // No frontmost pid, an unknown pid, or an application that is no longer running all give none.
    if (!pid) return std::nullopt;
    auto* app = desktop_.applicationLocked(*pid);
    if (!app || !app->isRunningLocked()) return std::nullopt;
    return app->info();
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const
{
    std::lock_guard lock(desktop_.mutex());
    std::vector<RunningApplication> running;
    // The order is the desktop's; every entry is a copy of the info taken under the lock.
    for (auto* app : desktop_.runningApplicationsLocked()) running.push_back(app->info());
    return running;
}

std::optional<RunningApplication> SimWorkspace::runningApplication(std::int32_t processIdentifier) const
{
    std::lock_guard lock(desktop_.mutex());
    auto* app = desktop_.applicationLocked(processIdentifier);
    if (!app || !app->isRunningLocked()) return std::nullopt;
    return app->info();
}

std::int32_t SimWorkspace::currentProcessIdentifier() const
{
    return desktop_.ownApplication().pid();
}

std::optional<QString> SimWorkspace::mainBundleIdentifier() const
{
    return desktop_.ownApplication().info().bundleIdentifier;
}

QString SimWorkspace::mainBundlePath() const
{
    // A missing bundle path gives an empty string rather than none.
    return desktop_.ownApplication().info().bundlePath.value_or(QString());
}

bool SimWorkspace::activate(std::int32_t processIdentifier)
{
    std::lock_guard lock(desktop_.mutex());
    auto* app = desktop_.applicationLocked(processIdentifier);
    // Unknown, exited and activation-prohibited applications are refused and nothing changes;
    // otherwise the desktop makes the pid frontmost.
    if (!app || !app->isRunningLocked() || app->info().activationPolicy == ActivationPolicy::prohibited) return false;
    desktop_.setFrontmostLocked(processIdentifier, true);
    return true;
}

bool SimWorkspace::openURL(const QString& url)
{
    std::lock_guard lock(desktop_.mutex());
    // Nothing is opened, only recorded. The URL must parse and carry a scheme, so a relative
    // string such as "docs/page" is refused while "mailto:x" is accepted.
    if (!QUrl(url).isValid() || QUrl(url).scheme().isEmpty()) return false;
    openedURLs_.append(url);
    return true;
}

std::optional<QString> SimWorkspace::bundleIdentifierOfApplicationToOpen(const QString& url) const
{
    std::lock_guard lock(desktop_.mutex());
    // The scheme is lowercased both here and on insert, so "HTTPS" finds an application set for
    // "https".
    const QString scheme = QUrl(url).scheme().toLower();
    auto it = defaultApplications_.constFind(scheme);
    if (it == defaultApplications_.constEnd()) return std::nullopt;
    return *it;
}

void SimWorkspace::setDefaultApplication(const QString& scheme, const QString& bundleIdentifier)
{
    std::lock_guard lock(desktop_.mutex());
    // Setting a scheme again replaces its application.
    defaultApplications_.insert(scheme.toLower(), bundleIdentifier);
}

QStringList SimWorkspace::openedURLs() const
{
    std::lock_guard lock(desktop_.mutex());
    return openedURLs_;
}

Subscription SimWorkspace::observeDidActivateApplication(std::function<void(const RunningApplication&)> observer)
{
    // The returned Subscription is what keeps the observer registered, as with every observe
    // method here.
    return activated_.observe(std::move(observer));
}

Subscription SimWorkspace::observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer)
{
    return launched_.observe(std::move(observer));
}

Subscription SimWorkspace::observeDidWake(std::function<void()> observer) { return didWake_.observe(std::move(observer)); }

Subscription SimWorkspace::observeScreensDidWake(std::function<void()> observer)
{
    return screensDidWake_.observe(std::move(observer));
}

Subscription SimWorkspace::observeScreenIsUnlocked(std::function<void()> observer)
{
    return screenIsUnlocked_.observe(std::move(observer));
}

Subscription SimWorkspace::observeApplicationDidBecomeActive(std::function<void()> observer)
{
    return didBecomeActive_.observe(std::move(observer));
}

void SimWorkspace::notifyActivated(const RunningApplication& app)
{
    // The app is captured by value so the queued call has its own copy. The call also captures
    // this, so the workspace must still exist when it runs.
    desktop_.postToMain([this, app] { activated_.notify(app); });
}

void SimWorkspace::notifyLaunched(const RunningApplication& app)
{
    desktop_.postToMain([this, app] { launched_.notify(app); });
}

void SimWorkspace::postDidWake()
{
    // Queued like the application notifications, so observers of wake, screens, unlock and
    // activation also run on the main thread.
    desktop_.postToMain([this] { didWake_.notify(); });
}

void SimWorkspace::postScreensDidWake()
{
    desktop_.postToMain([this] { screensDidWake_.notify(); });
}

void SimWorkspace::postScreenIsUnlocked()
{
    desktop_.postToMain([this] { screenIsUnlocked_.notify(); });
}

void SimWorkspace::postApplicationDidBecomeActive()
{
    desktop_.postToMain([this] { didBecomeActive_.notify(); });
}

} // namespace lq
