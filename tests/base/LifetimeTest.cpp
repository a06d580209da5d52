/*
 * Checks that a Lifetime runs guarded callbacks, posts, one-shot timers and repeating timers only
 * while it lives. Afterwards, guarded calls answer a default (false or 0 here) and queued work is
 * dropped. Coroutines suspended through lifetime.wait or nextMainTurn resume via the main thread's
 * queue, and ending the lifetime destroys their frames even when a resumption is already queued.
 * Pool workers reach an owner only through a LifetimeWatch, which delivers nothing once the owner
 * is gone. The fixture's ManualScheduler runs nothing until a test advances it or runs it until
 * idle.
 */
#include "base/BlockingPool.h"
#include "base/Lifetime.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace lq {
namespace {

/// An owner as the code has them: a lifetime, state its callbacks touch, a coroutine of its own.
struct Owner {
    std::vector<int> seen;
    // Declared after seen, so it is destroyed first: destroying an Owner ends the lifetime, and
    // with it follow's frame, while seen still exists.
    Lifetime lifetime;

    /// Waits for `first`, records it, waits for the next turn, records 2.
    Task<> follow(Task<int> first)
    {
        seen.push_back(co_await lifetime.wait(first));
        // If the Owner goes before this turn comes, the frame never passes this point, so seen
        // keeps only the first value.
        co_await lifetime.nextMainTurn();
        seen.push_back(2);
    }
};

/// Counts destructions of the frame's locals, so a destroyed coroutine shows.
struct FrameLocal {
    int* destroyed;
    ~FrameLocal() { ++*destroyed; }
};

// The local lives across the await, so destroyed reaches 1 exactly when the frame is destroyed,
// whether by the lifetime ending or by the coroutine finishing.
Task<> waitHolding(const Lifetime& lifetime, Task<int> task, int* destroyed, bool* resumed)
{
    const FrameLocal local{destroyed};
    co_await lifetime.wait(task);
    *resumed = true;
}

class LifetimeTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
};

TEST_F(LifetimeTest, GuardedWorkRunsWhileTheOwnerLivesAndAnswersADefaultAfter)
{
    std::vector<int> seen;
    // Held in an optional so the test can end the lifetime with reset while the callbacks made
    // from it live on.
    std::optional<Lifetime> lifetime(std::in_place);
    auto record = lifetime->guard([&seen](int value) {
        seen.push_back(value);
        return true;
    });
    lifetime->post([&seen] { seen.push_back(10); });
    lifetime->afterIfAlive(scheduler, Duration(1), [&seen] { seen.push_back(11); });
    lifetime->everyWhileAlive(scheduler, Duration(1), [&seen] { seen.push_back(12); });

    EXPECT_TRUE(record(1));
    scheduler.advance(Duration(1));
    // record(1) ran at once, and the post ran during advance before the two timers due at 1 s,
    // which gives 1, 10, 11, 12.
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 11, 12}));

    const LifetimeWatch watch = lifetime->watch();
    lifetime->post([&seen] { seen.push_back(13); });
    lifetime->afterIfAlive(scheduler, Duration(1), [&seen] { seen.push_back(14); });
    lifetime.reset();
    EXPECT_FALSE(watch);
    EXPECT_FALSE(record(2)) << "a gone owner's callback answers the default";
    // Had the lifetime lived, three seconds would have fired 14 once and the repeating 12 three
    // times.
    scheduler.advance(Duration(3));
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 11, 12})) << "nothing posted, timed or repeating runs after the end";
}

TEST_F(LifetimeTest, AGuardHandsTheOwnerToAMemberFunction)
{
    struct Counter {
        int count = 0;
        int add(int n) { return count += n; }
        Lifetime lifetime;
    } counter;
    auto add = counter.lifetime.guard(counter, &Counter::add);
    EXPECT_EQ(add(2), 2);
    counter.lifetime.end();
    // After end the member call is skipped and int's default, 0, comes back, leaving count at 2.
    EXPECT_EQ(add(3), 0);
    EXPECT_EQ(counter.count, 2);
}

