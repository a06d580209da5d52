// Restarting: the new instance starts first and this one terminates half a second later; the
// fallback starts this program's own executable again; when nothing starts, this
// instance keeps running.

#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/Processes.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/AppRestartService.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace lq {
namespace {

// The log category every restart record is expected under.
const QString kCategory = QStringLiteral("AppRestart");
// A path a shell would split and interpret.
const QString kBundlePath = QStringLiteral("/Volumes/Joe's Disk/Lumen quill $(beta).app");

// The app's own process with a bundle path full of shell-special characters; the launching test
// checks that this exact path reaches the workspace unchanged.
SimApplicationSetup ownProcess()
{
    SimApplicationSetup setup = SimDesktop::defaultOwnProcess();
    setup.bundlePath = kBundlePath;
    return setup;
}

class AppRestartServiceTest : public ::testing::Test {
protected:
    // A non-empty runs list would mean the service waited on a program, so every test ends by
    // checking it.
    void TearDown() override { EXPECT_TRUE(processes.runs.empty()) << "a restart never waits for a program"; }

    // Termination only increments a counter, so the test process itself keeps running and the
    // tests can count terminations.
    AppRestartService makeService(AppRestartService::OpenNewInstance open)
    {
        return AppRestartService(scheduler, desktop.workspace(), processes, std::move(open),
                                 [this] { ++terminations; });
    }

    /// The workspace answers by starting a second instance of the bundle.
    AppRestartService::OpenNewInstance launchingInstance()
    {
        // Records the path asked for and launches a real second simulated instance of the bundle,
        // so the instance count rises and the new pid can be matched against the log line.
        return [this](QString bundlePath) {
            openedPaths.push_back(bundlePath);
            SimApplicationSetup copy = SimDesktop::defaultOwnProcess();
            copy.pid = 0;
            copy.bundlePath = bundlePath;
            const std::int32_t pid = desktop.launchApplication(copy).pid();
            launchedPid = pid;
            return Task<InstanceLaunchResult>::fromValue(InstanceLaunchResult{pid, {}});
        };
    }

    /// The workspace answers that nothing could be opened.
    AppRestartService::OpenNewInstance failingWith(QString description)
    {
        // Answers with no pid and the given description; the empty-description test expects the
        // log to say unknown error.
        return [this, description](QString bundlePath) {
            openedPaths.push_back(bundlePath);
            return Task<InstanceLaunchResult>::fromValue(InstanceLaunchResult{std::nullopt, description});
        };
    }

    // Counts running applications with the app's bundle identifier, this instance included.
    int instancesOfOwnBundle()
    {
        return int(desktop.workspace().runningApplicationsWithBundleIdentifier(QStringLiteral("com.lumenquill.app")).size());
    }

