#pragma once
// The wizard window's root view: it switches between the screens (welcome, practice, recap,
// finishing), keeps the window's size and the stored resume screen in step with the screen,
// slides screens in and out in the direction of travel, overlays the "Skip setup?" confirmation
// (never on the finishing screen), plays the window's light sweep once, and makes the finish
// decision: complete at once, or show the finishing screen and let the relaunch advisor restart
// the application.
//
// Two guards keep late or repeated callbacks harmless: a screen's callback moves the wizard only
// while that screen is the current one, and Finish decides once per window.
//
// Main thread only.

#include "base/Clock.h"
#include "onboarding/WizardScreen.h"
#include "ui/View.h"
#include "wizard/WizardPanel.h"

#include <QSizeF>

#include <functional>

namespace lq {

class OnboardingService;
class WizardFinishAdvisor;

/// What the practice screen is given to move the wizard.
struct PracticeScreenCallbacks {
    std::function<void()> onBack;
    std::function<void()> onFinish;
    /// An exercise finished (passed or previewed): the window's sweep.
    std::function<void()> onShortcutDetected;
};

/// What the recap screen is given.
struct RecapScreenCallbacks {
    std::function<void()> onFinish;
    std::function<void()> onCelebrate;
};

/// The screens' makers and what the finish decision uses; all outlive the wizard's windows.
struct InstallWizardServices {
    OnboardingService& onboarding;
    WizardFinishAdvisor& advisor;
    /// The welcome screen, given its Continue.
    std::function<ui::View(std::function<void()> onContinue)> welcome;
    /// The practice and recap screens; absent: the stand-ins below.
    std::function<ui::View(const PracticeScreenCallbacks&)> practice;
    std::function<ui::View(const RecapScreenCallbacks&)> recap;
};

struct InstallWizardView {
    static constexpr double kWidth = 460;
    static constexpr double kShortHeight = 476;
    static constexpr double kTallHeight = 560;
    /// How long the finish decision waits for a verdict still being probed.
    static constexpr Duration kVerdictWait{2.0};
    static inline const QString kFinishingText = QStringLiteral("Finishing setup — Lumenquill will reopen.");

    WizardRootInputs inputs;
    InstallWizardServices* services = nullptr;

    /// Practice and recap are tall.
    static bool isTallScreen(WizardScreen screen);
    static QSizeF panelSize(WizardScreen screen);
    /// The root builder a WizardPanel takes.
    static WizardPanel::RootBuilder builder(InstallWizardServices& services);

    /// The finishing screen: a small progress indicator over the finishing text.
    static ui::View finishingContent();
    /// Stand-ins of the practice and recap screens: a title and one button per callback.
    static ui::View practiceStandIn(const PracticeScreenCallbacks& callbacks);
    static ui::View recapStandIn(const RecapScreenCallbacks& callbacks);

    ui::View body(ui::ViewContext& ctx) const;
};

/// The "Skip setup?" confirmation laid over the wizard.
struct SkipConfirmView {
    std::function<void()> onContinueSetup;
    std::function<void()> onSkip;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
