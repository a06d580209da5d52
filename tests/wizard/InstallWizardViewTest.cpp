// The wizard's root view in its window: moving between screens (stored resume screen, window
// size, animation), late callbacks of a screen that left, the confirmation, the window's sweep
// and the finish decision over a scripted relaunch advisor.

#include "WizardTestSupport.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::WizardFixture;

class InstallWizardViewTest : public ::testing::Test, public WizardFixture {
protected:
    // Shows the recap screen and waits one virtual second, so the transition and any frame
    // animation have ended before the test presses Finish.
    void toRecap()
    {
        show(WizardScreen::recap);
        wait(1);
    }
    // Reports whether the recorded animation log holds an entry for the "transition" property that
    // carries an animation.
    bool transitionAnimated()
    {
        for (const ui::AnimationEvent& e : host().animationLog())
            if (e.property == QStringLiteral("transition") && e.animation) return true;
        return false;
    }
};

// Each pass clicks through welcome, practice, back, practice and recap. After every click it
// checks the stored resume screen, whether the frame animates, whether the screen transition
// animates, and the final frame. Welcome is 476 high, and practice and recap are 560.
TEST_F(InstallWizardViewTest, MovingBetweenScreensStoresTheScreenAndResizesTheWindow)
{
    struct Step {
        const char* control;
        WizardScreen stored;
        double height;
    };
    const Step steps[] = {
        {"welcome.continue", WizardScreen::practice, 560},
        {"practice.back", WizardScreen::welcome, 476},
        {"welcome.continue", WizardScreen::practice, 560},
        {"practice.finish", WizardScreen::recap, 560},
    };
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "Reduce Motion" : "motion");
        motion.setReduceMotion(reduceMotion);
        show();
        double height = 476;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.control);
            host().recordAnimations();
            // The log is cleared before each click, so transitionAnimated() sees only that click's
            // animations.
            host().clearAnimationLog();
            click(QString::fromLatin1(step.control));
            EXPECT_EQ(onboarding.resumeScreen(), step.stored);
            // The frame animates only when the height changes. Welcome to practice goes 476 to 560
            // and animates; practice to recap stays at 560 and does not. This holds with Reduce
            // Motion on or off.
            EXPECT_EQ(window().isAnimatingFrame(), step.height != height) << "the window's frame animates in every case";
            height = step.height;
            // With Reduce Motion on, the screen transition runs without animation.
            EXPECT_EQ(transitionAnimated(), !reduceMotion);
            wait(1);
            // After a second, the window is 460 wide at the step's height, centred in a 1440 × 900
            // area.
            EXPECT_EQ(window().frame(), WizardPanel::centredFrame(QRectF(0, 0, 1440, 900), QSizeF(460, step.height)));
        }
        // Closing and settling between passes lets the next show() start again on welcome at 476.
        panel.closeInstallWizard();
        settle();
    }
}

TEST_F(InstallWizardViewTest, AScreensCallbackActsOnlyWhileItsScreenIsShown)
{
    PracticeScreenCallbacks kept;
    // Keeps a copy of the callbacks the practice screen was given, so the test can fire one after
    // that screen has left.
    services.practice = [&kept](const PracticeScreenCallbacks& callbacks) {
        kept = callbacks;
        return InstallWizardView::practiceStandIn(callbacks);
    };
    show(WizardScreen::practice);
    click(QStringLiteral("practice.back"));
    ASSERT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);
    kept.onFinish(); // the practice screen's automatic finish, after it left
    settle();
    // The late onFinish neither moves the wizard to recap nor changes the stored screen.
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);
    EXPECT_TRUE(has(QStringLiteral("welcome.continue")));
}

TEST_F(InstallWizardViewTest, ContinueSetupOnlyHidesTheConfirmation)
{
    show(WizardScreen::practice);
    escape();
    // Escape on the practice screen asks for the skip confirmation. The 0.2 s waits let it fade in
    // and out.
    ASSERT_TRUE(confirmationShown());
    wait(0.2); // faded in
    click(QStringLiteral("skipConfirm.continue"));
    wait(0.2);
    EXPECT_FALSE(confirmationShown());
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::practice);
    // Continuing setup neither skips nor completes the wizard.
    EXPECT_EQ(skips + completions, 0);
}

