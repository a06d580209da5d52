/*
 * Implements the onboarding flow, installer and notice interfaces with bodies that only write to a
 * shared "Onboarding" logger. The welcome notice is the exception: it calls its dismiss callback
 * at once.
 */
#include "shell/StandInOnboarding.h"

#include "base/Log.h"

namespace lq {

namespace {
const Logger& onboardingLog()
{
    // A function-local static, so the logger is built on first use and then shared by every method
    // here.
    static const Logger logger(QStringLiteral("Onboarding"));
    return logger;
}
} // namespace

void StandInOnboardingFlow::handleFirstLaunch()
{
    onboardingLog().info(QStringLiteral("First launch: no install wizard in this build"));
}

void StandInOnboardingFlow::presentInstallWizard(std::optional<WizardScreen>)
{
    onboardingLog().info(QStringLiteral("Install wizard requested: not available in this build"));
}

void StandInInstaller::moveToApplications()
{
    onboardingLog().info(QStringLiteral("Move to Applications: not available in this build"));
}

void StandInNotices::showVisibilityNotice()
{
    onboardingLog().notice(QStringLiteral("The status item is not visible on screen"));
}

void StandInNotices::showWelcomeNotice(std::function<void()> onDismiss)
{
    if (onDismiss) onDismiss();
}

} // namespace lq
