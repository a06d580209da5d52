#include "base/ManualScheduler.h"

#include "base/Main.h"
#include "base/TimeAuthority.h"
#include "base/TimerState.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace lq {

namespace {

// Instants this close count as equal, so that 0.1 + 0.2 s of steps reaches a 0.3 s timer.
constexpr double kTimeTolerance = 1e-9;
// How long the main thread waits in real time for busy workers before declaring a hang.
constexpr auto kWorkerSafetyCap = std::chrono::seconds(10);
constexpr Duration kMinimumInterval{0.001};

} // namespace

struct ManualScheduler::Impl final : MainExecutor, TimeAuthority, Clock {
    struct Entry {
        Instant due;
        std::uint64_t sequence = 0;
        std::function<void()> work;
        std::shared_ptr<detail::TimerState> timer{}; // none for posted work
        // Repeating timers: due = start + count * interval, free of accumulated rounding.
        Instant start{};
        Duration interval{0};
        std::uint64_t count = 0;
    };

    // Heap order: the front is the earliest entry; among equal times, the first scheduled.
    struct RunsLater {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return std::tie(a.due.seconds, a.sequence) > std::tie(b.due.seconds, b.sequence);
        }
    };

    struct Waiter {
        Instant deadline;
        WorkerSlot* slot = nullptr;
        bool released = false;
    };

    Impl(Instant start, QDateTime wallStart)
        : origin(start), wallOrigin(std::move(wallStart)), current(start)
    {
    }

    // ---- Clock

    Instant now() const override
    {
        std::lock_guard lock(mutex);
        return current;
    }

    QDateTime wallNow() const override
    {
        return wallOrigin.addMSecs(std::llround((now() - origin).count() * 1000.0));
    }

    // ---- MainExecutor

    void post(std::function<void()> work) override
    {
        std::lock_guard lock(mutex);
        push(Entry{current, 0, std::move(work)});
    }

    bool isCurrentThread() const override { return std::this_thread::get_id() == mainThread; }

    // ---- TimeAuthority

    void workersChanged() override
    {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    // ---- queue (all *Locked functions run with `mutex` held)

    void push(Entry entry)
    {
        entry.sequence = nextSequence++;
        heap.push_back(std::move(entry));
        std::push_heap(heap.begin(), heap.end(), RunsLater{});
    }

    Entry pop()
    {
        std::pop_heap(heap.begin(), heap.end(), RunsLater{});
        Entry entry = std::move(heap.back());
        heap.pop_back();
        return entry;
    }

    bool isDue(Instant t) const { return t.seconds <= current.seconds + kTimeTolerance; }

    /// The earliest time something happens: a timer falls due or a blocked worker wakes.
    std::optional<Instant> nextEventLocked() const
    {
        std::optional<Instant> next;
        if (!heap.empty()) next = heap.front().due;
        for (const Waiter* waiter : waiters)
            if (!waiter->released && (!next || waiter->deadline < *next)) next = waiter->deadline;
        return next;
    }

    /// Moves time forward to `t` (never back) and releases the workers whose deadline came.
    void setTimeLocked(Instant t)
    {
        if (t > current) current = t;
        for (Waiter* waiter : waiters) {
            if (!waiter->released && isDue(waiter->deadline)) release(*waiter);
        }
        changed.notify_all();
    }

    void release(Waiter& waiter)
    {
        waiter.released = true;
        if (waiter.slot) waiter.slot->waitingForTime = false;
    }

    /// Waits until no tracked worker can progress without time moving.
    void waitForWorkersLocked(std::unique_lock<std::mutex>& lock)
    {
        const auto cap = std::chrono::steady_clock::now() + kWorkerSafetyCap;
        while (TimeAuthority::anyGroupCanProgress()) {
            if (changed.wait_until(lock, cap) == std::cv_status::timeout && TimeAuthority::anyGroupCanProgress())
                qFatal("ManualScheduler: worker threads still busy after 10 s of real time; a tracked "
                       "worker waits for something other than Scheduler::blockUntil");
        }
    }

    /// Runs everything due now, one entry at a time, each once the workers are stalled.
    void settleLocked(std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            waitForWorkersLocked(lock);
            if (heap.empty() || !isDue(heap.front().due)) return;
            Entry entry = pop();
            if (entry.timer && entry.timer->repeating && entry.timer->isActive()) {
                Entry next = entry;
                ++next.count;
                next.due = next.start + next.interval * static_cast<double>(next.count);
                push(std::move(next));
            }
            lock.unlock();
            if (!entry.timer || entry.timer->claimRun()) entry.work();
            entry = Entry{}; // captures die outside the lock: their destructors may post
            lock.lock();
        }
    }

    void requireMainThread(const char* what) const
    {
        if (!isCurrentThread()) qFatal("ManualScheduler::%s called off its main thread", what);
        if (running) qFatal("ManualScheduler::%s called from work it runs", what);
    }

    const std::thread::id mainThread = std::this_thread::get_id();
    const Instant origin;
    const QDateTime wallOrigin;

    mutable std::mutex mutex;
    std::condition_variable changed; // time moved, workers changed, a waiter left
    Instant current;
    std::uint64_t nextSequence = 0;
    std::vector<Entry> heap;
    std::vector<Waiter*> waiters;
    bool running = false;    // main thread only
    bool shuttingDown = false;

    MainExecutor* previousMain = nullptr;
    TimeAuthority* previousAuthority = nullptr;
};

