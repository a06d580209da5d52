// Where a panel appears when it is shown, in virtual time on the simulated screens: beside the
// anchor through the placement engine, at a pinned transcription origin, or beside the mouse with
// a cascade away from the other cards; and what showing an already visible panel does.

#include "PanelFixture.h"

#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementEngine.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using namespace paneltest;

class OverlayPanelPresentationTest : public ::testing::Test, public PanelFixture {
protected:
    std::shared_ptr<OverlayPanelManager> manager = OverlayPanelManager::create(services);

    OverlayPanelController& open(ViewMode mode, std::optional<AnchorContext> anchor = std::nullopt)
    {
        auto session = manager->createSession(mode, std::nullopt, std::nullopt, std::move(anchor));
        return OverlayPanelManager::controllerOf(*session);
    }
    void TearDown() override
    {
        motion.setReduceMotion(true);
        manager->closeAll(true);
    }
};

TEST_F(OverlayPanelPresentationTest, APinnedTranscriptionOriginIsClampedIntoTheVisibleFrame)
{
    // Screen (0, 0, 1440, 900), visible frame (0, 0, 1440, 875).
    placements.save(ViewMode::transcribe, 100, 890);
    OverlayPanelController& c = open(ViewMode::transcribe);
    c.showRecording(QStringLiteral("Listening"), ViewMode::transcribe);
    EXPECT_EQ(c.panel()->frame(), QRectF(60, 251, 560, 664));
    EXPECT_DOUBLE_EQ(c.viewModel().maxCardHeight(), 560);
    EXPECT_EQ(c.viewModel().growthDirection(), PanelGrowthDirection::down);
    EXPECT_DOUBLE_EQ(c.cardTopLeft()->y(), 875);

    // An origin on no current screen is ignored and stays stored.
    placements.save(ViewMode::transcribe, 3000, 500);
    desktop.screens().setMouseLocation({300, 600});
    OverlayPanelController& elsewhere = open(ViewMode::transcribe);
    elsewhere.showRecording(std::nullopt, ViewMode::transcribe);
    EXPECT_DOUBLE_EQ(elsewhere.visibleCardFrame()->left(), 320) << "beside the mouse";
    EXPECT_TRUE(placements.placement(ViewMode::transcribe).has_value());
}

TEST_F(OverlayPanelPresentationTest, RectanglesToAvoidHandThePanelToTheEngine)
{
    placements.save(ViewMode::transcribe, 100, 890);
    const QRectF wizard(400, 300, 600, 400);
    manager->avoidRectsProvider = [wizard] { return std::vector<QRectF>{wizard}; };
    OverlayPanelController& c = open(ViewMode::transcribe);
    c.showRecording(std::nullopt, ViewMode::transcribe);
    const AnchorContext mouseAnchor{std::nullopt, std::nullopt, desktop.screens().mouseLocation(), {}};
    const auto expected = OverlayPlacementEngine::placePanel(desktop.screens(), 76, mouseAnchor, {}, {wizard});
    ASSERT_TRUE(expected);
    EXPECT_EQ(c.panel()->frame(), expected->windowFrame);
    EXPECT_EQ(c.viewModel().growthDirection(), expected->direction);
    EXPECT_DOUBLE_EQ(c.viewModel().maxCardHeight(), expected->fit);
    EXPECT_FALSE(c.visibleCardFrame()->intersects(wizard));
}

