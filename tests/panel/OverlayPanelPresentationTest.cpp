// Where a panel appears when it is shown, in virtual time on the simulated screens: beside the
// anchor through the placement engine, at a pinned transcription origin, or beside the mouse with
// a cascade away from the other cards; and what showing an already visible panel does.

#include "PanelFixture.h"

#include "panel/ExplanationView.h"
#include "panel/OverlayPanelManager.h"
#include "panel/OverlayPlacementEngine.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using paneltest::PanelFixture;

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
    EXPECT_EQ(c.wholeWindowFrame(), QRectF(60, 251, 560, 664));
    EXPECT_EQ(c.panel()->frame(), QRectF(60, 251, 560, 624)) << "the window ends at the visible frame's top";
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
    EXPECT_EQ(c.wholeWindowFrame(), expected->windowFrame);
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
    EXPECT_EQ(c.wholeWindowFrame(), QRectF(160, -140, 560, 664)) << "below the selection";
    EXPECT_EQ(frame, QRectF(160, 0, 560, 524)) << "the window ends at the visible frame's bottom";
    c.cardActions().togglePin();
    const int fronts = simPanel(c).timesOrderedFront;
    c.showError(QStringLiteral("Failed"), false, std::nullopt, ErrorKind::plain);
    EXPECT_EQ(c.panel()->frame(), frame);
    EXPECT_TRUE(c.viewModel().isPinned());
    EXPECT_EQ(simPanel(c).timesOrderedFront, fronts + 1);

    // A second panel for the same selection stands above it, growing up.
    OverlayPanelController& again = open(ViewMode::explain, AnchorContext{QRectF(200, 500, 300, 20), std::nullopt, {}, {}});
    again.showLoading(std::nullopt, ViewMode::explain);
    EXPECT_EQ(again.wholeWindowFrame(), QRectF(160, 472, 560, 664));
    EXPECT_EQ(again.panel()->frame(), QRectF(160, 472, 560, 403));
    EXPECT_EQ(again.viewModel().growthDirection(), PanelGrowthDirection::up);
}

// Wherever the rules place the card (beside a selection at any edge or corner of the screen, a
// selection taller than the screen, by the pointer, on a small screen), the window stays within
// the visible frame: it gives up the transparent room on the sides that would leave it, while the
// card stands where the rules put it, with its room to grow inside the window.
TEST_F(OverlayPanelPresentationTest, TheWindowStaysWithinTheVisibleFrameAndTheCardWhereTheRulesPutIt)
{
    const Screen laptop{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 1.0, QStringLiteral("built-in")};
    const Screen small{{0, 0, 640, 480}, {0, 30, 640, 426}, 1.0, QStringLiteral("small")}; // a bar at each edge
    const struct {
        const char* name;
        Screen screen;
        std::optional<QRectF> selection;
        QPointF mouse;
    } cases[] = {
        {"top-left corner", laptop, QRectF(0, 855, 200, 20), {10, 865}},
        {"top edge", laptop, QRectF(600, 855, 200, 20), {700, 865}},
        {"top-right corner", laptop, QRectF(1240, 855, 200, 20), {1430, 865}},
        {"left edge", laptop, QRectF(0, 430, 200, 20), {10, 440}},
        {"right edge", laptop, QRectF(1240, 430, 200, 20), {1430, 440}},
        {"bottom-left corner", laptop, QRectF(0, 0, 200, 20), {10, 10}},
        {"bottom edge", laptop, QRectF(600, 0, 200, 20), {700, 10}},
        {"bottom-right corner", laptop, QRectF(1240, 0, 200, 20), {1430, 10}},
        {"the middle (the worked example)", laptop, QRectF(200, 500, 300, 20), {210, 510}},
        {"a selection taller than the screen", laptop, QRectF(300, -200, 500, 1300), {500, 450}},
        {"the whole screen selected", laptop, QRectF(0, 0, 1440, 900), {1400, 20}},
        {"no selection, pointer in the top-right corner", laptop, std::nullopt, {1435, 870}},
        {"no selection, pointer in the bottom-left corner", laptop, std::nullopt, {5, 5}},
        {"small screen, the middle", small, QRectF(100, 230, 300, 20), {250, 240}},
        {"small screen, bottom-right corner", small, QRectF(440, 30, 200, 20), {630, 40}},
        {"small screen, a selection taller than it", small, QRectF(50, 0, 400, 600), {300, 200}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        desktop.screens().setScreens({k.screen});
        desktop.screens().setMouseLocation(k.mouse);
        const QRectF v = k.screen.visibleFrame;
        const AnchorContext anchor{k.selection, std::nullopt, k.mouse, {}};
        OverlayPanelController& c = open(ViewMode::explain, anchor);
        c.showLoading(std::nullopt, ViewMode::explain);
        const auto placed = OverlayPlacementEngine::placePanel(desktop.screens(), 76, anchor, {}, {});
        ASSERT_TRUE(placed);

        const QRectF window = c.panel()->frame();
        EXPECT_TRUE(v.contains(window)) << "window " << window.x() << "," << window.y() << " " << window.width() << "x"
                                        << window.height();
        EXPECT_EQ(c.wholeWindowFrame(), placed->windowFrame) << "the card stands where the rules put it";
        EXPECT_EQ(c.viewModel().maxCardHeight(), placed->fit);

        // Grown to the most that fits there, the card is still inside the window, takes the
        // mouse there and is drawn there.
        c.cardActions().visibleHeightChanged(placed->fit);
        const QRectF card = *c.visibleCardFrame();
        EXPECT_TRUE(window.contains(card)) << "card " << card.x() << "," << card.y() << " " << card.width() << "x"
                                           << card.height();
        EXPECT_EQ(c.panel()->inputRegion(), card.translated(-window.topLeft()));
        EXPECT_EQ(panels.click(card.center()).panel, &simPanel(c));
        ui::ViewHost& host = c.panel()->content();
        host.update();
        // The views lie in the window's own space, y down from its top edge; the card is drawn
        // from the edge that stays put (its own height follows its content).
        const std::optional<QRectF> drawn = host.frameOf(QStringLiteral("card"));
        ASSERT_TRUE(drawn.has_value());
        EXPECT_DOUBLE_EQ(drawn->left(), card.left() - window.left());
        if (placed->direction == PanelGrowthDirection::down) EXPECT_DOUBLE_EQ(drawn->top(), window.bottom() - card.bottom());
        else EXPECT_DOUBLE_EQ(drawn->bottom(), window.bottom() - card.top());

        // A long answer, finished: the card grows as far as it may, and the follow-up field
        // stays on the card's bottom edge, inside the window, below the answer's visible part.
        c.updateContent(QStringLiteral("A long answer line that wraps across the card. ").repeated(60), false);
        c.finishContent();
        scheduler.advance(Duration(2));
        host.update();
        const std::optional<QRectF> grown = host.frameOf(QStringLiteral("card"));
        const std::optional<QRectF> field = host.frameOf(QStringLiteral("followupField"));
        const std::optional<QRectF> scroll = host.frameOf(QStringLiteral("answerScroll"));
        ASSERT_TRUE(grown && field && scroll);
        EXPECT_NEAR(grown->height(), placed->fit, 1) << "the card fills the room it was given";
        EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(*grown));
        EXPECT_TRUE(grown->contains(*field));
        EXPECT_GE(field->top(), scroll->bottom() - ExplanationView::barReserve) << "the field lies in the bar's room";
        manager->closeAll(true);
        scheduler.advance(Duration(0.2));
    }
}

