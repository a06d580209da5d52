/*
 * Implements the scheduler's timers. TimerHandle forwards to a shared TimerState, and each path
 * below calls claimRun on that state just before running its work, so a cancel that lands first
 * stops the run. sleep races a one-shot timer against a cancellation token, and whichever passes
 * the gate first resolves the task. QtScheduler runs one-shot and repeating work as precise Qt
 * timers owned by a main-thread context object, hopping to the main thread first when called
 * elsewhere. afterOffMain hands work to one lazily started thread that sleeps until the earliest
 * deadline.
 */
#include "base/Scheduler.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/TimerState.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace lq {

// ---- TimerHandle

void TimerHandle::cancel()
{
    if (state_) state_->cancel();
}

bool TimerHandle::isActive() const
{
    return state_ && state_->isActive();
}

// ---- Scheduler::sleep

namespace {

/// One sleep: the timer and the cancellation race through `gate`; the winner resolves.
struct SleepRace {
    explicit SleepRace(bool onMain) : resumeOnMain(onMain) {}

    // Called with true by the timer or with false by the cancellation. Only the first call past
    // the gate resolves; the other returns. On the full delay the registration is dropped under
    // the mutex, because sleep may still be storing it on another thread.
    void finish(bool fullDelay)
    {
        if (!gate.tryFire()) return;
        if (fullDelay) {
            // The token may live long; leave no callback behind in it.
            std::lock_guard lock(mutex);
            registration.reset();
        }
        // Off the main thread the resolution goes through BlockingPool, so the awaiter resumes on
        // a pool worker and not on the main thread where the timer fired.
        if (resumeOnMain) {
            completion.resolve(fullDelay);
        } else {
            BlockingPool::shared().post([completion = completion, fullDelay] { completion.resolve(fullDelay); });
        }
    }

    const bool resumeOnMain;
    AtomicOnce gate;
    TaskCompletion<bool> completion;
    TimerHandle timer; // set before the cancellation callback is registered
    std::mutex mutex;
    CancellationRegistration registration; // guarded by mutex
};

} // namespace

Task<bool> Scheduler::sleep(Duration delay, CancellationToken token)
{
    if (token.isCancelled()) return Task<bool>::fromValue(false);

    // Shared by the timer callback, the cancellation callback and this call, so it lives as long
    // as the last of them.
    auto race = std::make_shared<SleepRace>(Main::isCurrent());
    race->timer = after(delay, [race] { race->finish(true); });
    if (token.canBeCancelled()) {
        auto registration = token.onCancel([race] {
            race->timer.cancel();
            race->finish(false);
        });
        // If the timer won before the registration was stored, finish's reset found nothing, so
        // the reset happens here instead.
        std::lock_guard lock(race->mutex);
        race->registration = std::move(registration);
        if (race->gate.hasFired()) race->registration.reset();
    }
    return race->completion.task();
}

// ---- QtScheduler

