#pragma once
// The simulated desktop: applications with accessibility trees, windows in front-to-back order,
// screens, a pasteboard, event taps, browsers that answer scripts and the privacy permissions,
// behind the same interfaces as the real platform, with the system around it (activation policy,
// alerts, notifications, login item, updater, programs that never start) and the application's
// stores in memory: platform() hands them over as one Platform.
//
// It runs in the scheduler's time: a slow or hung application costs virtual time
// (Scheduler::blockUntil on the calling worker thread), and delayed behaviour (a late copy, a
// paste read later) runs as scheduler work on the main thread.
//
// Tests and the demo script it directly or load a scenario (resources/scenarios/README.md).
// One lock guards the whole model; it is never held while virtual time is spent or while a
// callback of the code under test runs.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "platform/sim/ScenarioError.h"
#include "platform/sim/SimApplication.h"

#include <QVariant>

#include <functional>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lq {

class MemoryKeychain;
class MemoryUserDefaults;
class NotificationCenter;
class SimAccessibility;
class SimActivationPolicy;
class SimAlerts;
class SimGlobalKeyMonitors;
class SimKeyboardEvents;
class SimLoginItem;
class SimMotionPreferences;
class SimProcesses;
class SimUpdater;
class SimPasteboard;
class SimPermissions;
class SimScreenCapture;
class SimScreens;
class SimScriptHost;
class SimTextRecognizer;
class SimWindowList;
class SimWorkspace;
struct Platform;

/// The window server's record of one window.
struct SimWindowRecord {
    std::uint32_t number = 0;
    std::int32_t pid = 0;
    /// The window's accessibility element in its application; 0 when it has none.
    SimElementId element = 0;
    SimWindowSetup setup; // without children
};

class SimDesktop {
public:
    /// This program as the desktop knows it unless a scenario says otherwise.
    static SimApplicationSetup defaultOwnProcess();

    explicit SimDesktop(Scheduler& scheduler, const SimApplicationSetup& ownProcess = defaultOwnProcess());
    ~SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Scheduler& scheduler() const { return scheduler_; }

    // --- The facilities (each is also scriptable) --------------------------------------------
    SimWorkspace& workspace() { return *workspace_; }
    SimAccessibility& accessibility() { return *accessibility_; }
    SimPasteboard& pasteboard() { return *pasteboard_; }
    SimKeyboardEvents& keyboardEvents() { return *keyboardEvents_; }
    SimScreens& screens() { return *screens_; }
    SimWindowList& windowList() { return *windowList_; }
    SimScreenCapture& screenCapture() { return *screenCapture_; }
    SimTextRecognizer& textRecognizer() { return *textRecognizer_; }
    SimScriptHost& scriptHost() { return *scriptHost_; }
    SimPermissions& permissions() { return *permissions_; }

    // --- The system around it and the application's stores, in memory ------------------------
    SimActivationPolicy& activationPolicy() { return *activationPolicy_; }
    SimMotionPreferences& motionPreferences() { return *motionPreferences_; }
    SimAlerts& alerts() { return *alerts_; }
    NotificationCenter& notificationCenter() { return *notificationCenter_; }
    SimLoginItem& loginItem() { return *loginItem_; }
    SimUpdater& updater() { return *updater_; }
    /// Programs: none are started.
    SimProcesses& processes() { return *processes_; }
    SimGlobalKeyMonitors& globalKeyMonitors() { return *globalKeyMonitors_; }
    MemoryUserDefaults& userDefaults() { return *userDefaults_; }
    MemoryKeychain& keychain() { return *keychain_; }

    /// Every facility above as the application sees them, in this desktop's time. Files are the
    /// caller's to set: the simulated desktop has no file system of its own.
    Platform platform();

    // --- Applications ----------------------------------------------------------------------
    /// Adds a running application (as present at start: no launch notification).
    SimApplication& addApplication(const SimApplicationSetup& setup);
    /// Adds a running application and posts the workspace's launch notification.
    SimApplication& launchApplication(const SimApplicationSetup& setup);
    /// The application with this pid (running or quit); none when there never was one.
    SimApplication* application(std::int32_t pid);
    /// The first running application with this bundle identifier.
    SimApplication* application(const QString& bundleIdentifier);
    /// This program.
    SimApplication& ownApplication();
    /// The application quits: it leaves the running list, its windows close, its elements go
    /// invalid; when it was in front, the regular application active most recently before it
    /// comes to the front.
    void terminate(std::int32_t pid);

    // --- Windows ---------------------------------------------------------------------------
    /// Reorders the windows: the listed numbers first, in this order, then the others as before.
    void setWindowOrder(const std::vector<std::uint32_t>& frontToBack);
    std::vector<std::uint32_t> windowOrder() const;
    /// Adds a raw window-list entry (any value, e.g. a malformed dictionary) at `position` in
    /// the front-to-back list (clamped; -1 is the back).
    void addRawWindowListEntry(const QVariant& entry, int position = -1);
    /// The window server gives no list at all.
    void setWindowListUnavailable(bool unavailable);

