// The recording bar's waveform and the one-shot sweep, laid out and played in virtual time.

#include "base/ManualScheduler.h"
#include "design/AuroraPalette.h"
#include "design/DSScheduler.h"
#include "design/IgnitionSweep.h"
#include "design/SpectralWaveform.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

using namespace lq;
using ui::View;

namespace {

// Hosts one view tree on a manual scheduler, so virtual time moves only when a test advances it.
// The environment reads reduce motion through a lambda on the live `reduce` member, so a later
// change to it is seen by later reads.
struct Stage {
    explicit Stage(std::function<View()> root, bool reduceMotion = false, ui::ColorScheme scheme = ui::ColorScheme::light)
        : reduce(reduceMotion)
    {
        host = std::make_unique<ui::ViewHost>(std::move(root));
        ui::Environment e;
        e.colorScheme = scheme;
        e.reduceMotionReader = [this] { return reduce; };
        e.set<DSSchedulerKey>(&scheduler);
        host->setScheduler(&scheduler);
        host->setEnvironment(e);
        // Recording is switched on before the first update, so animations started while the view
        // is first built reach the log that PlaysOnceRoundAndLeaves reads.
        host->recordAnimations();
        host->update();
        scheduler.runUntilIdle();
    }
    // An id with no frame yields an empty rectangle, so a missing view fails the size checks
    // instead of throwing.
    QRectF frame(const QString& id) const { return host->frameOf(id).value_or(QRectF()); }

