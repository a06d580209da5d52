#pragma once
// A FIFO serial executor: the C++ form of an actor that runs operations one after another.
// Operations start strictly in the order run() was called, each only after the one before has
// finished, even while that one is suspended. Nothing times out: an operation that never ends
// holds up every later one, so each operation must end on its own.

#include "base/Task.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace lq {

class SerialExecutor {
public:
    /// Queues `operation` (a callable returning Task<R>, copied into the queue) and yields its
    /// result. Callable from any thread. When nothing is running, the operation starts inside
    /// this call. Otherwise it starts when the previous one finishes: on the main thread when
    /// run() was called there, else on the thread that finished the previous operation.
    /// The executor may be destroyed while operations are queued; they still run.
    template<typename Operation>
    auto run(Operation operation) -> Task<typename std::invoke_result_t<Operation&>::ValueType>
    {
        TaskCompletion<> finished;
        Task<> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(tail_, finished.task());
        }
        return runAfter(std::move(previous), std::move(operation), std::move(finished));
    }

private:
    template<typename Operation, typename R = typename std::invoke_result_t<Operation&>::ValueType>
    static Task<R> runAfter(Task<> previous, Operation operation, TaskCompletion<> finished)
    {
        if (previous.isValid()) co_await previous;
        if constexpr (std::is_void_v<R>) {
            co_await operation();
            finished.resolve();
        } else {
            R result = co_await operation();
            finished.resolve();
            co_return result;
        }
    }

    std::mutex mutex_;
    Task<> tail_; // finishes when the last queued operation has finished
};

} // namespace lq
