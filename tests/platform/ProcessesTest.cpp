// Processes on Linux: arguments reach the program verbatim (no shell), exit status and the merged
// output come back, and a program that cannot start is reported, not crashed on.

#include "platform/linux/freedesktop/LinuxProcesses.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

constexpr const char* kPrintf = "/usr/bin/printf";

TEST(LinuxProcesses, ArgumentsArePassedVerbatimWithoutAShell)
{
    // Each would be split, expanded or run by a shell.
    const QStringList arguments = {
        QStringLiteral("/Volumes/Joe's Disk"),
        QStringLiteral("two  spaces"),
        QStringLiteral("\"double\" quotes"),
        QStringLiteral("a; echo injected"),
        QStringLiteral("$(echo injected) `echo injected` $HOME"),
        QStringLiteral("* ? [a-z] ~"),
        QStringLiteral("line\nbreak\ttab"),
        QStringLiteral("a || b && c > /dev/null"),
        QStringLiteral("back\\slash %s %%"),
        QStringLiteral(""),
        QStringLiteral("ünïcödé ⟦SELECTION_START⟧"),
    };
    LinuxProcesses processes;
    // printf prints each argument followed by a NUL byte, so arguments can be told apart exactly.
    const ProcessRun run = processes.run(QLatin1String(kPrintf), QStringList{QStringLiteral("%s\\0")} + arguments);

    ASSERT_EQ(run.termination, ProcessTermination::Exited) << run.errorDescription.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    QList<QByteArray> printed = run.output.split('\0');
    ASSERT_EQ(printed.takeLast(), QByteArray()); // after the last NUL
    ASSERT_EQ(printed.size(), arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) EXPECT_EQ(QString::fromUtf8(printed[i]), arguments[i]);
}

TEST(LinuxProcesses, ExitStatusAndBothOutputStreamsComeBack)
{
    struct Case {
        const char* script;
        ProcessTermination termination;
        int exitCode;
        QByteArray output;
    };
    const Case cases[] = {
        {"echo out; echo err >&2; echo more", ProcessTermination::Exited, 0, "out\nerr\nmore\n"},
        {"echo failing >&2; exit 7", ProcessTermination::Exited, 7, "failing\n"},
        {"cat", ProcessTermination::Exited, 0, ""}, // standard input is closed, so cat ends at once
        {"kill -9 $$", ProcessTermination::Crashed, -1, ""},
    };
    LinuxProcesses processes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The shell here is the program under test's own choice, its script one argument.
        const ProcessRun run = processes.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)});
        EXPECT_EQ(run.termination, c.termination);
        if (c.termination == ProcessTermination::Exited) {
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(LinuxProcesses, LargeOutputIsReadCompletely)
{
    LinuxProcesses processes;
    const ProcessRun run = processes.run(QStringLiteral("/usr/bin/head"), {QStringLiteral("-c"), QStringLiteral("3000000"),
                                                                           QStringLiteral("/dev/zero")});
    ASSERT_EQ(run.termination, ProcessTermination::Exited);
    EXPECT_EQ(run.output.size(), 3000000);
}

TEST(LinuxProcesses, AProgramThatCannotStartIsReported)
{
    QTemporaryDir folder;
    const QString missing = folder.path() + QStringLiteral("/no such program");
    LinuxProcesses processes;

    const ProcessRun run = processes.run(missing, {QStringLiteral("x")});
    EXPECT_FALSE(run.started());
    EXPECT_EQ(run.termination, ProcessTermination::NotStarted);
    EXPECT_FALSE(run.errorDescription.isEmpty());

    const ProcessLaunch launch = processes.launch(missing, {});
    EXPECT_FALSE(launch.started());
    EXPECT_FALSE(launch.errorDescription.isEmpty());
}

TEST(LinuxProcesses, LaunchReturnsAtOnceWithTheProcessId)
{
    LinuxProcesses processes;
    const ProcessLaunch launch = processes.launch(QStringLiteral("/bin/true"), {QStringLiteral("-n"), QStringLiteral("x y")});
    ASSERT_TRUE(launch.started()) << launch.errorDescription.toStdString();
    EXPECT_GT(*launch.pid, 0);
    EXPECT_TRUE(launch.errorDescription.isEmpty());
}

} // namespace
} // namespace lq

namespace lq {
namespace {

TEST(LinuxProcesses, OnlyAProcessThatStillRunsCountsAsRunning)
{
    LinuxProcesses processes;
    EXPECT_TRUE(processes.isRunning(QCoreApplication::applicationPid()));
    EXPECT_FALSE(processes.isRunning(0));
    EXPECT_FALSE(processes.isRunning(-1));

    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    EXPECT_FALSE(processes.isRunning(pid));
}

} // namespace
} // namespace lq
