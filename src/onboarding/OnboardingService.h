#pragma once
// The one owner of the onboarding and install-wizard state that survives a relaunch, kept in the
// user defaults under the keys below (their formats bind every reader). Nothing is cached: each
// operation reads or writes the defaults at once. Main thread only.

#include "onboarding/WizardScreen.h"
#include "settings/AppVersion.h"

#include <QMap>
#include <QString>

#include <optional>

namespace lq {

class UserDefaults;

class OnboardingService {
public:
    const QString versionKey = QStringLiteral("lastOnboardingVersionShown");
    const QString legacyKey = QStringLiteral("hasSeenMenuBarOnboarding");
    const QString wizardCompletedKey = QStringLiteral("installWizardCompleted");
    const QString wizardSkippedKey = QStringLiteral("installWizardSkipped");
    const QString visibilityWarningKey = QStringLiteral("hasShownVisibilityWarning_v1");
    const QString wizardResumeScreenKey = QStringLiteral("installWizardResumeScreen");
    const QString wizardRelaunchCountKey = QStringLiteral("installWizardRelaunchCount");
    const QString wizardRelaunchPendingKey = QStringLiteral("installWizardRelaunchPending");
    const QString wizardWalkthroughActiveKey = QStringLiteral("installWizardWalkthroughActive");
    const QString wizardPracticeOutcomesKey = QStringLiteral("installWizardPracticeOutcomes");

    /// `defaults` must outlive the service.
    explicit OnboardingService(UserDefaults& defaults, AppVersionProvider version = AppVersion::compiledIn);
    OnboardingService(const OnboardingService&) = delete;
    OnboardingService& operator=(const OnboardingService&) = delete;

    UserDefaults& userDefaults() const { return defaults_; }

    /// Neither completed nor skipped.
    bool shouldShowInstallWizard() const;
    /// Sets the completed flag and removes the progress keys; records the version when asked to
    /// or when the wizard had been completed before.
    void markInstallWizardCompleted(bool recordVersion);
    /// Sets the skipped flag and removes the progress keys; the completed flag stays.
    void markInstallWizardSkipped();
    void markOnboardingVersionShown();
    /// No version recorded, or another one than this build's.
    bool isNewVersion() const;

    /// None once the wizard was completed, for `finishing`, and for any unknown stored value.
    std::optional<WizardScreen> resumeScreen() const;
    void setResumeScreen(WizardScreen screen);

    /// Exercise name → outcome name; empty when the stored value is not a dictionary of strings.
    QMap<QString, QString> practiceOutcomes() const;
    void setPracticeOutcome(const QString& exercise, const QString& outcome);

    /// One more automatic relaunch: the count grows by one and the pending flag is set.
    void recordAutoRelaunch();

    /// This build's short version, "unknown" when it carries none.
    QString currentAppVersion() const;

    /// The stored resume value for a screen ("welcome", "practice", "recap"); empty for finishing.
    static QString storedName(WizardScreen screen);

private:
    void removeProgressKeys();

    UserDefaults& defaults_;
    AppVersionProvider version_;
};

} // namespace lq
