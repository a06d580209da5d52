// The welcome screen in the wizard window: its footer follows the walkthrough, Return presses only
// "Continue", "Continue" ends the walkthrough's bookkeeping and "Continue anyway" keeps it, the
// feature list follows the shortcuts, polling runs while the screen is shown, and the legacy look.

#include "WelcomeTestSupport.h"
#include "platform/VirtualKeys.h"

#include "design/DSLegacyMaterial.h"
#include "platform/DesktopConventions.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::WelcomeFixture;
using Footer = WelcomeStepView::FooterState;
using PermissionPhase = PermissionWalkthroughModel::Phase;

// Adds lookups into the rendered welcome screen on top of WelcomeFixture: the walkthrough flag
// stored in defaults, the footer's texts and a feature row's text.
class WelcomeStepViewTest : public ::testing::Test, public WelcomeFixture {
protected:
    // An absent flag reads as false.
    bool walkthroughFlag() const { return defaults.boolValue(onboarding.wizardWalkthroughActiveKey).value_or(false); }
    QStringList footerTexts() const
    {
        QStringList out;
        // Gives an empty list when no footer is on screen.
        if (const ui::Element* footer = findIn(*host().rootElement(), QStringLiteral("welcome.footer"))) collect(*footer, out);
        return out;
    }
    // Searches depth first, in pre-order, and returns the first element whose identifier matches,
    // or null.
    static const ui::Element* findIn(const ui::Element& e, const QString& identifier)
    {
        if (e.accessibilityIdentifier() == identifier) return &e;
        for (const auto& c : e.children())
            if (const ui::Element* found = findIn(*c, identifier)) return found;
        return nullptr;
    }
    QString featureText(ShortcutAction action) const
    {
        QStringList out;
        // The row's texts are joined with spaces, so checks can look for a shortcut and a
        // description in one string.
        if (const ui::Element* row = findIn(*host().rootElement(), QStringLiteral("welcome.feature.") + rawValue(action)))
            collect(*row, out);
        return out.join(QLatin1Char(' '));
    }
};

TEST_F(WelcomeStepViewTest, TheFooterFollowsTheWalkthroughsPhase)
{
    struct Case {
        PermissionPhase phase;
        Footer footer;
    };
    // Only idle offers Grant access, and waiting offers Open Settings. Offering any step, even the
    // optional microphone, and settled both give Continue.
    const Case cases[] = {
        {PermissionPhase::idle(), Footer::grantAccess},
        {PermissionPhase::waiting(PermissionStep::inputMonitoring), Footer::openSettings},
        {PermissionPhase::offering(PermissionStep::microphone, true), Footer::continueForward},
        {PermissionPhase::settled(), Footer::continueForward},
    };
    for (const Case& c : cases) EXPECT_EQ(WelcomeStepView::footerState(c.phase), c.footer);

    show();
    EXPECT_EQ(footerTexts(), (QStringList{"Grant access", "Continue anyway"}));
    click(QStringLiteral("welcome.grantAccess"));
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::waiting(PermissionStep::accessibility));
    EXPECT_EQ(routed.front(), std::pair(QStringLiteral("prompt"), PermissionStep::accessibility));
    EXPECT_EQ(footerTexts(),
              (QStringList{"Turn on Lumenquill — setup continues by itself.", "Open System Settings", "Continue anyway"}));
    click(QStringLiteral("welcome.openSettings"));
    EXPECT_EQ(routed.back(), std::pair(QStringLiteral("settings"), PermissionStep::accessibility));

    // The arguments are accessibility, input monitoring, screen recording and microphone. With the
    // first two granted, the next poll moves on to offering Screen Recording as optional.
    setGranted(true, true, false, false);
    poll();
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::offering(PermissionStep::screenRecording, false));
    EXPECT_EQ(footerTexts(), (QStringList{"Continue"}));

    // A required permission taken away sends the footer back to the start.
    setGranted(false, true, false, false);
    poll();
    EXPECT_EQ(footerTexts(), (QStringList{"Grant access", "Continue anyway"}));
}