namespace {

/// Marks the scheduler as running work, to catch re-entrant calls.
class RunningScope {
public:
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningScope() { flag_ = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& flag_;
};

} // namespace

ManualScheduler::ManualScheduler(Instant start, QDateTime wallStart)
    : impl_(std::make_unique<Impl>(start, std::move(wallStart)))
{
    impl_->previousMain = Main::install(impl_.get());
    impl_->previousAuthority = TimeAuthority::install(impl_.get());
}

ManualScheduler::~ManualScheduler()
{
    {
        // Release every blocked worker (blockUntil returns at once from now on) and let the
        // workers settle while this is still their authority, so none touches a dead scheduler.
        std::unique_lock lock(impl_->mutex);
        impl_->shuttingDown = true;
        for (auto* waiter : impl_->waiters) impl_->release(*waiter);
        impl_->changed.notify_all();
        const auto cap = std::chrono::steady_clock::now() + kWorkerSafetyCap;
        auto settled = [this] { return impl_->waiters.empty() && !TimeAuthority::anyGroupCanProgress(); };
        while (!settled()) {
            if (impl_->changed.wait_until(lock, cap) == std::cv_status::timeout && !settled())
                qFatal("ManualScheduler: worker threads still busy after 10 s of real time at destruction");
        }
    }
    Main::install(impl_->previousMain);
    TimeAuthority::install(impl_->previousAuthority);

    std::vector<Impl::Entry> dropped; // destroyed outside the lock: captures may post
    {
        std::lock_guard lock(impl_->mutex);
        dropped.swap(impl_->heap);
    }
}

const Clock& ManualScheduler::clock() const
{
    return *impl_;
}

TimerHandle ManualScheduler::after(Duration delay, std::function<void()> work)
{
    auto state = std::make_shared<detail::TimerState>(false);
    const Duration wait = delay.count() > 0 ? delay : Duration(0);
    std::lock_guard lock(impl_->mutex);
    impl_->push(Impl::Entry{impl_->current + wait, 0, std::move(work), state});
    return TimerHandle(state);
}

TimerHandle ManualScheduler::every(Duration interval, std::function<void()> work)
{
    auto state = std::make_shared<detail::TimerState>(true);
    const Duration step = interval >= kMinimumInterval ? interval : kMinimumInterval; // NaN too
    // Each firing copies the entry; share the work instead of copying its captures.
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    std::lock_guard lock(impl_->mutex);
    const Instant start = impl_->current;
    impl_->push(Impl::Entry{start + step, 0, [shared] { (*shared)(); }, state, start, step, 1});
    return TimerHandle(state);
}

void ManualScheduler::blockUntil(Instant deadline)
{
    if (impl_->isCurrentThread())
        qFatal("ManualScheduler::blockUntil on the main thread: only the main thread moves time");
    WorkerSlot* slot = TimeAuthority::currentWorker();

    std::unique_lock lock(impl_->mutex);
    if (impl_->shuttingDown || !(deadline.seconds > impl_->current.seconds + kTimeTolerance)) return;
    Impl::Waiter waiter{deadline, slot};
    impl_->waiters.push_back(&waiter);
    if (slot) slot->waitingForTime = true;
    impl_->changed.notify_all();
    impl_->changed.wait(lock, [&waiter] { return waiter.released; });
    std::erase(impl_->waiters, &waiter);
    impl_->changed.notify_all();
}

void ManualScheduler::advance(Duration duration)
{
    advanceTo(now() + duration);
}

void ManualScheduler::advanceTo(Instant target)
{
    impl_->requireMainThread("advanceTo");
    RunningScope running(impl_->running);
    std::unique_lock lock(impl_->mutex);
    impl_->settleLocked(lock);
    if (!(target > impl_->current)) return;
    for (;;) {
        const auto next = impl_->nextEventLocked();
        if (!next || next->seconds > target.seconds + kTimeTolerance) break;
        impl_->setTimeLocked(std::min(*next, target));
        impl_->settleLocked(lock);
    }
    impl_->setTimeLocked(target);
    impl_->settleLocked(lock);
}

void ManualScheduler::runUntilIdle()
{
    impl_->requireMainThread("runUntilIdle");
    RunningScope running(impl_->running);
    std::unique_lock lock(impl_->mutex);
    impl_->settleLocked(lock);
}

bool ManualScheduler::runUntil(const std::function<bool()>& predicate, Duration maxVirtual)
{
    impl_->requireMainThread("runUntil");
    std::unique_lock lock(impl_->mutex);
    const Instant limit = impl_->current + (maxVirtual.count() > 0 ? maxVirtual : Duration(0));
    for (;;) {
        {
            RunningScope running(impl_->running);
            impl_->settleLocked(lock);
        }
        lock.unlock();
        const bool holds = predicate();
        lock.lock();
        if (holds) return true;
        if (!(limit > impl_->current)) return false;
        const auto next = impl_->nextEventLocked();
        const bool beyond = !next || next->seconds > limit.seconds + kTimeTolerance;
        impl_->setTimeLocked(beyond ? limit : std::min(*next, limit));
    }
}

} // namespace lq
