#pragma once
// A simulated desktop on virtual time, and a way to make blocking platform calls on a worker
// thread the way capture code does, measuring the virtual time they cost.

#include "base/BlockingPool.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace lq::simtest {

template<typename T>
struct Timed {
    T value;
    Duration elapsed;
};

class SimDesktopTest : public ::testing::Test {
protected:
    /// Runs `fn` on a blocking-pool worker and lets virtual time move until it has finished.
    template<typename Fn>
    auto onWorker(Fn fn) -> Timed<std::remove_cvref_t<std::invoke_result_t<Fn&>>>
    {
        const Instant start = scheduler.now();
        auto task = runBlocking(std::move(fn));
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(1000)));
        return {task.result(), scheduler.now() - start};
    }

    double secondsSinceStart() const { return (scheduler.now() - start_).count(); }

    ManualScheduler scheduler;
    std::unique_ptr<SimDesktop> desktopOwner = std::make_unique<SimDesktop>(scheduler);
    SimDesktop& desktop = *desktopOwner;

private:
    Instant start_ = scheduler.now();
};

} // namespace lq::simtest