    // Members are destroyed in reverse order of declaration, so the host goes before the scheduler
    // it holds a pointer to.
    ManualScheduler scheduler;
    bool reduce;
    std::unique_ptr<ui::ViewHost> host;
};

TEST(SpectralWaveform, LevelFormSpreadsOneLevelOverTheProfile)
{
    const SpectralWaveform half = SpectralWaveform::level(0.5f);
    const std::vector<float> expected{0.21f, 0.325f, 0.425f, 0.29f, 0.475f, 0.36f, 0.5f,
                                      0.44f, 0.33f, 0.46f, 0.275f, 0.39f, 0.24f, 0.19f};
    ASSERT_EQ(half.bands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(half.bands[i], expected[i], 1e-6) << i;
    EXPECT_EQ(half.minHeight, 4);
    EXPECT_EQ(half.maxHeight, 18);

    struct Case {
        float level;
        double bar7;
        double bar14;
    } cases[] = {{0.5f, 11, 4 + 0.19 * 14}, {-0.3f, 4, 4}, {1.0f, 18, 4 + 0.38 * 14}, {2.5f, 18, 4 + 0.38 * 14}};
    for (const Case& c : cases) {
        const SpectralWaveform w = SpectralWaveform::level(c.level);
        // Indices 6 and 13 are the seventh and fourteenth bars.
        EXPECT_NEAR(w.barHeight(6), c.bar7, 1e-5) << c.level;
        EXPECT_NEAR(w.barHeight(13), c.bar14, 1e-5) << c.level;
    }
}

TEST(SpectralWaveform, BarsLaidOutFromTheBands)
{
    // Bands are clamped, so 1.7 gives 18 and −1 gives 4, while 0.25 gives 4 + 3.5 = 7.5. The nine
    // bars with no band stay at 4. The width is 14 × 3 + 13 × 2 = 68.
    Stage stage([] { return View(SpectralWaveform{{0.5f, 1.7f, -1.0f, 0.25f, 1.0f}, 4, 18}).accessibilityIdentifier("wave"); });
    EXPECT_EQ(stage.frame("wave").size(), QSizeF(68, 18));
    const double heights[] = {11, 18, 4, 7.5, 18, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (int i = 0; i < 14; ++i) {
        const QRectF bar = stage.frame(QStringLiteral("waveformBar%1").arg(i));
        EXPECT_EQ(bar.width(), 3) << i;
        EXPECT_EQ(bar.height(), heights[i]) << i;
        EXPECT_EQ(bar.x(), i * 5.0) << i;           // 3 wide, 2 apart
        EXPECT_EQ(bar.center().y(), 9.0) << i;       // vertically centred
    }
    // Entries after the fourteenth are ignored.
    std::vector<float> many(20, 1.0f);
    // Only the fifteenth entry changes, and it must not reach bar 13.
    many[14] = 0;
    EXPECT_EQ((SpectralWaveform{many, 4, 18}.barHeight(13)), 18);
}

TEST(SpectralWaveform, BarsEaseOnChangesExceptUnderReduceMotion)
{
    for (bool reduce : {false, true}) {
        std::vector<float> bands{0.2f};
        Stage stage([&] { return View(SpectralWaveform{bands, 4, 18}); }, reduce);
        stage.host->clearAnimationLog();
        bands = {0.8f};
        stage.host->invalidate();
        stage.scheduler.runUntilIdle();
        // The outer optional records whether any height change to 15.2 (4 + 0.8 × 14) was logged.
        // The inner one holds its curve, which is empty when the change is applied without
        // animation.
        std::optional<std::optional<ui::Animation>> curve;
        for (const auto& e : stage.host->animationLog())
            if (e.view == QStringLiteral("waveformBar0") && std::abs(e.to - 15.2) < 1e-4) curve = e.animation;
        ASSERT_TRUE(curve.has_value()) << reduce;
        EXPECT_EQ(*curve, reduce ? std::nullopt : std::optional(ui::Animation::easeOut(0.1)));
    }
}

TEST(SpectralWaveform, DarkGradientStartsAtTheFirstPaletteColour)
{
    Stage stage([] { return View(SpectralWaveform::level(1.0f)); }, false, ui::ColorScheme::dark);
    const QImage image = stage.host->render();
    // Bar 0 spans x 0 to 3 and bar 1 starts at x 5, so x 3 falls in the gap.
    const QColor first = image.pixelColor(1, 9); // bar 1, on the leading edge
    EXPECT_NEAR(first.redF(), 1.0, 0.03);
    EXPECT_NEAR(first.greenF(), 0.541, 0.04);
    EXPECT_NEAR(first.alphaF(), 0.9, 0.03);
    EXPECT_EQ(qAlpha(image.pixel(3, 9)), 0); // the gap between bars
}

TEST(IgnitionSweep, TrimCoversAtMostTheSegment)
{
    struct Case {
        double progress, from, to;
    } cases[] = {{0, 0, 0}, {0.1, 0, 0.1}, {0.5, 0.32, 0.5}, {1.0, 0.82, 1.0}, {1.1, 0.92, 1.0}, {1.18, 1.0, 1.0}};
    for (const Case& c : cases) {
        const auto [from, to] = IgnitionSweep::trimAt(c.progress);
        EXPECT_NEAR(from, c.from, 1e-12) << c.progress;
        EXPECT_NEAR(to, c.to, 1e-12) << c.progress;
        EXPECT_LE(to - from, IgnitionSweep::segment + 1e-12);
    }
}

TEST(IgnitionSweep, PlaysOnceRoundAndLeaves)
{
    Stage stage([] { return View(IgnitionSweep{10, 2}).frame(200.0, 100.0); });
    const auto log = stage.host->animationLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().property, QStringLiteral("progress"));
    EXPECT_EQ(log.back().to, IgnitionSweep::end);
    EXPECT_EQ(log.back().animation, ui::Animation::easeOut(0.5));

    // 0.2 s into the 0.5 s ease-out, the sweep is partway round the outline.
    stage.scheduler.advance(Duration(0.2));
    const QImage mid = stage.host->render();
    int lit = 0;
    for (int y = 0; y < mid.height(); ++y)
        for (int x = 0; x < mid.width(); ++x) lit += qAlpha(mid.pixel(x, y)) > 0;
    // Part of the 2-point outline (about 560 points long) is lit, at most 0.18 of it plus caps.
    EXPECT_GT(lit, 20);
    // The 3 pixels per point allow for the 2-point stroke plus antialiasing.
    EXPECT_LT(lit, int(0.18 * 560 * 3) + 20);

    // 0.2 + 0.32 = 0.52 s, which passes the 0.5 s animation.
    stage.scheduler.advance(Duration(0.32));
    EXPECT_FALSE(stage.host->isAnimating());
    const QImage after = stage.host->render();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) ASSERT_EQ(qAlpha(after.pixel(x, y)), 0) << x << "," << y;
}

TEST(IgnitionSweep, ReduceMotionShowsTheOutlineThenFades)
{
    Stage stage([] { return View(IgnitionSweep{10, 2}).frame(200.0, 100.0); }, true);
    // The midpoint of the top edge lies on the outline.
    auto outlineAlpha = [&] { return qAlpha(stage.host->render().pixel(100, 0)); };
    EXPECT_NEAR(outlineAlpha(), 0.7 * 255, 3);
    stage.scheduler.advance(Duration(0.99));
    EXPECT_NEAR(outlineAlpha(), 0.7 * 255, 3);
    // The log is cleared so that only animations begun between 0.99 s and 1.01 s are searched.
    stage.host->clearAnimationLog();
    stage.scheduler.advance(Duration(0.02));
    bool fadeStarted = false;
    for (const auto& e : stage.host->animationLog())
        fadeStarted |= e.animation == ui::Animation::easeOut(0.3) && e.to == 0;
    EXPECT_TRUE(fadeStarted);
    // The 0.35 s advance outlasts the 0.3 s fade.
    stage.scheduler.advance(Duration(0.35));
    EXPECT_EQ(outlineAlpha(), 0);
}

} // namespace
