#pragma once
// An owner's lifetime, as the work it hands out sees it: the one way callbacks, delayed work and
// the owner's own coroutines are kept from running once their owner is gone.
//
// Rules:
// - The owner holds a Lifetime member and ends it first thing in its destructor (end()), or lets
//   it go as its last-declared member. Create, end and destroy it on the main thread.
// - Guarded work (guard, post, afterIfAlive, everyWhileAlive) checks the lifetime where it runs and does
//   nothing once it has ended, answering a default value (false, empty). It runs the owner's code
//   on the main thread: posted from any thread, a worker's result arriving after the owner is gone
//   does nothing. Checking on a worker thread proves nothing (the owner may go meanwhile); post.
// - A coroutine of the owner that awaits through wait() or nextMainTurn() never resumes into a
//   gone owner: when the lifetime ends, every coroutine suspended there is destroyed (its frame
//   freed, its locals destroyed, its task left unfinished). Await there, from the main thread,
//   tasks that finish (a worker's, a request's, a completion the owner resolves when it goes),
//   never another coroutine of the same owner: one ended with the owner never finishes, so a
//   waiter outside the lifetime would never resume. watch() serves code that only needs to ask.

#include "base/Main.h"
#include "base/Scheduler.h"
#include "base/Task.h"

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace lq {

namespace detail {

/// One suspended coroutine: resumed by its wake-up or destroyed by the lifetime's end, whichever
/// takes it first.
class SuspendedWait {
public:
    explicit SuspendedWait(std::coroutine_handle<> handle) : handle_(handle) {}
    std::coroutine_handle<> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(handle_, {});
    }
    bool isTaken() const
    {
        std::lock_guard lock(mutex_);
        return !handle_;
    }
    /// Resumes the coroutine unless the lifetime took it first.
    void resume()
    {
        if (const auto handle = take()) handle.resume();
    }

private:
    mutable std::mutex mutex_;
    std::coroutine_handle<> handle_;
};

struct LifetimeState {
    std::atomic<bool> ended = false;
    std::mutex mutex;
    std::vector<std::shared_ptr<SuspendedWait>> waits;
};

/// Registers `handle` as suspended under `lifetime`; an ended lifetime destroys it instead (null).
inline std::shared_ptr<SuspendedWait> suspendUnder(const std::weak_ptr<LifetimeState>& lifetime,
                                                   std::coroutine_handle<> handle)
{
    const std::shared_ptr<LifetimeState> state = lifetime.lock();
    if (state && !state->ended) {
        auto wait = std::make_shared<SuspendedWait>(handle);
        std::lock_guard lock(state->mutex);
        if (!state->ended) {
            std::erase_if(state->waits, [](const auto& earlier) { return earlier->isTaken(); });
            state->waits.push_back(wait);
            return wait;
        }
    }
    handle.destroy();
    return nullptr;
}

template<typename T>
class LifetimeTaskWait {
public:
    LifetimeTaskWait(std::weak_ptr<LifetimeState> lifetime, Task<T> task)
        : lifetime_(std::move(lifetime)), task_(std::move(task)) {}

    bool await_ready() const { return task_.isReady(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Nothing of the frame is touched after it may have been destroyed.
        const Task<T> task = task_;
        if (auto wait = suspendUnder(lifetime_, handle))
            task.then([wait](const auto&...) { wait->resume(); });
    }
    T await_resume() const
    {
        if constexpr (!std::is_void_v<T>) return task_.result();
    }

private:
    std::weak_ptr<LifetimeState> lifetime_;
    Task<T> task_;
};

struct LifetimeMainTurn {
    std::weak_ptr<LifetimeState> lifetime;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        if (auto wait = suspendUnder(lifetime, handle)) Main::post([wait] { wait->resume(); });
    }
    void await_resume() const {}
};

} // namespace detail

/// Asks whether a Lifetime still runs, without keeping it. Copyable and usable on any thread:
/// what a worker holds to hand its result back (post).
class LifetimeWatch {
public:
    /// Watches nothing: never alive.
    LifetimeWatch() = default;
    explicit LifetimeWatch(std::weak_ptr<detail::LifetimeState> state) : state_(std::move(state)) {}

    bool isAlive() const
    {
        const auto state = state_.lock();
        return state && !state->ended;
    }
    explicit operator bool() const { return isAlive(); }

    /// `work` that runs only while the lifetime does; afterwards it does nothing and answers a
    /// default value.
    template<typename Work>
    auto guard(Work work) const
    {
        return [watch = *this, work = std::move(work)](auto&&... args) {
            using Result = std::invoke_result_t<const Work&, decltype(args)...>;
            if (watch.isAlive()) return std::invoke(work, std::forward<decltype(args)>(args)...);
            return Result();
        };
    }
    /// Queues `work` for the main thread, where it runs only if the lifetime still does.
    void post(std::function<void()> work) const { Main::post(guard(std::move(work))); }

private:
    std::weak_ptr<detail::LifetimeState> state_;
};

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { end(); }

    /// Ends it: guarded work does nothing from now on, and the coroutines suspended in wait() or
    /// nextMainTurn() are destroyed here. Idempotent.
    void end()
    {
        std::vector<std::shared_ptr<detail::SuspendedWait>> waits;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ended.exchange(true)) return;
            waits.swap(state_->waits);
        }
        for (const auto& wait : waits)
            if (const auto handle = wait->take()) handle.destroy();
    }

    bool isAlive() const { return !state_->ended; }
    LifetimeWatch watch() const { return LifetimeWatch(state_); }

    /// `work` that runs only while this lifetime does (see LifetimeWatch::guard).
    template<typename Work>
    auto guard(Work work) const { return watch().guard(std::move(work)); }
    /// The same, handing `owner` to `work` first (a member function or a callable taking the owner).
    template<typename Owner, typename Work>
    auto guard(Owner& owner, Work work) const
    {
        return guard([owner = &owner, work = std::move(work)](auto&&... args) {
            return std::invoke(work, *owner, std::forward<decltype(args)>(args)...);
        });
    }

    /// Queues `work` for the main thread, where it runs only if this lifetime still does.
    /// Callable from any thread: the way a worker hands its result back.
    void post(std::function<void()> work) const { watch().post(std::move(work)); }
    /// `work` on the main thread after `delay`, only if this lifetime still runs by then.
    TimerHandle afterIfAlive(Scheduler& scheduler, Duration delay, std::function<void()> work) const
    {
        return scheduler.after(delay, guard(std::move(work)));
    }
    /// `work` every `interval` while this lifetime runs.
    TimerHandle everyWhileAlive(Scheduler& scheduler, Duration interval, std::function<void()> work) const
    {
        return scheduler.every(interval, guard(std::move(work)));
    }

    /// `co_await lifetime.wait(task)`: the task's value, on the main thread when awaited there; a
    /// coroutine still waiting when the lifetime ends is destroyed instead of resumed.
    // By reference: GCC 12 may destroy a co_await expression's other temporaries twice.
    template<typename T>
    detail::LifetimeTaskWait<T> wait(const Task<T>& task) const { return {state_, task}; }
    /// `co_await lifetime.nextMainTurn()`: continues on the main thread's next turn (also when
    /// already there), unless the lifetime ends first.
    detail::LifetimeMainTurn nextMainTurn() const { return {state_}; }

private:
    std::shared_ptr<detail::LifetimeState> state_ = std::make_shared<detail::LifetimeState>();
};

} // namespace lq
