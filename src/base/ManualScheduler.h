#pragma once
// Virtual time for tests. A ManualScheduler is the clock, the scheduler and, while it lives, the
// main thread (it installs itself as the main executor and as the time authority, and restores
// the previous ones when destroyed). The thread that creates it is its main thread; nothing runs
// there until the test says so:
//
//   advance(d) / advanceTo(t)  move time, running due work in time order (ties in the order it was
//                              scheduled or posted), including work handed over from other threads;
//   runUntilIdle()             runs everything due now (posted work, zero-delay timers and what they
//                              post) without moving time;
//   runUntil(pred, max)        moves time event by event until `pred` holds.
//
// Worker threads: before running each piece of main-thread work and before each step of time, it
// waits until every BlockingPool / SerialLane worker is idle or waiting in blockUntil (a real
// condition-variable wait; after 10 s of real time it aborts with a message). blockUntil(t) on a
// worker returns when virtual time reaches t, so a simulated call that "hangs" for 1 s costs
// 1 s of virtual time, instantly and deterministically.
//
// A worker that must wait for the test rather than for time (a prompt the test answers) polls in
// virtual time: `while (!answered) scheduler.blockUntil(scheduler.now() + Duration(0.1));`.
//
// Destruction releases blocked workers (blockUntil returns at once from then on) and waits until
// the workers are idle; work still pending then is dropped unrun. Coroutines waiting for dropped
// work never resume (and leak), so a test lets its work finish.

#include "base/Scheduler.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace lq {

class ManualScheduler final : public Scheduler {
public:
    /// Time starts at `start` (not zero, so that a zero Instant never passes for "now") and the
    /// wall clock at `wallStart`; both move together.
    explicit ManualScheduler(Instant start = Instant{1000.0},
                             QDateTime wallStart = QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC));
    ~ManualScheduler() override;
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    const Clock& clock() const override;
    TimerHandle after(Duration delay, std::function<void()> work) override;
    TimerHandle every(Duration interval, std::function<void()> work) override;
    /// On a worker thread: returns once virtual time reaches `deadline`. Aborts on the main thread.
    void blockUntil(Instant deadline) override;

    /// Moves time forward by `duration`, running everything that falls due on the way, each at
    /// its own time. Main thread only.
    void advance(Duration duration);
    /// Moves time forward to `target` (an earlier or NaN target moves nothing but still runs
    /// what is due now). Main thread only.
    void advanceTo(Instant target);
    /// Runs everything due now without moving time. Main thread only.
    void runUntilIdle();
    /// Runs what is due, then moves time from event to event (timers, workers' blockUntil
    /// deadlines) until `predicate` holds, at most `maxVirtual` ahead; when it never holds, time
    /// ends `maxVirtual` ahead. Returns whether it holds. Main thread only.
    bool runUntil(const std::function<bool()>& predicate, Duration maxVirtual = Duration(3600.0));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lq
