#pragma once
// The wizard's third screen: what the user did with each of the three moves, the three shortcuts
// with what they do, where the program lives and where to tune screen reading, and Finish.
//
// Each time it appears it reads the stored outcomes again, tells the application it is shown
// ("InstallWizardRecapShown") and, unless Reduce Motion is on, celebrates: the window's sweep at
// once, then 0.35 s later a burst of small sparkles from every passed check mark.
//
// Main thread only.

#include "base/Clock.h"
#include "ui/View.h"
#include "wizard/InstallWizardView.h"
#include "wizard/PracticeWalkthroughModel.h"

#include <QString>

#include <functional>

namespace lq {

class NotificationCenter;
class OnboardingService;
class Scheduler;
class ShortcutConfiguration;

/// What the recap screen reads and posts to; everything outlives the wizard.
struct RecapStepServices {
    OnboardingService& onboarding;
    ShortcutConfiguration& shortcuts;
    /// Where "InstallWizardRecapShown" is posted (the default centre in the application).
    NotificationCenter& notifications;
    /// The time of the celebration's delay.
    Scheduler& scheduler;
};

/// An entry for each of the three exercises: the stored outcome, pending when missing or unknown.
PracticeWalkthroughModel::Outcomes loadPracticeOutcomes(const OnboardingService& onboarding);

struct RecapStepView {
    /// From the screen's appearance to the sparkles.
    static constexpr Duration kCelebrateDelay{0.35};
    static inline const QString kTitle = QStringLiteral("You know the moves");
    /// The title once a move was skipped or never tried: the recap does not claim what the user
    /// has not done.
    static inline const QString kTitleWithMovesLeft = QStringLiteral("Here are the moves");
    /// kTitle when every move was passed or previewed, else kTitleWithMovesLeft.
    static QString title(const PracticeWalkthroughModel::Outcomes& outcomes);
    static inline const QString kPreviewTooltip = QStringLiteral("Previewed — watched the sample, not run live");

    std::function<void()> onFinish;
    /// The window's sweep; may be empty.
    std::function<void()> onCelebrate;
    RecapStepServices* services = nullptr;

    /// The maker the wizard takes as `InstallWizardServices::recap`:
    ///     wizardServices.recap = RecapStepView::screen(RecapStepServices{...});
    static std::function<ui::View(const RecapScreenCallbacks&)> screen(RecapStepServices services);

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
