/*
 * Builds the simulated desktop, which owns every simulated platform facility and hands them out
 * together as one Platform. It also keeps the applications, their launch order, the window records
 * ordered front to back, and which application is frontmost. Public methods take mutex_ and then
 * call the matching "Locked" variant, which expects the lock to be held already. Adding an
 * application picks a free pid and records it in the map and in launch order before populating its
 * windows. Each activation moves its pid to the head of a most-recent-first list, and that list
 * decides which regular application comes forward when the front one quits.
 */
#include "platform/sim/SimDesktop.h"

#include "base/Main.h"
#include "platform/sim/ScenarioLoader.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimGlobalKeyMonitors.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimMotionPreferences.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimUpdater.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimTextRecognizer.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"

#include <QDir>

#include <algorithm>

namespace lq {

SimApplicationSetup SimDesktop::defaultOwnProcess()
{
    SimApplicationSetup own;
    // Only a request: addApplicationLocked picks another pid when this one is taken.
    own.pid = 400;
    own.bundleIdentifier = QStringLiteral("com.lumenquill.app");
    own.name = QStringLiteral("Lumenquill");
    own.activationPolicy = ActivationPolicy::accessory;
    own.bundlePath = QStringLiteral("/Applications/Lumenquill.app");
    return own;
}

SimDesktop::SimDesktop(Scheduler& scheduler, const SimApplicationSetup& ownProcess)
    : scheduler_(scheduler),
      workspace_(std::make_unique<SimWorkspace>(*this)),
      accessibility_(std::make_unique<SimAccessibility>(*this)),
      pasteboard_(std::make_unique<SimPasteboard>(*this)),
      keyboardEvents_(std::make_unique<SimKeyboardEvents>(*this)),
      screens_(std::make_unique<SimScreens>(*this)),
      windowList_(std::make_unique<SimWindowList>(*this)),
      screenCapture_(std::make_unique<SimScreenCapture>(*this)),
      textRecognizer_(std::make_unique<SimTextRecognizer>(*this)),
      scriptHost_(std::make_unique<SimScriptHost>(*this)),
      permissions_(std::make_unique<SimPermissions>(*this)),
      activationPolicy_(std::make_unique<SimActivationPolicy>()),
      motionPreferences_(std::make_unique<SimMotionPreferences>()),
      alerts_(std::make_unique<SimAlerts>()),
      notificationCenter_(std::make_unique<NotificationCenter>()),
      loginItem_(std::make_unique<SimLoginItem>()),
      updater_(std::make_unique<SimUpdater>()),
      processes_(std::make_unique<SimProcesses>(scheduler)),
      userDefaults_(std::make_unique<MemoryUserDefaults>()),
      keychain_(std::make_unique<MemoryKeychain>()),
      globalKeyMonitors_(std::make_unique<SimGlobalKeyMonitors>(*this))
{
    // The lock is held because addApplicationLocked and populateLocked expect it; the own pid is
    // kept so terminate never quits it and nextFrontmostLocked never picks it.
    std::lock_guard lock(mutex_);
    ownPid_ = addApplicationLocked(ownProcess).pid();
}

Platform SimDesktop::platform()
{
    // Raw pointers into the desktop's own members, so the Platform is usable only while the
    // desktop lives; files is left null.
    return Platform{
        .scheduler = &scheduler_,
        .workspace = workspace_.get(),
        .accessibility = accessibility_.get(),
        .pasteboard = pasteboard_.get(),
        .keyboardEvents = keyboardEvents_.get(),
        .screens = screens_.get(),
        .windowList = windowList_.get(),
        .screenCapture = screenCapture_.get(),
        .scriptHost = scriptHost_.get(),
        .permissions = permissions_.get(),
        .activationPolicy = activationPolicy_.get(),
        .textRecognizer = textRecognizer_.get(),
        .motionPreferences = motionPreferences_.get(),
        .globalKeyMonitors = globalKeyMonitors_.get(),
        .userDefaults = userDefaults_.get(),
        .keychain = keychain_.get(),
        .alerts = alerts_.get(),
        .notificationCenter = notificationCenter_.get(),
        .processes = processes_.get(),
        .files = nullptr,
        .loginItem = loginItem_.get(),
        .updater = updater_.get(),
    };
}

SimDesktop::~SimDesktop() = default;

void SimDesktop::spend(Duration cost) const
{
    // A zero or negative cost returns at once; otherwise the scheduler blocks until its now() plus
    // cost, e.g. a 5 ms cost wakes at now()+5 ms on the scheduler's clock.
    if (cost.count() > 0) scheduler_.blockUntil(scheduler_.now() + cost);
}

void SimDesktop::postToMain(std::function<void()> work) const
{
    lifetime_.post(std::move(work));
}

void SimDesktop::runAfter(Duration delay, std::function<void()> work) const
{
    lifetime_.afterIfAlive(scheduler_, delay, std::move(work));
}

// --- Applications --------------------------------------------------------------------------------

SimApplication& SimDesktop::addApplication(const SimApplicationSetup& setup)
{
    std::lock_guard lock(mutex_);
    return addApplicationLocked(setup);
}

SimApplication& SimDesktop::addApplicationLocked(const SimApplicationSetup& setup)
{
    std::int32_t pid = setup.pid;
    // A pid that is not positive or is already in applications_ falls back to the next free one,
    // e.g. with nextPid_ 500 and 500 taken it gets 501 and nextPid_ becomes 502. Terminated
    // applications stay in the map, so a duplicate pid never replaces one.
    if (pid <= 0 || applications_.count(pid)) {
        while (applications_.count(nextPid_)) ++nextPid_;
        pid = nextPid_++;
    }
    auto app = std::make_unique<SimApplication>(*this, pid, setup);
    // The reference is taken before the unique_ptr moves into the map; the object itself stays
    // where it is, so the reference remains valid.
    SimApplication& added = *app;
    applications_.emplace(pid, std::move(app));
    launchOrder_.push_back(pid);
    // Populated only after the desktop knows the pid, so the window records it adds belong to a
    // registered application.
    added.populateLocked(setup);
    return added;
}

SimApplication& SimDesktop::launchApplication(const SimApplicationSetup& setup)
{
    SimApplication* app = nullptr;
    {
        std::lock_guard lock(mutex_);
        app = &addApplicationLocked(setup);
    }
    // The launch is announced after the lock is released; the pointer stays valid because
    // terminate does not remove applications from applications_.
    workspace_->notifyLaunched(app->info());
    return *app;
}

SimApplication* SimDesktop::application(std::int32_t pid)
{
    std::lock_guard lock(mutex_);
    return applicationLocked(pid);
}

SimApplication* SimDesktop::applicationLocked(std::int32_t pid) const
{
    auto it = applications_.find(pid);
    return it == applications_.end() ? nullptr : it->second.get();
}

SimApplication* SimDesktop::application(const QString& bundleIdentifier)
{
    std::lock_guard lock(mutex_);
    // Only running applications are searched, in launch order, so the earliest launched running
    // match wins.
    for (auto* app : runningApplicationsLocked()) {
        if (app->info().bundleIdentifier == bundleIdentifier) return app;
    }
    return nullptr;
}

SimApplication& SimDesktop::ownApplication()
{
    std::lock_guard lock(mutex_);
    return *applications_.at(ownPid_);
}

std::vector<SimApplication*> SimDesktop::runningApplicationsLocked() const
{
    std::vector<SimApplication*> running;
    // Walks launchOrder_ rather than the map so the result keeps launch order.
    for (auto pid : launchOrder_) {
        auto* app = applicationLocked(pid);
        if (app && app->isRunningLocked()) running.push_back(app);
    }
    return running;
}

void SimDesktop::terminate(std::int32_t pid)
{
    std::lock_guard lock(mutex_);
    auto* app = applicationLocked(pid);
    // Unknown pids, applications already quit and the desktop's own process are left untouched.
    if (!app || !app->isRunningLocked() || pid == ownPid_) return;
    app->terminateLocked();
    // Dropping its window records keeps the window list and hit-testing from finding them.
    removeWindowsOfLocked(pid);
    // Only a quitting front application hands over; when none is eligible, frontmost becomes
    // empty.
    if (frontmost_ == pid) setFrontmostLocked(nextFrontmostLocked(), false);
}

// The regular application that comes forward when the front one quits: the most recently active
// one still running, else the last launched.
std::optional<std::int32_t> SimDesktop::nextFrontmostLocked() const
{
    // A candidate must be running, not the own process, and have the regular activation policy.
    auto eligible = [&](std::int32_t candidate) {
        auto* app = applicationLocked(candidate);
        return candidate != ownPid_ && app && app->isRunningLocked()
            && app->info().activationPolicy == ActivationPolicy::regular;
    };
    // recentlyActive_ is most recent first, e.g. [A, B, C] with A just quit yields B.
    for (auto candidate : recentlyActive_) {
        if (eligible(candidate)) return candidate;
    }
    // Fallback when no recently active application qualifies: the last launched one first.
    for (auto it = launchOrder_.rbegin(); it != launchOrder_.rend(); ++it) {
        if (eligible(*it)) return *it;
    }
    return std::nullopt;
}

void SimDesktop::setFrontmostLocked(std::optional<std::int32_t> pid, bool bringWindowsForward)
{
    if (pid) {
        auto* app = applicationLocked(*pid);
        // Activating an unknown or quit application is ignored completely; an empty pid clears the
        // frontmost application.
        if (!app || !app->isRunningLocked()) return;
    }
    // Computed before the assignment; re-activating the same application still reorders
    // recentlyActive_ and may bring its windows forward, but sends no notification.
    const bool changed = frontmost_ != pid;
    frontmost_ = pid;
    if (pid) {
        // Erasing first keeps each pid in the list only once.
        std::erase(recentlyActive_, *pid);
        recentlyActive_.insert(recentlyActive_.begin(), *pid);
    }
    if (pid && bringWindowsForward) {
        // Moves this application's windows to the front, keeping the relative order within both
        // groups, e.g. [X1, A1, X2, A2] becomes [A1, A2, X1, X2].
        std::stable_partition(windows_.begin(), windows_.end(),
                              [&](const SimWindowRecord& window) { return window.pid == *pid; });
    }
    // Notified while the desktop lock is still held.
    if (changed && pid) workspace_->notifyActivated(applicationLocked(*pid)->info());
}

// --- Windows -------------------------------------------------------------------------------------

std::uint32_t SimDesktop::addWindowRecordLocked(std::int32_t pid, SimElementId element, const SimWindowSetup& setup)
{
    SimWindowRecord record;
    record.pid = pid;
    record.element = element;
    record.setup = setup;
    // The record keeps only the window's own setup; its child elements belong to the application's
    // tree.
    record.setup.children.clear();
    std::uint32_t number = setup.number;
    // Zero or a number already in use falls back to the next free one, as with pids; the chosen
    // number is written back into the stored setup.
    if (number == 0 || windowLocked(number)) {
        while (windowLocked(nextWindowNumber_)) ++nextWindowNumber_;
        number = nextWindowNumber_++;
    }
    record.number = number;
    record.setup.number = number;
    // windows_ is ordered front to back, so a new window starts frontmost.
    windows_.insert(windows_.begin(), std::move(record));
    return number;
}

const SimWindowRecord* SimDesktop::windowLocked(std::uint32_t number) const
{
    for (const auto& window : windows_) {
        if (window.number == number) return &window;
    }
    return nullptr;
}

void SimDesktop::removeWindowsOfLocked(std::int32_t pid, std::optional<SimElementId> element)
{
    std::erase_if(windows_, [&](const SimWindowRecord& window) {
        // With no element every window of the pid goes; otherwise only the one showing that
        // element.
        return window.pid == pid && (!element || window.element == *element);
    });
}

const SimWindowRecord* SimDesktop::windowAtLocked(const QPointF& location) const
{
    for (const auto& window : windows_) {
        // The first hit in front-to-back order wins, so the front window takes the point where
        // windows overlap; off-screen, non-zero-layer and fully transparent windows are skipped.
        if (window.setup.onScreen && window.setup.layer == 0 && window.setup.alpha > 0 && window.setup.bounds.contains(location))
            return &window;
    }
    return nullptr;
}

void SimDesktop::setWindowOrder(const std::vector<std::uint32_t>& frontToBack)
{
    std::lock_guard lock(mutex_);
    std::vector<SimWindowRecord> ordered;
    for (auto number : frontToBack) {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.number == number; });
        // Unknown numbers and repeats are skipped, since a found record is erased, e.g. windows
        // [1, 2, 3] with order {3, 9, 3} become [3, 1, 2].
        if (it == windows_.end()) continue;
        ordered.push_back(std::move(*it));
        windows_.erase(it);
    }
    // Windows not named keep their relative order behind the listed ones.
    for (auto& rest : windows_) ordered.push_back(std::move(rest));
    windows_ = std::move(ordered);
}

std::vector<std::uint32_t> SimDesktop::windowOrder() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> numbers;
    for (const auto& window : windows_) numbers.push_back(window.number);
    return numbers;
}

void SimDesktop::addRawWindowListEntry(const QVariant& entry, int position)
{
    std::lock_guard lock(mutex_);
    rawWindowEntries_.emplace_back(position, entry);
}

void SimDesktop::setWindowListUnavailable(bool unavailable)
{
    std::lock_guard lock(mutex_);
    windowListUnavailable_ = unavailable;
}

// --- Scenarios -----------------------------------------------------------------------------------

std::optional<ScenarioError> SimDesktop::loadScenario(const QString& path)
{
    return ScenarioLoader(*this).load(path);
}

QString SimDesktop::bundledScenarioPath(const QString& fileName)
{
    // When LQ_RESOURCES is unset the root is empty and QDir treats it as the current directory, so
    // the path becomes relative.
    const QByteArray root = qgetenv("LQ_RESOURCES");
    return QDir(QString::fromLocal8Bit(root)).filePath(QStringLiteral("scenarios/") + fileName);
}

} // namespace lq