TEST_F(WelcomeStepViewTest, OnLinuxTheFooterNamesWhatGrantsHereAndTheSuperKey)
{
    const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
    show();
    EXPECT_TRUE(featureText(ShortcutAction::askAnything).contains("Super+1"));
    click(QStringLiteral("welcome.grantAccess"));
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::waiting(PermissionStep::accessibility));
    EXPECT_EQ(footerTexts(), (QStringList{"Turn on accessibility — setup continues by itself.", "Turn On Accessibility",
                                          "Continue anyway"}));
    click(QStringLiteral("welcome.openSettings"));
    EXPECT_EQ(routed.back(), std::pair(QStringLiteral("settings"), PermissionStep::accessibility));

    struct Case {
        PermissionStep step;
        const char* button;
    };
    // On Linux, every step other than accessibility shares one footer line, while the button title
    // depends on the step.
    for (const Case& c : {Case{PermissionStep::microphone, "Open Sound Settings"},
                          Case{PermissionStep::inputMonitoring, "Show What's Needed"},
                          Case{PermissionStep::screenRecording, "Show What's Needed"}}) {
        EXPECT_EQ(WelcomeStepView::settingsButtonTitle(c.step), c.button);
        EXPECT_EQ(WelcomeStepView::settingsFooterLine(c.step), "Setup continues by itself once it's granted.");
    }
}

TEST_F(WelcomeStepViewTest, ReturnPressesOnlyContinue)
{
    show();
    // Return is not handled, returning false, while Grant access or Open System Settings is shown,
    // and it routes nothing.
    EXPECT_FALSE(host().key(ui::KeyEvent::press(Qt::Key_Return)));
    EXPECT_TRUE(routed.empty()) << "Grant access is not the default button";
    click(QStringLiteral("welcome.grantAccess"));
    const auto routes = routed.size();
    EXPECT_FALSE(host().key(ui::KeyEvent::press(Qt::Key_Return)));
    EXPECT_EQ(routed.size(), routes) << "nor is Open System Settings";
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::welcome);

    setGranted(true, true, true, true);
    poll();
    // Once all four are granted and a poll has run, Continue is the default button: Return is
    // handled and the wizard moves to practice.
    EXPECT_EQ(press(VirtualKey::returnKey, Qt::Key_Return).has_value(), true);
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::practice);
    EXPECT_FALSE(walkthroughFlag()) << "Continue ends the walkthrough's bookkeeping";
}

TEST_F(WelcomeStepViewTest, ContinueAnywayKeepsTheWalkthroughForTheNextWelcomeScreen)
{
    show();
    click(QStringLiteral("welcome.grantAccess"));
    ASSERT_TRUE(walkthroughFlag());
    EXPECT_TRUE(walkthrough().isPolling());
    // Kept as a weak pointer, so the test can observe the model being released once the screen is
    // gone.
    auto first = walkthroughs.back();
    click(QStringLiteral("welcome.continueAnyway"));
    EXPECT_EQ(onboarding.resumeScreen(), WizardScreen::practice);
    EXPECT_TRUE(walkthroughFlag());
    // One second lets the window drop the welcome screen and, with it, the model.
    wait(1);
    EXPECT_TRUE(first.expired()) << "the screen's model goes with it (and its polling)";

    // The new model reads the flag that was kept and resumes waiting for Accessibility. It does
    // not prompt again, so the single route from the first click stays the only one.
    click(QStringLiteral("practice.back"));
    ASSERT_EQ(walkthroughs.size(), 2u) << "a screen shown again makes a new model";
    EXPECT_EQ(walkthrough().phase(), PermissionPhase::waiting(PermissionStep::accessibility));
    EXPECT_EQ(footerTexts().value(1), "Open System Settings");
    EXPECT_EQ(routed.size(), 1u) << "resuming fires nothing";
}

