// Answer streams fed into a recording panel, with the producer driven by hand, in virtual time.

#include "flows/AnswerCallbacks.h"

#include "base/ManualScheduler.h"
#include "base/Text.h"
#include "support/RecordingPanels.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::RecordingPanels;

// One stream whose producer the test drives; `closed` says whether the consumer closed the transfer.
struct Producer {
    // The test keeps this channel so it can yield and finish by hand, while stream() hands the
    // same channel to the consumer.
    std::shared_ptr<AnswerChannel> channel = std::make_shared<AnswerChannel>();
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
    Producer()
    {
        // The lambda holds its own copy of the shared_ptr, so the flag stays valid as long as the
        // channel keeps the handler, even after this Producer is gone.
        channel->setCancelHandler([closed = closed] { *closed = true; });
    }
    AnswerStream stream() { return AnswerStream(channel); }
};

class AnswerCallbacksTest : public ::testing::Test {
protected:
    // Only the mode varies between sessions; the three optional contexts are always empty, so
    // these tests check stream handling and not what the panel is anchored to.
    std::shared_ptr<OverlaySession> openSession(ViewMode mode = ViewMode::explain)
    {
        return panels.createSession(mode, std::nullopt, std::nullopt, std::nullopt);
    }

    // Nothing queued on the scheduler runs until a test calls runUntilIdle, so each test picks the
    // exact moment the consumer gets to react.
    ManualScheduler scheduler;
    // Each call that reaches a panel is written into panels.log as one line, such as "content:
    // Hel" or "finish", and the tests compare that list.
    RecordingPanels panels;
};

TEST_F(AnswerCallbacksTest, EachCallbackSetShowsHowAStreamEnds)
{
    using Make = AnswerCallbacks (*)(const std::shared_ptr<OverlaySession>&);
    // A lambda with no captures turns into a plain function pointer, so answerCallbacks with the
    // mode fixed to explain fits the same column as followupCallbacks and detailCallbacks.
    const Make answer = [](const std::shared_ptr<OverlaySession>& s) { return answerCallbacks(s, ViewMode::explain); };
    const NetworkError lost = NetworkError::connectionRefused();
    struct Case {
        const char* name;
        Make callbacks;
        QStringList pieces;
        std::optional<NetworkError> error;
        QStringList log;
    };
    // Every case yields its pieces, finishes with or without an error, and compares the whole log.
    // In the first case the answer callbacks get the whole text so far, "Hel" and then "Hello",
    // and not each piece on its own.
    const std::vector<Case> cases{
        {"answer, whole text each time", answer, {"Hel", "lo"}, std::nullopt, {"content: Hel", "content: Hello", "finish"}},
        {"answer, empty: finished, then the error", answer, {}, std::nullopt, {"finish", "error(plain): No response received"}},
        {"answer, an empty piece is no text", answer, {""}, std::nullopt, {"content: ", "finish", "error(plain): No response received"}},
        {"answer, failure after chunks", answer, {"Par"}, lost, {"content: Par", "error(network): " + lost.errorDescription()}},
        {"follow-up, failure keeps the answer", followupCallbacks, {"Par"}, lost,
         {"followup: Par", "followupError: " + lost.errorDescription()}},
        {"follow-up, empty", followupCallbacks, {}, std::nullopt, {"finishFollowup", "followupError: No response received"}},
        {"detail, finished", detailCallbacks, {"More"}, std::nullopt,
         {"detail: More", "isLoadingDetail: false", "isStreaming: false", "lamp"}},
        // A failed or empty detail keeps the answer: the inline error row, never the error view.
        {"detail, failure", detailCallbacks, {"Mo"}, NetworkError::serverError(500, QStringLiteral("boom")),
         {"detail: Mo", "isLoadingDetail: false", "lamp", "followupError: Error (500): boom"}},
        {"detail, empty", detailCallbacks, {}, std::nullopt,
         {"isLoadingDetail: false", "isStreaming: false", "lamp", "isLoadingDetail: false", "lamp",
          "followupError: No response received"}},
    };
    // Each case gets a fresh session and a cleared log, so one case's lines cannot leak into the
    // next case's expected list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        const auto session = openSession();
        session->controller->onRetry = [] {};
        Producer producer;
        // The pieces and the finish are all queued in the channel before the consumer starts, so
        // the single runUntilIdle drains the whole stream in one pass.
        for (const QString& piece : c.pieces) producer.channel->yield(piece);
        producer.channel->finish(c.error);
        Task<void> run = runAnswerStream(producer.stream(), session, c.callbacks(session));
        scheduler.runUntilIdle();
        // The run must end for every kind of ending, errors included, or a consumer would stay
        // suspended on a stream that is already over.
        EXPECT_TRUE(run.isReady());
        EXPECT_EQ(panels.log, c.log);
    }
}