    // Time moves only when the test advances the scheduler. The members are declared in dependency
    // order, because the desktop uses the scheduler and the pid and processes members use the
    // desktop.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler, ownProcess()};
    std::int32_t ownPid = desktop.ownApplication().pid();
    SimProcesses& processes = desktop.processes().startingPrograms();
    std::vector<QString> openedPaths;
    std::int32_t launchedPid = 0;
    int terminations = 0;
    LogCapture log;
};

// Termination comes 0.5 s after the launch answer: at 0.49 s there is none, at 0.50 s exactly one.
// Ten more seconds add no second termination, and the fallback never launches anything.
TEST_F(AppRestartServiceTest, ANewInstanceStartsThenThisOneTerminatesHalfASecondLater)
{
    auto service = makeService(launchingInstance());
    service.restart();
    scheduler.runUntilIdle();

    EXPECT_EQ(openedPaths, std::vector<QString>{kBundlePath});
    EXPECT_EQ(instancesOfOwnBundle(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Restarting app..."), kCategory));
    ASSERT_NE(launchedPid, ownPid);
    EXPECT_TRUE(log.contains(QStringLiteral("New instance launched (PID %1), terminating").arg(launchedPid), kCategory));

    scheduler.advance(Duration(0.49));
    EXPECT_EQ(terminations, 0);
    scheduler.advance(Duration(0.01));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(processes.launches.empty());
    scheduler.advance(Duration(10));
    EXPECT_EQ(terminations, 1);
}

// restart takes a predicate that asks whether the restart is still wanted. False when the launch
// is reported means no termination. True at the report but false before the delay runs out also
// ends in none, so the predicate is asked again when termination is due.
TEST_F(AppRestartServiceTest, ARestartGivenUpByItsCallerNeverTerminates)
{
    auto service = makeService(launchingInstance());
    bool wanted = false;
    // The launch is reported after the caller gave up.
    service.restart([&] { return wanted; });
    scheduler.advance(Duration(5));
    EXPECT_EQ(terminations, 0);

    // Given up between the report and the termination.
    wanted = true;
    service.restart([&] { return wanted; });
    scheduler.runUntilIdle();
    wanted = false;
    scheduler.advance(Duration(5));
    EXPECT_EQ(terminations, 0);
}

// When the workspace fails, the service launches /proc/self/exe with its launchArguments, then
// --successor-of and its own process id, and logs exactly three records in this order.
TEST_F(AppRestartServiceTest, TheFallbackStartsTheOwnExecutableAgain)
{
    auto service = makeService(failingWith(QStringLiteral("The application could not be launched")));
    service.launchArguments = {QStringLiteral("--desktop=x11")};
    service.restart();
    scheduler.runUntilIdle();

    const auto records = log.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "Restarting app...");
    EXPECT_EQ(records[1].level, LogLevel::Error);
    EXPECT_EQ(records[1].message, "NSWorkspace launch failed: The application could not be launched. Trying fallback...");
    EXPECT_EQ(records[2].level, LogLevel::Info);
    EXPECT_EQ(records[2].message, "Fallback launch succeeded, terminating");
    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_EQ(processes.launches[0].program, "/proc/self/exe");
    // The new copy waits for this one to end rather than handing over to it and exiting.
    const QStringList expected{QStringLiteral("--desktop=x11"), QStringLiteral("--successor-of"),
                               QString::number(desktop.workspace().currentProcessIdentifier())};
    EXPECT_EQ(processes.launches[0].arguments, expected);

    scheduler.advance(Duration(0.49));
    EXPECT_EQ(terminations, 0);
    scheduler.advance(Duration(0.01));
    EXPECT_EQ(terminations, 1);
}

// When both launches fail, even 60 s later nothing has terminated and only one instance runs.
TEST_F(AppRestartServiceTest, WhenNothingStartsThisInstanceKeepsRunning)
{
    processes.launchFailure = QStringLiteral("No such file or directory");
    auto service = makeService(failingWith(QString()));
    service.restart();
    scheduler.advance(Duration(60));

    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(instancesOfOwnBundle(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("NSWorkspace launch failed: unknown error. Trying fallback..."), kCategory));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Fallback launch failed: No such file or directory. App will NOT terminate."), kCategory));
    // Checked in every category, not just the restart one.
    EXPECT_FALSE(log.contains(QStringLiteral("terminating")));
}

// The answer is resolved on another thread. Nothing happens until the scheduler runs on the test's
// thread, and the fallback launch then runs on the main thread, followed by termination after
// kTerminationDelay.
TEST_F(AppRestartServiceTest, TheWorkspacesAnswerFromAnotherThreadIsHandledOnTheMainThread)
{
    TaskCompletion<InstanceLaunchResult> answer;
    auto service = makeService([&](QString) { return answer.task(); });
    service.restart();
    scheduler.runUntilIdle();
    EXPECT_TRUE(processes.launches.empty());

    std::thread workspaceQueue([&] { answer.resolve(InstanceLaunchResult{std::nullopt, QStringLiteral("busy")}); });
    workspaceQueue.join();
    EXPECT_TRUE(processes.launches.empty()); // nothing ran on the workspace's thread
    scheduler.runUntilIdle();

    ASSERT_EQ(processes.launches.size(), 1u);
    EXPECT_TRUE(processes.launches[0].onMainThread);
    scheduler.advance(AppRestartService::kTerminationDelay);
    EXPECT_EQ(terminations, 1);
}

// The service is destroyed before its answer arrives, so resolving the answer afterwards must
// launch nothing and terminate nothing.
TEST_F(AppRestartServiceTest, AServiceGoneBeforeTheAnswerDoesNothing)
{
    TaskCompletion<InstanceLaunchResult> answer;
    {
        auto service = makeService([&](QString) { return answer.task(); });
        service.restart();
        scheduler.runUntilIdle();
    }
    answer.resolve(InstanceLaunchResult{std::nullopt, QStringLiteral("busy")});
    scheduler.advance(Duration(5));
    EXPECT_TRUE(processes.launches.empty());
    EXPECT_EQ(terminations, 0);
}

} // namespace
} // namespace lq
