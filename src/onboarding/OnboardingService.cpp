/*
 * Reads and writes the onboarding keys in UserDefaults on every call. The completed and skipped
 * flags decide whether the wizard shows. Completing or skipping clears the progress keys: resume
 * screen, walkthrough flag and practice outcomes. The version key gates the once-per-version
 * notice. The relaunch count and pending flag record automatic relaunches, and the coordinator
 * consumes the pending flag on the next launch.
 */
#include "onboarding/OnboardingService.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/UserDefaults.h"
#include <QVariant>

namespace lq {

namespace {

constexpr auto onboardingStoreLog = &componentLog<"Onboarding">;


} // namespace

OnboardingService::OnboardingService(UserDefaults& defaults, AppVersionProvider version)
    : defaults_(defaults), version_(std::move(version))
{
}

bool OnboardingService::shouldShowInstallWizard() const
{
    // Settings that exist but cannot be read belong to someone who has been here before.
    if (defaults_.unreadableReason()) return false;
    // Either flag alone hides the wizard: completed false with skipped true gives shouldShow
    // false.
    const bool completed = defaults_.boolValue(wizardCompletedKey).value_or(false);
    const bool skipped = defaults_.boolValue(wizardSkippedKey).value_or(false);
    const bool shouldShow = !completed && !skipped;
    onboardingStoreLog().debug(QStringLiteral("Wizard state check - completed: %1, skipped: %2, shouldShow: %3")
                       .arg(QVariant(completed).toString(), QVariant(skipped).toString(), QVariant(shouldShow).toString()));
    return shouldShow;
}

void OnboardingService::removeProgressKeys()
{
    defaults_.remove(wizardResumeScreenKey);
    defaults_.remove(wizardWalkthroughActiveKey);
    defaults_.remove(wizardPracticeOutcomesKey);
}

void OnboardingService::markInstallWizardCompleted(bool recordVersion)
{
    // Read before the write, so a repeated completion also records the version even when
    // recordVersion is false.
    const bool wasCompleted = defaults_.boolValue(wizardCompletedKey).value_or(false);
    defaults_.setBool(wizardCompletedKey, true);
    // Completing clears an earlier skip, so the two flags are not both set after a completion.
    defaults_.remove(wizardSkippedKey);
    removeProgressKeys();
    if (recordVersion || wasCompleted) markOnboardingVersionShown();
}

void OnboardingService::markInstallWizardSkipped()
{
    defaults_.setBool(wizardSkippedKey, true);
    removeProgressKeys();
}

void OnboardingService::markOnboardingVersionShown()
{
    defaults_.setString(versionKey, currentAppVersion());
    // The legacy flag is dropped once the version key has been written in its place.
    defaults_.remove(legacyKey);
}

bool OnboardingService::isNewVersion() const
{
    // Unreadable settings count as not new, matching shouldShowInstallWizard, so nothing is shown.
    if (defaults_.unreadableReason()) return false;
    const std::optional<QString> shown = defaults_.stringValue(versionKey);
    // Example: stored "1.2" with build "1.3" gives true, and no stored value gives true. A build
    // without a short version compares as "unknown".
    return !shown || *shown != currentAppVersion();
}

QString OnboardingService::storedName(WizardScreen screen)
{
    switch (screen) {
    case WizardScreen::welcome: return QStringLiteral("welcome");
    case WizardScreen::practice: return QStringLiteral("practice");
    case WizardScreen::recap: return QStringLiteral("recap");
    case WizardScreen::finishing: break;
    }
    // finishing has no stored name, so setResumeScreen skips the write and the previous resume
    // value stays.
    return {};
}

std::optional<WizardScreen> OnboardingService::resumeScreen() const
{
    // A completed wizard never resumes, even if a resume value was left behind.
    if (defaults_.boolValue(wizardCompletedKey).value_or(false)) return std::nullopt;
    const std::optional<QString> stored = defaults_.stringValue(wizardResumeScreenKey);
    if (!stored) return std::nullopt;
    if (*stored == u"welcome") return WizardScreen::welcome;
    // "tryIt" is what an earlier wizard stored for its practice screen.
    if (*stored == u"practice" || *stored == u"tryIt") return WizardScreen::practice;
    if (*stored == u"recap") return WizardScreen::recap;
    return std::nullopt;
}

void OnboardingService::setResumeScreen(WizardScreen screen)
{
    const QString name = storedName(screen);
    if (!name.isEmpty()) defaults_.setString(wizardResumeScreenKey, name);
}

QMap<QString, QString> OnboardingService::practiceOutcomes() const
{
    QMap<QString, QString> outcomes;
    const std::optional<QVariantMap> stored = defaults_.dictionaryValue(wizardPracticeOutcomesKey);
    if (!stored) return outcomes;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const std::optional<QString> outcome = defaults::asString(it.value());
        // A single non-string value discards the whole map rather than returning part of it.
        if (!outcome) return {};
        outcomes.insert(it.key(), *outcome);
    }
    return outcomes;
}

void OnboardingService::setPracticeOutcome(const QString& exercise, const QString& outcome)
{
    // Rewrites the whole dictionary. A stored map holding a non-string entry reads as empty, so
    // this write keeps only the new outcome.
    QMap<QString, QString> outcomes = practiceOutcomes();
    outcomes.insert(exercise, outcome);
    QVariantMap stored;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) stored.insert(it.key(), it.value());
    defaults_.setDictionary(wizardPracticeOutcomesKey, stored);
}

void OnboardingService::recordAutoRelaunch()
{
    // A missing count starts at 0, so the first relaunch stores 1.
    const qint64 count = defaults_.integerValue(wizardRelaunchCountKey).value_or(0) + 1;
    defaults_.setInteger(wizardRelaunchCountKey, count);
    defaults_.setBool(wizardRelaunchPendingKey, true);
    onboardingStoreLog().info(QStringLiteral("Auto-relaunch fired (count now %1)").arg(count));
}

QString OnboardingService::currentAppVersion() const
{
    return version_().shortVersion.value_or(QStringLiteral("unknown"));
}

} // namespace lq
