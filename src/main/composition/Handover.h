#pragma once
// A later launch of the application, handed over by the single-instance facility, is a reopen
// for the running one: it shows the settings window (unless the installer is handing over).
//
// A successor (a restart, or the copy the installer just started) is told the process it
// replaces: it waits for that one to end before it claims the single instance, or it would hand
// its launch over to the very process about to quit, and exit.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "main/composition/LaunchOptions.h"
#include "onboarding/InstallerCleanupService.h"
#include "platform/Processes.h"
#include "platform/SingleInstance.h"
#include "shell/AppDelegate.h"

#include <optional>

namespace lq {

/// The delegate must outlive the instance's hand-overs (reset `onHandover` before it goes). A
/// launch with --trigger runs its action instead of reopening.
inline void reopenOnHandover(SingleInstance& instance, AppDelegate& delegate)
{
    instance.onHandover = [&delegate](const QStringList& arguments) {
        if (const auto action = handedOverTrigger(arguments)) delegate.triggerShortcutAction(*action);
        else delegate.applicationShouldHandleReopen(false);
    };
}

/// Claims the single instance, first waiting (at most 5 s) for `predecessor` to end. A
/// predecessor still running then is treated like any running instance: the launch is handed
/// over to it.
inline Task<SingleInstance::Claim> claimAfterPredecessor(Scheduler& scheduler, const Processes& processes,
                                                        SingleInstance& instance, QStringList arguments,
                                                        std::optional<qint64> predecessor)
{
    if (predecessor) {
        const Task<bool> waiting = InstallerCleanupService::waitForPredecessor(scheduler, processes, *predecessor);
        co_await waiting;
    }
    co_return instance.claim(arguments);
}

} // namespace lq
