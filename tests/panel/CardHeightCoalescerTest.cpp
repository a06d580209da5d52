/*
 * Checks how CardHeightCoalescer turns a stream of measured content heights into few card-height
 * changes. Each measurement is clamped to a target and applied after a coalescing delay on a
 * ManualScheduler, unless flushPendingHeight forces it at once. The fixture feeds streaming,
 * Reduce Motion and the maximum height through closures read on each use. It records every applied
 * height with its curve and its time since start, so each test compares whole change lists in
 * virtual time.
 */
#include "base/ManualScheduler.h"
#include "design/DSMotion.h"
#include "panel/CardHeightCoalescer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace lq;
using ui::Animation;

namespace {

struct HeightChange {
    double height;
    std::optional<Animation> curve;
    // Rounded to milliseconds by elapsed(), so values such as 0.12 compare exactly despite summed
    // floating-point steps.
    double at; // seconds since the fixture started
    friend bool operator==(const HeightChange&, const HeightChange&) = default;
};

std::ostream& operator<<(std::ostream& os, const HeightChange& c)
{
    // Used by gtest to print changes in failure messages.
    return os << "{" << c.height << ", " << (c.curve ? "animated" : "at once") << ", t=" << c.at << "}";
}

class CardHeightCoalescerTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    bool streaming = false;
    bool reduceMotion = false;
    double maxCardHeight = 560;
    std::vector<HeightChange> changes;
    CardHeightCoalescer heights{scheduler, ui::MotionSettings{[this] { return reduceMotion; }, {}},
                                {[this] { return streaming; }, [this] { return maxCardHeight; },
                                 [this](double h, std::optional<Animation> curve) {
                                     changes.push_back({h, curve, elapsed()});
                                 }}};

    // Example: an elapsed 0.1200000001 s becomes 120.0000001, rounds to 120, and is stored as
    // 0.12.
    double elapsed() const { return std::round((scheduler.now() - start).count() * 1000) / 1000; }

    /// Applies `measured` as the card's height through one full coalescing round.
    void settleAt(double measured)
    {
        heights.scheduleHeightUpdate(measured);
        // Half a second outlasts both delays seen here (0.12 s normally, 0.5 s under Reduce
        // Motion); clearing afterwards leaves only the next round's changes.
        scheduler.advance(Duration(0.5));
        changes.clear();
    }
};

TEST_F(CardHeightCoalescerTest, TargetsAreClampedToTheRoomPlacementAllows)
{
    struct Case {
        double maxCardHeight, measured, target;
    } cases[] = {
        {560, 40, 76}, {300, 450, 300}, {900, 700, 560}, {50, 40, 76}, {50, 300, 76}, {560, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "max " << c.maxCardHeight << " measured " << c.measured);
        maxCardHeight = c.maxCardHeight;
        heights.scheduleHeightUpdate(c.measured);
        // The clamped target is known as soon as the measurement is scheduled, before any delay.
        EXPECT_EQ(heights.pendingHeightTarget(), c.target);
        scheduler.advance(Duration(0.2));
        EXPECT_EQ(heights.cardHeight(), c.target);
    }
}

TEST_F(CardHeightCoalescerTest, BurstBecomesOneChangeAfterTheFirstMeasurement)
{
    // Starting values, before any measurement.
    EXPECT_EQ(heights.cardHeight(), 76);
    EXPECT_EQ(heights.contentHeight, 60);
    // The first measurement at 0 s opens a round due at 0.12 s; those at 0.02 to 0.08 s only
    // replace its target, so one change to 260 lands at 0.12 s.
    for (double h : {100.0, 140.0, 180.0, 220.0, 260.0}) {
        heights.scheduleHeightUpdate(h);
        scheduler.advance(Duration(0.02));
    }
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(changes, (std::vector<HeightChange>{{260, DSMotion::springSmooth, 0.12}}));
    // The target stays after it is applied.
    EXPECT_EQ(heights.pendingHeightTarget(), 260); // kept for a later forced application
    EXPECT_FALSE(heights.hasPendingTask());

    // The next measurement starts a new round.
    heights.scheduleHeightUpdate(300);
    // Scheduled at 1.1 s (five 0.02 s steps plus 1.0 s), so it lands at 1.22 s.
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(changes.back(), (HeightChange{300, DSMotion::springSmooth, 1.22}));
}

