#pragma once
// Timers and delayed work, on the main thread. The only way subsystem code waits for time:
// `after` for one-shot work, `every` for repeating work, `sleep` inside coroutines.
// Production runs on the Qt main event loop (QtScheduler); tests use ManualScheduler, whose
// virtual time moves only when the test advances it.

#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/Task.h"

#include <functional>
#include <memory>

class QObject;

namespace lq {

namespace detail {
struct TimerState;
}

/// Refers to scheduled work. Copies refer to the same work. Dropping a handle does not cancel.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}

    /// Stops the work: a one-shot that has not run never runs; a repeating one runs no more.
    /// Idempotent; callable from any thread (from another thread, a run that is already
    /// starting on the main thread still happens).
    void cancel();
    /// Scheduled and neither run (one-shot) nor cancelled.
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> state_;
};

/// Owns scheduled work: cancels it when destroyed or when given other work.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(TimerHandle handle) : handle_(std::move(handle)) {}
    ScopedTimer(ScopedTimer&&) = default;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept
    {
        if (this != &other) {
            handle_.cancel();
            handle_ = std::move(other.handle_);
            other.handle_ = {};
        }
        return *this;
    }
    ScopedTimer& operator=(TimerHandle handle)
    {
        handle_.cancel();
        handle_ = std::move(handle);
        return *this;
    }
    ~ScopedTimer() { handle_.cancel(); }

    void cancel() { handle_.cancel(); }
    bool isActive() const { return handle_.isActive(); }

private:
    TimerHandle handle_;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual const Clock& clock() const = 0;
    Instant now() const { return clock().now(); }

    /// Runs `work` on the main thread once `delay` has passed (a zero, negative or NaN delay: as
    /// soon as possible, after work already posted). Callable from any thread.
    virtual TimerHandle after(Duration delay, std::function<void()> work) = 0;

    /// Runs `work` on the main thread every `interval`, the first time one interval from now.
    /// Intervals below 1 ms (or NaN) count as 1 ms. Callable from any thread.
    virtual TimerHandle every(Duration interval, std::function<void()> work) = 0;

    /// Runs `work` once `delay` has passed, on a timer thread of the scheduler's own where it has
    /// one, so that a deadline holds while the main thread is busy. `work` must be short and
    /// thread-safe. Callable from any thread. A scheduler without such a thread runs it as `after`.
    virtual TimerHandle afterOffMain(Duration delay, std::function<void()> work) { return after(delay, std::move(work)); }

    /// Blocks the calling worker thread until `deadline` (never call it on the main thread).
    /// For simulated latency on worker threads; production code awaits `sleep` instead.
    virtual void blockUntil(Instant deadline) = 0;

    /// Suspends the calling coroutine for `delay`. Resumes on the main thread when called there,
    /// else on a BlockingPool worker. Yields true when the full delay passed, false when `token`
    /// cancelled it first (then it resumes at once; an already cancelled token: no wait at all).
    Task<bool> sleep(Duration delay, CancellationToken token = {});
};

/// The production scheduler: precise Qt timers on the main event loop, the system clock.
/// Construct and destroy it on the main thread; destroying it drops the work still scheduled.
/// Intervals are whole milliseconds (at least 1 ms for `every`; delays are rounded up).
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(const Clock& clock = SystemClock::shared());
    ~QtScheduler() override;

    const Clock& clock() const override { return clock_; }
    TimerHandle after(Duration delay, std::function<void()> work) override;
    TimerHandle every(Duration interval, std::function<void()> work) override;
    /// On one timer thread, started with the first such work and stopped with the scheduler.
    TimerHandle afterOffMain(Duration delay, std::function<void()> work) override;
    /// Waits in real time on a condition variable.
    void blockUntil(Instant deadline) override;

private:
    void onMainThread(std::function<void()> work);
    void startOneShot(std::shared_ptr<detail::TimerState> state, Instant deadline, std::function<void()> work);
    void startRepeating(std::shared_ptr<detail::TimerState> state, Duration interval, std::function<void()> work);

    struct OffMainTimers;

    const Clock& clock_;
    std::unique_ptr<QObject> context_; // owns the timers; lives on the main thread
    std::unique_ptr<OffMainTimers> offMain_;
};

} // namespace lq
