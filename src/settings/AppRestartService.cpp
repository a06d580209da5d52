/*
 * Restarts the application. runRestart asks openNewInstance to launch the bundle again; if that
 * yields a process identifier, termination is scheduled. Otherwise launchFallback starts the own
 * executable directly with the successor option and this process's pid. Each path checks
 * stillWanted before scheduling termination and again when the delay ends, so a restart given up
 * midway leaves this instance running. lifetime_ stops work if the service is destroyed during the
 * await or the delay.
 */
#include "settings/AppRestartService.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "platform/Processes.h"
#include "platform/Workspace.h"

#include <QtGlobal>

namespace lq {

namespace {

constexpr auto restartLog = &componentLog<"AppRestart">;

} // namespace

AppRestartService::AppRestartService(Scheduler& scheduler, const Workspace& workspace, Processes& processes,
                                     OpenNewInstance openNewInstance, std::function<void()> terminateApplication)
    : scheduler_(scheduler), workspace_(workspace), processes_(processes),
      openNewInstance_(std::move(openNewInstance)), terminateApplication_(std::move(terminateApplication))
{
}

AppRestartService::~AppRestartService() = default;

void AppRestartService::restart()
{
    // An empty stillWanted means the restart is never given up.
    runRestart({});
}

void AppRestartService::restart(std::function<bool()> stillWanted)
{
    runRestart(std::move(stillWanted));
}

Task<> AppRestartService::runRestart(std::function<bool()> stillWanted)
{
    restartLog().info(QStringLiteral("Restarting app..."));
    const QString bundlePath = workspace_.mainBundlePath();
    const LifetimeWatch alive = lifetime_.watch();
    // Awaited on the main thread, so the answer is handled there whichever thread gives it.
    const InstanceLaunchResult launched =
        openNewInstance_ ? co_await openNewInstance_(bundlePath) : InstanceLaunchResult{};
    // The service may have been destroyed during the await; no member is touched after that.
    if (!alive.isAlive()) co_return;

    if (launched.processIdentifier) {
        if (stillWanted && !stillWanted()) {
            restartLog().info(QStringLiteral("New instance launched (PID %1) after the restart was given up; staying")
                              .arg(*launched.processIdentifier));
            co_return;
        }
        restartLog().info(QStringLiteral("New instance launched (PID %1), terminating").arg(*launched.processIdentifier));
        terminateAfterDelay(std::move(stillWanted));
        co_return;
    }
    const QString reason =
        launched.errorDescription.isEmpty() ? QStringLiteral("unknown error") : launched.errorDescription;
    restartLog().error(QStringLiteral("NSWorkspace launch failed: %1. Trying fallback...").arg(reason));
    launchFallback(bundlePath, stillWanted);
}

void AppRestartService::launchFallback(const QString&, const std::function<bool()>& stillWanted)
{
    // Our own executable, started directly with an argument vector (no shell, no desktop
    // dispatcher: "open" is the mailcap dispatcher on Debian, when it exists at all).
    const QStringList arguments = launchArguments + QStringList{kSuccessorOption, QString::number(workspace_.currentProcessIdentifier())};
    const ProcessLaunch launch = processes_.launch(kOwnExecutable, arguments);
    // When the fallback fails too, the app stays running rather than quitting with no successor.
    if (!launch.started()) {
        restartLog().error(QStringLiteral("Fallback launch failed: %1. App will NOT terminate.").arg(launch.errorDescription));
        return;
    }
    if (stillWanted && !stillWanted()) {
        restartLog().info(QStringLiteral("Fallback launch succeeded after the restart was given up; staying"));
        return;
    }
    restartLog().info(QStringLiteral("Fallback launch succeeded, terminating"));
    terminateAfterDelay(stillWanted);
}

void AppRestartService::terminateAfterDelay(std::function<bool()> stillWanted)
{
    // The task runs only if the service still lives after kTerminationDelay, and stillWanted is
    // asked again at that moment, so a late cancel still stops termination.
    lifetime_.afterIfAlive(scheduler_, kTerminationDelay, [this, stillWanted = std::move(stillWanted)] {
        if (stillWanted && !stillWanted()) return;
        if (terminateApplication_) terminateApplication_();
    });
}

} // namespace lq
