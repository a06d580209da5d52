#pragma once
// What the application asks of its first-launch coordinator: the launch decision, started once
// shortly after launch, and the status menu's "resume set-up". Main thread only.

#include "onboarding/WizardScreen.h"

#include <optional>

namespace lq {

class OnboardingFlow {
public:
    virtual ~OnboardingFlow() = default;
    /// Hand-over to an installed copy, the move offer, the wizard, or the permission checks.
    virtual void handleFirstLaunch() = 0;
    /// Shows the install wizard; none starts it at the beginning.
    virtual void presentInstallWizard(std::optional<WizardScreen> resume) = 0;
};

} // namespace lq
