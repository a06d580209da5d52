/*
 * Tests BlockingPool and runBlocking against a ManualScheduler. Work runs on pool threads while
 * awaiting coroutines resume on the main thread. A pool whose threads are all stuck queues further
 * work, calls from many threads all complete, and destroying a pool runs what was queued.
 * Advancing virtual time both releases work waiting in blockUntil and timestamps results through
 * elapsed().
 */
#include "base/BlockingPool.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lq {
namespace {

class BlockingPoolTest : public ::testing::Test {
protected:
    // Seconds of virtual time since the fixture was built.
    double elapsed() const { return (scheduler.now() - start).count(); }

    ManualScheduler scheduler;
    const Instant start = scheduler.now();
};

TEST_F(BlockingPoolTest, RunsOffTheMainThreadAndResumesMainAwaitersOnMain)
{
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn, resumedOn;
    bool onPoolWorker = false;
    int value = 0;
    detach([&]() -> Task<> {
        value = co_await runBlocking([&] {
            ranOn = std::this_thread::get_id();
            onPoolWorker = BlockingPool::shared().isWorkerThread();
            return 9;
        });
        resumedOn = std::this_thread::get_id();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(value, 9);
    EXPECT_NE(ranOn, mainThread);
    EXPECT_TRUE(onPoolWorker);
    EXPECT_EQ(resumedOn, mainThread);
    EXPECT_FALSE(BlockingPool::shared().isWorkerThread());
}

// Two threads and three calls, each blocking one virtual second: the third starts at 1.0 when a
// thread frees and finishes at 2.0, so its result is 2.0 rather than 1.0.
TEST_F(BlockingPoolTest, WhenEveryThreadHangsFurtherWorkWaitsItsTurn)
{
    BlockingPool pool(2);
    std::vector<Task<double>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(pool.run([this] {
            scheduler.blockUntil(scheduler.now() + Duration(1.0));
            return elapsed();
        }));
    }
    scheduler.advance(Duration(1.0));
    ASSERT_TRUE(calls[0].isReady() && calls[1].isReady());
    EXPECT_FALSE(calls[2].isReady()); // started only when a thread came free, at 1.0
    scheduler.advance(Duration(1.0));
    ASSERT_TRUE(calls[2].isReady());
    EXPECT_DOUBLE_EQ(calls[2].result(), 2.0);
}

TEST_F(BlockingPoolTest, ManyCallsFromManyThreadsAllComplete)
{
    std::atomic<int> sum = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Four threads of 25 calls each; the sum is checked only after runUntilIdle
                // delivers the continuations, and expected works out to 16200.
                runBlocking([t, i] { return t * 100 + i; }).then([&](int v) { sum += v; });
            }
        });
    }
    for (auto& t : threads) t.join();
    scheduler.runUntilIdle();
    int expected = 0;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) expected += t * 100 + i;
    EXPECT_EQ(sum, expected);
}

TEST(BlockingPoolShutdown, DestructionRunsQueuedWork)
{
    std::atomic<int> ran = 0;
    {
        // The pool goes out of scope right after posting, so its destructor must drain all ten
        // jobs before returning.
        BlockingPool pool(1);
        for (int i = 0; i < 10; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

} // namespace
} // namespace lq
