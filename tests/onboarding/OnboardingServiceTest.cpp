/*
 * Tests OnboardingService against an in-memory defaults store and a version supplier. They cover
 * when the install wizard shows, when a launch counts as a new version, how wizard progress is
 * stored and cleared on completion, and how automatic relaunches are counted. The fixture's
 * service reads `version` through a lambda on each call, so a test can change the version halfway
 * through and the next call sees the change.
 */
#include "onboarding/OnboardingService.h"

#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

class OnboardingServiceTest : public ::testing::Test {
protected:
    AppVersion version{QStringLiteral("1.2.0"), QStringLiteral("7")};
    MemoryUserDefaults defaults;
    // Declared after `defaults` and `version` because members are built in declaration order; the
    // lambda captures `this` and reads `version` afresh each time.
    OnboardingService service{defaults, [this] { return version; }};
};

// Settings that exist but cannot be read belong to a returning user: no wizard, no welcome.
TEST_F(OnboardingServiceTest, SettingsThatCannotBeReadAreAReturningUsersLaunch)
{
    // The store holds settings but reports a read failure, and both checks expect the same answers
    // as for existing settings.
    defaults.setUnreadable(QStringLiteral("defaults.json can't be read: Permission denied"));
    EXPECT_FALSE(service.shouldShowInstallWizard());
    EXPECT_FALSE(service.isNewVersion());
}

TEST_F(OnboardingServiceTest, TheWizardShowsUntilCompletedOrLeftEarly)
{
    // An empty store means a first launch, so the wizard shows.
    EXPECT_TRUE(service.shouldShowInstallWizard());
    service.markInstallWizardSkipped();
    EXPECT_FALSE(service.shouldShowInstallWizard());
    // Writing the completion flag straight into the store is enough to hide the wizard, without
    // calling a service method.
    defaults.setBool(service.wizardCompletedKey, true);
    EXPECT_FALSE(service.shouldShowInstallWizard());

    // Skipping after a completion leaves the completion, and the version, as they were.
    MemoryUserDefaults other;
    // A fresh store and service, so the keys written above cannot affect this case.
    OnboardingService again(other, [this] { return version; });
    again.markInstallWizardCompleted(false);
    EXPECT_FALSE(other.contains(again.versionKey));
    again.markInstallWizardSkipped();
    EXPECT_EQ(other.boolValue(again.wizardCompletedKey), true);
}

TEST_F(OnboardingServiceTest, CompletingRemovesTheProgressAndRecordsTheVersion)
{
    // Every progress key, the legacy one included, is seeded before completing so the loop below
    // can check that each one is removed.
    defaults.setBool(service.wizardSkippedKey, true);
    defaults.setBool(service.legacyKey, true);
    service.setResumeScreen(WizardScreen::practice);
    defaults.setBool(service.wizardWalkthroughActiveKey, true);
    service.setPracticeOutcome(QStringLiteral("explain"), QStringLiteral("passed"));
    service.markInstallWizardCompleted(true);
    for (const QString& key : {service.wizardSkippedKey, service.wizardResumeScreenKey, service.wizardWalkthroughActiveKey,
                               service.wizardPracticeOutcomesKey, service.legacyKey})
        EXPECT_FALSE(defaults.contains(key)) << key.toStdString();
    EXPECT_EQ(defaults.stringValue(service.versionKey), QStringLiteral("1.2.0"));
    EXPECT_FALSE(service.isNewVersion());
    // The stored "1.2.0" no longer matches "1.3.0", so the launch counts as new again.
    version.shortVersion = QStringLiteral("1.3.0");
    EXPECT_TRUE(service.isNewVersion());

    // A second completion records the version even when not asked to.
    service.markInstallWizardCompleted(false);
    // The completion flag is already set here, and the `false` argument still records the current
    // version.
    EXPECT_EQ(defaults.stringValue(service.versionKey), QStringLiteral("1.3.0"));
}

TEST_F(OnboardingServiceTest, WithoutAVersionTheBuildCountsAsUnknown)
{
    // Without a short version, nothing stored matches at first; once shown, "unknown" is both
    // recorded and reported, so it compares equal afterwards.
    version.shortVersion.reset();
    EXPECT_TRUE(service.isNewVersion());
    service.markOnboardingVersionShown();
    EXPECT_EQ(service.currentAppVersion(), QStringLiteral("unknown"));
    EXPECT_FALSE(service.isNewVersion());
}

