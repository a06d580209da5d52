#pragma once
// What a starting application does before it is ready for use, decided once per launch: hand over
// to a copy installed from a disk image, offer the move into the installed location, show the
// install wizard (perhaps resuming it), or, once set up, clean up the disk image, ask for the two
// permissions the global shortcuts need and show the welcome notice once per version. It also
// lights the status icon around these moments. Every delayed step runs on the Scheduler and does
// nothing once the coordinator is gone. Main thread only; the alerts are modal.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>

namespace lq {

class Alerts;
class InstallWizardLauncher;
class NoticePresenter;
class OnboardingService;
class WizardPresence;
class WizardRelaunchAdvisor;

class OnboardingCoordinator final : public OnboardingFlow {
public:
    static constexpr Duration kRelaunchGlow{2.0};
    static constexpr Duration kOfferToAccessibility{0.5};
    static constexpr Duration kStepDelay{1.0};
    static constexpr Duration kNoticeDismissedGlow{2.0};

    /// What the coordinator calls of the permission service, the installer and the login item.
    struct Services {
        /// Starts the hand-over to a copy installed from a disk image; true when this process
        /// will terminate. When the launch of the copy fails later, `onHandoverFailed` runs after
        /// the failure alert.
        std::function<bool(std::function<void()> onHandoverFailed)> installFromDiskImageIfNeeded;
        /// The move prompt; true when the user agreed and the hand-over began. `onHandoverFailed`
        /// as above.
        std::function<bool(std::function<void()> onHandoverFailed)> promptMoveToApplicationsIfNeeded;
        /// True exactly when the program runs from its installed location; starts the disk-image
        /// clean-up once.
        std::function<bool()> offerDiskImageCleanupIfNeeded;
        std::function<bool()> isRunningFromApplications;
        std::function<bool()> isAccessibilityGranted;
        std::function<bool()> isInputMonitoringGranted;
        std::function<void()> requestAccessibility;
        std::function<void()> requestInputMonitoring;
        /// Activates this application, ignoring other applications.
        std::function<void()> activateApplication;
        std::function<void()> syncLoginItem;
    };

    /// The status item's glow and menu; either may be unset (the status item is gone).
    struct StatusItem {
        std::function<void(bool on)> setGlow;
        std::function<void(bool withAttentionItems)> rebuildMenu;
    };

    /// The references must outlive the coordinator.
    struct Environment {
        Scheduler& scheduler;
        OnboardingService& onboarding;
        WizardRelaunchAdvisor& advisor;
        InstallWizardLauncher& wizard;
        const WizardPresence& wizardPresence;
        NoticePresenter& notices;
        NotificationCenter& notifications;
        Alerts& alerts;
    };

    OnboardingCoordinator(Environment environment, Services services, StatusItem statusItem);
    ~OnboardingCoordinator() override;
    OnboardingCoordinator(const OnboardingCoordinator&) = delete;
    OnboardingCoordinator& operator=(const OnboardingCoordinator&) = delete;

    void handleFirstLaunch() override;
    /// Does nothing while the wizard is already shown (its handlers and recap observer stay the
    /// first ones).
    void presentInstallWizard(std::optional<WizardScreen> resume) override;

    /// Whether the recap observer is registered (the wizard is up).
    bool isObservingRecap() const { return recapObserver_.isActive(); }

private:
    /// Steps 2 and later of the launch decision; `offerMove` false after a failed hand-over.
    void continueFirstLaunch(bool offerMove);
    /// The wizard, or the set-up path.
    void decideAfterInstallSteps(bool resumedFromRelaunch);
    void glowAfterRelaunch();
    void runPostSetupChecks();
    void promptAccessibility();
    void promptInputMonitoring();
    void finishOnboarding();
    void presentWelcomeNotice();
    void welcomeNoticeDismissed();
    void setGlow(bool on);
    void stopGlow();
    void handleRecapShown();
    void handleWizardCompleted();
    void handleWizardSkipped();
    void removeRecapObserver();
    /// Runs `step` `delay` later unless the coordinator is gone by then.
    void afterDelay(Duration delay, void (OnboardingCoordinator::*step)());
    /// The permission alert of one step; true when the user chose "Open System Settings".
    bool runPermissionAlert(const QString& message, const QString& firstParagraph);

    Environment env_;
    Services s_;
    StatusItem statusItem_;
    NotificationObservation recapObserver_;
    Lifetime lifetime_;
};

} // namespace lq
