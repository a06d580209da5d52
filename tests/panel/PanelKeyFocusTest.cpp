// Keyboard focus through the panel manager with the real card: a finished answer of the newest
// panel makes its panel key with the follow-up field focused (typing lands in the question), and
// a panel that is not allowed to take the focus leaves another panel's focused field alone.

#include "PanelFixture.h"

#include "panel/OverlayPanelManager.h"
#include "ui/ViewHost.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using paneltest::PanelFixture;

class PanelKeyFocusTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override { motion.setReduceMotion(true); }
    void TearDown() override { manager->closeAll(true); }

    std::shared_ptr<OverlaySession> answered(QPointF mouse)
    {
        desktop.screens().setMouseLocation(mouse);
        auto s = manager->createSession(ViewMode::explain, std::nullopt, std::nullopt, std::nullopt);
        s->controller->showLoading(std::nullopt, ViewMode::explain);
        s->controller->updateContent(QStringLiteral("An answer"), true);
        scheduler.runUntilIdle();
        return s;
    }
    void finish(const std::shared_ptr<OverlaySession>& s)
    {
        s->controller->finishContent();
        scheduler.runUntilIdle();
    }
    static OverlayPanelController& ctl(const std::shared_ptr<OverlaySession>& s)
    {
        return OverlayPanelManager::controllerOf(*s);
    }
    static bool fieldFocused(const std::shared_ptr<OverlaySession>& s)
    {
        return ctl(s).panel()->isKey() && ctl(s).panel()->content().isFocused(QStringLiteral("followupField"));
    }

    std::shared_ptr<OverlayPanelManager> manager = OverlayPanelManager::create(services);
};

TEST_F(PanelKeyFocusTest, TheNewestAnswerTakesKeyFocusWithItsFollowUpFieldAndKeepsItFromOlderPanels)
{
    auto first = answered({300, 600});
    EXPECT_FALSE(ctl(first).panel()->isKey()) << "a streaming answer takes no focus";
    finish(first);
    ASSERT_TRUE(manager->mayTakeKeyFocus(first->id));
    EXPECT_TRUE(fieldFocused(first));
    EXPECT_TRUE(ctl(first).hasTextFocus());
    EXPECT_TRUE(ctl(first).panel()->content().type(QStringLiteral("why?")));
    EXPECT_EQ(ctl(first).viewModel().followupInput(), QStringLiteral("why?")) << "typing reaches the question";

    // A newer answer finishing while the first panel's field holds the focus does not take it.
    auto second = answered({900, 300});
    finish(second);
    EXPECT_FALSE(ctl(second).panel()->isKey());
    EXPECT_TRUE(fieldFocused(first));

    // An older answer finishing never takes the focus from the newest panel.
    panels.resignKey();
    auto third = answered({600, 500});
    finish(first);
    EXPECT_FALSE(ctl(first).panel()->isKey()) << "not the newest";
    finish(third);
    EXPECT_TRUE(fieldFocused(third));
    EXPECT_TRUE(ctl(third).panel()->content().type(QStringLiteral("and?")));
    EXPECT_EQ(ctl(third).viewModel().followupInput(), QStringLiteral("and?"));
    EXPECT_EQ(ctl(first).viewModel().followupInput(), QStringLiteral("why?"));
}

} // namespace
} // namespace lq
