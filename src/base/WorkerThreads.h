#pragma once
// The machinery under BlockingPool and SerialLane: a FIFO queue served by up to a fixed number of
// threads, started when work arrives and kept until destruction. With one thread the queue is
// strictly serial. It reports to the TimeAuthority so that virtual time waits for its workers.

#include "base/Task.h"
#include "base/TimeAuthority.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace lq::detail {

class WorkerThreads final : public WorkerGroup {
public:
    /// `name` names the threads (the OS keeps its last 15 characters after the final '.').
    WorkerThreads(QString name, int maxThreads);
    /// Runs every item still queued (and whatever those items queue), then joins the threads.
    /// Never call it from one of these threads.
    ~WorkerThreads() override;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void post(std::function<void()> work);
    /// Whether the calling thread is one of these threads.
    bool isWorkerThread() const;
    bool canProgress() const override;

private:
    struct Worker {
        std::thread thread;
        WorkerSlot slot;
        bool busy = false;
    };

    void startWorkerLocked();
    void serve(Worker& worker);

    const QString name_;
    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t idle_ = 0; // started threads not running an item (including ones still starting)
    bool stopping_ = false;
};

/// Runs `fn` on `threads` and yields its result. The task completes on the worker thread: awaiters
/// on the main thread resume there, any other awaiter resumes on the worker.
template<typename Fn>
auto runOn(WorkerThreads& threads, Fn fn) -> Task<std::remove_cvref_t<std::invoke_result_t<Fn&>>>
{
    using R = std::remove_cvref_t<std::invoke_result_t<Fn&>>;
    TaskCompletion<R> completion;
    threads.post([fn = std::move(fn), completion]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            completion.resolve();
        } else {
            completion.resolve(fn());
        }
    });
    return completion.task();
}

} // namespace lq::detail
