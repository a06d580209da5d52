/*
 * Checks ManualScheduler's virtual time. Due work runs in time order, with ties in scheduling
 * order, and the clock moves only through advance, advanceTo or runUntil. Cancelled or replaced
 * timers never run, and posts from other threads run on the test thread in per-thread order.
 * BlockingPool workers in blockUntil cost virtual time and wake by deadline, and runUntilIdle
 * waits for busy workers. While alive, a scheduler is the Main executor; its destruction restores
 * the previous one and releases blocked workers.
 */
#include "base/BlockingPool.h"
#include "base/Main.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace lq {
namespace {

/// What ran, and when (seconds after the scheduler's start).
struct Event {
    QString label;
    double at = 0;
    friend bool operator==(const Event& a, const Event& b)
    {
        // Times are doubles, so they compare within 1e-9 rather than exactly.
        return a.label == b.label && std::abs(a.at - b.at) < 1e-9;
    }
};

// Lets gtest print an Event in failure messages as label@seconds.
void PrintTo(const Event& e, std::ostream* os) { *os << e.label.toStdString() << "@" << e.at; }

class ManualSchedulerTest : public ::testing::Test {
protected:
    double elapsed() const { return (scheduler.now() - start).count(); }
    std::function<void()> record(QString label)
    {
        // The label is captured by value, and the time is read when the closure runs, not when it
        // is made.
        return [this, label] { events.push_back({label, elapsed()}); };
    }

    ManualScheduler scheduler;
    // Initialized after scheduler, which is declared first, so now() is called on a constructed
    // scheduler.
    const Instant start = scheduler.now();
    std::vector<Event> events;
};

TEST_F(ManualSchedulerTest, RunsDueWorkInTimeOrderWithTiesInSchedulingOrder)
{
    scheduler.after(Duration(0.3), record("c"));
    scheduler.after(Duration(0.1), record("a"));
    auto repeating = scheduler.every(Duration(0.2), record("every"));
    scheduler.after(Duration(0.1), record("b"));
    Main::post(record("posted"));
    scheduler.after(Duration(0), record("zero"));
    // The post, the zero delay and the negative delay all run at time 0 in the order they were
    // scheduled, ahead of the 0.1 s timers.
    scheduler.after(Duration(-1), record("negative"));

    // Within 0.5 s the repeating work fires at 0.2 and 0.4; the 0.1 s ties a and b keep their
    // scheduling order.
    scheduler.advance(Duration(0.5));

    const std::vector<Event> expected{{"posted", 0},  {"zero", 0},  {"negative", 0},   {"a", 0.1},
                                      {"b", 0.1},     {"every", 0.2}, {"c", 0.3}, {"every", 0.4}};
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].label, expected[i].label) << i;
        EXPECT_NEAR(events[i].at, expected[i].at, 1e-9) << i;
    }
    EXPECT_NEAR(elapsed(), 0.5, 1e-12);
    repeating.cancel();
}

TEST_F(ManualSchedulerTest, TimeMovesOnlyWhenAdvancedAndStepsAddUpExactly)
{
    scheduler.after(Duration(0.3), record("due"));
    // Runs only what is due now; the 0.3 s timer waits.
    scheduler.runUntilIdle();
    scheduler.advance(Duration(0.1));
    scheduler.advance(Duration(0.1));
    EXPECT_TRUE(events.empty());
    scheduler.advance(Duration(0.1)); // 0.1 + 0.1 + 0.1 reaches a 0.3 s timer
    ASSERT_EQ(events.size(), 1u);
    scheduler.advanceTo(start); // backwards: nothing moves
    EXPECT_NEAR(elapsed(), 0.3, 1e-12);
}

TEST_F(ManualSchedulerTest, WorkScheduledByWorkRunsAtItsOwnTimeWithinOneAdvance)
{
    scheduler.after(Duration(1.0), [this] {
        record("first")();
        // Delays set inside running work count from that work's time, 1.0, so later lands at 1.5.
        // The post and the zero timer run at 1.0 before time moves on.
        scheduler.after(Duration(0.5), record("later"));
        Main::post(record("posted"));
        scheduler.after(Duration(0), record("zero"));
    });
    scheduler.advance(Duration(2.0));
    EXPECT_EQ(events, (std::vector<Event>{{"first", 1.0}, {"posted", 1.0}, {"zero", 1.0}, {"later", 1.5}}));
}

