#pragma once
// Virtual time and worker threads. A virtual clock (ManualScheduler) may move time only when no
// worker thread can get further without it; otherwise a simulated call that should take 1 s of
// virtual time would race the timers. Executors that run blocking work (BlockingPool, SerialLane)
// register as WorkerGroups and report each change; a worker waiting in Scheduler::blockUntil for
// virtual time counts as stalled. Production installs no authority and the reports cost one
// atomic load.
//
// Tracked workers must only ever wait for time through Scheduler::blockUntil: a worker waiting
// on anything else (a lock held by the main thread, a real sleep) looks busy for ever, and the
// ManualScheduler fails loudly after its real-time safety cap.

#include <atomic>

namespace lq {

/// One tracked worker thread's standing with the authority. `waitingForTime` is written by the
/// authority only, under its own lock (set when the worker blocks, cleared when time releases it).
struct WorkerSlot {
    std::atomic<bool> waitingForTime{false};
};

/// A set of worker threads the authority watches.
class WorkerGroup {
public:
    virtual ~WorkerGroup() = default;
    /// Whether some thread of the group can make progress without time moving: it runs work and
    /// is not waiting for time, or work is queued and a thread is (or can be started) free for it.
    virtual bool canProgress() const = 0;
};

/// Decides when virtual time may move. At most one is installed at a time.
class TimeAuthority {
public:
    virtual ~TimeAuthority() = default;
    /// Some worker group's state changed; re-examine whether time may move.
    virtual void workersChanged() = 0;

    /// Installs `authority` (nullptr: none); returns the previous one.
    static TimeAuthority* install(TimeAuthority* authority);

    /// Called by worker groups after a change that may make them stall (not holding their locks).
    static void notifyWorkersChanged();

    static void addGroup(const WorkerGroup* group);
    static void removeGroup(const WorkerGroup* group);
    /// Whether any registered group can make progress.
    static bool anyGroupCanProgress();

    /// The calling thread's slot when it is a tracked worker, else nullptr.
    static WorkerSlot* currentWorker();
    /// Marks the calling thread as a tracked worker (worker groups call this on their threads).
    static void setCurrentWorker(WorkerSlot* slot);
};

} // namespace lq
