#pragma once
// Programs on the simulated desktop: nothing ever runs on the machine. Every launch and run is
// recorded with its virtual time; by default both are refused, so a restart or an installer step
// on the simulated desktop starts nothing. Tests may let launches start (each gets the next made-up
// process id) and say which process ids are running. Callable from any thread; tests read the
// records once the calls are done.

#include "base/Clock.h"
#include "platform/Processes.h"

#include <QSet>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace lq {

class Scheduler;

class SimProcesses final : public Processes {
public:
    /// `scheduler` tells the virtual time of each call and outlives this object.
    explicit SimProcesses(const Scheduler& scheduler);

    ProcessLaunch launch(const QString& program, const QStringList& arguments) override;
    /// Runs nothing: the answer is a program that did not start.
    ProcessRun run(const QString& program, const QStringList& arguments) override;
    bool isRunning(qint64 pid) const override;

    struct Call {
        Instant at;
        QString program;
        QStringList arguments;
        bool onMainThread = false;
        /// The program followed by its arguments.
        QStringList command() const { return QStringList{program} + arguments; }
    };

    // --- Scripting --------------------------------------------------------------------------
    /// Why launches fail; none: each launch starts with the next process id.
    std::optional<QString> launchFailure = QStringLiteral("the simulated desktop starts no programs");
    qint64 nextPid = 4242;
    /// Lets launches start from now on; this object.
    SimProcesses& startingPrograms()
    {
        launchFailure = std::nullopt;
        return *this;
    }
    /// The process ids the desktop reports as running; a launch adds none.
    QSet<qint64> running;

    // --- Records ----------------------------------------------------------------------------
    std::vector<Call> launches;
    std::vector<Call> runs;

private:
    Call record(const QString& program, const QStringList& arguments) const;

    const Scheduler& scheduler_;
    mutable std::mutex mutex_;
};

} // namespace lq