TEST_F(WelcomeStepViewTest, TheFeatureListFollowsTheShortcuts)
{
    show();
    EXPECT_TRUE(featureText(ShortcutAction::askAnything).contains("⌘1"));
    EXPECT_TRUE(featureText(ShortcutAction::askAnything).contains("Ask anything about a selection"));
    EXPECT_TRUE(featureText(ShortcutAction::explainSelection).contains("⌘2"));
    EXPECT_TRUE(featureText(ShortcutAction::transcribeOnly).contains("Speak and insert text anywhere"));

    ShortcutMap changed = shortcuts.shortcuts();
    changed[ShortcutAction::explainSelection] = Shortcut{VirtualKey::e, Shortcut::kCommand | Shortcut::kShift};
    // askAnything is erased to check that a missing entry shows its default, ⌘1.
    changed.erase(ShortcutAction::askAnything);
    shortcuts.shortcuts.set(changed);
    settle();
    EXPECT_TRUE(featureText(ShortcutAction::explainSelection).contains("⇧⌘E"));
    EXPECT_TRUE(featureText(ShortcutAction::askAnything).contains("⌘1")) << "the fallback of a missing entry";
}

TEST_F(WelcomeStepViewTest, EveryStepKeepsThePaddingsTheRowHeightsAndCutsOnlyWhatARowCannotHold)
{
    struct Case {
        const char* what;
        std::function<void()> reach;
        QStringList cut; // texts cut at their tail: only where the row's parts do not fit its width
    };
    // The steps build on each other in order, each reach starting from the state the previous one
    // left.
    const Case steps[] = {
        {"idle", [this] { show(); }, {}},
        {"waiting for Accessibility", [this] { click(QStringLiteral("welcome.grantAccess")); }, {}},
        {"Screen Recording offered",
         [this] {
             setGranted(true, true, false, false);
             poll();
         },
         {QStringLiteral("permission.screenRecording.subtitle")}},
        {"Microphone offered", [this] { click(QStringLiteral("permission.screenRecording.skip")); }, {}},
        // Declined, Screen Recording offers "Allow" beside its long subtitle.
        {"settled", [this] { click(QStringLiteral("permission.microphone.skip")); },
         {QStringLiteral("permission.screenRecording.subtitle")}},
    };
    const QString rows[] = {QStringLiteral("permission.accessibility"), QStringLiteral("permission.inputMonitoring"),
                            QStringLiteral("permission.screenRecording"), QStringLiteral("permission.microphone"),
                            QStringLiteral("browser")};
    for (const Case& step : steps) {
        SCOPED_TRACE(step.what);
        step.reach();
        // With a 24 px padding, the title starts 24 px from the top and the footer ends at 476 −
        // 24 = 452.
        EXPECT_EQ(host().frameOf(QStringLiteral("welcome.title"))->top(), 24);
        EXPECT_EQ(host().frameOf(QStringLiteral("welcome.footer"))->bottom(), 476 - 24);
        for (const QString& row : rows) EXPECT_EQ(host().frameOf(row)->height(), 28) << qPrintable(row);
        QStringList cut;
        // Every cut text must be marked intended, and the identifiers cut must equal the step's
        // list exactly, order included.
        for (const ui::CutText& text : host().cutTexts()) {
            EXPECT_TRUE(text.intended) << qPrintable(text.text);
            cut << text.identifier;
        }
        EXPECT_EQ(cut, step.cut);
    }
}

TEST_F(WelcomeStepViewTest, TheLegacyLookUsesTheDesignSystemsButton)
{
    defaults.setBool(QString::fromLatin1(kLegacyMaterialDefaultsKey), true);
    show();
    ASSERT_TRUE(has(QStringLiteral("welcome.grantAccess")));
    // 460 − 48 gives 412, the full width between the 24 px side paddings.
    EXPECT_EQ(host().frameOf(QStringLiteral("welcome.grantAccess"))->width(), 460 - 48) << "full width";
}

} // namespace
} // namespace lq