// A card beside a selection near the top or the bottom of a small screen has less room than its
// answer: the answer scrolls inside the card, and nothing of it is drawn under the follow-up
// field (a clipped card drew its text under the field) — the field's area looks the same however
// far the answer is scrolled, and the card's controls stay in the window.
TEST_F(OverlayPanelPresentationTest, AnAnswerTallerThanTheRoomScrollsAboveTheFollowupField)
{
    const Screen small{{0, 0, 800, 480}, {0, 0, 800, 480}, 1.0, QStringLiteral("small")};
    const struct {
        const char* name;
        QRectF selection;
    } cases[] = {
        {"near the top", QRectF(100, 380, 300, 40)},
        {"near the bottom", QRectF(100, 60, 300, 40)},
    };
    motion.setReduceMotion(true);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        desktop.screens().setScreens({small});
        const AnchorContext anchor{k.selection, std::nullopt, k.selection.center(), {}};
        OverlayPanelController& c = open(ViewMode::explain, anchor);
        c.showLoading(std::nullopt, ViewMode::explain);
        c.updateContent(QStringLiteral("A long answer line that wraps across the card. ").repeated(60), false);
        c.finishContent();
        scheduler.advance(Duration(2));
        ui::ViewHost& host = c.panel()->content();
        host.update();
        const QRectF window = c.panel()->frame();
        const std::optional<QRectF> card = host.frameOf(QStringLiteral("card"));
        const std::optional<QRectF> bar = host.frameOf(QStringLiteral("followupField"));
        const std::optional<QRectF> scroll = host.frameOf(QStringLiteral("answerScroll"));
        ASSERT_TRUE(card && bar && scroll);
        EXPECT_LT(card->height(), 400) << "the room beside the selection is less than the answer";
        EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(*card)) << "the whole card, controls included, is shown";
        EXPECT_TRUE(card->contains(*bar));

        const QRect fieldArea = bar->adjusted(-8, -4, 8, 4).toAlignedRect();
        const QImage before = host.render(Qt::white).copy(fieldArea);
        ASSERT_TRUE(host.scroll(scroll->center(), 150)) << "the answer scrolls inside the card";
        scheduler.advance(Duration(1));
        host.update();
        EXPECT_EQ(host.render(Qt::white).copy(fieldArea), before) << "nothing of the answer shows under the field";
        manager->closeAll(true);
        scheduler.advance(Duration(0.2));
    }
}

} // namespace
} // namespace lq