TEST_F(OnboardingServiceTest, ResumeScreensReadFromTheirStoredNames)
{
    // Each stored value with the screen it must read as: "tryIt" maps to practice, while
    // "finishing", the wrongly cased "Welcome" and a number all read as no screen.
    const struct {
        QVariant stored;
        std::optional<WizardScreen> screen;
    } cases[] = {
        {QStringLiteral("welcome"), WizardScreen::welcome}, {QStringLiteral("practice"), WizardScreen::practice},
        {QStringLiteral("tryIt"), WizardScreen::practice},  {QStringLiteral("recap"), WizardScreen::recap},
        {QStringLiteral("finishing"), std::nullopt},        {QStringLiteral("Welcome"), std::nullopt},
        {QVariant(qint64(1)), std::nullopt},
    };
    for (const auto& c : cases) {
        defaults.setValue(service.wizardResumeScreenKey, c.stored);
        EXPECT_EQ(service.resumeScreen(), c.screen) << c.stored.toString().toStdString();
    }
    service.setResumeScreen(WizardScreen::recap);
    EXPECT_EQ(defaults.stringValue(service.wizardResumeScreenKey), QStringLiteral("recap"));
    // Storing the finishing screen writes nothing, so the earlier "recap" stays.
    service.setResumeScreen(WizardScreen::finishing); // never stored
    EXPECT_EQ(defaults.stringValue(service.wizardResumeScreenKey), QStringLiteral("recap"));
    // Left behind after a completion, it is ignored.
    defaults.setBool(service.wizardCompletedKey, true);
    EXPECT_EQ(service.resumeScreen(), std::nullopt);
}

TEST_F(OnboardingServiceTest, OutcomesWithANonStringValueReadAsEmptyAndAreReplacedWhole)
{
    service.setPracticeOutcome(QStringLiteral("explain"), QStringLiteral("passed"));
    service.setPracticeOutcome(QStringLiteral("ask"), QStringLiteral("skipped"));
    // Setting the same step again overwrites it, so the map keeps one entry per step name.
    service.setPracticeOutcome(QStringLiteral("explain"), QStringLiteral("previewed"));
    EXPECT_EQ(service.practiceOutcomes(), (QMap<QString, QString>{{QStringLiteral("explain"), QStringLiteral("previewed")},
                                                                  {QStringLiteral("ask"), QStringLiteral("skipped")}}));

    // One integer value makes the whole map read as empty, not just that entry.
    defaults.setDictionary(service.wizardPracticeOutcomesKey,
                           {{QStringLiteral("explain"), QStringLiteral("passed")}, {QStringLiteral("ask"), qint64(2)}});
    EXPECT_TRUE(service.practiceOutcomes().isEmpty());
    // The write starts from what the read returned, empty here, so the old "explain" entry is
    // dropped.
    service.setPracticeOutcome(QStringLiteral("transcribe"), QStringLiteral("passed"));
    EXPECT_EQ(defaults.dictionaryValue(service.wizardPracticeOutcomesKey),
              (QVariantMap{{QStringLiteral("transcribe"), QStringLiteral("passed")}}));
}

TEST_F(OnboardingServiceTest, EveryAutomaticRelaunchCountsAndIsPendingAlsoForALaterReader)
{
    service.recordAutoRelaunch();
    // Removing the pending flag by hand models the next launch having consumed it.
    defaults.remove(service.wizardRelaunchPendingKey); // the next launch consumed it
    service.markInstallWizardCompleted(true);
    // A relaunch after completion still counts: the count reaches 2 and the flag is pending again.
    service.recordAutoRelaunch();
    // A service built on the same store with no version supplier uses the same keys, so it can
    // read what the first one wrote.
    OnboardingService later(defaults);
    EXPECT_EQ(defaults.integerValue(later.wizardRelaunchCountKey), 2);
    EXPECT_EQ(defaults.boolValue(later.wizardRelaunchPendingKey), true);
}

} // namespace
} // namespace lq
