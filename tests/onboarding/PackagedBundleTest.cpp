// The packaging script's bundle, unpacked from its archive into a temporary home, moved into the
// applications folder by the installer with real files and real processes: the copy lands in
// ~/.local/opt, its desktop entry is valid, it starts as the successor of this process, the
// original lies in the Trash and this process terminates half a second after the launch.

#include "onboarding/InstallerCleanupService.h"

#include "base/ManualScheduler.h"
#include "onboarding/OnboardingService.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/freedesktop/LinuxProcesses.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimDiskImages.h"
#include "platform/sim/SimWorkspace.h"
#include "support/HomeFiles.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lq {
namespace {

// Runs the packaging script on a minimal build tree and unpacks the archive into a temporary
// home's Downloads folder. It then drives the installer with real files and processes, while the
// clock, alerts, disk images and workspace are simulated.
TEST(PackagedBundle, MovesIntoTheHomeApplicationsFolderAndStartsAsSuccessor)
{
    const QString resources = qEnvironmentVariable("LQ_RESOURCES");
    ASSERT_FALSE(resources.isEmpty()) << "run through ctest, which names the resources folder";
    // The source tree is taken as the parent of the resources folder, and the packaging script is
    // found under it.
    const QString source = QDir::cleanPath(resources + QStringLiteral("/.."));

    // Build, output and home all live under one temporary directory that is deleted when the test
    // ends.
    QTemporaryDir tree;
    const QString build = tree.path() + QStringLiteral("/build");
    const QString out = tree.path() + QStringLiteral("/out");
    const QString home = tree.path() + QStringLiteral("/home/u");
    // A stand-in program: it notes how it was started beside its bundle.
    QDir().mkpath(build + QStringLiteral("/src/main"));
    {
        QFile cache(build + QStringLiteral("/CMakeCache.txt"));
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        // The cache holds only the project version entry.
        cache.write("CMAKE_PROJECT_VERSION:STATIC=1.2.3\n");
        QFile program(build + QStringLiteral("/src/main/lumenquill"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes its arguments, one per line, into a temporary file and then renames
        // it, so the poll below never reads a half-written note.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../started.tmp\"\n"
                      "mv \"$(dirname \"$0\")/../started.tmp\" \"$(dirname \"$0\")/../started\"\n");
        program.close();
        // Without the owner execute bit, the installed copy could not be started as a real
        // process.
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    QByteArray output;
    // Arguments are the build, output and source folders; the captured output is printed if the
    // script fails.
    ASSERT_EQ(runProgram(QStringLiteral("bash"), {source + QStringLiteral("/src/main/package-bundle.sh"), build, out, source}, &output), 0)
        << output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(out + QStringLiteral("/Lumenquill.tar.gz")));

    const QString downloads = home + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
    // Unpacking places the bundle folder directly inside Downloads, at the path the installer
    // starts from.
    ASSERT_EQ(runProgram(QStringLiteral("tar"), {QStringLiteral("-xzf"), out + QStringLiteral("/Lumenquill.tar.gz"), QStringLiteral("-C"), downloads}), 0);
    const QString started = downloads + QStringLiteral("/Lumenquill");

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    HomeFiles files{home};
    LinuxProcesses processes;
    SimAlerts alerts;
    SimDiskImages images;
    MemoryUserDefaults defaults;
    OnboardingService onboarding{defaults};
    std::vector<Instant> terminations;
    InstallerCleanupService::Environment env{
        .scheduler = scheduler,
        .files = files,
        .processes = processes,
        .alerts = alerts,
        .workspace = desktop.workspace(),
        .diskImages = images,
        .onboarding = onboarding};
    env.bundlePath = [&] { return InstallerCleanupService::bundleRootForExecutable(files, started + QStringLiteral("/bin/lumenquill")); };
    env.isRunningFromApplications = [] { return false; };
    // Records the clock time of the termination request instead of ending the test process.
    env.terminateApplication = [&] { terminations.push_back(scheduler.now()); };
    // This folder is never created, and the assertions expect the copy under `~/.local/opt`.
    env.systemApplicationsFolder = tree.path() + QStringLiteral("/no-opt");
    env.launchArguments = {QStringLiteral("--desktop=sim")};
    InstallerCleanupService installer(env);
    ASSERT_EQ(env.bundlePath(), started);

    installer.moveToApplications();
    const Instant launched = scheduler.now();
    const QString installed = home + QStringLiteral("/.local/opt/Lumenquill");
    scheduler.advance(Duration(1));
    ASSERT_EQ(terminations.size(), 1u);
    EXPECT_NEAR((terminations[0] - launched).count(), 0.5, 1e-9);
    // No alert means no error path was taken.
    EXPECT_TRUE(alerts.shown().empty());

    // The installed copy was started, as successor of this process.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFileInfo::exists(installed + QStringLiteral("/started")) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    QFile note(installed + QStringLiteral("/started"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    // The copy receives the forwarded launch arguments, then `--successor-of` and the process
    // identifier the simulated workspace reports.
    EXPECT_EQ(QString::fromUtf8(note.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("--desktop=sim"), QStringLiteral("--successor-of"),
                           QString::number(desktop.workspace().currentProcessIdentifier())}));
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/bundle.json")));
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/share/lumenquill/resources")));

    // The original lies in the Trash; the desktop entry passes the validator.
    EXPECT_FALSE(QFileInfo::exists(started));
    // The Trash keeps the bundle's folder name, with its `bin` executable inside.
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.local/share/Trash/files/Lumenquill/bin/lumenquill")));
    const QString entry = home + QStringLiteral("/.local/share/applications/lumenquill.desktop");
    // The desktop entry validator must exit with 0; its output is shown on failure.
    ASSERT_EQ(runProgram(QStringLiteral("desktop-file-validate"), {entry}, &output), 0) << output.toStdString();
}

} // namespace
} // namespace lq
