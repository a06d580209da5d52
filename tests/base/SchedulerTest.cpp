// Scheduler::sleep, in virtual time; then the production side: the Qt main executor and
// QtScheduler on a real (briefly spun) event loop. Those wait for events, never for time; each
// wait is bounded by a generous safety timer.

#include "base/BlockingPool.h"
#include "base/Main.h"
#include "base/ManualScheduler.h"
#include "base/Scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lq {
namespace {

// Filled by sleepInto: fullDelay is sleep's answer (true here for a full delay, false when
// cancelled), at is the elapsed virtual seconds, and thread is where the coroutine resumed; done
// is set last.
struct SleepResult {
    bool done = false;
    bool fullDelay = false;
    double at = 0;
    std::thread::id thread;
};

// Everything after the co_await records where and when the sleep ended.
Task<> sleepInto(ManualScheduler& s, Duration delay, CancellationToken token, SleepResult* out)
{
    const Instant start = s.now();
    out->fullDelay = co_await s.sleep(delay, token);
    out->at = (s.now() - start).count();
    out->thread = std::this_thread::get_id();
    out->done = true;
}

class SleepTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(SleepTest, ResumesOnMainAfterTheFullDelay)
{
    SleepResult result;
    // The returned task is dropped, yet the sleep still completes, as result.done shows.
    sleepInto(scheduler, Duration(1.5), {}, &result);
    scheduler.advance(Duration(1.499));
    EXPECT_FALSE(result.done);
    // 1.499 s plus 0.001 s reaches the 1.5 s deadline.
    scheduler.advance(Duration(0.001));
    ASSERT_TRUE(result.done);
    EXPECT_TRUE(result.fullDelay);
    EXPECT_NEAR(result.at, 1.5, 1e-9);
    EXPECT_EQ(result.thread, mainThread);
}

TEST_F(SleepTest, CancellationEndsItEarlyWithFalse)
{
    CancellationSource source;
    SleepResult result;
    sleepInto(scheduler, Duration(5.0), source.token(), &result);
    scheduler.after(Duration(0.3), [&] { source.cancel(); });
    // Cancelling at 0.3 s ends the sleep at once with false and at 0.3.
    scheduler.advance(Duration(0.3));
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(result.fullDelay);
    EXPECT_NEAR(result.at, 0.3, 1e-9);
    scheduler.advance(Duration(10)); // the timer is gone; nothing resumes twice
}

TEST_F(SleepTest, CancellationFromAnotherThreadResumesOnMain)
{
    CancellationSource source;
    SleepResult result;
    sleepInto(scheduler, Duration(5.0), source.token(), &result);
    // Cancellation from another thread only queues the resumption on main, which runUntilIdle then
    // runs.
    std::thread([&] { source.cancel(); }).join();
    scheduler.runUntilIdle();
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(result.fullDelay);
    EXPECT_EQ(result.thread, mainThread);
}

TEST_F(SleepTest, TokenAlreadyCancelledOrZeroDelay)
{
    CancellationSource source;
    source.cancel();
    // An already cancelled token makes the sleep ready at once with false, before any scheduler
    // run.
    Task<bool> cancelled = scheduler.sleep(Duration(1.0), source.token());
    ASSERT_TRUE(cancelled.isReady());
    EXPECT_FALSE(cancelled.result());

    // Zero, negative and NaN delays all finish as a full delay with no time passing.
    for (double delay : {0.0, -1.0, std::nan("")}) {
        SleepResult result;
        sleepInto(scheduler, Duration(delay), {}, &result);
        scheduler.runUntilIdle();
        EXPECT_TRUE(result.done && result.fullDelay) << delay;
        EXPECT_EQ(result.at, 0.0);
    }
}

TEST_F(SleepTest, ALongLivedTokenKeepsNoCallbacksOfFinishedSleeps)
{
    CancellationSource source;
    std::vector<SleepResult> results(3);
    for (auto& r : results) sleepInto(scheduler, Duration(1.0), source.token(), &r);
    scheduler.advance(Duration(1.0));
    // The sleeps ended at 1.0 s, so cancelling afterwards must leave their full-delay results
    // unchanged.
    source.cancel(); // must not reach the finished sleeps
    scheduler.runUntilIdle();
    for (auto& r : results) EXPECT_TRUE(r.done && r.fullDelay);
}

TEST_F(SleepTest, SleepsStartedOffMainResumeOnAPoolWorker)
{
    SleepResult result;
    std::atomic<bool> done = false;
    BlockingPool::shared().post([&] {
        // The coroutine starts on a pool worker, and its sleep later resumes on a pool worker, not
        // on main.
        detach([&]() -> Task<> {
            co_await sleepInto(scheduler, Duration(2.0), {}, &result);
            done = true;
        });
    });
    // runUntil moves virtual time to the 2 s deadline and waits for the worker.
    EXPECT_TRUE(scheduler.runUntil([&] { return done.load(); }));
    EXPECT_TRUE(result.fullDelay);
    EXPECT_NEAR(result.at, 2.0, 1e-9);
    EXPECT_NE(result.thread, mainThread);
}

TEST_F(SleepTest, ManySleepersWakeInDeadlineOrder)
{
    std::vector<int> order;
    // Started in the order 3, 1, 2, 0 with delays of 0.1 s times i, they wake by deadline: 0, 1,
    // 2, 3.
    for (int i : {3, 1, 2, 0}) {
        detach([&, i]() -> Task<> {
            co_await scheduler.sleep(Duration(0.1 * i));
            order.push_back(i);
        });
    }
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// The production side, on a real event loop.

/// Processes Qt events until `done` holds (or a 10 s safety limit passes). Returns `done()`.
bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer limit(10000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

TEST(QtMain, PostsRunOnTheQtMainThreadInOrder)
{
    EXPECT_TRUE(Main::isCurrent());
    std::vector<int> order;
    std::atomic<bool> fromWorker = false;
    Main::post([&] { order.push_back(1); });
    std::thread([&] {
        fromWorker = Main::isCurrent();
        Main::post([&] { order.push_back(2); });
    }).join();
    Main::post([&] { order.push_back(3); });
    // Posts never run inside Main::post, so order stays empty until the loop spins.
    EXPECT_TRUE(order.empty()); // never inside the call
    EXPECT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(fromWorker);
}

TEST(QtSchedulerTest, OneShotsRunOnMainAndCancelledOnesNever)
{
    QtScheduler scheduler;
    std::vector<QString> ran;
    std::atomic<bool> workerCallOnMain = false;
    auto cancelled = scheduler.after(Duration(0.002), [&] { ran.push_back("cancelled"); });
    // Cancelled before its 2 ms passes, so it never runs.
    cancelled.cancel();
    scheduler.after(Duration(0), [&] { ran.push_back("zero"); });
    std::thread([&] {
        scheduler.after(Duration(0.001), [&] {
            workerCallOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            ran.push_back("from worker");
        });
    }).join();
    bool last = false;
    // The 30 ms sentinel is later than the other timers, so by the time it runs the zero and 1 ms
    // callbacks have had their turn.
    scheduler.after(Duration(0.03), [&] { last = true; });

    EXPECT_TRUE(spinUntil([&] { return last; }));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], "zero"); // queued behind earlier posts, ahead of every timer
    EXPECT_EQ(ran[1], "from worker");
    EXPECT_TRUE(workerCallOnMain);
}

TEST(QtSchedulerTest, RepeatingWorkStopsWhenCancelled)
{
    QtScheduler scheduler;
    int runs = 0;
    TimerHandle handle;
    handle = scheduler.every(Duration(0.001), [&] {
        // Cancels its own handle on the third run.
        if (++runs == 3) handle.cancel();
    });
    EXPECT_TRUE(spinUntil([&] { return runs >= 3; }));
    bool later = false; // ten more intervals: a repeating timer still alive would run again
    scheduler.after(Duration(0.01), [&] { later = true; });
    EXPECT_TRUE(spinUntil([&] { return later; }));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(handle.isActive());
}

TEST(QtSchedulerTest, SleepResumesOnTheQtMainThread)
{
    QtScheduler scheduler;
    bool result = false, done = false;
    detach([&]() -> Task<> {
        result = co_await scheduler.sleep(Duration(0.001));
        done = Main::isCurrent();
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(result);
}

TEST(QtSchedulerTest, BlockUntilReturnsOnlyOnceTheDeadlineHasPassed)
{
    QtScheduler scheduler;
    const Instant deadline = scheduler.now() + Duration(0.002);
    Instant woke;
    std::thread([&] {
        // blockUntil on the real clock, from a thread other than main.
        scheduler.blockUntil(deadline);
        woke = scheduler.now();
    }).join();
    EXPECT_GE(woke, deadline);
}

TEST(QtSchedulerTest, OffMainWorkRunsWhileTheMainThreadIsBlockedInDueOrder)
{
    QtScheduler scheduler;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> ran;
    bool onMain = false;
    const auto record = [&](const char* name) {
        std::lock_guard lock(mutex);
        onMain = onMain || QThread::currentThread() == QCoreApplication::instance()->thread();
        ran.push_back(QString::fromLatin1(name));
        changed.notify_all();
    };
    // "later" far enough out that the two calls after it, however slow a loaded machine makes
    // them, still schedule "sooner" before it.
    const Instant due = scheduler.now() + Duration(1.0);
    // afterOffMain callbacks run off the main thread. The main thread here waits on the condition
    // variable instead of its event loop.
    scheduler.afterOffMain(Duration(1.0), [&] { record("later"); });
    auto cancelled = scheduler.afterOffMain(Duration(0.005), [&] { record("cancelled"); });
    scheduler.afterOffMain(Duration(0.01), [&] { record("sooner"); });
    // Cancelled before its 5 ms is up, so only sooner and later should arrive.
    cancelled.cancel();

    // The main thread never returns to its event loop here.
    std::unique_lock lock(mutex);
    // Waits up to 10 s for two entries: sooner at 10 ms, then later at 1 s.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("sooner"), QStringLiteral("later")}));
    EXPECT_FALSE(onMain);
    // later ran no earlier than its 1 s deadline.
    EXPECT_GE(scheduler.now(), due);
}

} // namespace
} // namespace lq
