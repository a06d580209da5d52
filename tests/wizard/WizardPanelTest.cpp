// The wizard window on the simulated window server: showing and centring, the resume screen it
// stores at once, the Escape key and the close button (only ever the confirmation), completing
// and skipping (one handler, once), the Dock show, the presence others read and resizing.

#include "WizardTestSupport.h"
#include "platform/VirtualKeys.h"

#include "app/ShortcutAction.h"
#include "platform/NotificationCenter.h"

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
