/*
 * Decides the relaunch in a chain. beginSession checks the preflight once; if it is not yet
 * granted, a one-second tick waits for it to flip, then a coroutine probes live capture up to
 * twice and sets a verdict, which can be set only once per session. shouldRelaunch weighs that
 * verdict against the stored relaunch count and the install location. armRelaunch persists
 * completion, then schedules the restart and a watchdog. Timers and coroutines check the lifetime
 * watch before they touch the advisor.
 */
#include "onboarding/WizardRelaunchAdvisor.h"

#include "app/PermissionManager.h"
#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "onboarding/InstallerHandover.h"
#include "onboarding/OnboardingService.h"
#include "platform/UserDefaults.h"
#include "settings/AppRestartService.h"
#include "settings/LaunchAtLoginService.h"

#include <QtGlobal>

namespace lq {

namespace {

constexpr auto relaunchLog = &componentLog<"WizardRelaunch">;

QString outcome(bool ok)
{
    return ok ? QStringLiteral("passed") : QStringLiteral("failed");
}

} // namespace

WizardRelaunchAdvisor::WizardRelaunchAdvisor(Services services) : s_(std::move(services)) {}

WizardRelaunchAdvisor::~WizardRelaunchAdvisor()
{
    // Stops a probe sequence still in flight at its next cancellation check.
    if (probeCancel_) probeCancel_->cancel();
}

std::unique_ptr<WizardRelaunchAdvisor> WizardRelaunchAdvisor::makeDefault(Scheduler& scheduler,
                                                                          OnboardingService& onboarding,
                                                                          PermissionManager& permissions,
                                                                          AppRestartService& restartService,
                                                                          LaunchAtLoginService& launchAtLogin,
                                                                          const InstallerHandover& installer)
{
    // The lambdas capture the services by reference, so each one must outlive the advisor it
    // serves.
    auto advisor = std::make_unique<WizardRelaunchAdvisor>(Services{
        scheduler,
        onboarding,
        [&permissions] { return permissions.isRunningFromApplications(); },
        [&installer] { return installer.isHandingOffToInstalledApp(); },
        [&launchAtLogin] { launchAtLogin.syncWithSystem(); },
    });
    advisor->preflight = [&permissions] { return permissions.isScreenRecordingPreflighted(); };
    // The live probe blocks while the desktop answers: it runs on a worker, awaited on the main thread.
    advisor->probe = [&permissions]() -> Task<bool> {
        return runBlocking([&permissions] { return permissions.hasScreenRecordingPermission(); });
    };
    advisor->restart = [&restartService](std::function<bool()> stillWanted) {
        restartService.restart(std::move(stillWanted));
    };
    return advisor;
}

QString WizardRelaunchAdvisor::name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::unknown: return QStringLiteral("unknown");
    case Verdict::noRelaunchNeeded: return QStringLiteral("noRelaunchNeeded");
    case Verdict::relaunchNeeded: return QStringLiteral("relaunchNeeded");
    }
    // Reached only for a value outside the three enumerators, which reads as unknown.
    return QStringLiteral("unknown");
}

void WizardRelaunchAdvisor::beginSession()
{
    // A second call keeps both the verdict and the running watch; only endSession reopens the
    // session.
    if (sessionActive_) {
        relaunchLog().info(QStringLiteral("beginSession re-entry ignored — session already active (verdict preserved)"));
        return;
    }
    sessionActive_ = true;
    verdict_ = Verdict::unknown;
    // A grant seen at the start settles noRelaunchNeeded at once, with no timer and no probe.
    if (preflight && preflight()) {
        relaunchLog().info(QStringLiteral("Baseline Screen Recording preflight granted — verdict noRelaunchNeeded, probe skipped"));
        setVerdict(Verdict::noRelaunchNeeded);
        return;
    }
    relaunchLog().info(QStringLiteral("Baseline Screen Recording preflight not granted — watching for the flip"));
    // Ticks once a second while the advisor lives; the tick itself or endSession cancels it.
    preflightTimer_ = lifetime_.everyWhileAlive(s_.scheduler, kPreflightInterval, [this] {
        preflightTick();
    });
}

void WizardRelaunchAdvisor::preflightTick()
{
    // Late ticks after endSession or after a verdict only stop the timer.
    if (!sessionActive_ || verdict_ != Verdict::unknown) {
        preflightTimer_.cancel();
        return;
    }
    // Each tick does nothing until the preflight reads granted; with no preflight set, probing
    // never starts.
    if (!preflight || !preflight()) return;
    relaunchLog().info(QStringLiteral("Screen Recording preflight flipped false→true — probing live capture"));
    // Cancelled before probing, so a later tick cannot start a second probe sequence.
    preflightTimer_.cancel();
    isProbing_ = true;
    // Each sequence gets a fresh source, which endSession cancels and drops.
    probeCancel_.emplace();
    runProbes(probeCancel_->token());
}

