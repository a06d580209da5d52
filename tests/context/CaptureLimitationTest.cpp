/*
 * Checks the limitation kinds with their raw names and default sentences, equality and hashing
 * with and without a detail, and the note text chosen from these. It then tests
 * CaptureLimitationRecorder, which keeps recorded limitations in order and reports only those
 * recorded within the last 12 s of its clock. Recorder tests drive that clock through a manual
 * scheduler, so ages are exact, and one test records from four threads at once.
 */
#include "base/ManualScheduler.h"
#include "context/CaptureLimitation.h"
#include "context/CaptureLimitationRecorder.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

namespace lq {
namespace {

using Kind = CaptureLimitation::Kind;

TEST(CaptureLimitationKind, RawValuesAndDefaultSentencesFollowTheFixedOrder)
{
    // Listed in enum order: index i must hold the kind whose underlying value is i, so a kind
    // inserted anywhere but the end fails here.
    const std::vector<std::pair<QString, QString>> expected{
        {"screenRecordingDenied",
         "Screen Recording permission not granted: other-window text is limited to accessibility snippets."},
        {"automationDenied", "Browser Automation permission denied: full page text via JavaScript was unavailable."},
        {"axTraversalDeadline", "Accessibility tree walk hit its time budget: captured text may be incomplete."},
        {"scrollCaptureTimeout", "Scroll capture timed out: the captured document text may be incomplete."},
        {"browserScriptFailed", "Browser page-text script failed: document text came from a weaker source."},
        {"stubAXTree",
         "The target app exposed a stub accessibility tree: no surrounding document text was available."},
        {"windowLimitReached", "Additional on-screen windows were not captured (window limit reached)."},
        {"ocrFailed", "Screen text recognition failed for at least one visible window."},
        {"clipboardOnlySelection",
         "Selection was captured via clipboard fallback: no surrounding document text was available."},
        {"tier3Skipped", "Off-screen document capture was skipped."},
        {"sensitiveContentWithheld", "A sensitive app's window content was deliberately withheld."},
        {"selectionTruncated", "The selection exceeded the context limit and was truncated."},
    };
    const auto kinds = CaptureLimitation::allKinds();
    ASSERT_EQ(kinds.size(), expected.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(kinds[i]), i);
        EXPECT_EQ(CaptureLimitation::rawValue(kinds[i]), expected[i].first);
        EXPECT_EQ(CaptureLimitation::defaultSentence(kinds[i]), expected[i].second);
        // kindFromRawValue must invert rawValue for every kind.
        EXPECT_EQ(CaptureLimitation::kindFromRawValue(expected[i].first), kinds[i]);
    }
}

TEST(CaptureLimitationKind, BuildsOnlyFromExactCaseNames)
{
    EXPECT_EQ(CaptureLimitation::kindFromRawValue(u"tier3Skipped"), Kind::tier3Skipped);
    // Matching is exact: a different case, a leading space or an empty string each give nullopt.
    EXPECT_EQ(CaptureLimitation::kindFromRawValue(u"Tier3Skipped"), std::nullopt);
    EXPECT_EQ(CaptureLimitation::kindFromRawValue(u"tier3skipped"), std::nullopt);
    EXPECT_EQ(CaptureLimitation::kindFromRawValue(u" tier3Skipped"), std::nullopt);
    EXPECT_EQ(CaptureLimitation::kindFromRawValue(u""), std::nullopt);
}

TEST(CaptureLimitation, EqualityDistinguishesAbsentFromEmptyDetail)
{
    // No detail differs from an empty detail, whether that empty string is null or not.
    EXPECT_NE(CaptureLimitation(Kind::ocrFailed), CaptureLimitation(Kind::ocrFailed, QString()));
    EXPECT_NE(CaptureLimitation(Kind::ocrFailed), CaptureLimitation(Kind::ocrFailed, QStringLiteral("")));
    EXPECT_EQ(CaptureLimitation(Kind::ocrFailed, QStringLiteral("x")), CaptureLimitation(Kind::ocrFailed, QStringLiteral("x")));
    EXPECT_NE(CaptureLimitation(Kind::ocrFailed, QStringLiteral("x")), CaptureLimitation(Kind::stubAXTree, QStringLiteral("x")));

    // Hashing agrees with equality: the two detail-less entries collapse, the empty-detail one
    // stays, leaving 2.
    const QSet<CaptureLimitation> set{CaptureLimitation(Kind::ocrFailed), CaptureLimitation(Kind::ocrFailed, QString("")),
                                      CaptureLimitation(Kind::ocrFailed)};
    EXPECT_EQ(set.size(), 2);
}

TEST(CaptureLimitation, NoteTextFallsBackToTheDefaultSentenceOnlyWithoutDetail)
{
    // Only an absent detail falls back to the default sentence; an empty detail gives empty text.
    EXPECT_EQ(CaptureLimitation(Kind::tier3Skipped).noteText(), "Off-screen document capture was skipped.");
    EXPECT_EQ(CaptureLimitation(Kind::tier3Skipped, QString("")).noteText(), "");
    EXPECT_EQ(CaptureLimitation(Kind::tier3Skipped, QString("Custom.")).noteText(), "Custom.");
}

class CaptureLimitationRecorderTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    // The recorder reads time from the scheduler's clock, so scheduler.advance ages its entries.
    CaptureLimitationRecorder recorder{scheduler.clock()};
};