TEST_F(InstallWizardViewTest, FinishWithNothingToWaitForCompletesAtOnce)
{
    toRecap();
    click(QStringLiteral("recap.finish"));
    EXPECT_EQ(completions, 1);
    // With nothing to probe and no relaunch needed, the advisor is neither waited on nor armed,
    // and completion happens within the click.
    EXPECT_EQ(advisor.waits, 0);
    EXPECT_EQ(advisor.armed, 0);
    EXPECT_FALSE(presence.isShown());
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::recap) << "finishing is never stored";
}

TEST_F(InstallWizardViewTest, FinishWhileProbingShowsFinishingUntilTheWaitEnds)
{
    // The verdict is scheduled 60 s out, well past the wait the finish allows.
    advisor.verdictArrives(Duration(60), false); // no verdict within the wait
    toRecap();
    click(QStringLiteral("recap.finish"));
    EXPECT_TRUE(has(QStringLiteral("wizard.finishing")));
    EXPECT_TRUE(texts().contains(InstallWizardView::kFinishingText));
    // While only waiting for a verdict, the panel is not finishing, so Escape still works.
    EXPECT_FALSE(panel.isFinishing()) << "only a decided relaunch disables Escape";

    // The confirmation may be asked for, but it is never drawn over the finishing screen.
    escape();
    EXPECT_TRUE(presented());
    EXPECT_FALSE(confirmationShown());

    // The wait ends between 1.9 s and 2.1 s after the click. Completion comes then, without
    // arming, because the verdict never came.
    wait(1.9);
    EXPECT_EQ(completions, 0);
    wait(0.2);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(advisor.armed, 0);
}

TEST_F(InstallWizardViewTest, ARelaunchDecidedDuringTheWaitArmsOnceAndLocksTheWindow)
{
    toRecap();
    // The verdict arrives 1.0 s into the wait and asks for a relaunch.
    advisor.verdictArrives(Duration(1.0), true);
    clickTwice(QStringLiteral("recap.finish"));
    host().key(ui::KeyEvent::press(Qt::Key_Return)); // and Return during the wait
    // The double click and the Return together give a single wait and a single arm.
    wait(1.1);
    EXPECT_TRUE(panel.isFinishing());
    EXPECT_EQ(advisor.armed, 1);
    EXPECT_EQ(advisor.waits, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(has(QStringLiteral("wizard.finishing")));

    // While finishing, Escape yields nothing, and the close button neither presents anything nor
    // hides the window.
    EXPECT_FALSE(escape().has_value());
    window().clickCloseButton();
    settle();
    EXPECT_FALSE(presented());
    EXPECT_TRUE(window().isVisible());

    // The restart did not happen: the advisor completes in place.
    advisor.abandon();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(presence.isShown());
}

TEST_F(InstallWizardViewTest, ANeededRelaunchWithoutProbingGoesStraightToFinishing)
{
    // A relaunch known to be needed skips the wait: the first click arms at once and shows the
    // finishing screen.
    advisor.relaunchNeeded = true;
    toRecap();
    clickTwice(QStringLiteral("recap.finish"));
    EXPECT_EQ(advisor.armed, 1);
    EXPECT_TRUE(panel.isFinishing());
    EXPECT_TRUE(has(QStringLiteral("wizard.finishing")));
    wait(1);
    // The finishing screen brings the window back to 460 × 476, the welcome size, while no
    // completion has happened yet.
    EXPECT_EQ(window().frame().size(), QSizeF(460, 476));
    EXPECT_EQ(completions, 0);
}

TEST_F(InstallWizardViewTest, TheWindowsSweepPlaysOnce)
{
    show(WizardScreen::practice);
    host().recordAnimations();
    EXPECT_FALSE(has(QStringLiteral("ignitionSweep")));
    click(QStringLiteral("practice.detected"));
    EXPECT_TRUE(has(QStringLiteral("ignitionSweep")));
    wait(1);
    click(QStringLiteral("practice.detected"));
    click(QStringLiteral("practice.finish"));
    wait(1);
    click(QStringLiteral("recap.celebrate"));
    wait(1);
    // A play is counted as a "progress" animation on the sweep that starts from 0. A second
    // detection, the move to recap and the celebration there all leave that count at one.
    int plays = 0;
    for (const ui::AnimationEvent& e : host().animationLog())
        if (e.view == QStringLiteral("ignitionSweep") && e.property == QStringLiteral("progress") && e.from == 0) ++plays;
    EXPECT_EQ(plays, 1);
}

} // namespace
} // namespace lq