TEST_F(LifetimeTest, AWorkersResultArrivingAfterTheOwnerIsGoneDoesNothing)
{
    for (const bool ownerStays : {true, false}) {
        SCOPED_TRACE(ownerStays ? "owner stays" : "owner gone");
        auto owner = std::make_unique<Owner>();
        std::atomic<bool> release = false;
        // The worker holds a watch and a raw pointer and spins in 0.1 s steps of virtual time
        // until released. It then posts through the watch, which runs the delivery only if the
        // owner's lifetime still lives.
        BlockingPool::shared().post([&release, &scheduler = scheduler, watch = owner->lifetime.watch(), o = owner.get()] {
            while (!release) scheduler.blockUntil(scheduler.now() + Duration(0.1));
            watch.post([o] { o->seen.push_back(1); });
        });
        const Owner* raw = owner.get();
        // In the second pass the owner is destroyed before release, so the worker's post arrives
        // after the end.
        if (!ownerStays) owner.reset();
        release = true;
        scheduler.advance(Duration(1)); // under ASan, a delivery to the gone owner writes freed memory
        if (ownerStays) {
            EXPECT_EQ(raw->seen, (std::vector<int>{1}));
        }
    }
}

TEST_F(LifetimeTest, ACoroutineResumesWhileItsOwnerLives)
{
    Owner owner;
    TaskCompletion<int> first;
    const Task<> following = owner.follow(first.task());
    first.resolve(1);
    EXPECT_TRUE(owner.seen.empty()) << "resumes on the main thread's queue";
    scheduler.runUntilIdle();
    EXPECT_EQ(owner.seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(following.isReady());
}

TEST_F(LifetimeTest, TheEndDestroysEveryCoroutineSuspendedUnderIt)
{
    struct Case {
        const char* name;
        bool resolveBeforeEnd; // the wake-up is already queued when the owner goes
    };
    for (const Case c : {Case{"never woken", false}, Case{"woken, resumption queued", true}}) {
        SCOPED_TRACE(c.name);
        int destroyed = 0;
        bool resumed = false;
        TaskCompletion<int> wake;
        std::optional<Lifetime> lifetime(std::in_place);
        const Task<> waiting = waitHolding(*lifetime, wake.task(), &destroyed, &resumed);
        // Resolving first queues the wake-up on the main thread before the lifetime ends, yet that
        // wake-up must not run.
        if (c.resolveBeforeEnd) wake.resolve(1);
        lifetime.reset();
        EXPECT_EQ(destroyed, 1) << "the frame is freed with its owner, not leaked";
        // Resolving after the end must not touch the freed frame.
        wake.resolve(2);
        scheduler.runUntilIdle();
        EXPECT_FALSE(resumed);
        EXPECT_FALSE(waiting.isReady());
    }
}

TEST_F(LifetimeTest, ANextTurnPendingAtTheEndNeverRuns)
{
    auto owner = std::make_unique<Owner>();
    // A ready task lets follow record 1 synchronously inside the call and then suspend at
    // nextMainTurn.
    const Task<> following = owner->follow(Task<int>::fromValue(1));
    EXPECT_EQ(owner->seen, (std::vector<int>{1}));
    owner.reset();
    scheduler.runUntilIdle();
    EXPECT_FALSE(following.isReady());
}

TEST_F(LifetimeTest, AWaitUnderAnEndedLifetimeEndsTheCoroutine)
{
    Lifetime lifetime;
    lifetime.end();
    int destroyed = 0;
    bool resumed = false;
    // Waiting under an already ended lifetime destroys the frame during the call itself, before
    // the scheduler runs anything.
    const Task<> waiting = waitHolding(lifetime, Task<int>(TaskCompletion<int>().task()), &destroyed, &resumed);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(lifetime.isAlive());
}

} // namespace
} // namespace lq
