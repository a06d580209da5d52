/*
 * Tests an answer channel shared between a producer and a stream handle that is read on the main
 * thread. The producer yields text pieces and finishes once. The handle passes them on, through
 * callbacks or awaited items, only when the manual scheduler runs main-thread work. The fixture
 * builds one channel and one stream over it for each test, and listen() records every piece and
 * each end with its optional error. Cancellation flows the other way, from handle to channel: it
 * stops the producer through the channel's cancel handler and drops whatever is still queued.
 */
#include "backend/AnswerStream.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <thread>

namespace lq {
namespace {

class AnswerStreamTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    std::shared_ptr<AnswerChannel> channel = std::make_shared<AnswerChannel>();
    // The stream sits in an optional so a test can move it out and reset what is left, which shows
    // that destroying a moved-from handle cancels nothing.
    std::optional<AnswerStream> stream{AnswerStream(channel)};
    QStringList pieces;
    int ends = 0;
    std::optional<NetworkError> endError;

    void listen()
    {
        stream->onEvents([this](const QString& piece) { pieces << piece; },
                         [this](const std::optional<NetworkError>& error) {
                             ++ends;
                             endError = error;
                         });
    }
};

TEST_F(AnswerStreamTest, CallbacksRunOnTheMainThreadInOrderAndTheEndOnce)
{
    // A piece yielded before onEvents is registered is kept, so "early" is still the first piece
    // delivered.
    channel->yield(QStringLiteral("early")); // before anyone listens
    listen();
    std::thread producer([this] {
        channel->yield(QStringLiteral("a"));
        channel->yield(QStringLiteral("b"));
        // Only the first finish counts, so the end carries connectionRefused, and ends stays at 1
        // despite the second finish below.
        channel->finish(NetworkError::connectionRefused());
        channel->finish(); // a second end is ignored
        EXPECT_FALSE(channel->yield(QStringLiteral("late")));
    });
    producer.join();
    // Delivery is posted to the scheduler, so even after the producer thread has joined, no
    // callback has run yet.
    EXPECT_TRUE(pieces.isEmpty()); // nothing runs until the main thread does
    scheduler.runUntilIdle();
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("early"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(endError, NetworkError::connectionRefused());
}

TEST_F(AnswerStreamTest, AwaitingConsumerGetsEachPieceThenTheEnd)
{
    QStringList seen;
    std::optional<AnswerStreamEnd> end;
    auto consumer = detach([&]() -> Task<> {
        for (;;) {
            // Each next() gives a task that resolves to either a QString piece or an
            // AnswerStreamEnd; the loop returns on the first end.
            const Task<AnswerStreamItem> next = stream->next();
            const AnswerStreamItem item = co_await next;
            if (const auto* piece = std::get_if<QString>(&item)) {
                seen << *piece;
            } else {
                end = std::get<AnswerStreamEnd>(item);
                co_return;
            }
        }
    });
    std::thread producer([this] {
        channel->yield(QStringLiteral("x"));
        channel->yield(QStringLiteral("y"));
        channel->finish();
    });
    producer.join();
    // runUntil stops as soon as the coroutine has recorded the end, rather than draining every
    // queued job.
    scheduler.runUntil([&] { return end.has_value(); });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->error);
}

TEST_F(AnswerStreamTest, CancelEndsQuietlyStopsTheProducerAndDeliversNothingMore)
{
    int producerStops = 0;
    channel->setCancelHandler([&] { ++producerStops; });
    listen();
    channel->yield(QStringLiteral("queued before the cancel"));
    // Cancelling twice runs the cancel handler once. The piece queued before the cancel and the
    // later finish with rateLimited are both discarded, so neither callback fires.
    stream->cancel();
    stream->cancel();
    EXPECT_EQ(producerStops, 1);
    EXPECT_TRUE(channel->isCancelled());
    EXPECT_FALSE(channel->yield(QStringLiteral("after")));
    channel->finish(NetworkError::rateLimited());
    scheduler.runUntilIdle();
    EXPECT_TRUE(pieces.isEmpty());
    EXPECT_EQ(ends, 0);

    // A cancel handler set after the cancel runs at once.
    int lateStops = 0;
    auto late = std::make_shared<AnswerChannel>();
    late->cancel();
    late->setCancelHandler([&] { ++lateStops; });
    EXPECT_EQ(lateStops, 1);
}

TEST_F(AnswerStreamTest, AWaitingNextResolvesToAQuietEndWhenCancelled)
{
    // A pending next() is resolved by cancel() itself, without the scheduler running, to an end
    // with no error.
    const Task<AnswerStreamItem> next = stream->next();
    EXPECT_FALSE(next.isReady());
    stream->cancel();
    ASSERT_TRUE(next.isReady());
    EXPECT_EQ(std::get<AnswerStreamEnd>(next.result()), AnswerStreamEnd{});
}

TEST_F(AnswerStreamTest, DroppingTheHandleCancels)
{
    int producerStops = 0;
    channel->setCancelHandler([&] { ++producerStops; });
    // Moving leaves the fixture's handle empty, so resetting it must not cancel; only destroying
    // the handle that owns the channel does.
    AnswerStream moved = std::move(*stream);
    stream.reset();
    EXPECT_EQ(producerStops, 0); // the moved-from handle owns nothing
    { AnswerStream gone = std::move(moved); }
    EXPECT_EQ(producerStops, 1);
    EXPECT_TRUE(channel->isCancelled());
}

TEST_F(AnswerStreamTest, CancellingFromAPieceHandlerStopsDeliveryAtOnce)
{
    stream->onEvents([this](const QString& piece) {
        pieces << piece;
        // Cancelling inside the first piece callback means the second piece and the end, both
        // already queued, are never delivered.
        stream->cancel();
    }, [this](const std::optional<NetworkError>&) { ++ends; });
    channel->yield(QStringLiteral("1"));
    channel->yield(QStringLiteral("2"));
    channel->finish();
    scheduler.runUntilIdle();
    EXPECT_EQ(pieces, QStringList{QStringLiteral("1")});
    EXPECT_EQ(ends, 0);
}

} // namespace
} // namespace lq
