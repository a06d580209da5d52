/*
 * Checks when the onboarding wizard's relaunch advisor decides a relaunch is needed, and what
 * arming a relaunch writes and triggers. The advisor's permission check, probe and restart are
 * closures, which the fixture points at its own fields. Each test can therefore script the grant
 * and the probe answers, and record probe and restart instants in the virtual time of a
 * ManualScheduler. Defaults live in a real JSON file in a temporary directory, so a second store
 * over that file reads what the next process would. Tests drive the advisor through beginSession,
 * verdict, waitForVerdict, shouldRelaunch and armRelaunch.
 */
#include "onboarding/WizardRelaunchAdvisor.h"

#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lq {
namespace {

using Verdict = WizardRelaunchAdvisor::Verdict;

class WizardRelaunchAdvisorTest : public ::testing::Test {
protected:
    WizardRelaunchAdvisorTest()
    {
        // Reads `granted` on every call, so a test flips the grant just by assigning the field
        // between scheduler advances.
        advisor.preflight = [this] { return granted; };
        // Each call takes the front answer off probeAnswers; once the list is empty every probe
        // fails, so an empty list scripts "never passes".
        advisor.probe = [this]() -> Task<bool> {
            probeTimes.push_back(scheduler.now());
            const bool ok = !probeAnswers.empty() && probeAnswers.front();
            if (!probeAnswers.empty()) probeAnswers.erase(probeAnswers.begin());
            co_return ok;
        };
        // Keeps the stillWanted predicate so a test can query it later, and reads the relaunch
        // count through a fresh store over the same file rather than the fixture's store.
        advisor.restart = [this](std::function<bool()> stillWanted) {
            restartTimes.push_back(scheduler.now());
            restartStillWanted = std::move(stillWanted);
            // What the next process will find on disk when it starts.
            countOnDiskAtRestart = LinuxUserDefaults(defaultsFile()).integerValue(onboarding.wizardRelaunchCountKey);
        };
    }

    // Each fixture has its own temporary directory, so no test sees another's defaults file.
    QString defaultsFile() const { return QDir(home.path()).filePath(QStringLiteral("defaults.json")); }

    ManualScheduler scheduler;
    // Must be declared before `defaults`: members are built in declaration order, and
    // defaultsFile() reads home.path().
    QTemporaryDir home;
    // On disk, so "persisted" means what another process would read.
    LinuxUserDefaults defaults{defaultsFile()};
    OnboardingService onboarding{defaults, [] { return AppVersion{QStringLiteral("1.0"), QStringLiteral("1")}; }};
    bool installed = true;
    bool handingOff = false;
    int loginSyncs = 0;
    // The advisor's installed, handing-off and login-sync closures read or bump the fixture fields
    // above, so a test changes them per case without rebuilding the advisor.
    WizardRelaunchAdvisor advisor{{scheduler, onboarding, [this] { return installed; }, [this] { return handingOff; },
                                   [this] { ++loginSyncs; }}};

