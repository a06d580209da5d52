// The wizard window on the simulated window server: showing and centring, the resume screen it
// stores at once, the Escape key and the close button (only ever the confirmation), completing
// and skipping (one handler, once), the Dock show, the presence others read and resizing.

#include "WizardTestSupport.h"
#include "platform/VirtualKeys.h"

#include "app/ShortcutAction.h"
#include "platform/NotificationCenter.h"
#include "panel/OverlayPlacementEngine.h"
#include "wizard/InstallWizardView.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::WizardFixture;

class WizardPanelTest : public ::testing::Test, public WizardFixture {};

TEST_F(WizardPanelTest, ShowsOneKeyWindowCentredOnTheMainScreensFullFrame)
{
    ASSERT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);
    show();
    ASSERT_EQ(windows.created, 1);
    EXPECT_EQ(window().title(), "Welcome to Lumenquill");
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isKey());
    EXPECT_TRUE(window().floatsAboveOtherWindows);
    EXPECT_TRUE(window().onEveryDesktop);
    // (1440 − 460) / 2, (900 − 476) / 2 of the full frame, not the visible one.
    EXPECT_EQ(window().frame(), QRectF(490, 212, 460, 476));
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, desktop.workspace().currentProcessIdentifier());
    ASSERT_TRUE(presence.isShown());
    EXPECT_EQ(presence.frame(), window().frame());
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);

    // A second showing while one is up is ignored, its handlers dropped.
    int otherCompletions = 0;
    panel.showInstallWizard([&] { ++otherCompletions; }, {}, WizardScreen::recap);
    settle();
    EXPECT_EQ(windows.created, 1);
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);
    panel.completeInstallWizard();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(otherCompletions, 0);
}

TEST_F(WizardPanelTest, CentresOnTheMainScreenOrKeepsItsOriginWithoutScreens)
{
    desktop.screens().setScreens({Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 2, "A"},
                                  Screen{QRectF(1440, -100, 1920, 1080), QRectF(1440, -100, 1920, 1050), 1, "B"}});
    desktop.screens().setMainScreenIndex(1);
    show();
    EXPECT_EQ(window().frame(), QRectF(1440 + 730, -100 + 302, 460, 476));
    panel.closeInstallWizard();
    settle();

    desktop.screens().setScreens({});
    show();
    EXPECT_EQ(window().frame(), QRectF(0, 0, 460, 476));
    panel.resizeWizardPanel(460, 560); // no screen: centred on its own frame
    wait(1);
    EXPECT_EQ(window().frame(), QRectF(0, -42, 460, 560));
}

TEST_F(WizardPanelTest, ResumesAtTheGivenScreenAndStoresIt)
{
    show(WizardScreen::recap);
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::recap);
    EXPECT_TRUE(has(QStringLiteral("recap.finish")));
    wait(1);
    EXPECT_EQ(window().frame().size(), QSizeF(460, 560)) << "the recap is tall";
}

TEST_F(WizardPanelTest, EscapeTogglesTheConfirmationAndOtherKeysPassThrough)
{
    show();
    EXPECT_TRUE(press(VirtualKey::a, Qt::Key_A).has_value()) << "a key other than Escape goes on to the views";
    EXPECT_FALSE(presented());

    EXPECT_FALSE(escape().has_value());
    EXPECT_TRUE(presented());
    EXPECT_TRUE(confirmationShown());
    EXPECT_FALSE(escape().has_value());
    EXPECT_FALSE(presented()) << "a second Escape hides it";

    // An open answer panel takes Escape; the confirmation does not move.
    answerPanelsOpen = true;
    EXPECT_TRUE(escape().has_value());
    EXPECT_FALSE(presented());
    answerPanelsOpen = false;

    // While finishing Escape is swallowed and does nothing.
    panel.setFinishing(true);
    EXPECT_FALSE(escape().has_value());
    EXPECT_FALSE(presented());
}

TEST_F(WizardPanelTest, TheCloseButtonAndTheWindowManagersCloseOnlyAskToLeaveTheWizard)
{
    show();
    window().clickCloseButton();
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(presented());
    window().windowManagerClose(); // already shown: nothing more
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(presented());

    wait(0.2); // faded in
    click(QStringLiteral("skipConfirm.continue"));
    EXPECT_FALSE(presented());
    EXPECT_TRUE(window().isVisible());

    panel.setFinishing(true);
    window().windowManagerClose();
    settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(presented());
    EXPECT_EQ(window().closeAttempts, 3);
}

TEST_F(WizardPanelTest, LeavingEarlyAndCompletingEachCallTheirOwnHandlerOnce)
{
    show();
    window().clickCloseButton();
    wait(0.2);
    click(QStringLiteral("skipConfirm.skip"));
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(presence.isShown());
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::accessory) << "the Dock show ends with the window";
    EXPECT_FALSE(hasWindow()) << "the window goes a turn after it closed";
    panel.skipInstallWizard();
    panel.completeInstallWizard();
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(completions, 0);

    // A wizard shown again starts with Escape working, even after one closed while finishing.
    show();
    panel.setFinishing(true);
    panel.completeInstallWizard();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(skips, 1);
    show();
    EXPECT_FALSE(panel.isFinishing());
    escape();
    EXPECT_TRUE(presented());
}

