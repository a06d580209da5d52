/*
 * Records every launch and run, with its virtual time and whether it came from the main thread,
 * under a mutex of its own. A launch either fails with launchFailure or receives the next value of
 * nextPid. A run always fails.
 */
#include "platform/sim/SimProcesses.h"

#include "base/Main.h"
#include "base/Scheduler.h"

namespace lq {

SimProcesses::SimProcesses(const Scheduler& scheduler) : scheduler_(scheduler) {}

SimProcesses::Call SimProcesses::record(const QString& program, const QStringList& arguments) const
{
    // The flag marks whether the call came from the main thread.
    return {scheduler_.now(), program, arguments, Main::isCurrent()};
}

ProcessLaunch SimProcesses::launch(const QString& program, const QStringList& arguments)
{
    const std::lock_guard lock(mutex_);
    launches.push_back(record(program, arguments));
    // The call has already been recorded, so failed launches appear in the record too.
    if (launchFailure) return {std::nullopt, *launchFailure};
    // Post-increment hands out 4242 first, then 4243, and so on. The new pid is not added to
    // running.
    return {nextPid++, {}};
}

ProcessRun SimProcesses::run(const QString& program, const QStringList& arguments)
{
    const std::lock_guard lock(mutex_);
    runs.push_back(record(program, arguments));
    ProcessRun result;
    // Every other field of the result keeps its default.
    result.errorDescription = QStringLiteral("the simulated desktop runs no programs");
    return result;
}

bool SimProcesses::isRunning(qint64 pid) const
{
    const std::lock_guard lock(mutex_);
    return running.contains(pid);
}

} // namespace lq