Task<> WizardRelaunchAdvisor::runProbes(CancellationToken cancelled)
{
    // The watch lets each resumption see whether the advisor was destroyed while the coroutine was
    // suspended.
    const LifetimeWatch alive = lifetime_.watch();
    co_await s_.scheduler.sleep(kFirstProbeDelay, cancelled);
    if (!alive.isAlive() || cancelled.isCancelled()) co_return;

    // With no probe set, ok stays false through both attempts, so the verdict becomes
    // relaunchNeeded.
    bool ok = false;
    if (probe) {
        Task<bool> first = probe();
        ok = co_await first;
    }
    if (!alive.isAlive()) co_return;
    relaunchLog().info(QStringLiteral("Live capture probe #1: %1").arg(outcome(ok)));

    // Only a failed first probe gets a retry: the first probe runs 0.5 s after the flip, and if it
    // fails the second runs 1.5 s later, about 2.0 s after the flip.
    if (!ok && !cancelled.isCancelled()) {
        co_await s_.scheduler.sleep(kSecondProbeDelay, cancelled);
        if (!alive.isAlive() || cancelled.isCancelled()) co_return;
        if (probe) {
            Task<bool> second = probe();
            ok = co_await second;
        }
        if (!alive.isAlive()) co_return;
        relaunchLog().info(QStringLiteral("Live capture probe #2: %1").arg(outcome(ok)));
    }
    // A sequence cancelled by endSession sets no verdict.
    if (cancelled.isCancelled()) co_return;
    isProbing_ = false;
    setVerdict(ok ? Verdict::noRelaunchNeeded : Verdict::relaunchNeeded);
}

void WizardRelaunchAdvisor::setVerdict(Verdict newVerdict)
{
    // Only the first known verdict of a session is kept, and unknown is never recorded.
    if (verdict_ != Verdict::unknown || newVerdict == Verdict::unknown) return;
    verdict_ = newVerdict;
    relaunchLog().info(QStringLiteral("Verdict: %1").arg(name(newVerdict)));
}

void WizardRelaunchAdvisor::endSession()
{
    preflightTimer_.cancel();
    if (probeCancel_) probeCancel_->cancel();
    // Dropping the source lets the next flip emplace a fresh one.
    probeCancel_.reset();
    isProbing_ = false;
    sessionActive_ = false;
}

bool WizardRelaunchAdvisor::shouldRelaunch() const
{
    if (verdict_ != Verdict::relaunchNeeded) return false;
    // A missing count reads as 0, and any nonzero count gives false.
    const int count = static_cast<int>(
        s_.onboarding.userDefaults().integerValue(s_.onboarding.wizardRelaunchCountKey).value_or(0));
    if (count != 0) return false;
    // A missing location check counts as not installed, so there is no relaunch.
    if (!s_.isRunningFromApplications || !s_.isRunningFromApplications()) return false;
    return !(s_.isHandingOffToInstalledApp && s_.isHandingOffToInstalledApp());
}

Task<bool> WizardRelaunchAdvisor::waitForVerdict(Duration timeout)
{
    const LifetimeWatch alive = lifetime_.watch();
    const Instant deadline = s_.scheduler.now() + timeout;
    // Polls every 0.05 s, so a 1 s timeout allows about 20 sleeps.
    while (alive.isAlive() && verdict_ == Verdict::unknown && s_.scheduler.now() < deadline) {
        co_await s_.scheduler.sleep(kVerdictPollInterval);
    }
    // False on timeout and when the advisor went away while waiting.
    co_return alive.isAlive() && verdict_ != Verdict::unknown;
}

void WizardRelaunchAdvisor::armRelaunch(std::function<void()> onAbandon)
{
    // A second arm would persist a second relaunch and restart twice.
    if (armed_) {
        relaunchLog().info(QStringLiteral("Relaunch already armed — ignoring"));
        return;
    }
    armed_ = true;
    relaunchLog().info(QStringLiteral("Relaunch armed — persisting completion before restart"));
    // Completion and the relaunch record are written before either timer is armed.
    s_.onboarding.markInstallWizardCompleted(true);
    // The login item is synced only when the program runs from the installed location.
    if (s_.isRunningFromApplications && s_.isRunningFromApplications() && s_.syncLoginItem) s_.syncLoginItem();
    s_.onboarding.recordAutoRelaunch();

    const LifetimeWatch alive = lifetime_.watch();
    // The restart fires at 0.9 s and the watchdog at 4.0 s, which leaves about 3.1 s for the
    // restart to end this process.
    restartTimer_ = s_.scheduler.after(kRestartDelay, [this, alive] {
        if (!alive.isAlive()) return;
        relaunchLog().info(QStringLiteral("Relaunch fired"));
        // stillWanted turns false once the watchdog has abandoned or the advisor is gone, so a
        // late restart does not terminate the process.
        if (restart) restart([this, alive] { return alive.isAlive() && !abandoned_; });
    });
    watchdogTimer_ = s_.scheduler.after(kAbandonDelay, [this, alive, onAbandon = std::move(onAbandon)] {
        if (!alive.isAlive()) return;
        abandonRelaunch();
        // onAbandon runs only after abandonRelaunch has set the flag and cleared the pending key.
        if (onAbandon) onAbandon();
    });
}

void WizardRelaunchAdvisor::abandonRelaunch()
{
    // Set first, so the restart's stillWanted check sees it from now on.
    abandoned_ = true;
    relaunchLog().error(QStringLiteral("Relaunch abandoned — restart did not take effect within %1s; completing in place")
                       .arg(kAbandonDelay.count(), 0, 'f', 6));
    // armed_ stays set, so a later armRelaunch in this process still does nothing.
    s_.onboarding.userDefaults().remove(s_.onboarding.wizardRelaunchPendingKey);
}

} // namespace lq
