/*
 * Tests CancellationSource and its tokens. onCancel callbacks run once when the source is
 * cancelled; resetting a registration beforehand removes its callback, and registering after
 * cancellation runs the callback at once. A default token never cancels, and registrations racing
 * a cancel on other threads still each run exactly once.
 */
#include "base/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lq {
namespace {

TEST(Cancellation, CallbacksRunOnceOnCancelUnlessUnregistered)
{
    CancellationSource source;
    const CancellationToken token = source.token();
    int kept = 0, dropped = 0;
    auto keep = token.onCancel([&] { ++kept; });
    auto drop = token.onCancel([&] { ++dropped; });
    // Resetting the registration before cancel removes its callback, so dropped stays 0.
    drop.reset();
    EXPECT_FALSE(token.isCancelled());

    source.cancel();
    // A second cancel runs no callback again.
    source.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    auto lateRegistration = token.onCancel([&] { ++late; }); // already cancelled: runs at once
    EXPECT_EQ(late, 1);
}

TEST(Cancellation, DefaultTokenIsNeverCancelled)
{
    const CancellationToken token;
    EXPECT_FALSE(token.canBeCancelled());
    EXPECT_FALSE(token.isCancelled());
    bool called = false;
    auto registration = token.onCancel([&] { called = true; });
    EXPECT_FALSE(called);
}

TEST(Cancellation, RegistrationsRacingACancelRunExactlyOnceOrNotAtAll)
{
    for (int round = 0; round < 30; ++round) {
        CancellationSource source;
        std::atomic<int> calls = 0;
        std::vector<CancellationRegistration> registrations(4);
        std::vector<std::thread> threads;
        for (auto& registration : registrations)
            threads.emplace_back([&] { registration = source.token().onCancel([&] { ++calls; }); });
        threads.emplace_back([&] { source.cancel(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(calls, 4);
    }
}

} // namespace
} // namespace lq
