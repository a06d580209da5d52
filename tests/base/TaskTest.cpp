/*
 * Tests Task, TaskCompletion and the helpers around them: one completion feeding any number of
 * awaiters, which thread an awaiter resumes on, chained coroutines, cooperative cancellation,
 * then() callbacks, freeing abandoned work, onMain() and detach(). The fixture's ManualScheduler
 * owns the main queue, so awaiters and callbacks registered on the test thread run only when
 * runUntilIdle() or advance() is called. The tests rely on that to see a value both before and
 * after delivery. Plain threads and BlockingPool cover completing and awaiting off the main
 * thread.
 */
#include "base/BlockingPool.h"
#include "base/ManualScheduler.h"
#include "base/Task.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lq {
namespace {

// What an awaiter received and the thread it continued on; value stays 0 until resumption, so the
// tests can use it to tell whether resumption has happened yet.
struct Resumed {
    int value = 0;
    std::thread::id thread;
};

// Runs up to the co_await when called, and finishes at once if task is already complete; callers
// drop the returned Task, so out must stay valid until the coroutine ends.
Task<> awaitInto(Task<int> task, Resumed* out)
{
    out->value = co_await task;
    out->thread = std::this_thread::get_id();
}

// Each call awaits the task before it, so calls can be chained into a line of waits that completes
// from the source outward.
Task<int> twice(Task<int> task)
{
    const int value = co_await task;
    co_return value * 2;
}

class TaskTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    // Taken at construction on the thread that runs the test body, which is the thread the main
    // queue is processed on.
    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(TaskTest, EveryAwaiterGetsTheValueBeforeAndAfterCompletion)
{
    TaskCompletion<int> completion;
    std::vector<Resumed> early(5), late(5);
    for (auto& r : early) awaitInto(completion.task(), &r);

    // Five awaiters are suspended, but they awaited from the main thread, so resolving only queues
    // their resumption.
    completion.resolve(7);
    completion.resolve(8); // ignored
    for (auto& r : early) EXPECT_EQ(r.value, 0) << "an awaiter on the main thread resumes through the main queue";
    scheduler.runUntilIdle();
    for (auto& r : early) {
        EXPECT_EQ(r.value, 7);
        EXPECT_EQ(r.thread, mainThread);
    }

    for (auto& r : late) awaitInto(completion.task(), &r); // ready: no suspension
    for (auto& r : late) EXPECT_EQ(r.value, 7);
    EXPECT_TRUE(completion.isResolved());
    EXPECT_EQ(completion.task().result(), 7);
}

TEST_F(TaskTest, AwaiterOnMainResumesOnMainWhenAWorkerCompletes)
{
    TaskCompletion<int> completion;
    Resumed resumed;
    awaitInto(completion.task(), &resumed);
    // Copies of a completion share one state; join returns before the main queue is processed,
    // which is why value is still 0 on the next line.
    std::thread([completion] { completion.resolve(3); }).join();
    EXPECT_EQ(resumed.value, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(resumed.value, 3);
    EXPECT_EQ(resumed.thread, mainThread);
}

TEST_F(TaskTest, AwaitersOnWorkersResumeOnTheCompletingThreadEvenWhenRacingIt)
{
    // Thirty rounds give the awaiting threads and the resolver many chances to interleave
    // differently.
    for (int round = 0; round < 30; ++round) {
        TaskCompletion<int> completion;
        std::vector<Resumed> resumed(4);
        std::vector<std::thread::id> awaiting(4);
        std::thread::id resolver;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < resumed.size(); ++i) {
            // Each thread gets its own copy of the task, taken on the main thread before that
            // thread starts.
            threads.emplace_back([&, i, task = completion.task()] {
                awaiting[i] = std::this_thread::get_id();
                awaitInto(task, &resumed[i]);
            });
        }
        std::thread resolving([&] {
            resolver = std::this_thread::get_id();
            completion.resolve(round);
        });
        for (auto& t : threads) t.join();
        resolving.join();
        for (size_t i = 0; i < resumed.size(); ++i) {
            EXPECT_EQ(resumed[i].value, round);
            // Already complete: it went on at once on its own thread; else the resolver resumed it.
            EXPECT_TRUE(resumed[i].thread == awaiting[i] || resumed[i].thread == resolver);
        }
    }
}

TEST_F(TaskTest, CoroutinesChainAndKeepTheirValue)
{
    TaskCompletion<int> source;
    Task<int> doubled = twice(source.task());
    // quadrupled awaits doubled, which awaits source, so nothing is ready until source resolves; 5
    // then gives 10 and 20.
    Task<int> quadrupled = twice(doubled);
    EXPECT_FALSE(quadrupled.isReady());
    source.resolve(5);
    scheduler.runUntilIdle();
    ASSERT_TRUE(quadrupled.isReady());
    EXPECT_EQ(doubled.result(), 10);
    EXPECT_EQ(quadrupled.result(), 20);
}

TEST_F(TaskTest, VoidTasksAndReadyTasks)
{
    TaskCompletion<> gate;
    bool passed = false;
    detach([&]() -> Task<> {
        co_await gate.task();
        // Both are already complete when awaited.
        co_await Task<>::finished();
        passed = co_await Task<int>::fromValue(4) == 4;
    });
    scheduler.runUntilIdle();
    // The gate is unresolved, so the coroutine is still waiting at its first await.
    EXPECT_FALSE(passed);
    gate.resolve();
    scheduler.runUntilIdle();
    EXPECT_TRUE(passed);
}

TEST_F(TaskTest, CancelOnlyAsksTheTaskWhichDecidesHowToStop)
{
    int rounds = 0;
    // The coroutine polls its token once per simulated second and reports how it ended.
    auto worker = [](ManualScheduler* s, int* rounds) -> Task<QString> {
        // Awaiting currentCancellation yields the token of the Task this coroutine runs as, the
        // one that task.cancel() sets below.
        const CancellationToken token = co_await currentCancellation;
        while (!token.isCancelled()) {
            ++*rounds;
            co_await s->sleep(Duration(1.0));
        }
        co_return QStringLiteral("stopped after %1").arg(*rounds);
    };
    Task<QString> task = worker(&scheduler, &rounds);
    // The loop counts a round at 0, 1 and 2, so by 2.5 rounds is 3 and the coroutine sleeps until
    // 3.
    scheduler.advance(Duration(2.5));
    EXPECT_FALSE(task.isCancelled());
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(task.isReady()); // nothing is torn down: the coroutine notices at its next check
    // The sleep ends at 3, the loop sees the cancelled token and returns without another round, so
    // the result reads 3.
    scheduler.advance(Duration(1.0));
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(task.result(), QStringLiteral("stopped after 3"));
}

TEST_F(TaskTest, ThenDeliversOnMainWhenRegisteredThereAndAtOnceElsewhere)
{
    TaskCompletion<int> completion;
    std::vector<int> seen;
    // One callback is registered on main before resolve and one after it; both go through the main
    // queue and run in registration order.
    completion.task().then([&](int v) { seen.push_back(v); });
    completion.resolve(1);
    completion.task().then([&](int v) { seen.push_back(v + 1); });
    EXPECT_TRUE(seen.empty()); // from main: always later, through the main queue
    scheduler.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    std::thread::id deliveredOn;
    std::thread([&] {
        completion.task().then([&](int) { deliveredOn = std::this_thread::get_id(); });
        EXPECT_EQ(deliveredOn, std::this_thread::get_id()); // already complete: at once
    }).join();

    TaskCompletion<> voidCompletion;
    bool voidSeen = false;
    voidCompletion.task().then([&] { voidSeen = true; });
    voidCompletion.resolve();
    scheduler.runUntilIdle();
    EXPECT_TRUE(voidSeen);
}

TEST_F(TaskTest, AnUnfinishedTaskNobodyHoldsGoesAwayWithItsWaiters)
{
    auto payload = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = payload;
    {
        TaskCompletion<int> completion;
        // Once moved in, the callback holds the only reference to payload, so watch expires only
        // if the callback itself is freed.
        completion.task().then([payload = std::move(payload)](int) {});
    }
    scheduler.runUntilIdle();
    EXPECT_TRUE(watch.expired()); // the callback and what it captured were freed, never run
}

TEST_F(TaskTest, OnMainHopsFromAWorkerToTheMainThread)
{
    std::thread::id before, after;
    std::atomic<bool> started = false;
    // The coroutine starts on a pool worker, so its first part runs off the main thread until
    // onMain() moves it.
    BlockingPool::shared().post([&] {
        detach([&]() -> Task<> {
            before = std::this_thread::get_id();
            started = true;
            co_await onMain();
            after = std::this_thread::get_id();
        });
    });
    scheduler.runUntilIdle();
    EXPECT_TRUE(started);
    EXPECT_NE(before, mainThread);
    EXPECT_EQ(after, mainThread);
}

TEST_F(TaskTest, DetachKeepsTheLambdaAliveUntilTheCoroutineEnds)
{
    auto payload = std::make_shared<int>(41);
    std::weak_ptr<int> watch = payload;
    int seen = 0;
    // payload lives only in the lambda's captures, so detach must keep the lambda alive while the
    // coroutine sleeps, or *payload would read a freed capture afterwards.
    detach([payload = std::move(payload), &seen, this]() -> Task<> {
        co_await scheduler.sleep(Duration(1.0));
        seen = *payload + 1;
    });
    EXPECT_FALSE(watch.expired());
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(seen, 42);
    EXPECT_TRUE(watch.expired()); // the frame is gone once it finished
}

} // namespace
} // namespace lq
