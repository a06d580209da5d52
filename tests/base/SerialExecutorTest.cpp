/*
 * Tests that SerialExecutor runs the operations handed to it one at a time, in the order run() was
 * called, even when an operation suspends. A ManualScheduler drives virtual time, so a sleep ends
 * only when a test calls advance() or runUntil(). The fixture's log records each operation's start
 * and end, stamped with the virtual time since the fixture was built. The tests cover callers in
 * separate tasks, an idle executor starting work inside the call, an executor destroyed while
 * busy, and submissions racing from several threads.
 */
#include "base/BlockingPool.h"
#include "base/ManualScheduler.h"
#include "base/SerialExecutor.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace lq {
namespace {

class SerialExecutorTest : public ::testing::Test {
protected:
    // Virtual seconds since the fixture was built, as text, so 1 prints as "1" and 1.1 as "1.1",
    // which is the form the expected log strings use.
    QString at() const { return QString::number((scheduler.now() - start).count()); }

    /// An operation that notes its start and end and suspends for `duration` in between.
    auto operation(QString name, double duration)
    {
        // The operation captures this, so it must not outlive the fixture; a duration of 0 skips
        // the sleep, and the operation then finishes without ever suspending.
        return [this, name, duration]() -> Task<QString> {
            log << name + " start@" + at();
            if (duration > 0) co_await scheduler.sleep(Duration(duration));
            log << name + " end@" + at();
            co_return name;
        };
    }

    ManualScheduler scheduler;
    // Members initialise in declaration order, so scheduler exists before start reads its clock.
    const Instant start = scheduler.now();
    SerialExecutor executor;
    QStringList log;
};

TEST_F(SerialExecutorTest, OperationsFromDifferentTasksRunInCallOrderEvenWhenTheySuspend)
{
    // Filled as each run() completes, so its order shows the order in which the executor finished
    // the operations.
    std::vector<QString> results;
    // Three callers, each its own task, hand over an operation in quick succession.
    for (const auto& step : {std::pair{QString("first"), 1.0}, {QString("second"), 0.1}, {QString("third"), 0.0}}) {
        // The first task's run() starts its operation at once and that operation then sleeps, so
        // the next two calls find the executor busy and have to queue behind it.
        detach([this, &results, name = step.first, duration = step.second]() -> Task<> {
            results.push_back(co_await executor.run(operation(name, duration)));
        });
    }
    // Five seconds covers the 1 + 0.1 + 0 of sleeping; second sleeps only 0.1 but starts at 1,
    // when first ends, and third starts at 1.1.
    scheduler.advance(Duration(5));
    EXPECT_EQ(log, (QStringList{"first start@0", "first end@1", "second start@1", "second end@1.1",
                                "third start@1.1", "third end@1.1"}));
    EXPECT_EQ(results, (std::vector<QString>{"first", "second", "third"}));
}

TEST_F(SerialExecutorTest, AnIdleExecutorStartsTheOperationInsideTheCall)
{
    // Nothing has been advanced yet, so both entries can only be in the log if run() called the
    // operation before returning.
    Task<QString> result = executor.run(operation("only", 0));
    EXPECT_EQ(log, (QStringList{"only start@0", "only end@0"})); // ran inside run(): never suspended
    ASSERT_TRUE(result.isReady());

    scheduler.advance(Duration(1)); // finished earlier operations leave no wait behind
    executor.run(operation("later", 0));
    EXPECT_EQ(log.last(), "later end@1");
}

TEST_F(SerialExecutorTest, VoidOperationsAndAnExecutorDestroyedWhileBusy)
{
    // Held through a unique_ptr so the executor can be destroyed while operations are still
    // pending.
    auto owned = std::make_unique<SerialExecutor>();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        owned->run([this, &order, i]() -> Task<> {
            co_await scheduler.sleep(Duration(0.5));
            order.push_back(i);
        });
    }
    // Destroyed while the first operation sleeps and the other two are still queued; all three
    // must still run afterwards, in order.
    owned.reset();
    // Three half-second sleeps in series need 1.5 virtual seconds, so 2.0 leaves room for all of
    // them.
    scheduler.advance(Duration(2.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(SerialExecutorTest, OperationsSubmittedFromManyThreadsNeverOverlap)
{
    // running counts operations in flight; any operation that sees a nonzero count on entry has
    // overlapped another.
    std::atomic<int> running = 0, overlaps = 0, finished = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                executor.run([&]() -> Task<> {
                    if (running.fetch_add(1) != 0) ++overlaps;
                    co_await runBlocking([] {}); // suspend, resume on a worker
                    running.fetch_sub(1);
                    ++finished;
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    // Operations resume on pool workers, so the test keeps the scheduler going until all 4 × 10 =
    // 40 have finished, and runUntil reports whether that happened.
    EXPECT_TRUE(scheduler.runUntil([&] { return finished.load() == 40; }));
    EXPECT_EQ(overlaps, 0);
}

} // namespace
} // namespace lq