TEST_F(OverlayPanelPresentationTest, BesideTheMouseACardGoesLeftNearTheRightEdgeAndAnErrorCountsAs180High)
{
    const struct {
        const char* name;
        QPointF mouse;
        bool error;
        double reportedHeight;
        QRectF expectedCard;
    } cases[] = {
        {"right of and below the mouse", {300, 600}, false, 76, {320, 504, 480, 76}},
        {"300 points from the right edge: left of the mouse", {1140, 600}, false, 76, {640, 504, 480, 76}},
        {"an error is placed 180 high", {300, 600}, true, 300, {320, 400, 480, 180}},
        {"a loading card at its reported height", {300, 600}, false, 300, {320, 280, 480, 300}},
        {"near the bottom: above the mouse", {300, 50}, false, 76, {320, 70, 480, 76}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        desktop.screens().setMouseLocation(k.mouse);
        OverlayPanelController& c = open(ViewMode::transcribe);
        c.cardActions().visibleHeightChanged(k.reportedHeight);
        c.panel()->orderOut();
        if (k.error) c.showError(QStringLiteral("Failed"), false, std::nullopt, ErrorKind::plain);
        else c.showLoading(std::nullopt, ViewMode::transcribe);
        // The window hangs the card from the placed top edge.
        const QRectF window = c.panel()->frame();
        EXPECT_DOUBLE_EQ(window.left(), k.expectedCard.left() - 40);
        EXPECT_DOUBLE_EQ(window.bottom() - 40, k.expectedCard.bottom());
        EXPECT_DOUBLE_EQ(c.viewModel().maxCardHeight(), 560);
        manager->closeAll(true);
        scheduler.advance(Duration(0.2));
    }
}

TEST_F(OverlayPanelPresentationTest, CardsBesideTheMouseCascadeAtMostSixteenSteps)
{
    desktop.screens().setMouseLocation({300, 600});
    OverlayPanelController& first = open(ViewMode::transcribe);
    first.showLoading(std::nullopt, ViewMode::transcribe);
    const QRectF origin = *first.visibleCardFrame();
    OverlayPanelController& second = open(ViewMode::transcribe);
    second.showLoading(std::nullopt, ViewMode::transcribe);
    // 12 right and 12 down per step, until clear of the first card grown by 8: seven steps.
    EXPECT_EQ(*second.visibleCardFrame(), origin.translated(7 * 12, -7 * 12));
    manager->closeAll(true);
    scheduler.advance(Duration(0.2));

    // Fifteen cards one step apart: the next walks 16 steps and stops there, over the last ones.
    for (int k = 0; k < 15; ++k) {
        OverlayPanelController& c = open(ViewMode::transcribe);
        c.showLoading(std::nullopt, ViewMode::transcribe);
        c.panel()->setFrame(c.panel()->frame().translated(-c.panel()->frame().left() + origin.left() - 40 + 12 * k,
                                                          -c.panel()->frame().bottom() + origin.bottom() + 40 - 12 * k));
    }
    OverlayPanelController& last = open(ViewMode::transcribe);
    last.showLoading(std::nullopt, ViewMode::transcribe);
    EXPECT_EQ(*last.visibleCardFrame(), origin.translated(16 * 12, -16 * 12));
}

TEST_F(OverlayPanelPresentationTest, ShowingAVisiblePanelOnlyBringsItToTheFront)
{
    OverlayPanelController& c = open(ViewMode::explain, AnchorContext{QRectF(200, 500, 300, 20), std::nullopt, {}, {}});
    c.showLoading(std::nullopt, ViewMode::explain);
    const QRectF frame = c.panel()->frame();
    EXPECT_EQ(frame, QRectF(160, -140, 560, 664)) << "below the selection";
    c.cardActions().togglePin();
    const int fronts = simPanel(c).timesOrderedFront;
    c.showError(QStringLiteral("Failed"), false, std::nullopt, ErrorKind::plain);
    EXPECT_EQ(c.panel()->frame(), frame);
    EXPECT_TRUE(c.viewModel().isPinned());
    EXPECT_EQ(simPanel(c).timesOrderedFront, fronts + 1);

    // A second panel for the same selection stands above it, growing up.
    OverlayPanelController& again = open(ViewMode::explain, AnchorContext{QRectF(200, 500, 300, 20), std::nullopt, {}, {}});
    again.showLoading(std::nullopt, ViewMode::explain);
    EXPECT_EQ(again.panel()->frame(), QRectF(160, 472, 560, 664));
    EXPECT_EQ(again.viewModel().growthDirection(), PanelGrowthDirection::up);
}

} // namespace
} // namespace lq
