// The simulated window server for the application's own panels: notifications one main-loop
// turn after the change, one key panel at a time, the local key-monitor chain, the ease-in fade
// in virtual time, clicks routed to the topmost panel taking input, drags by the background,
// occlusion and screen changes.

#include "base/ManualScheduler.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimFloatingPanels.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

std::function<ui::View()> emptyRoot()
{
    return [] { return ui::View(ui::EmptyView()); };
}

TEST(SimFloatingPanelsTest, NotificationsArriveOneTurnLaterAndNotAfterThePanelIsGone)
{
    ManualScheduler scheduler;
    SimFloatingPanels panels;
    auto a = panels.createPanel(emptyRoot());
    auto b = panels.createPanel(emptyRoot());
    QStringList heard;
    a->onMoved = [&] { heard << QStringLiteral("a moved"); };
    a->onBecameKey = [&] { heard << QStringLiteral("a key"); };
    a->onOcclusionChange = [&](bool occluded) { heard << (occluded ? QStringLiteral("a hidden") : QStringLiteral("a seen")); };
    b->onBecameKey = [&] { heard << QStringLiteral("b key"); };
    int screenChanges = 0;
    Subscription screens = panels.observeScreens([&] { ++screenChanges; });

    a->setFrame(QRectF(10, 10, 100, 100));
    a->makeKey();
    panels.setOccluded(static_cast<SimFloatingPanel&>(*a), true);
    panels.screensChanged();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(screenChanges, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, QStringList({"a moved", "a key", "a hidden"}));
    EXPECT_EQ(screenChanges, 1);

    heard.clear();
    a->setFrame(QRectF(10, 10, 100, 100)); // unchanged: no notice
    b->makeKey();
    EXPECT_FALSE(a->isKey()) << "one key panel at a time";
    a->setFrame(QRectF(20, 10, 100, 100));
    a.reset(); // gone before the turn
    screens.reset();
    panels.screensChanged();
    scheduler.runUntilIdle();
    EXPECT_EQ(heard, QStringList({"b key"}));
    EXPECT_EQ(screenChanges, 1);
}

TEST(SimFloatingPanelsTest, KeyMonitorsRunInOrderUntilOneSwallowsAndOnlyWhileAPanelIsKey)
{
    ManualScheduler scheduler;
    SimFloatingPanels panels;
    auto panel = panels.createPanel(emptyRoot());
    QStringList seen;
    const auto first = panels.addLocalKeyMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen << QStringLiteral("first %1").arg(e.keyCode);
        if (e.keyCode == VirtualKey::escape) return std::nullopt;
        return e;
    });
    const auto second = panels.addLocalKeyMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen << QStringLiteral("second %1").arg(e.keyCode);
        return e;
    });

    EXPECT_FALSE(panels.pressKey(KeyEvent{EventType::keyDown, VirtualKey::c, 0}));
    EXPECT_TRUE(seen.isEmpty()) << "no panel of ours is key: the key goes elsewhere";

    panel->makeKey();
    EXPECT_EQ(panels.pressKey(KeyEvent{EventType::keyDown, VirtualKey::c, 0})->keyCode, VirtualKey::c);
    EXPECT_FALSE(panels.pressKey(KeyEvent{EventType::keyDown, VirtualKey::escape, 0}));
    EXPECT_EQ(seen, QStringList({"first 8", "second 8", "first 53"}));

    seen.clear();
    panels.removeLocalKeyMonitor(first);
    EXPECT_TRUE(panels.pressKey(KeyEvent{EventType::keyDown, VirtualKey::escape, 0}));
    EXPECT_EQ(seen, QStringList({"second 53"}));
    panels.removeLocalKeyMonitor(second);
}

TEST(SimFloatingPanelsTest, AFadeEasesInOnTheSchedulerAndEndsWithItsCompletion)
{
    ManualScheduler scheduler;
    SimFloatingPanels panels;
    auto panel = panels.createPanel(emptyRoot());
    int done = 0;
    panel->fadeAlpha(0, Duration(0.2), scheduler, [&] { ++done; });
    scheduler.advance(Duration(0.1));
    // Ease-in (0.42, 0, 1, 1) at half the time has covered about 31.5 % of the change.
    EXPECT_NEAR(panel->alpha(), 1 - 0.315, 0.03);
    EXPECT_TRUE(panel->isFading());
    scheduler.advance(Duration(0.11));
    EXPECT_DOUBLE_EQ(panel->alpha(), 0);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(panel->isFading());
    scheduler.advance(Duration(1));
    EXPECT_EQ(done, 1);

    panel->fadeAlpha(1, Duration(0.2), scheduler, [&] { ++done; });
    scheduler.advance(Duration(0.05));
    panel->cancelFade();
    scheduler.advance(Duration(1));
    EXPECT_EQ(done, 1);
    EXPECT_LT(panel->alpha(), 0.5);

    // A panel dropped in its own completion is fine.
    panel->fadeAlpha(0, Duration(0.1), scheduler, [&] { panel.reset(); });
    scheduler.advance(Duration(0.2));
    EXPECT_EQ(panel, nullptr);
}

TEST(SimFloatingPanelsTest, ClicksGoToTheTopmostPanelTakingInputThereAndTheBackgroundDrags)
{
    ManualScheduler scheduler;
    SimFloatingPanels panels;
    int tapped = 0;
    auto back = panels.createPanel(emptyRoot());
    auto front = panels.createPanel([&] {
        return ui::Rectangle().fill(ui::Color::gray(0.5)).frame(20, 20).onTapGesture([&] { ++tapped; }).frame(100, 100, ui::Alignment::topLeading());
    });
    back->setFrame(QRectF(0, 0, 200, 200));
    front->setFrame(QRectF(50, 50, 100, 100));
    front->content().setProposal(ui::ProposedSize(QSizeF(100, 100)));
    back->orderFront();
    front->orderFront();

    EXPECT_EQ(panels.click({140, 60}).panel, front.get());
    EXPECT_EQ(panels.click({40, 40}).panel, back.get());
    EXPECT_EQ(panels.click({300, 300}).panel, nullptr);
    const auto onButton = panels.click({55, 145}); // the top-left 20 x 20 of the front panel
    EXPECT_TRUE(onButton.takenByView);
    EXPECT_EQ(tapped, 1);

    // Only the lower-right quarter of the front panel takes input: elsewhere the back one does.
    front->setInputRegion(QRectF(50, 0, 50, 50));
    EXPECT_EQ(panels.click({140, 60}).panel, front.get());
    EXPECT_EQ(panels.click({60, 140}).panel, back.get());
    back->orderFront();
    EXPECT_EQ(panels.click({140, 60}).panel, back.get()) << "ordered front again";
    back->orderOut();

    // A press on the background drags; a press a view takes does not.
    front->setInputRegion(std::nullopt);
    panels.drag({140, 60}, {150, 40});
    EXPECT_EQ(front->frame(), QRectF(60, 30, 100, 100));
    panels.drag({65, 125}, {200, 200});
    EXPECT_EQ(front->frame(), QRectF(60, 30, 100, 100));
}

} // namespace
} // namespace lq