TEST_F(AnswerCallbacksTest, ClosingMidStreamCallsNothingMoreAndClosesTheTransfer)
{
    const auto session = openSession();
    Producer producer;
    // The consumer starts before any piece exists, so the yield below wakes a consumer that is
    // already waiting.
    Task<void> run = runAnswerStream(producer.stream(), session, answerCallbacks(session, ViewMode::explain));
    producer.channel->yield(QStringLiteral("first"));
    scheduler.runUntilIdle();
    ASSERT_EQ(panels.log, QStringList{"content: first"});

    // The consumer is waiting in next(): the close wakes it at once and closes the transfer.
    panels.closeSession(session);
    // This is checked before the scheduler runs again, so closing the session has to cancel the
    // transfer right away and not on a later turn.
    EXPECT_TRUE(*producer.closed);
    scheduler.runUntilIdle();
    EXPECT_TRUE(run.isReady());
    // Whatever the producer still does reaches nobody: no chunk, no finish, no error.
    EXPECT_FALSE(producer.channel->yield(QStringLiteral("late")));
    producer.channel->finish(NetworkError::connectionRefused());
    scheduler.runUntilIdle();
    // "closed" comes from closing the session. The late chunk and the finish with an error add no
    // line.
    EXPECT_EQ(panels.log, (QStringList{"content: first", "closed"}));
}

TEST_F(AnswerCallbacksTest, CancellationAfterAChunkArrivedDropsIt)
{
    const auto session = openSession();
    Producer producer;
    // The returned task is dropped on purpose. The test cancels the run through the slot that
    // runAnswerStream stored in session->streamTask.
    runAnswerStream(producer.stream(), session, answerCallbacks(session, ViewMode::explain));
    // The chunk is handed over, and the slot is cancelled before the consumer resumes.
    producer.channel->yield(QStringLiteral("dropped"));
    session->streamTask->cancel();
    producer.channel->finish();
    scheduler.runUntilIdle();
    // An empty log shows that neither the handed-over chunk nor the finish reached the panel once
    // the slot was cancelled.
    EXPECT_TRUE(panels.log.isEmpty());
}

TEST_F(AnswerCallbacksTest, ASecondStreamCancelsTheFirstBeforeItDelivers)
{
    const auto session = openSession();
    Producer first;
    Producer second;
    Task<void> firstRun = runAnswerStream(first.stream(), session, followupCallbacks(session));
    first.channel->yield(QStringLiteral("one"));
    scheduler.runUntilIdle();
    // The first slot is copied now because starting the second stream puts its own task into
    // session->streamTask.
    const Task<void> firstSlot = *session->streamTask;

    Task<void> secondRun = runAnswerStream(second.stream(), session, followupCallbacks(session));
    EXPECT_TRUE(firstSlot.isCancelled());
    EXPECT_TRUE(*first.closed);
    EXPECT_FALSE(session->streamTask->isCancelled());
    // This late yield on the cancelled first stream must not appear in the log.
    first.channel->yield(QStringLiteral("stale"));
    second.channel->yield(QStringLiteral("two"));
    second.channel->finish();
    scheduler.runUntilIdle();
    EXPECT_TRUE(firstRun.isReady());
    EXPECT_TRUE(secondRun.isReady());
    // The first stream still ends its follow-up with finishFollowup when it is cut, before the
    // second stream's text arrives.
    EXPECT_EQ(panels.log, (QStringList{"followup: one", "finishFollowup", "followup: two", "finishFollowup"}));
}

