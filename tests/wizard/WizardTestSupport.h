#pragma once
// The install wizard on the simulated window server, in virtual time: the wizard panel over
// in-memory defaults, the sim's screens, workspace and Dock policy, a scripted relaunch advisor
// and a stand-in welcome screen whose "Continue" moves on.

#include "app/DockIconService.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimMotionPreferences.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWizardWindows.h"
#include "platform/sim/SimWorkspace.h"
#include "support/ElementQueries.h"
#include "support/ScriptedFinishAdvisor.h"
#include "ui/Button.h"
#include "ui/Element.h"
#include "ui/ViewHost.h"
#include "wizard/InstallWizardView.h"
#include "wizard/WizardPanel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace lq::testing {

class WizardFixture {
public:

    /// Shows the wizard and lets it settle.
    void show(std::optional<WizardScreen> resume = std::nullopt)
    {
        panel.showInstallWizard([this] { ++completions; }, [this] { ++skips; }, resume);
        settle();
    }
    bool hasWindow() const { return !windows.windows().empty(); }
    SimWizardWindow& window() const { return *windows.windows().back(); }
    ui::ViewHost& host() const { return window().content(); }
    void settle()
    {
        scheduler.runUntilIdle();
        if (hasWindow()) host().update();
        scheduler.runUntilIdle();
    }
    /// Lets virtual time pass (animations, waits).
    void wait(double seconds)
    {
        scheduler.advance(Duration(seconds));
        settle();
    }
    /// Clicks a control that must be on screen: a click at the origin for a missing one would
    /// test nothing.
    void click(const QString& identifier)
    {
        const auto frame = host().frameOf(identifier);
        ASSERT_TRUE(frame) << "no " << identifier.toStdString() << " on screen";
        host().click(frame->center());
        settle();
    }
    /// Two presses of one control, the second landing before the first one's effects have
    /// settled, as a double click does.
    void clickTwice(const QString& identifier)
    {
        const auto frame = host().frameOf(identifier);
        ASSERT_TRUE(frame) << "no " << identifier.toStdString() << " on screen";
        host().click(frame->center());
        ASSERT_TRUE(host().frameOf(identifier)) << identifier.toStdString() << " went before the second press";
        host().click(frame->center());
        settle();
    }
    bool has(const QString& identifier) const { return host().frameOf(identifier).has_value(); }
    /// A key typed into the key wizard window; returns what the local monitors left.
    std::optional<KeyEvent> press(std::uint16_t keyCode, int qtKey)
    {
        auto left = window().pressKey(KeyEvent{EventType::keyDown, keyCode, 0, std::nullopt, false}, ui::KeyEvent::press(qtKey));
        settle();
        return left;
    }
    std::optional<KeyEvent> escape() { return press(VirtualKey::escape, Qt::Key_Escape); }
    bool confirmationShown() const { return has(QStringLiteral("skipConfirm")); }
    bool presented() const { return panel.skipConfirm() && panel.skipConfirm()->isPresented(); }
    /// Every text drawn, in tree order.
    QStringList texts() const
    {
        QStringList out;
        collect(*host().rootElement(), out);
        return out;
    }
    /// The texts inside the view with this identifier, joined by spaces.
    QString textIn(const QString& identifier) const
    {
        QStringList out;
        if (const ui::Element* e = find(*host().rootElement(), identifier)) collect(*e, out);
        return out.join(QLatin1Char(' '));
    }
    static const ui::Element* find(const ui::Element& e, const QString& identifier) { return findElement(e, identifier); }
    static void collect(const ui::Element& e, QStringList& out) { collectTexts(e, out); }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    MemoryUserDefaults defaults;
    SimActivationPolicy policy;
    DockIconService dock{policy};
    OnboardingService onboarding{defaults};
    WizardPresence presence;
    SimMotionPreferences motion;
    SimFloatingPanels panels{&desktop.screens()};
    SimWizardWindows windows{panels, &scheduler};
    ScriptedFinishAdvisor advisor{scheduler};
    bool answerPanelsOpen = false;
    int completions = 0;
    int skips = 0;
    InstallWizardServices services{
        .onboarding = onboarding,
        .advisor = advisor,
        .welcome = [](std::function<void()> onContinue) {
            return ui::View(ui::Button(QStringLiteral("Continue"), std::move(onContinue))
                                .accessibilityIdentifier(QStringLiteral("welcome.continue")));
        },
        .practice = {},
        .recap = {}};
    WizardPanel panel{WizardPanelEnvironment{
        .windows = windows,
        .panels = panels,
        .screens = desktop.screens(),
        .workspace = desktop.workspace(),
        .dock = dock,
        .onboarding = onboarding,
        .presence = presence,
        .hasOpenAnswerPanels = [this] { return answerPanelsOpen; },
        .scheduler = &scheduler,
        .defaults = &defaults,
        .motion = &motion},
                      InstallWizardView::builder(services)};
};

} // namespace lq::testing
