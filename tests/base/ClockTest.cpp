/*
 * Checks that SystemClock's monotonic now() never decreases over 1000 reads and that its wall time
 * is in UTC, and that wholeMilliseconds truncates rather than rounds.
 */
#include "base/Clock.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(SystemClock, MonotonicTimeNeverGoesBackAndWallTimeIsUtc)
{
    const Clock& clock = SystemClock::shared();
    Instant previous = clock.now();
    for (int i = 0; i < 1000; ++i) {
        const Instant next = clock.now();
        ASSERT_GE(next, previous);
        previous = next;
    }
    const QDateTime wall = clock.wallNow();
    EXPECT_EQ(wall.timeSpec(), Qt::UTC);
    EXPECT_GT(wall.date().year(), 2020);
}

TEST(Clock, WholeMillisecondsDropTheFraction)
{
    // 0.2567 s gives 256, not 257.
    EXPECT_EQ(wholeMilliseconds(Duration(0.2567)), 256);
    EXPECT_EQ(wholeMilliseconds(Duration(1.9999)), 1999);
    EXPECT_EQ(wholeMilliseconds(std::chrono::milliseconds(200)), 200);
}

} // namespace
} // namespace lq