    bool granted = false;
    std::vector<bool> probeAnswers;
    std::vector<Instant> probeTimes;
    std::vector<Instant> restartTimes;
    std::function<bool()> restartStillWanted;
    // Stays empty until the first restart.
    std::optional<qint64> countOnDiskAtRestart;
};

TEST_F(WizardRelaunchAdvisorTest, AGrantBeforeTheSessionNeedsNoProbeAndNoRelaunch)
{
    granted = true;
    advisor.beginSession();
    EXPECT_EQ(advisor.verdict(), Verdict::noRelaunchNeeded);
    // Ten seconds pass with no probe, because the grant seen at beginSession settles the verdict
    // at once.
    scheduler.advance(Duration(10));
    EXPECT_TRUE(probeTimes.empty());
    EXPECT_FALSE(advisor.shouldRelaunch());
}

TEST_F(WizardRelaunchAdvisorTest, TheVerdictFollowsTheProbesAfterTheFlip)
{
    struct Case {
        const char* name;
        std::vector<bool> answers;
        Verdict verdict;
        std::vector<double> probeOffsets; // seconds after the tick that saw the flip
    };
    // The offsets are measured from the tick that saw the flip: the first probe comes 0.5 s later,
    // and a failed first probe is retried at 2.0 s.
    const Case cases[] = {
        {"first probe passes", {true}, Verdict::noRelaunchNeeded, {0.5}},
        {"second probe passes", {false, true}, Verdict::noRelaunchNeeded, {0.5, 2.0}},
        {"both fail", {false, false}, Verdict::relaunchNeeded, {0.5, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh advisor per case, so no verdict carries over; it shares the fixture's scheduler,
        // preflight and probe, but has no restart.
        WizardRelaunchAdvisor fresh{{scheduler, onboarding, [] { return true; }, [] { return false; }, [] {}}};
        fresh.preflight = advisor.preflight;
        fresh.probe = advisor.probe;
        granted = false;
        probeAnswers = c.answers;
        probeTimes.clear();
        fresh.beginSession();
        // With ticks one second apart, the ticks at 1.0 and 2.0 s find no grant, so no probe
        // starts and the verdict stays unknown.
        scheduler.advance(Duration(2.5)); // two ticks, nothing granted yet
        EXPECT_EQ(fresh.verdict(), Verdict::unknown);
        granted = true;
        scheduler.advance(Duration(0.5)); // the tick at 3.0 s sees the flip
        const Instant flip = scheduler.now();
        EXPECT_TRUE(fresh.isProbing());
        // Ten seconds covers the whole schedule, at most two probes ending 2.0 s after the flip.
        scheduler.advance(Duration(10));
        ASSERT_EQ(probeTimes.size(), c.probeOffsets.size());
        for (std::size_t i = 0; i < probeTimes.size(); ++i)
            EXPECT_NEAR((probeTimes[i] - flip).count(), c.probeOffsets[i], 1e-6);
        EXPECT_EQ(fresh.verdict(), c.verdict);
        // Probing stops once a verdict is set, whether it passed or failed.
        EXPECT_FALSE(fresh.isProbing());
        // Ends the session before the next case starts another advisor on the same scheduler.
        fresh.endSession();
    }
}

TEST_F(WizardRelaunchAdvisorTest, EndingTheSessionWhileProbingSetsNoVerdictAndReentryKeepsIt)
{
    advisor.beginSession();
    granted = true;
    probeAnswers = {false, false};
    scheduler.advance(Duration(1.0));
    ASSERT_TRUE(advisor.isProbing());
    // Trace: the tick at 1.0 s sees the grant, the probe at 1.5 s fails, and the retry is due at
    // 3.0 s; ending the session at 1.7 s cancels it.
    scheduler.advance(Duration(0.7)); // first probe failed, waiting for the second
    advisor.endSession();
    scheduler.advance(Duration(5));
    EXPECT_EQ(probeTimes.size(), 1u);
    EXPECT_EQ(advisor.verdict(), Verdict::unknown);
    EXPECT_FALSE(advisor.isProbing());
    EXPECT_FALSE(advisor.sessionActive());

    // A verdict survives a second beginSession while its session is open.
    advisor.beginSession(); // granted now: noRelaunchNeeded at once
    ASSERT_EQ(advisor.verdict(), Verdict::noRelaunchNeeded);
    granted = false;
    // Reopening with the grant withdrawn keeps the verdict from the still-open session.
    advisor.beginSession();
    EXPECT_EQ(advisor.verdict(), Verdict::noRelaunchNeeded);
}

TEST_F(WizardRelaunchAdvisorTest, WaitForVerdictPollsUntilItsDeadline)
{
    advisor.beginSession();
    std::optional<bool> answer;
    auto wait = [&]() -> Task<> {
        Task<bool> waiting = advisor.waitForVerdict(Duration(2));
        answer = co_await waiting;
    };
    const Instant start = scheduler.now();
    wait();
    // Runs virtual time until the answer is set, capped at ten seconds.
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }, Duration(10)));
    EXPECT_FALSE(*answer);
    // The deadline is checked at polls, so the wait may end up to one poll interval past 2 s.
    EXPECT_NEAR((scheduler.now() - start).count(), 2.0, 0.051);

