/*
 * Runs posted work on a set of named threads that grows on demand, each thread looping in serve()
 * over one FIFO guarded by one mutex. post() starts a thread while queued items outnumber idle
 * threads and the cap allows it; the busy flags and idle_ feed canProgress() for the
 * TimeAuthority, and serve() reports each finished item. Destruction sets stopping_, wakes every
 * thread and joins them once the queue drains.
 */
#include "base/WorkerThreads.h"

#include <pthread.h>

#include <algorithm>

namespace lq::detail {

namespace {

thread_local const WorkerThreads* currentThreads = nullptr;

void nameThisThread(const QString& name)
{
    // Linux keeps 15 characters: use the most telling part ("applescript-lane" of a reverse-DNS label).
    const QString shortName = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).left(15);
    pthread_setname_np(pthread_self(), shortName.toUtf8().constData());
}

} // namespace

WorkerThreads::WorkerThreads(QString name, int maxThreads)
    : name_(std::move(name)), maxThreads_(static_cast<std::size_t>(std::max(1, maxThreads)))
{
    TimeAuthority::addGroup(this);
}

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (auto& worker : workers_) worker->thread.join();
    TimeAuthority::removeGroup(this);
}

void WorkerThreads::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // While stopping, the threads already running drain the queue; no new thread is started.
        if (!stopping_ && queue_.size() > idle_ && workers_.size() < maxThreads_) startWorkerLocked();
    }
    workAvailable_.notify_one();
}

bool WorkerThreads::isWorkerThread() const
{
    return currentThreads == this;
}

bool WorkerThreads::canProgress() const
{
    std::lock_guard lock(mutex_);
    for (const auto& worker : workers_)
        if (worker->busy && !worker->slot.waitingForTime.load()) return true;
    // Queued work can progress only if a thread is idle or one may still be started; e.g. with cap
    // 2, two busy threads both waiting for time and one queued item, it cannot.
    return !queue_.empty() && (idle_ > 0 || (!stopping_ && workers_.size() < maxThreads_));
}

void WorkerThreads::startWorkerLocked()
{
    auto worker = std::make_unique<Worker>();
    auto* raw = worker.get();
    // Counted idle before the thread runs, so a second post() before it reaches the queue does not
    // start another thread for the same item.
    ++idle_;
    workers_.push_back(std::move(worker));
    raw->thread = std::thread([this, raw] { serve(*raw); });
}

void WorkerThreads::serve(Worker& worker)
{
    nameThisThread(name_);
    currentThreads = this;
    TimeAuthority::setCurrentWorker(&worker.slot);

    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break; // stopping, and everything queued has run
        auto work = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        worker.busy = true;
        lock.unlock();

        work();
        work = nullptr; // captures die while the worker still counts as busy

        lock.lock();
        worker.busy = false;
        ++idle_;
        lock.unlock();
        // The report is made without holding mutex_, as notifyWorkersChanged requires of groups.
        TimeAuthority::notifyWorkersChanged();
        lock.lock();
    }
    TimeAuthority::setCurrentWorker(nullptr);
    currentThreads = nullptr;
}

} // namespace lq::detail