// A detail cut by a follow-up, or a follow-up cut by a detail, leaves nothing loading: no
// thinking rim or busy lamp for a stream that no longer runs, no follow-up field left disabled.
TEST_F(AnswerCallbacksTest, AStreamCutByAnotherLeavesNothingLoading)
{
    using Make = AnswerCallbacks (*)(const std::shared_ptr<OverlaySession>&);
    const struct {
        const char* name;
        Make first;
        QStringList endOfLog;
    } cases[] = {
        {"detail cut by a follow-up", detailCallbacks, {"isLoadingDetail: false", "isStreaming: false", "lamp"}},
        {"follow-up cut by a detail", followupCallbacks, {"finishFollowup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        const auto session = openSession();
        ExplanationViewModel& model = session->controller->viewModel();
        // The view model starts out as if the first stream were running: both kinds of stream set
        // isStreaming, and only the detail case also sets isLoadingDetail.
        model.isLoadingDetail = c.first == detailCallbacks;
        model.isStreaming = true;
        Producer first;
        runAnswerStream(first.stream(), session, c.first(session));
        first.channel->yield(QStringLiteral("partly"));
        scheduler.runUntilIdle();
        // Everything logged so far belongs to the partial chunk, so log.mid(before) holds only
        // what the cut itself added.
        const qsizetype before = panels.log.size();

        // The cut is checked right after this call, before the scheduler runs, so the loading
        // flags must be cleared as part of the supersede call itself.
        supersedeAnswerStream(*session);
        EXPECT_EQ(panels.log.mid(before), c.endOfLog);
        EXPECT_FALSE(model.isLoadingDetail());
        scheduler.runUntilIdle(); // the cut stream's consumer ends
    }
}

TEST_F(AnswerCallbacksTest, LongAnswersAreCutAtTheCharacterCap)
{
    struct Case {
        const char* name;
        QString piece;       // repeated until the cap is passed
        // This is the number of UTF-16 units per user-visible character in the piece, and it
        // scales the expected size of what is shown.
        qsizetype utf16PerCharacter;
    };
    // "e" + combining acute is one character of two units: the cap counts characters.
    const std::vector<Case> cases{{"ASCII", QString(999, QLatin1Char('a')), 1},
                                  {"combining marks", QStringLiteral("e\u0301").repeated(501), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        const auto session = openSession();
        Producer producer;
        Task<void> run = runAnswerStream(producer.stream(), session, answerCallbacks(session, ViewMode::explain));
        int sent = 0;
        // The limit of 1000 pieces makes sure a consumer that never closes the transfer cannot
        // loop forever. The ASSERT below then reports that failure.
        while (!*producer.closed && sent < 1000) {
            producer.channel->yield(c.piece);
            ++sent;
            scheduler.runUntilIdle();
        }
        ASSERT_TRUE(*producer.closed) << "the transfer was never closed";
        EXPECT_TRUE(run.isReady());
        const QString shown = panels.panel(session).content;
        // Cutting in the middle of an "e" plus accent pair would leave an odd number of units.
        // This check proves the cut falls between characters.
        EXPECT_EQ(shown.size(), text::kCharacterCap * c.utf16PerCharacter);
        // What is shown must be the start of everything sent, with no piece skipped or reordered
        // before the cut.
        EXPECT_TRUE(c.piece.repeated(sent).startsWith(shown));
        // The cut ends the answer normally and adds the notice as an inline follow-up error, so
        // the answer text stays on screen.
        EXPECT_EQ(panels.log.mid(panels.log.size() - 2),
                  (QStringList{"finish", "followupError: Answer cut at 200,000 characters."}));
        // An error after the cut is never shown: the answer stands.
        producer.channel->finish(NetworkError::connectionRefused());
        scheduler.runUntilIdle();
        EXPECT_TRUE(panels.log.filter("error(").isEmpty());
    }
}

// A single piece of exactly kCharacterCap characters does not close the transfer, so only going
// beyond the cap triggers the cut.
TEST_F(AnswerCallbacksTest, ExactlyTheCapIsNotCut)
{
    const auto session = openSession();
    Producer producer;
    runAnswerStream(producer.stream(), session, followupCallbacks(session));
    producer.channel->yield(QString(text::kCharacterCap, QLatin1Char('b')));
    producer.channel->finish();
    scheduler.runUntilIdle();
    EXPECT_FALSE(*producer.closed);
    EXPECT_EQ(panels.log.last(), "finishFollowup");
}

} // namespace
} // namespace lq
