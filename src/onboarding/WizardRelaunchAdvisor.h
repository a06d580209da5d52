#pragma once
// Whether the application must restart before screen capture works. A Screen Recording grant made
// while the install wizard is open may only take effect in a new process: during one wizard
// session the advisor watches the preflight (every 1.0 s), probes live capture once it flips to
// granted (0.5 s later, and again 1.5 s after a failure), and keeps the outcome as its verdict.
// When the wizard finishes it may arm one relaunch, which persists the wizard's completion first
// and completes in place when the restart has not ended the process within 4.0 s. Main thread only.

#include "base/Lifetime.h"
#include "base/Cancellation.h"
#include "base/Scheduler.h"
#include "base/Task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class AppRestartService;
class InstallerHandover;
class LaunchAtLoginService;
class OnboardingService;
class PermissionManager;

class WizardRelaunchAdvisor {
public:
    enum class Verdict { unknown, noRelaunchNeeded, relaunchNeeded };

    static constexpr Duration kPreflightInterval{1.0};
    static constexpr Duration kFirstProbeDelay{0.5};
    static constexpr Duration kSecondProbeDelay{1.5};
    static constexpr Duration kRestartDelay{0.9};
    static constexpr Duration kAbandonDelay{4.0};
    static constexpr Duration kVerdictPollInterval{0.05};

    /// Restarts the application. The new instance is started at once; this process terminates
    /// later only while `stillWanted()` answers true (the watchdog may have given up by then).
    using Restart = std::function<void(std::function<bool()> stillWanted)>;

    /// What the advisor reads and calls besides its three operations; all must outlive it.
    struct Services {
        Scheduler& scheduler;
        OnboardingService& onboarding;
        /// Whether the program runs from its installed location.
        std::function<bool()> isRunningFromApplications;
        /// Whether this process is about to hand over to an installed copy.
        std::function<bool()> isHandingOffToInstalledApp;
        /// Brings the launch-at-login setting in line with the system's login item.
        std::function<void()> syncLoginItem;
    };

    explicit WizardRelaunchAdvisor(Services services);
    ~WizardRelaunchAdvisor();
    WizardRelaunchAdvisor(const WizardRelaunchAdvisor&) = delete;
    WizardRelaunchAdvisor& operator=(const WizardRelaunchAdvisor&) = delete;

    /// An advisor with the same default operations that its creator owns (several applications in
    /// one process, as in tests).
    static std::unique_ptr<WizardRelaunchAdvisor> makeDefault(Scheduler& scheduler, OnboardingService& onboarding,
                                                              PermissionManager& permissions,
                                                              AppRestartService& restartService,
                                                              LaunchAtLoginService& launchAtLogin,
                                                              const InstallerHandover& installer);

    /// Is Screen Recording granted by the preflight test.
    std::function<bool()> preflight;
    /// Does live screen capture work (may take a while; awaited on the main thread).
    std::function<Task<bool>()> probe;
    Restart restart;

    /// Opens a session and starts the watch; ignored while a session is open.
    void beginSession();
    /// Stops the watch and the probes; the verdict stays until the next session.
    void endSession();

    /// A relaunch is needed, none was made yet for this installation, the program runs from its
    /// installed location and is not handing over to an installed copy.
    bool shouldRelaunch() const;
    /// True when the verdict is known, at once or within `timeout` (checked every 0.05 s).
    Task<bool> waitForVerdict(Duration timeout);
    /// Persists the wizard's completion and restarts 0.9 s later; `onAbandon` runs 4.0 s after
    /// arming when the process still runs. Arms once per process: later calls do nothing.
    void armRelaunch(std::function<void()> onAbandon);

    Verdict verdict() const { return verdict_; }
    bool isProbing() const { return isProbing_; }
    bool sessionActive() const { return sessionActive_; }

    /// "unknown", "noRelaunchNeeded", "relaunchNeeded".
    static QString name(Verdict verdict);

private:
    void preflightTick();
    Task<> runProbes(CancellationToken cancelled);
    void setVerdict(Verdict newVerdict);
    void abandonRelaunch();

    Services s_;
    Verdict verdict_ = Verdict::unknown;
    bool isProbing_ = false;
    bool sessionActive_ = false;
    bool armed_ = false;
    bool abandoned_ = false;
    ScopedTimer preflightTimer_;
    /// Stops the running probe sequence at its next check.
    std::optional<CancellationSource> probeCancel_;
    ScopedTimer restartTimer_;
    ScopedTimer watchdogTimer_;
    Lifetime lifetime_;
};

} // namespace lq