TEST_F(ManualSchedulerTest, CancelledWorkNeverRuns)
{
    auto oneShot = scheduler.after(Duration(1.0), record("cancelled"));
    EXPECT_TRUE(oneShot.isActive());
    oneShot.cancel();
    // A second cancel of the same handle has no further effect.
    oneShot.cancel();
    EXPECT_FALSE(oneShot.isActive());

    {
        // The ScopedTimer goes out of scope here, and scoped never appears in events.
        ScopedTimer scoped = scheduler.after(Duration(1.0), record("scoped"));
    }

    TimerHandle repeating;
    int runs = 0;
    // Fires at 0.25, 0.5 and 0.75 s, and the third run stops it.
    repeating = scheduler.every(Duration(0.25), [&] {
        if (++runs == 3) repeating.cancel(); // cancelling itself from inside its run
    });

    auto kept = scheduler.after(Duration(0.5), record("kept"));
    scheduler.advance(Duration(3.0));

    EXPECT_EQ(events, (std::vector<Event>{{"kept", 0.5}}));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(kept.isActive()); // a one-shot that ran is no longer active
    EXPECT_FALSE(repeating.isActive());
}

TEST_F(ManualSchedulerTest, ReplacingAScopedTimerCancelsTheOldWork)
{
    ScopedTimer timer = scheduler.after(Duration(1.0), record("old"));
    // Assigning a new timer cancels the old one's work, so only new runs, at 2.0.
    timer = scheduler.after(Duration(2.0), record("new"));
    scheduler.advance(Duration(5.0));
    EXPECT_EQ(events, (std::vector<Event>{{"new", 2.0}}));
}

TEST_F(ManualSchedulerTest, WorkFromOtherThreadsRunsOnTheMainThreadInOrder)
{
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<int> offMain = 0;
    auto note = [&](int value) {
        return [&, value] {
            if (std::this_thread::get_id() != mainThread) ++offMain;
            order.push_back(value);
        };
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            EXPECT_FALSE(Main::isCurrent());
            // Each value is t*1000+i, so value/1000 recovers the thread. Four threads of 50 posts
            // give 200, and their four 0.5 s timers bring it to 204.
            for (int i = 0; i < 50; ++i) Main::post(note(t * 1000 + i));
            // Scheduled from another thread, the delay still counts from the virtual now, which
            // has not moved.
            scheduler.after(Duration(0.5), note(t * 1000 + 500));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(order.empty()); // nothing runs until the test says so

    scheduler.runUntilIdle();
    EXPECT_EQ(order.size(), 200u);
    scheduler.advance(Duration(0.5));
    ASSERT_EQ(order.size(), 204u);
    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < 4; ++t) { // each thread's posts keep their order
        int last = -1;
        for (int value : order) {
            if (value / 1000 != t) continue;
            EXPECT_GT(value, last);
            last = value;
        }
        EXPECT_EQ(last, t * 1000 + 500);
    }
}

TEST_F(ManualSchedulerTest, BlockedWorkersCostVirtualTimeAndWakeInDeadlineOrder)
{
    // Three simulated calls that each take their latency in virtual time, plus a timer between.
    for (double latency : {0.3, 0.1, 1.0}) {
        // runBlocking runs the lambda on a pool worker stalled in virtual time. Its result comes
        // back through then, which records the label at the time of delivery.
        runBlocking([this, latency] {
            scheduler.blockUntil(scheduler.now() + Duration(latency));
            return QString::number(latency);
        }).then([this](const QString& label) { record(label)(); });
    }
    scheduler.after(Duration(0.8), record("timer"));

    // The 0.1 s call wakes before the 0.3 s call started ahead of it. The 0.8 s timer and the 1.0
    // s call stay pending.
    scheduler.advance(Duration(0.5));
    EXPECT_EQ(events, (std::vector<Event>{{"0.1", 0.1}, {"0.3", 0.3}}));
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(events, (std::vector<Event>{{"0.1", 0.1}, {"0.3", 0.3}, {"timer", 0.8}, {"1", 1.0}}));
}

TEST_F(ManualSchedulerTest, RunUntilIdleWaitsForBusyWorkers)
{
    // Without waiting for the pool, the result would often not be there yet.
    for (int round = 0; round < 200; ++round) {
        bool delivered = false;
        runBlocking([round] {
            // volatile keeps the loop from being optimized away, so the worker really takes time.
            volatile long sum = 0;
            for (int i = 0; i < 2000; ++i) sum = sum + i * round;
            return round;
        }).then([&](int value) { delivered = value == round; });
        // Returns only after the worker has finished and its then-continuation has run.
        scheduler.runUntilIdle();
        ASSERT_TRUE(delivered) << round;
    }
}

