#include "capture/CaptureArbiter.h"

#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace lq {
namespace {

class CaptureArbiterTest : public ::testing::Test {
protected:
    /// An operation that logs its start, sleeps `duration` of virtual time, then logs its end.
    auto loggedOperation(int id, Duration duration)
    {
        return [this, id, duration]() -> Task<int> {
            log.push_back(id);
            co_await scheduler.sleep(duration);
            log.push_back(-id);
            co_return id;
        };
    }

    ManualScheduler scheduler;
    CaptureArbiter arbiter;
    std::vector<int> log; // +id when operation id starts, -id when it ends
};

// Operations handed in from different tasks run one at a time in call order, even when the first
// suspends for a long time and later ones are shorter.
TEST_F(CaptureArbiterTest, RunsOperationsOneAfterAnotherInCallOrder)
{
    auto first = arbiter.run(loggedOperation(1, Duration(5.0)));
    auto second = arbiter.run(loggedOperation(2, Duration(0.1)));
    auto third = arbiter.run(loggedOperation(3, Duration(0.0)));
    EXPECT_EQ(log, (std::vector<int>{1}));

    ASSERT_TRUE(scheduler.runUntil([&] { return third.isReady(); }));
    EXPECT_EQ(log, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_EQ(first.result(), 1);
    EXPECT_EQ(second.result(), 2);
    EXPECT_EQ(third.result(), 3);
}

TEST_F(CaptureArbiterTest, StartsAtOnceWhenIdle)
{
    auto earlier = arbiter.run(loggedOperation(1, Duration(0.5)));
    ASSERT_TRUE(scheduler.runUntil([&] { return earlier.isReady(); }));
    log.clear();

    const Instant before = scheduler.now();
    auto later = arbiter.run(loggedOperation(2, Duration(0.0)));
    EXPECT_EQ(log, (std::vector<int>{2})); // started inside run()
    ASSERT_TRUE(scheduler.runUntil([&] { return later.isReady(); }));
    EXPECT_EQ(scheduler.now(), before);
}

// An operation that queues another operation on the same arbiter would wait for itself for ever.
TEST(CaptureArbiterDeathTest, ReentryFromAnOperationAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManualScheduler scheduler;
            CaptureArbiter arbiter;
            auto outer = arbiter.run([&arbiter]() -> Task<> {
                auto inner = arbiter.run([]() -> Task<> { co_return; });
                co_await inner;
            });
        },
        "inside one of its own operations");
}

} // namespace
} // namespace lq
