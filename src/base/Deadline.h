#pragma once
// Racing a task against a time-out without cancelling either side: the capture stages are
// bounded this way, and whatever misses its deadline keeps running and may be picked up later.

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Task.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace lq {

/// A lock and a fired flag: lets exactly one of several racers through. The first tryFire()
/// returns true, every later one (on any thread) false.
class AtomicOnce {
public:
    bool tryFire()
    {
        std::lock_guard lock(lock_);
        return !std::exchange(fired_, true);
    }
    bool hasFired() const
    {
        std::lock_guard lock(lock_);
        return fired_;
    }

private:
    mutable std::mutex lock_;
    bool fired_ = false;
};

/// Which came first: the awaited value (`finished`, carrying it) or the time-out.
template<typename T>
class DeadlineAwaitOutcome {
public:
    enum class Kind { finished, deadlineExpired };

    template<typename U = T>
        requires(!std::is_void_v<U>)
    static DeadlineAwaitOutcome finished(std::type_identity_t<U> value)
    {
        return DeadlineAwaitOutcome(std::move(value));
    }
    static DeadlineAwaitOutcome finished()
        requires std::is_void_v<T>
    {
        return DeadlineAwaitOutcome(std::monostate{});
    }
    static DeadlineAwaitOutcome deadlineExpired() { return DeadlineAwaitOutcome(); }

    Kind kind() const { return value_ ? Kind::finished : Kind::deadlineExpired; }
    bool isFinished() const { return value_.has_value(); }
    bool isDeadlineExpired() const { return !value_; }

    /// The value of a finished outcome.
    template<typename U = T>
        requires(!std::is_void_v<U>)
    const U& value() const
    {
        assert(value_.has_value());
        return *value_;
    }

    friend bool operator==(const DeadlineAwaitOutcome&, const DeadlineAwaitOutcome&) = default;

private:
    DeadlineAwaitOutcome() = default;
    explicit DeadlineAwaitOutcome(detail::StoredValue<T> value) : value_(std::move(value)) {}

    std::optional<detail::StoredValue<T>> value_;
};

/// Waits for `task` no longer than `timeout`. The first of the value and the time-out decides;
/// the loser is never cancelled: a late value is dropped, and the time-out timer runs out its
/// whole delay. The task itself is never cancelled: keep it to use a late value. A time-out of
/// zero or less, or NaN, expires at once, even when the task has already finished.
/// The outcome is delivered on the main thread when called there.
template<typename T>
Task<DeadlineAwaitOutcome<T>> awaitWithDeadline(Task<T> task, Duration timeout, Scheduler& scheduler)
{
    using Outcome = DeadlineAwaitOutcome<T>;
    if (!(timeout.count() > 0)) return Task<Outcome>::fromValue(Outcome::deadlineExpired());

    struct Race {
        AtomicOnce gate;
        TaskCompletion<Outcome> outcome;
    };
    auto race = std::make_shared<Race>();
    scheduler.after(timeout, [race] {
        if (race->gate.tryFire()) race->outcome.resolve(Outcome::deadlineExpired());
    });
    if constexpr (std::is_void_v<T>) {
        task.then([race] {
            if (race->gate.tryFire()) race->outcome.resolve(Outcome::finished());
        });
    } else {
        task.then([race](const T& value) {
            if (race->gate.tryFire()) race->outcome.resolve(Outcome::finished(value));
        });
    }
    return race->outcome.task();
}

/// Completes when `task` does or once `timeout` has passed, whichever comes first: a turn that
/// waits for other work, but never longer than its time.
inline Task<void> finishedOrTimedOut(Task<void> task, Duration timeout, Scheduler& scheduler)
{
    if (task.isReady()) co_return;
    const Task<DeadlineAwaitOutcome<void>> raced = awaitWithDeadline(std::move(task), timeout, scheduler);
    co_await raced;
}

} // namespace lq
