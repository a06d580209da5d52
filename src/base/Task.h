#pragma once
// lq::Task<T>: the result of asynchronous work, shared by any number of awaiters.
//
// A coroutine returning Task<T> starts at once (like an unstructured task), runs until its first
// suspension, and keeps its value once it has one. Any number of coroutines, on the main thread or
// on workers, may co_await it, before or after it completes; each gets a copy of the value.
// An awaiter on the main thread is resumed on the main thread (through Main::post); an awaiter on
// another thread is resumed on the thread that completes the task.
//
// A task is never cancelled unless asked: cancel() only sets its cancellation token, which the
// coroutine reads with `co_await lq::currentCancellation` and honours where it chooses.
//
// Coroutine parameters are copied into the frame: take them by value. A member coroutine that may
// outlive its object holds a guard (QPointer / weak_ptr) and checks it after every suspension.

#include "base/Cancellation.h"
#include "base/Main.h"

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lq {

template<typename T = void>
class Task;

/// co_await lq::currentCancellation inside a Task coroutine yields its CancellationToken.
struct CurrentCancellationTag {};
inline constexpr CurrentCancellationTag currentCancellation{};

namespace detail {

template<typename T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

/// Shared state of one task: its value once set, the continuations waiting for it, its canceller.
template<typename T>
class TaskState {
public:
    using Value = StoredValue<T>;

    bool isReady() const
    {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

    /// Sets the value once and wakes every waiter; a second completion is ignored.
    void complete(Value value)
    {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_.emplace(std::move(value));
            waiters.swap(waiters_);
        }
        for (auto& wake : waiters) wake();
    }

    /// Registers `wake` to run at completion; returns false (without registering) when already complete.
    bool addWaiter(std::function<void()> wake)
    {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        waiters_.push_back(std::move(wake));
        return true;
    }

    /// The value; only valid once ready.
    const Value& value() const
    {
        std::lock_guard lock(mutex_);
        assert(value_.has_value());
        return *value_;
    }

    CancellationSource& canceller() { return canceller_; }

private:
    mutable std::mutex mutex_;
    std::optional<Value> value_;
    std::vector<std::function<void()>> waiters_;
    CancellationSource canceller_;
};

template<typename T>
class TaskAwaiter {
public:
    explicit TaskAwaiter(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}

    bool await_ready() const { return state_->isReady(); }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        const bool resumeOnMain = Main::isCurrent();
        return state_->addWaiter([handle, resumeOnMain] {
            if (resumeOnMain)
                Main::post([handle] { handle.resume(); });
            else
                handle.resume();
        });
    }

    T await_resume() const
    {
        if constexpr (!std::is_void_v<T>) return state_->value();
    }

private:
    std::shared_ptr<TaskState<T>> state_;
};

template<typename T>
struct PromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    // Errors are values in this code base; an exception escaping a task is a bug.
    void unhandled_exception() noexcept { std::terminate(); }

    auto await_transform(CurrentCancellationTag) noexcept
    {
        struct Ready {
            CancellationToken token;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            CancellationToken await_resume() const noexcept { return token; }
        };
        return Ready{state->canceller().token()};
    }
    template<typename Awaitable>
    decltype(auto) await_transform(Awaitable&& awaitable) noexcept
    {
        return std::forward<Awaitable>(awaitable);
    }
};

template<typename T>
struct Promise : PromiseBase<T> {
    Task<T> get_return_object();
    template<typename U>
    void return_value(U&& value) { this->state->complete(std::forward<U>(value)); }
};

template<>
struct Promise<void> : PromiseBase<void> {
    Task<void> get_return_object();
    void return_void() { this->state->complete(std::monostate{}); }
};

} // namespace detail

template<typename T>
class Task {
public:
    using promise_type = detail::Promise<T>;
    using ValueType = T;

    /// An empty task handle; awaiting it is a bug. Assign a real task before use.
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return state_ != nullptr; }
    bool isReady() const { return state_ && state_->isReady(); }

    /// The value of a finished task.
    decltype(auto) result() const
    {
        assert(isReady());
        if constexpr (!std::is_void_v<T>) return static_cast<const T&>(state_->value());
    }

    /// Asks the task to stop; it decides how (see currentCancellation).
    void cancel() const
    {
        if (state_) state_->canceller().cancel();
    }
    bool isCancelled() const { return state_ && state_->canceller().isCancelled(); }

    detail::TaskAwaiter<T> operator co_await() const { return detail::TaskAwaiter<T>(state_); }

    /// Calls `callback` with the value when the task finishes: on the main thread when registered
    /// from it (always later, through Main::post), else on the completing thread (or at once).
    template<typename Callback>
    void then(Callback callback) const
    {
        const bool onMain = Main::isCurrent();
        // The waiter holds its task weakly: a task that never finishes and that nobody holds any
        // more goes away with its waiters. While it completes, its state is held by the completer.
        std::weak_ptr<detail::TaskState<T>> weakState = state_;
        auto wake = [onMain, weakState, callback = std::move(callback)]() mutable {
            auto state = weakState.lock();
            if (!state) return;
            auto deliver = [state, callback = std::move(callback)]() mutable {
                if constexpr (std::is_void_v<T>) callback();
                else callback(static_cast<const T&>(state->value()));
            };
            if (onMain) Main::post(std::move(deliver));
            else deliver();
        };
        if (!state_->addWaiter(wake)) wake();
    }

    /// A task that is already finished with `value`.
    template<typename U = T>
        requires(!std::is_void_v<U>)
    static Task fromValue(U value)
    {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->complete(std::move(value));
        return Task(std::move(state));
    }
    static Task finished()
        requires std::is_void_v<T>
    {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->complete(std::monostate{});
        return Task(std::move(state));
    }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {
template<typename T>
Task<T> Promise<T>::get_return_object() { return Task<T>(this->state); }
inline Task<void> Promise<void>::get_return_object() { return Task<void>(this->state); }
} // namespace detail

/// A task completed by hand: bridges callbacks and threads into the task world.
template<typename T = void>
class TaskCompletion {
public:
    TaskCompletion() : state_(std::make_shared<detail::TaskState<T>>()) {}

    Task<T> task() const { return Task<T>(state_); }

    /// Completes the task; later calls are ignored. Callable from any thread.
    // A local copy of the state keeps it alive while waiters run: a resumed waiter may destroy
    // this TaskCompletion.
    template<typename U = T>
        requires(!std::is_void_v<U>)
    void resolve(U value) const
    {
        auto state = state_;
        state->complete(std::move(value));
    }
    void resolve() const
        requires std::is_void_v<T>
    {
        auto state = state_;
        state->complete(std::monostate{});
    }

    bool isResolved() const { return state_->isReady(); }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

/// `co_await lq::onMain()` continues on the main thread (at once when already there).
struct MainHop {
    bool await_ready() const { return Main::isCurrent(); }
    void await_suspend(std::coroutine_handle<> handle) const { Main::post([handle] { handle.resume(); }); }
    void await_resume() const {}
};
inline MainHop onMain() { return {}; }

/// Starts a fire-and-forget coroutine (a lambda returning Task<>), keeping the lambda alive in the
/// frame. Use for main-thread work that nobody awaits.
template<typename Lambda>
Task<> detach(Lambda lambda)
{
    co_await std::move(lambda)();
}

} // namespace lq