TEST_F(WizardPanelTest, TheDockIconStaysWhileAnotherWindowOrTheUserWantsIt)
{
    dock.beginTemporaryShow(); // another window holds a show
    show();
    panel.closeInstallWizard();
    settle();
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
    dock.endTemporaryShow();
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(WizardPanelTest, ResizesAnimatedAndCentredOnTheScreenHoldingItsOrigin)
{
    desktop.screens().setScreens({Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 2, "A"},
                                  Screen{QRectF(1440, 0, 1000, 800), QRectF(1440, 0, 1000, 780), 1, "B"}});
    show();
    ASSERT_TRUE(window().drag(QPointF(230, 400), QPointF(1200, 10))) << "the background drags the window";
    EXPECT_EQ(window().frame().topLeft(), QPointF(1690, 222));
    EXPECT_EQ(presence.frame(), window().frame());

    panel.resizeWizardPanel(460, 560);
    const QRectF target(1440 + 270, 120, 460, 560);
    EXPECT_EQ(window().targetFrame(), target);
    wait(0.1);
    EXPECT_NE(window().frame(), target) << "half way through the animation";
    EXPECT_GT(window().frame().height(), 476);
    wait(0.2);
    EXPECT_EQ(window().frame(), target);
}

// A 1920×1080 display at 2x is 960×540 points; a 32-point panel leaves 508 of them. Every screen
// of the wizard, the tall ones too, lies inside that work area.
TEST_F(WizardPanelTest, FitsTheWorkAreaAtEveryScale)
{
    const struct {
        double scale;
        QRectF frame;
        QRectF visible;
    } displays[] = {
        {1, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1048)},
        {1.5, QRectF(0, 0, 1280, 720), QRectF(0, 0, 1280, 688)},
        {2, QRectF(0, 0, 960, 540), QRectF(0, 0, 960, 508)},
        {2, QRectF(0, 0, 960, 540), QRectF(48, 0, 912, 540)}, // a dock at the side
    };
    for (const auto& d : displays) {
        SCOPED_TRACE(d.scale);
        desktop.screens().setScreens({Screen{d.frame, d.visible, d.scale, "A"}});
        show();
        EXPECT_TRUE(d.visible.contains(window().frame()));
        for (const QSizeF size : {InstallWizardView::panelSize(WizardScreen::practice),
                                  InstallWizardView::panelSize(WizardScreen::welcome)}) {
            panel.resizeWizardPanel(size.width(), size.height());
            wait(1);
            const QRectF frame = window().frame();
            EXPECT_TRUE(d.visible.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            EXPECT_EQ(frame.width(), size.width());
            EXPECT_EQ(frame.height(), std::min(size.height(), d.visible.height()));
        }
        panel.closeInstallWizard();
        settle();
    }
}

// Where the work area is too narrow for a card beside the centred wizard, the wizard moves
// towards its leading edge before a card opens, so the card stands beside it, not over the step.
TEST_F(WizardPanelTest, MakesRoomForACardBesideItWhereTheScreenIsNarrow)
{
    const double card = OverlayPlacementEngine::cardWidth;
    const double room = card + OverlayPlacementEngine::gap;
    const struct {
        const char* name;
        QRectF visible;
        bool moves;
    } cases[] = {
        {"1920 at 2x", QRectF(0, 0, 960, 508), true},
        {"1920 at 1.5x", QRectF(0, 0, 1280, 688), true},
        {"wide enough", QRectF(0, 0, 1920, 1048), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.screens().setScreens({Screen{QRectF(QPointF(0, 0), QSizeF(c.visible.width(), c.visible.height() + 32)), c.visible, 2, "A"}});
        show();
        panel.resizeWizardPanel(460, 560);
        wait(1);
        const QRectF centred = window().frame();
        presence.makeRoomForCard(card);
        const QRectF frame = window().frame();
        EXPECT_EQ(frame != centred, c.moves);
        EXPECT_TRUE(frame.right() + room <= c.visible.right() || frame.left() - room >= c.visible.left());
        EXPECT_TRUE(c.visible.contains(frame));
        EXPECT_EQ(presence.frame(), frame);
        // The answer card's own placement then finds its place beside the wizard, off it.
        AnchorContext anchor;
        anchor.selectionRect = frame;
        anchor.focusedWindowFrame = frame;
        anchor.mouseAtTrigger = frame.center();
        const std::optional<PanelPlacement> placed =
            OverlayPlacementEngine::placePanel(desktop.screens(), 200, anchor, {}, {frame});
        ASSERT_TRUE(placed.has_value());
        const QRectF window = placed->windowFrame;
        const double cardLeft = window.left() + OverlayPlacementEngine::windowLeftInset;
        const QRectF card = placed->direction == PanelGrowthDirection::down
                                ? QRectF(cardLeft, window.bottom() - OverlayPlacementEngine::windowTopInset - placed->fit,
                                         OverlayPlacementEngine::cardWidth, placed->fit)
                                : QRectF(cardLeft, window.top() + OverlayPlacementEngine::windowBottomInset,
                                         OverlayPlacementEngine::cardWidth, placed->fit);
        // Beside the wizard, not over its step, wherever the work area holds both with the card's
        // gap and margins (960 points at 2x does not).
        const bool bothFit = c.visible.width() >= frame.width() + OverlayPlacementEngine::gap
                                                      + OverlayPlacementEngine::cardWidth + 2 * OverlayPlacementEngine::margin;
        if (bothFit) {
            EXPECT_FALSE(card.intersects(frame)) << "the card lies beside the wizard, not over its step";
        }
        panel.closeInstallWizard();
        settle();
    }
}

TEST(WizardShortcutNotification, CarriesTheActionsRawValue)
{
    ManualScheduler scheduler;
    NotificationCenter center;
    std::optional<QVariantMap> received;
    auto token = center.addObserver(QStringLiteral("InstallWizardShortcutFired"),
                                    [&](const Notification& n) { received = n.userInfo; });
    postWizardShortcutFired(center, ShortcutAction::askAnything);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, (QVariantMap{{QStringLiteral("action"), QStringLiteral("askAnything")}}));
}

} // namespace
} // namespace lq