TEST_F(ManualSchedulerTest, WorkersThatStartMoreWorkAreWaitedFor)
{
    runBlocking([this] {
        // A second pool task started from inside the first; advance waits for both levels of work.
        BlockingPool::shared().post([this] {
            scheduler.blockUntil(scheduler.now() + Duration(0.2));
            Main::post(record("nested"));
        });
    });
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(events, (std::vector<Event>{{"nested", 0.2}}));
}

TEST_F(ManualSchedulerTest, RunUntilStopsAtTheEventThatMakesThePredicateTrue)
{
    bool done = false;
    scheduler.every(Duration(1.0), [] {});
    scheduler.after(Duration(2.5), [&] { done = true; });
    // Stops at 2.5 s, right after done turns true, not at the next 1 s tick or the 10 s limit.
    EXPECT_TRUE(scheduler.runUntil([&] { return done; }, Duration(10)));
    EXPECT_NEAR(elapsed(), 2.5, 1e-12);

    // A predicate that never holds runs the whole 4 s limit and returns false: 2.5 + 4 = 6.5.
    EXPECT_FALSE(scheduler.runUntil([] { return false; }, Duration(4)));
    EXPECT_NEAR(elapsed(), 6.5, 1e-12);

    // Already true: no time passes.
    EXPECT_TRUE(scheduler.runUntil([] { return true; }));
    EXPECT_NEAR(elapsed(), 6.5, 1e-12);
}

TEST_F(ManualSchedulerTest, RunUntilWakesBlockedWorkers)
{
    std::atomic<bool> done = false;
    BlockingPool::shared().post([&] {
        scheduler.blockUntil(scheduler.now() + Duration(7.0));
        done = true;
    });
    // runUntil moves virtual time to the worker's 7 s deadline so the worker can finish.
    EXPECT_TRUE(scheduler.runUntil([&] { return done.load(); }));
    EXPECT_NEAR(elapsed(), 7.0, 1e-12);
}

TEST_F(ManualSchedulerTest, WallClockMovesWithVirtualTime)
{
    const QDateTime before = scheduler.clock().wallNow();
    EXPECT_EQ(before.timeSpec(), Qt::UTC);
    scheduler.advance(Duration(12.5));
    // Twelve and a half virtual seconds move the UTC wall clock by 12500 ms.
    EXPECT_EQ(before.msecsTo(scheduler.clock().wallNow()), 12500);
}

TEST(ManualSchedulerLifetime, IsTheMainExecutorWhileAliveAndRestoresThePrevious)
{
    MainExecutor* outer = &Main::executor();
    {
        ManualScheduler first;
        MainExecutor* firstExecutor = &Main::executor();
        EXPECT_NE(firstExecutor, outer);
        {
            ManualScheduler second;
            // A nested scheduler takes over as executor, and the next line shows it restores the
            // first when destroyed.
            EXPECT_NE(&Main::executor(), firstExecutor);
        }
        EXPECT_EQ(&Main::executor(), firstExecutor);
        EXPECT_TRUE(Main::isCurrent());
        bool onOtherThread = true;
        // isCurrent is true only on the thread that made the scheduler.
        std::thread([&] { onOtherThread = Main::isCurrent(); }).join();
        EXPECT_FALSE(onOtherThread);
    }
    EXPECT_EQ(&Main::executor(), outer);
}

TEST(ManualSchedulerLifetime, DestructionReleasesBlockedWorkersAndWaitsForThem)
{
    std::atomic<bool> finished = false;
    {
        ManualScheduler scheduler;
        BlockingPool::shared().post([&] {
            scheduler.blockUntil(scheduler.now() + Duration(100));
            finished = true;
        });
        scheduler.runUntilIdle(); // the worker is now blocked in virtual time
        EXPECT_FALSE(finished);
    }
    // Destroying the scheduler released the worker blocked for 100 virtual seconds and waited for
    // it to finish.
    EXPECT_TRUE(finished);
}

TEST(ManualSchedulerLifetime, StartsAtTheGivenInstantAndWallTime)
{
    const QDateTime wall(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC);
    // Virtual time starts at 50.0, and the wall clock starts at the given UTC time.
    ManualScheduler scheduler(Instant{50.0}, wall);
    EXPECT_EQ(scheduler.now(), Instant{50.0});
    EXPECT_EQ(scheduler.clock().wallNow(), wall);
}

} // namespace
} // namespace lq
