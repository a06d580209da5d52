#pragma once
// The main thread: where everything the user sees runs. In the application it is the Qt main
// event loop; in tests a ManualScheduler stands in for it so that tests decide when it runs.

#include <functional>

namespace lq {

/// Runs work on the main thread, one item after another in the order posted.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    /// Queues `work`; callable from any thread; never runs `work` inside the call.
    virtual void post(std::function<void()> work) = 0;
    /// Whether the calling thread is the main thread.
    virtual bool isCurrentThread() const = 0;
};

namespace Main {
/// Queues `work` for the main thread (FIFO). Callable from any thread.
void post(std::function<void()> work);
/// Whether the caller runs on the main thread.
bool isCurrent();
/// Replaces the main executor (tests install a ManualScheduler); nullptr restores the Qt one.
/// Returns the previous one.
MainExecutor* install(MainExecutor* executor);
/// The executor in use.
MainExecutor& executor();
} // namespace Main

} // namespace lq