namespace {

/// Whole milliseconds until `remaining` has surely passed, within QTimer's range.
int timerMilliseconds(Duration remaining)
{
    // The 1e-6 ms slack absorbs floating noise: a remaining of 2.0000000004 ms stays 2, while 2.5
    // ms becomes 3.
    const double ms = std::ceil(remaining.count() * 1000.0 - 1e-6);
    // Zero, negative and NaN values all fail this test and give 0.
    if (!(ms > 0)) return 0;
    // Clamped to INT_MAX ms, about 24.8 days; startOneShot re-arms for the rest.
    return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

// One thread sleeping until the earliest work is due: deadlines raced by workers (a recognition
// pass) fire on time even while the main thread paints or is preempted on a busy machine.
struct QtScheduler::OffMainTimers {
    struct Entry {
        std::shared_ptr<detail::TimerState> state;
        std::function<void()> work;
    };

    explicit OffMainTimers(const Clock& c) : clock(c) {}
    ~OffMainTimers()
    {
        {
            std::lock_guard lock(mutex);
            // Set under the lock so run cannot miss it between its check and its wait. The join
            // then waits for any work item in flight.
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

    void add(std::shared_ptr<detail::TimerState> state, Instant due, std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex);
            // Started lazily under the lock, so concurrent first adds start only one thread.
            if (!thread.joinable()) thread = std::thread([this] { run(); });
            // Ordered by due time. Equal deadlines keep the order in which they were added.
            pending.emplace(due, Entry{std::move(state), std::move(work)});
        }
        changed.notify_all();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (pending.empty()) {
                changed.wait(lock);
                continue;
            }
            const auto first = pending.begin();
            const Duration remaining = first->first - clock.now();
            // The thread waits only while the earliest entry is not yet due and still active. A
            // cancelled entry at the front is dropped at once, but cancelled entries behind it
            // wait their turn. Each wait is capped at an hour and re-checked, and every add wakes
            // it so that an earlier deadline is seen.
            if (remaining.count() > 0 && first->second.state->isActive()) {
                changed.wait_for(lock, std::chrono::ceil<std::chrono::nanoseconds>(std::min(remaining, Duration(3600.0))));
                continue;
            }
            Entry entry = std::move(first->second);
            pending.erase(first);
            // The lock is released while work runs, so adds from other threads are not blocked.
            lock.unlock();
            if (entry.state->claimRun()) entry.work();
            entry = Entry{}; // captures die outside the lock
            lock.lock();
        }
    }

    const Clock& clock;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::multimap<Instant, Entry> pending;
    std::thread thread;
};

QtScheduler::QtScheduler(const Clock& clock)
    : clock_(clock), context_(std::make_unique<QObject>()), offMain_(std::make_unique<OffMainTimers>(clock))
{
}

// Deleting the context deletes its timers and drops the calls still queued for it; the timer
// thread stops and drops the work not yet due.
QtScheduler::~QtScheduler() = default;

TimerHandle QtScheduler::afterOffMain(Duration delay, std::function<void()> work)
{
    auto state = std::make_shared<detail::TimerState>(false);
    // Negative or NaN delays count as zero, which makes the work due now.
    offMain_->add(state, clock_.now() + (delay.count() > 0 ? delay : Duration(0.0)), std::move(work));
    return TimerHandle(state);
}

void QtScheduler::onMainThread(std::function<void()> work)
{
    // On the context's thread the work runs inline. From any other thread it is queued, and it is
    // dropped if the context is deleted first.
    if (QThread::currentThread() == context_->thread())
        work();
    else
        QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

TimerHandle QtScheduler::after(Duration delay, std::function<void()> work)
{
    auto state = std::make_shared<detail::TimerState>(false);
    if (!(delay.count() > 0)) {
        // As soon as possible: queued behind the work already posted to the main thread.
        QMetaObject::invokeMethod(
            context_.get(), [state, work = std::move(work)] { if (state->claimRun()) work(); },
            Qt::QueuedConnection);
    } else {
        // The deadline is taken on the caller's thread, so the hop to the main thread does not
        // lengthen the delay.
        const Instant deadline = clock_.now() + delay;
        onMainThread([this, state, deadline, work = std::move(work)]() mutable {
            startOneShot(std::move(state), deadline, std::move(work));
        });
    }
    return TimerHandle(state);
}

void QtScheduler::startOneShot(std::shared_ptr<detail::TimerState> state, Instant deadline, std::function<void()> work)
{
    // A cancel that arrived before the hop, or between steps, means no timer is started.
    if (!state->isActive()) return;
    const int ms = timerMilliseconds(deadline - clock_.now());
    QTimer::singleShot(ms, Qt::PreciseTimer, context_.get(),
                       [this, state = std::move(state), deadline, work = std::move(work)]() mutable {
                           if (!state->isActive()) return;
                           // Delays beyond QTimer's range (about 24 days) run in steps.
                           if (clock_.now() < deadline) {
                               startOneShot(std::move(state), deadline, std::move(work));
                               return;
                           }
                           if (state->claimRun()) work();
                       });
}

TimerHandle QtScheduler::every(Duration interval, std::function<void()> work)
{
    auto state = std::make_shared<detail::TimerState>(true);
    onMainThread([this, state, interval, work = std::move(work)]() mutable {
        startRepeating(std::move(state), interval, std::move(work));
    });
    return TimerHandle(state);
}

void QtScheduler::startRepeating(std::shared_ptr<detail::TimerState> state, Duration interval, std::function<void()> work)
{
    if (!state->isActive()) return;
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    // For example, 0.4 ms rounds up to 1; zero or NaN gives 0, which becomes 1.
    timer->setInterval(std::max(1, timerMilliseconds(interval)));
    // The timer is the connection's context, so the connection dies with it. A cancel does not
    // stop the QTimer: it is stopped and deleted at the first timeout after the state reports
    // inactive.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state = std::move(state), work = std::move(work)] {
        if (state->claimRun()) work();
        if (!state->isActive()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void QtScheduler::blockUntil(Instant deadline)
{
    Q_ASSERT_X(QThread::currentThread() != context_->thread(), "QtScheduler::blockUntil",
               "blocking the main thread");
    // Nobody notifies this condition variable, so only timeouts or spurious wakes end each wait.
    // The loop re-reads the clock after every wake.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    for (;;) {
        const Duration remaining = deadline - clock_.now();
        if (!(remaining.count() > 0)) return;
        never.wait_for(lock, std::chrono::ceil<std::chrono::nanoseconds>(std::min(remaining, Duration(3600.0))));
    }
}

} // namespace lq
