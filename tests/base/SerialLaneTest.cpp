/*
 * Tests SerialLane, a named queue whose posted items run one at a time, in FIFO order, on the
 * lane's own thread, while run() returns a Task for an item's result. A ManualScheduler provides
 * virtual time and the main queue, so runUntilIdle() and advance() let the tests wait for lane
 * work without real delays. The last test uses no fixture and checks that destroying a lane first
 * runs everything queued, including items queued during that drain.
 */
#include "base/ManualScheduler.h"
#include "base/SerialLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lq {
namespace {

class SerialLaneTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    SerialLane lane{QStringLiteral("com.lumenquill.test-lane")};
};

TEST_F(SerialLaneTest, RunsItemsOneAtATimeInFifoOrderOnItsOwnThread)
{
    std::vector<int> order; // touched only on the lane
    std::atomic<int> running = 0, overlaps = 0;
    std::atomic<bool> offMain = true;
    for (int i = 0; i < 100; ++i) {
        lane.post([&, i] {
            if (running.fetch_add(1) != 0) ++overlaps;
            if (Main::isCurrent() || !lane.isCurrent()) offMain = false;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // Queued behind the 100 posts, so under FIFO order this copy is taken only after every item
    // has appended its index.
    Task<std::vector<int>> snapshot = lane.run([&] { return order; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(snapshot.isReady());
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(snapshot.result(), expected);
    EXPECT_EQ(overlaps, 0);
    EXPECT_TRUE(offMain);
    // Called from the test's thread, which is not the lane.
    EXPECT_FALSE(lane.isCurrent());
    EXPECT_EQ(lane.name(), "com.lumenquill.test-lane");
}

TEST_F(SerialLaneTest, AHungItemHoldsEveryLaterItemInVirtualTime)
{
    Task<double> hung = lane.run([this] {
        // Holds the lane's thread until virtual time reaches 1.0, so the item queued behind it
        // cannot start any sooner.
        scheduler.blockUntil(scheduler.now() + Duration(1.0));
        return (scheduler.now() - start).count();
    });
    Task<double> next = lane.run([this] { return (scheduler.now() - start).count(); });
    // At 0.9 the first item is still blocked and next has not run; only the advance to 1.0
    // releases both, which is why next also reads 1.0.
    scheduler.advance(Duration(0.9));
    EXPECT_FALSE(next.isReady());
    scheduler.advance(Duration(0.1));
    ASSERT_TRUE(hung.isReady() && next.isReady());
    EXPECT_DOUBLE_EQ(hung.result(), 1.0);
    EXPECT_DOUBLE_EQ(next.result(), 1.0);
}

TEST_F(SerialLaneTest, AwaitersOnMainResumeOnMain)
{
    const auto mainThread = std::this_thread::get_id();
    std::thread::id resumedOn;
    int value = 0;
    detach([&]() -> Task<> {
        // Awaited from a detached task on the main thread; the awaiter has to continue there, not
        // on the lane's thread.
        value = co_await lane.run([] { return 5; });
        resumedOn = std::this_thread::get_id();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(value, 5);
    EXPECT_EQ(resumedOn, mainThread);
}

TEST(SerialLaneShutdown, DestructionRunsEverythingQueuedIncludingWhatItemsQueue)
{
    std::atomic<int> ran = 0;
    auto lane = std::make_unique<SerialLane>(QStringLiteral("com.lumenquill.short-lived"));
    for (int i = 0; i < 20; ++i) {
        // raw is captured so an item can post to its own lane while the unique_ptr is being reset.
        lane->post([&, raw = lane.get()] {
            ++ran;
            if (ran == 1) raw->post([&] { ++ran; }); // queued during the drain
        });
    }
    lane.reset();
    // 20 posted items plus the one the first item queued while the destructor was draining make
    // 21.
    EXPECT_EQ(ran, 21);
}

} // namespace
} // namespace lq
