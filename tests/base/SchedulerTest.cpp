// Scheduler::sleep, in virtual time.
#include "base/BlockingPool.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace lq {
namespace {

struct SleepResult {
    bool done = false;
    bool fullDelay = false;
    double at = 0;
    std::thread::id thread;
};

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
    sleepInto(scheduler, Duration(1.5), {}, &result);
    scheduler.advance(Duration(1.499));
    EXPECT_FALSE(result.done);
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
    Task<bool> cancelled = scheduler.sleep(Duration(1.0), source.token());
    ASSERT_TRUE(cancelled.isReady());
    EXPECT_FALSE(cancelled.result());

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
    source.cancel(); // must not reach the finished sleeps
    scheduler.runUntilIdle();
    for (auto& r : results) EXPECT_TRUE(r.done && r.fullDelay);
}

TEST_F(SleepTest, SleepsStartedOffMainResumeOnAPoolWorker)
{
    SleepResult result;
    std::atomic<bool> done = false;
    BlockingPool::shared().post([&] {
        detach([&]() -> Task<> {
            co_await sleepInto(scheduler, Duration(2.0), {}, &result);
            done = true;
        });
    });
    EXPECT_TRUE(scheduler.runUntil([&] { return done.load(); }));
    EXPECT_TRUE(result.fullDelay);
    EXPECT_NEAR(result.at, 2.0, 1e-9);
    EXPECT_NE(result.thread, mainThread);
}

TEST_F(SleepTest, ManySleepersWakeInDeadlineOrder)
{
    std::vector<int> order;
    for (int i : {3, 1, 2, 0}) {
        detach([&, i]() -> Task<> {
            co_await scheduler.sleep(Duration(0.1 * i));
            order.push_back(i);
        });
    }
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

} // namespace
} // namespace lq