TEST_F(CaptureLimitationRecorderTest, KeepsRepeatsInRecordingOrder)
{
    // Identical records are kept as separate entries.
    recorder.record(Kind::ocrFailed, QStringLiteral("a"));
    recorder.record(Kind::stubAXTree);
    recorder.record(Kind::ocrFailed, QStringLiteral("a"));
    const std::vector<CaptureLimitation> expected{{Kind::ocrFailed, QStringLiteral("a")},
                                                  {Kind::stubAXTree},
                                                  {Kind::ocrFailed, QStringLiteral("a")}};
    EXPECT_EQ(recorder.recent(), expected);
    // Reading removes nothing: a second capture reading soon after sees the same.
    EXPECT_EQ(recorder.recent(), expected);
}

TEST_F(CaptureLimitationRecorderTest, EntriesAgeOutAfterTwelveSeconds)
{
    recorder.record(Kind::automationDenied);
    scheduler.advance(Duration(0.6));
    recorder.record(Kind::windowLimitReached);
    scheduler.advance(Duration(11.9)); // the first is 12.5 s old, the second 11.9 s
    EXPECT_EQ(recorder.recent(), std::vector<CaptureLimitation>{CaptureLimitation(Kind::windowLimitReached)});
    scheduler.advance(Duration(0.1)); // exactly 12 s: still recent
    EXPECT_EQ(recorder.recent().size(), 1u);
    // At 12.01 s the remaining entry is past the window.
    scheduler.advance(Duration(0.01));
    EXPECT_TRUE(recorder.recent().empty());
}

TEST_F(CaptureLimitationRecorderTest, RecordingPrunesExpiredEntries)
{
    recorder.record(Kind::ocrFailed);
    // 13 s is beyond the 12 s window, so only the new record remains.
    scheduler.advance(Duration(13));
    recorder.record(Kind::stubAXTree);
    EXPECT_EQ(recorder.recent(), std::vector<CaptureLimitation>{CaptureLimitation(Kind::stubAXTree)});
}

TEST_F(CaptureLimitationRecorderTest, RecordsFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Four threads each record 200 times and read in between; the clock never moves, so nothing
    // expires and all 800 remain.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                recorder.record(Kind::ocrFailed);
                (void)recorder.recent();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(recorder.recent().size(), 800u);
}

} // namespace
} // namespace lq
