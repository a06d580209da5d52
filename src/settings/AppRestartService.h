#pragma once
// Restarts the application: a new instance of the own bundle is started first (through the
// workspace, else by running this program's own executable again), and only when one started
// does this instance terminate, half a second later. Main thread only.

#include "base/Lifetime.h"
#include "base/Clock.h"
#include "base/Task.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq {

class Processes;
class Scheduler;
class Workspace;

/// What the workspace answered to opening the bundle as a new instance.
struct InstanceLaunchResult {
    /// The new instance's process identifier; none when nothing was started.
    std::optional<std::int64_t> processIdentifier;
    /// The system's reason when nothing was started (may be empty).
    QString errorDescription;
};

class AppRestartService {
public:
    static constexpr Duration kTerminationDelay = Duration(0.5);
    /// The fallback starts this: in the started process it names that process's own executable,
    /// so the new instance is the very program that runs now, wherever it was installed.
    static inline const QString kOwnExecutable = QStringLiteral("/proc/self/exe");
    /// Tells the new instance which process it succeeds: it waits for that one to end before it
    /// takes the single instance over, instead of handing over to it and exiting.
    static inline const QString kSuccessorOption = QStringLiteral("--successor-of");

    /// Opens the application bundle at `bundlePath` as a new instance even though one runs;
    /// the task may finish on any thread.
    using OpenNewInstance = std::function<Task<InstanceLaunchResult>(QString bundlePath)>;

    /// `terminateApplication` runs the application's normal termination path. The references
    /// must outlive the service.
    AppRestartService(Scheduler& scheduler, const Workspace& workspace, Processes& processes,
                      OpenNewInstance openNewInstance, std::function<void()> terminateApplication);
    ~AppRestartService();
    AppRestartService(const AppRestartService&) = delete;
    AppRestartService& operator=(const AppRestartService&) = delete;

    /// Given to the new instance before `--successor-of <this process>` (the desktop in use).
    QStringList launchArguments;

    /// Returns at once; the restart completes asynchronously.
    void restart();
    /// The same, but once a new instance started this one terminates only while `stillWanted()`
    /// answers true, asked when the launch is reported and again at the termination.
    void restart(std::function<bool()> stillWanted);

private:
    Task<> runRestart(std::function<bool()> stillWanted);
    void launchFallback(const QString& bundlePath, const std::function<bool()>& stillWanted);
    void terminateAfterDelay(std::function<bool()> stillWanted);

    Scheduler& scheduler_;
    const Workspace& workspace_;
    Processes& processes_;
    OpenNewInstance openNewInstance_;
    std::function<void()> terminateApplication_;
    /// The restart coroutine and the delayed termination check it after every wait.
    Lifetime lifetime_;
};

} // namespace lq