    // A verdict that arrives meanwhile ends the wait at the next poll.
    answer.reset();
    // The next tick sees the grant and the single probe passes, so the waiter's next poll finds
    // noRelaunchNeeded and returns true.
    granted = true;
    probeAnswers = {true};
    wait();
    ASSERT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }, Duration(10)));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(advisor.verdict(), Verdict::noRelaunchNeeded);
}

TEST_F(WizardRelaunchAdvisorTest, ShouldRelaunchOnlyOncePerInstallationFromTheInstalledCopy)
{
    granted = false;
    probeAnswers = {false, false};
    advisor.beginSession();
    granted = true;
    scheduler.advance(Duration(5));
    // Flip seen at 1.0 s, then probes at 1.5 and 3.0 s both fail, all within the five seconds.
    ASSERT_EQ(advisor.verdict(), Verdict::relaunchNeeded);
    EXPECT_TRUE(advisor.shouldRelaunch());

    struct Case {
        const char* name;
        qint64 count;
        bool installed;
        bool handingOff;
    };
    // Each case sets all three conditions, so exactly one of them blocks the relaunch while the
    // others allow it.
    for (const Case& c : {Case{"relaunched before", 1, true, false}, Case{"outside the prefix", 0, false, false},
                          Case{"handing over", 0, true, true}}) {
        SCOPED_TRACE(c.name);
        defaults.setInteger(onboarding.wizardRelaunchCountKey, c.count);
        installed = c.installed;
        handingOff = c.handingOff;
        EXPECT_FALSE(advisor.shouldRelaunch());
    }
}

TEST_F(WizardRelaunchAdvisorTest, ArmingPersistsCompletionThenRestartsOnce)
{
    // Gives the resume screen a value, so its removal by arming can be checked.
    defaults.setString(onboarding.wizardResumeScreenKey, QStringLiteral("recap"));
    int abandoned = 0;
    const Instant armed = scheduler.now();
    advisor.armRelaunch([&] { ++abandoned; });
    // Only one arm takes effect, so the count stays 1, with one login sync and one restart.
    advisor.armRelaunch([&] { ++abandoned; }); // a second arm changes nothing
    // Persisted before anything else happens: a second store over the same file sees it.
    LinuxUserDefaults onDisk(defaultsFile());
    OnboardingService reader(onDisk);
    EXPECT_FALSE(reader.shouldShowInstallWizard());
    EXPECT_EQ(onDisk.integerValue(reader.wizardRelaunchCountKey), 1);
    EXPECT_EQ(onDisk.boolValue(reader.wizardRelaunchPendingKey), true);
    EXPECT_FALSE(onDisk.contains(reader.wizardResumeScreenKey));
    // One sync, since `installed` is true.
    EXPECT_EQ(loginSyncs, 1);

    scheduler.advance(Duration(1));
    ASSERT_EQ(restartTimes.size(), 1u);
    EXPECT_EQ(countOnDiskAtRestart, 1);
    // The restart comes 0.9 s after arming; the count on disk is already 1 when it happens.
    EXPECT_NEAR((restartTimes[0] - armed).count(), 0.9, 1e-9);
    EXPECT_TRUE(restartStillWanted());

    // The restart did not end the process: the watchdog completes in place.
    scheduler.advance(Duration(3.0));
    // The watchdog calls the abandon callback once, clears the pending flag and marks the wizard
    // completed.
    EXPECT_EQ(abandoned, 1);
    EXPECT_FALSE(defaults.contains(reader.wizardRelaunchPendingKey));
    EXPECT_EQ(defaults.boolValue(reader.wizardCompletedKey), true);
    // A launch reported from now on must not end the process.
    EXPECT_FALSE(restartStillWanted());
    // Ten more seconds bring no second restart and no second abandon.
    scheduler.advance(Duration(10));
    EXPECT_EQ(restartTimes.size(), 1u);
    EXPECT_EQ(abandoned, 1);
}

TEST_F(WizardRelaunchAdvisorTest, ArmingOutsideThePrefixLeavesTheLoginItemAlone)
{
    installed = false;
    // Even with no callback and outside the install prefix, arming still records one relaunch in
    // the count.
    advisor.armRelaunch({});
    EXPECT_EQ(loginSyncs, 0);
    EXPECT_EQ(defaults.integerValue(onboarding.wizardRelaunchCountKey), 1);
}

} // namespace
} // namespace lq
