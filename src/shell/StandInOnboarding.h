#pragma once
// Plain stand-ins for what onboarding provides, used where no onboarding implementation is wired:
// the first-launch flow, the installer hand-over and the notices only log what they were asked.
// Main thread only.

#include "onboarding/InstallerHandover.h"
#include "onboarding/NoticePresenter.h"
#include "onboarding/OnboardingFlow.h"

namespace lq {

class StandInOnboardingFlow final : public OnboardingFlow {
public:
    void handleFirstLaunch() override;
    void presentInstallWizard(std::optional<WizardScreen> resume) override;
};

/// Never hands over: this build runs where it was started.
class StandInInstaller final : public InstallerHandover {
public:
    bool isHandingOffToInstalledApp() const override { return false; }
    void moveToApplications() override;
};

class StandInNotices final : public NoticePresenter {
public:
    void showVisibilityNotice() override;
    /// No window to wait for: dismissed at once.
    void showWelcomeNotice(std::function<void()> onDismiss) override;
};

} // namespace lq