TEST_F(CardHeightCoalescerTest, ThresholdsWhileStreamingAndOtherwise)
{
    struct Case {
        const char* name;
        bool streaming;
        double delta;
        std::optional<double> applied;
    } cases[] = {
        {"streaming +3 waits", true, 3, std::nullopt},
        {"streaming +4 grows", true, 4, 204},
        {"streaming never shrinks", true, -50, std::nullopt},
        {"streaming small shrink", true, -4, std::nullopt},
        {"settled 0.5 is ignored", false, 0.5, std::nullopt},
        {"settled 0.6 applies", false, 0.6, 200.6},
        {"settled -0.6 shrinks", false, -0.6, 199.4},
        {"settled shrink", false, -120, 80},
    };
    // While streaming, growth needs at least 4 points and any shrink is held back; when settled,
    // changes larger than 0.5 apply in either direction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streaming = false;
        // Every case starts from a settled 200 with streaming off.
        settleAt(200);
        ASSERT_EQ(heights.cardHeight(), 200);
        streaming = c.streaming;
        heights.scheduleHeightUpdate(200 + c.delta);
        scheduler.advance(Duration(0.2));
        if (c.applied) {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_NEAR(changes[0].height, *c.applied, 1e-9);
            EXPECT_EQ(changes[0].curve, DSMotion::springSmooth);
        } else {
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(heights.cardHeight(), 200);
        }
    }
}

TEST_F(CardHeightCoalescerTest, FlushShrinksAtOnceWithTheSofterSpring)
{
    settleAt(400);
    streaming = true;
    heights.scheduleHeightUpdate(280); // 120 below: held back while streaming
    // The 280 is scheduled at 0.5 s, after settleAt, and the flush at 0.55 s applies it.
    scheduler.advance(Duration(0.05));
    ASSERT_TRUE(heights.hasPendingTask());

    streaming = false;
    heights.flushPendingHeight();
    EXPECT_EQ(changes, (std::vector<HeightChange>{{280, DSMotion::springSoft, 0.55}}));
    EXPECT_FALSE(heights.hasPendingTask());
    scheduler.advance(Duration(1.0)); // the cancelled task applies nothing
    EXPECT_EQ(changes.size(), 1u);

    // A forced application while still streaming also skips the 4-point threshold.
    streaming = true;
    // Only 2 above the last height, under the streaming threshold, yet the flush applies it at
    // 1.55 s.
    heights.scheduleHeightUpdate(282);
    heights.flushPendingHeight();
    EXPECT_EQ(changes.back(), (HeightChange{282, DSMotion::springSoft, 1.55}));
    // Nothing measured yet: the flush does nothing.
    CardHeightCoalescer fresh(scheduler, {}, {[] { return false; }, [] { return 560.0; },
                                             [](double, std::optional<Animation>) { FAIL(); }});
    fresh.flushPendingHeight();
}

TEST_F(CardHeightCoalescerTest, ReduceMotionWaitsLongerAndChangesWithoutAnimation)
{
    reduceMotion = true;
    heights.scheduleHeightUpdate(300);
    // Under Reduce Motion the delay is 0.5 s, so nothing lands by 0.45 s.
    scheduler.advance(Duration(0.45));
    EXPECT_TRUE(changes.empty());
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(changes, (std::vector<HeightChange>{{300, std::nullopt, 0.5}}));

    heights.scheduleHeightUpdate(200);
    heights.flushPendingHeight();
    EXPECT_EQ(changes.back(), (HeightChange{200, std::nullopt, 0.55}));

    // The setting is read when a round is scheduled, not cached.
    reduceMotion = false;
    // Scheduled at 0.55 s with Reduce Motion now off, so it lands 0.12 s later, at 0.67 s, with
    // the smooth spring.
    heights.scheduleHeightUpdate(260);
    scheduler.advance(Duration(0.12));
    EXPECT_EQ(changes.back(), (HeightChange{260, DSMotion::springSmooth, 0.67}));
}

TEST_F(CardHeightCoalescerTest, TwoSecondStreamChangesRarelyAndFlushesTheFinalTarget)
{
    streaming = true;
    double measured = 80;
    for (int i = 0; i < 100; ++i) { // 2 s at 50 measurements per second, growing ~1.5 pt each
        // Steps cycle 1.5, 2.0, 2.5, so each measurement is below the 4-point streaming threshold
        // on its own.
        measured += 1.5 + (i % 3) * 0.5;
        heights.scheduleHeightUpdate(measured);
        scheduler.advance(Duration(0.02));
    }
    ASSERT_FALSE(changes.empty());
    // 76 is the card's starting height; -1 lets the first change pass the spacing check.
    double last = 76, lastAt = -1;
    for (const HeightChange& c : changes) {
        EXPECT_GE(c.height - last, 4.0) << c;
        EXPECT_GE(c.at - lastAt, 0.12 - 1e-9) << c;
        last = c.height;
        lastAt = c.at;
    }
    // 2 s / 0.12 s ≈ 16.7, so at most 17 changes.
    EXPECT_LE(changes.size(), 17u); // at most one per 0.12 s over 2 s
    const auto applied = changes.size();

    streaming = false;
    heights.scheduleHeightUpdate(measured - 30); // the finished answer lays out shorter
    heights.flushPendingHeight();
    ASSERT_EQ(changes.size(), applied + 1);
    EXPECT_EQ(changes.back().height, std::min(measured - 30, 560.0));
    EXPECT_EQ(changes.back().curve, DSMotion::springSoft);
    // The flush happens after 100 steps of 0.02 s, at 2.0 s.
    EXPECT_EQ(changes.back().at, 2.0);
}

} // namespace