    // --- Scenarios ----------------------------------------------------------------------------
    /// Loads a scenario file into this desktop; on failure the error names the file and the
    /// JSON path of the fault, and the desktop is left as it was.
    std::optional<ScenarioError> loadScenario(const QString& path);
    /// Path of a bundled scenario: $LQ_RESOURCES/scenarios/<fileName>.
    static QString bundledScenarioPath(const QString& fileName);

    // --- For the sim's facilities ----------------------------------------------------------
    std::recursive_mutex& mutex() const { return mutex_; }
    /// Blocks the calling worker thread for `cost` of virtual time (nothing for zero).
    void spend(Duration cost) const;
    /// Runs `work` on the main thread (in order with other posted work), unless the desktop is
    /// gone by then.
    void postToMain(std::function<void()> work) const;
    /// Runs `work` on the main thread once `delay` of scheduler time has passed, unless the
    /// desktop is gone by then.
    void runAfter(Duration delay, std::function<void()> work) const;
    std::vector<SimApplication*> runningApplicationsLocked() const;
    SimApplication* applicationLocked(std::int32_t pid) const;
    std::optional<std::int32_t> frontmostPidLocked() const { return frontmost_; }
    /// Sets the frontmost application; posts the activation notification when it changed.
    void setFrontmostLocked(std::optional<std::int32_t> pid, bool bringWindowsForward);
    std::vector<SimWindowRecord>& windowsLocked() { return windows_; }
    const std::vector<SimWindowRecord>& windowsLocked() const { return windows_; }
    const SimWindowRecord* windowLocked(std::uint32_t number) const;
    std::uint32_t addWindowRecordLocked(std::int32_t pid, SimElementId element, const SimWindowSetup& setup);
    void removeWindowsOfLocked(std::int32_t pid, std::optional<SimElementId> element = std::nullopt);
    const std::vector<std::pair<int, QVariant>>& rawWindowEntriesLocked() const { return rawWindowEntries_; }
    bool windowListUnavailableLocked() const { return windowListUnavailable_; }
    /// The topmost on-screen window whose bounds contain `location` (window-server space).
    const SimWindowRecord* windowAtLocked(const QPointF& location) const;

private:
    SimApplication& addApplicationLocked(const SimApplicationSetup& setup);
    std::optional<std::int32_t> nextFrontmostLocked() const;

    Scheduler& scheduler_;
    mutable std::recursive_mutex mutex_;
    /// Work posted by the desktop holds a weak reference and does nothing once it is gone.
    Lifetime lifetime_;
    std::map<std::int32_t, std::unique_ptr<SimApplication>> applications_;
    std::vector<std::int32_t> launchOrder_;
    std::int32_t ownPid_ = 0;
    std::int32_t nextPid_ = 501;
    std::optional<std::int32_t> frontmost_;
    /// Most recently active first.
    std::vector<std::int32_t> recentlyActive_;
    std::vector<SimWindowRecord> windows_;
    std::uint32_t nextWindowNumber_ = 100;
    std::vector<std::pair<int, QVariant>> rawWindowEntries_;
    bool windowListUnavailable_ = false;

    std::unique_ptr<SimWorkspace> workspace_;
    std::unique_ptr<SimAccessibility> accessibility_;
    std::unique_ptr<SimPasteboard> pasteboard_;
    std::unique_ptr<SimKeyboardEvents> keyboardEvents_;
    std::unique_ptr<SimScreens> screens_;
    std::unique_ptr<SimWindowList> windowList_;
    std::unique_ptr<SimScreenCapture> screenCapture_;
    std::unique_ptr<SimTextRecognizer> textRecognizer_;
    std::unique_ptr<SimScriptHost> scriptHost_;
    std::unique_ptr<SimPermissions> permissions_;
    std::unique_ptr<SimActivationPolicy> activationPolicy_;
    std::unique_ptr<SimMotionPreferences> motionPreferences_;
    std::unique_ptr<SimAlerts> alerts_;
    std::unique_ptr<NotificationCenter> notificationCenter_;
    std::unique_ptr<SimLoginItem> loginItem_;
    std::unique_ptr<SimUpdater> updater_;
    std::unique_ptr<SimProcesses> processes_;
    std::unique_ptr<MemoryUserDefaults> userDefaults_;
    std::unique_ptr<MemoryKeychain> keychain_;
    /// Last: it watches the keyboard above.
    std::unique_ptr<SimGlobalKeyMonitors> globalKeyMonitors_;
};

} // namespace lq
