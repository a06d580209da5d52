#pragma once
// Where blocking calls run (accessibility reads, pasteboard and process calls): a pool of worker
// threads, never the main thread. `co_await lq::runBlocking([] { return slowCall(); })`.
//
// The pool starts threads as work arrives, up to max(8, ideal thread count), and keeps them.
// It does not grow beyond that: a call that hangs holds one thread until it returns, and when
// every thread hangs further work waits in the queue (FIFO).

#include "base/Task.h"
#include "base/WorkerThreads.h"

#include <functional>

namespace lq {

class BlockingPool {
public:
    explicit BlockingPool(int maxThreads = defaultMaxThreads());
    /// Runs the work already queued, then joins the threads.
    ~BlockingPool() = default;

    /// The process-wide pool.
    static BlockingPool& shared();
    static int defaultMaxThreads();

    /// Queues `work`; callable from any thread.
    void post(std::function<void()> work) { threads_.post(std::move(work)); }

    /// Runs `fn` (copyable, like every std::function) on a worker and yields its result. Awaiters
    /// on the main thread resume on the main thread; other awaiters resume on the worker.
    template<typename Fn>
    auto run(Fn fn)
    {
        return detail::runOn(threads_, std::move(fn));
    }

    /// Whether the calling thread is one of this pool's workers.
    bool isWorkerThread() const { return threads_.isWorkerThread(); }

private:
    detail::WorkerThreads threads_;
};

/// Runs `fn` on the shared blocking pool.
template<typename Fn>
auto runBlocking(Fn fn)
{
    return BlockingPool::shared().run(std::move(fn));
}

} // namespace lq
