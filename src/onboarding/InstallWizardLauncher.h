#pragma once
// How the first-launch coordinator shows the install wizard. Main thread only.

#include "onboarding/WizardScreen.h"

#include <functional>
#include <optional>

namespace lq {

class InstallWizardLauncher {
public:
    virtual ~InstallWizardLauncher() = default;
    /// Shows the wizard at `resume` (none: the beginning) and later calls exactly one of the two
    /// handlers; does nothing, keeping neither handler, while a wizard is already shown.
    virtual void showInstallWizard(std::function<void()> onComplete, std::function<void()> onSkipped,
                                   std::optional<WizardScreen> resume) = 0;
};

} // namespace lq
