/*
 * Tests awaitWithDeadline, which races a task against a timer on the scheduler and yields a
 * DeadlineAwaitOutcome that is either finished with the task's value or deadlineExpired. The
 * fixture builds tasks that resolve after virtual time and records when each race was decided. The
 * tests show that the outcome arrives at the value's time or at the deadline, exactly once, and
 * that a losing task is not cancelled. AtomicOnce is tested separately for exactly one winner
 * among racing threads.
 */
#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace lq {
namespace {

using Selection = std::optional<QString>;
using Outcome = DeadlineAwaitOutcome<Selection>;

class DeadlineTest : public ::testing::Test {
protected:
    /// A task that yields `value` after `delay` of virtual time.
    Task<Selection> valueAfter(Duration delay, Selection value)
    {
        TaskCompletion<Selection> completion;
        // completion is captured by value, so the scheduled callback can resolve the task after
        // valueAfter has returned.
        scheduler.after(delay, [completion, value] { completion.resolve(value); });
        return completion.task();
    }

    /// Starts the race and notes when its outcome arrives.
    Task<Outcome> race(Task<Selection> task, Duration timeout)
    {
        Task<Outcome> outcome = awaitWithDeadline(task, timeout, scheduler);
        // decidedAt is in seconds from fixture start, so it equals the virtual time at which the
        // outcome resolved.
        outcome.then([this](const Outcome&) { decidedAt = (scheduler.now() - start).count(); });
        return outcome;
    }

    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    std::optional<double> decidedAt;
};

TEST_F(DeadlineTest, AValueBeforeTheDeadlineFinishesWithTheValueAtOnce)
{
    Task<Outcome> outcome = race(valueAfter(Duration(0.5), QStringLiteral("selected")), Duration(0.8));
    scheduler.advance(Duration(0.5));
    ASSERT_TRUE(outcome.isReady());
    EXPECT_EQ(outcome.result(), Outcome::finished(QStringLiteral("selected")));
    EXPECT_EQ(decidedAt, 0.5);

    scheduler.advance(Duration(0.5)); // the sleeper runs out at 0.8 and finds the race decided
    EXPECT_TRUE(outcome.result().isFinished());
}

TEST_F(DeadlineTest, ALateValueExpiresAtTheDeadlineAndIsDroppedWhileItsTaskCompletes)
{
    Task<Selection> read = valueAfter(Duration(1.0), QStringLiteral("late"));
    Task<Outcome> outcome = race(read, Duration(0.8));
    scheduler.advance(Duration(0.8));
    ASSERT_TRUE(outcome.isReady());
    EXPECT_TRUE(outcome.result().isDeadlineExpired());
    EXPECT_NEAR(*decidedAt, 0.8, 1e-9);

    scheduler.advance(Duration(0.2));
    ASSERT_TRUE(read.isReady()); // never cancelled: a caller that kept it gets the late value
    EXPECT_FALSE(read.isCancelled());
    EXPECT_EQ(read.result(), QStringLiteral("late"));
    EXPECT_EQ(outcome.result().kind(), Outcome::Kind::deadlineExpired);
}

TEST_F(DeadlineTest, ANonPositiveOrNaNTimeoutExpiresAtOnceEvenForAFinishedTask)
{
    // Zero, negative zero, negatives, NaN and negative infinity all count as no time left, so the
    // outcome is expired at once, before the already ready value is looked at.
    for (double timeout : {0.0, -0.0, -2.5, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        Task<Outcome> outcome = awaitWithDeadline(Task<Selection>::fromValue(QStringLiteral("ready")),
                                                  Duration(timeout), scheduler);
        ASSERT_TRUE(outcome.isReady()) << timeout; // without running the scheduler
        EXPECT_TRUE(outcome.result().isDeadlineExpired()) << timeout;
    }
}

TEST_F(DeadlineTest, FinishingWithNothingIsAFinishedOutcome)
{
    Task<Outcome> outcome = race(valueAfter(Duration(0.1), std::nullopt), Duration(0.8));
    scheduler.advance(Duration(0.1));
    ASSERT_TRUE(outcome.isReady());
    EXPECT_TRUE(outcome.result().isFinished());
    // A finished outcome may hold nullopt, so finished-with-nothing is told apart from
    // deadlineExpired by kind, not by value.
    EXPECT_EQ(outcome.result().value(), std::nullopt);
}

TEST_F(DeadlineTest, AHungBlockingCallCostsOnlyTheDeadlineInVirtualTime)
{
    // A simulated accessibility read that hangs for 1.0 s on a pool thread.
    Task<Selection> read = runBlocking([this]() -> Selection {
        // The read holds a pool thread until virtual time 1.0, yet the outcome is decided at 0.8
        // without waiting for that thread.
        scheduler.blockUntil(scheduler.now() + Duration(1.0));
        return QStringLiteral("from a hung app");
    });
    Task<Outcome> outcome = race(read, Duration(0.8));

    scheduler.advance(Duration(0.8));
    ASSERT_TRUE(outcome.isReady());
    EXPECT_TRUE(outcome.result().isDeadlineExpired());
    EXPECT_FALSE(read.isReady());

    scheduler.advance(Duration(0.2));
    EXPECT_TRUE(read.isReady());
}

TEST_F(DeadlineTest, VoidTasksRace)
{
    TaskCompletion<> done;
    scheduler.after(Duration(0.2), [done] { done.resolve(); });
    Task<DeadlineAwaitOutcome<void>> outcome = awaitWithDeadline(done.task(), Duration(0.3), scheduler);
    scheduler.advance(Duration(0.2));
    ASSERT_TRUE(outcome.isReady());
    EXPECT_EQ(outcome.result(), DeadlineAwaitOutcome<void>::finished());
}

TEST_F(DeadlineTest, AValueArrivingWithTheDeadlineYieldsExactlyOneOutcome)
{
    int outcomes = 0;
    // Value and timer are both due at 0.8; advancing well past that checks that only one outcome
    // is delivered, whichever wins.
    Task<Outcome> outcome = awaitWithDeadline(valueAfter(Duration(0.8), QStringLiteral("tie")), Duration(0.8), scheduler);
    outcome.then([&](const Outcome&) { ++outcomes; });
    scheduler.advance(Duration(2.0));
    EXPECT_EQ(outcomes, 1);
}

TEST_F(DeadlineTest, AValueCompletedOnAWorkerRacesTheTimerOnMain)
{
    for (int round = 0; round < 30; ++round) {
        TaskCompletion<Selection> completion;
        Task<Outcome> outcome = awaitWithDeadline(completion.task(), Duration(0.001), scheduler);
        // The worker resolves from another thread while the main thread fires the timer;
        // runUntilIdle then delivers whichever continuation was queued.
        std::thread worker([completion] { completion.resolve(QStringLiteral("worker")); });
        scheduler.advance(Duration(0.001));
        worker.join();
        scheduler.runUntilIdle();
        ASSERT_TRUE(outcome.isReady()); // either outcome, exactly once
    }
}

TEST(AtomicOnce, LetsExactlyOneRacerThrough)
{
    for (int round = 0; round < 30; ++round) {
        AtomicOnce once;
        std::atomic<int> winners = 0;
        std::vector<std::thread> racers;
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([&] {
                // tryFire returns true only to the first caller, after which hasFired is true and
                // any further tryFire is false.
                if (once.tryFire()) ++winners;
            });
        for (auto& r : racers) r.join();
        EXPECT_EQ(winners, 1);
        EXPECT_TRUE(once.hasFired());
        EXPECT_FALSE(once.tryFire());
    }
}

} // namespace
} // namespace lq
