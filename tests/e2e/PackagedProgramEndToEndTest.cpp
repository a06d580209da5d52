// The packaged program installs itself: `./run package`'s archive unpacked into a temporary home's
// Downloads folder, `lumenquill --desktop=sim` started from there. The simulated desktop's alerts
// answer the move prompt with its default, "Move to Applications": the bundle is copied into
// ~/.local/opt with a valid desktop entry, the copy starts as this process's successor, the started
// copy goes to the Trash and the first process ends.
//
// The program runs as an unprivileged user: run as root it would find /opt writable and install
// there, on the machine that runs the test.

#include "support/RunProgram.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {
namespace {

// The user and group identifier given to the tree by handOver() and passed to setpriv when the
// test runs as root.
constexpr uid_t kNobody = 65534;

// Polls done every 50 ms of real time and returns true as soon as it holds. Once the limit has
// passed, the next check that fails returns false.
bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// The arguments of a running process, none once it is gone.
std::optional<QStringList> commandLine(qint64 pid)
{
    // The kernel lists the arguments NUL-separated. The file cannot be opened once the process is
    // gone, which gives no arguments.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringList out;
    // Splitting leaves an empty piece after the trailing NUL, and empty pieces are dropped.
    for (const QByteArray& part : file.readAll().split('\0'))
        if (!part.isEmpty()) out << QString::fromLocal8Bit(part);
    if (out.isEmpty()) return std::nullopt; // a zombie
    return out;
}

/// The processes running `program`.
QList<qint64> processesRunning(const QString& program)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        const auto args = commandLine(pid);
        if (args && args->value(0) == program) found << pid;
    }
    return found;
}

/// Gives the tree to the unprivileged user the program runs as.
void handOver(const QString& root)
{
    // Only root can change ownership. Run as any other user, the files already belong to the
    // program's user.
    if (::geteuid() != 0) return;
    const auto give = [](const QString& path) {
        // The chown result is ignored: a failure leaves that entry's owner unchanged.
        [[maybe_unused]] const int r = ::chown(QFile::encodeName(path).constData(), kNobody, kNobody);
    };
    give(root);
    // Hidden and system entries are included and the walk recurses, so every file under root is
    // handed over.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) give(it.next());
}

TEST(PackagedProgramEndToEnd, MovesItselfIntoTheHomeApplicationsFolderAndHandsOverToItsSuccessor)
{
    const QString resources = qEnvironmentVariable("LQ_RESOURCES");
    ASSERT_FALSE(resources.isEmpty()) << "run through ctest, which names the resources folder";
    // The source tree is the parent of the resources folder.
    const QString source = QDir::cleanPath(resources + QStringLiteral("/.."));
    // The build folder is two levels above the folder holding the built program.
    const QString build = QDir::cleanPath(QFileInfo(QStringLiteral(LQ_LUMENQUILL)).absoluteDir().absoluteFilePath(QStringLiteral("../..")));

    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    ::chmod(QFile::encodeName(tree.path()).constData(), 0755);
    const QString out = tree.path() + QStringLiteral("/out");
    const QString home = tree.path() + QStringLiteral("/home");
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString runtime = home + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);

    QByteArray output;
    // The package script takes the build folder, the output folder and the source tree. Its output
    // is shown if it fails.
    ASSERT_EQ(runProgram(QStringLiteral("bash"), {source + QStringLiteral("/src/main/package-bundle.sh"), build, out, source}, &output), 0)
        << output.toStdString();
    // Unpacking into Downloads yields the Lumenquill folder that is started below.
    ASSERT_EQ(runProgram(QStringLiteral("tar"), {QStringLiteral("-xzf"), out + QStringLiteral("/Lumenquill.tar.gz"),
                                                 QStringLiteral("-C"), downloads}),
              0);
    // Ownership is handed over after unpacking, so the unpacked files are included.
    handOver(home);

    const QString started = downloads + QStringLiteral("/Lumenquill");
    const QString installed = home + QStringLiteral("/.local/opt/Lumenquill");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // These variables are removed so that the program's paths follow HOME and it sees none of the
    // runner's display or packaging settings.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY", "APPIMAGE", "APPDIR"})
        env.remove(QString::fromLatin1(name));
    // The offscreen platform needs no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LQ_LOG_LEVEL"), QStringLiteral("info"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(home);
    first.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file so that log() can read it at any point, even while the process still
    // runs.
    first.setStandardOutputFile(home + QStringLiteral("/first.log"));
    QStringList arguments{started + QStringLiteral("/bin/lumenquill"), QStringLiteral("--desktop=sim")};
    // As root, setpriv starts the program with the unprivileged user and group and no
    // supplementary groups. Otherwise takeFirst() pops the program path and uses it as the
    // program.
    if (::geteuid() == 0)
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                QStringLiteral("--clear-groups"), QStringLiteral("--")}
                    + arguments;
    first.start(::geteuid() == 0 ? QStringLiteral("setpriv") : arguments.takeFirst(), arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    const qint64 firstPid = first.processId();
    const auto log = [&] {
        QFile file(home + QStringLiteral("/first.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).toStdString() : std::string();
    };

    // The successor: the installed copy, told whom it follows.
    const QString installedProgram = installed + QStringLiteral("/bin/lumenquill");
    QList<qint64> successors;
    // The real-time wait is up to 60 s. The lambda stores the found processes, so the first one is
    // at hand once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return !(successors = processesRunning(installedProgram)).isEmpty(); }, 60))
        << "the installed copy starts\n" << log();
    const qint64 successor = successors.first();
    const QStringList command = commandLine(successor).value_or(QStringList{});
    EXPECT_TRUE(command.contains(QStringLiteral("--desktop=sim"))) << command.join(u' ').toStdString();
    // The last two arguments must name the first process's identifier.
    EXPECT_EQ(command.mid(command.size() - 2).join(u' ').toStdString(), QStringLiteral("--successor-of %1").arg(firstPid).toStdString())
        << "it waits for this process: " << command.join(u' ').toStdString();

    // The first process must end normally with code 0 within 30 s.
    ASSERT_TRUE(first.waitForFinished(30000)) << "the first process ends after the hand-over\n" << log();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << log();

    // The successor outlives its predecessor, which it waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(commandLine(successor).has_value()) << "the successor takes over\n" << log();

    // These checks confirm that the bundle was copied, the started copy was moved to the Trash,
    // and a valid desktop entry points at the installed program.
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/bundle.json")).isFile());
    EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/share/lumenquill/resources")).isDir());
    EXPECT_FALSE(QFileInfo::exists(started)) << "the started copy left the Downloads folder";
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/.local/share/Trash/files/Lumenquill/bin/lumenquill")).isFile())
        << "it lies in the Trash";
    const QString entry = home + QStringLiteral("/.local/share/applications/lumenquill.desktop");
    ASSERT_EQ(runProgram(QStringLiteral("desktop-file-validate"), {entry}, &output), 0) << output.toStdString();
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entryFile.readAll()).contains(installedProgram));

    // The bundle downloaded again and started while the installed copy runs: it hands over to the
    // running one before any install step, so the installed folder is left as it was.
    ASSERT_EQ(runProgram(QStringLiteral("tar"), {QStringLiteral("-xzf"), out + QStringLiteral("/Lumenquill.tar.gz"),
                                                 QStringLiteral("-C"), downloads}),
              0);
    handOver(home);
    // The install time of bundle.json is the baseline. An unchanged time after the second start
    // shows nothing was reinstalled.
    const QDateTime installedAt = QFileInfo(installed + QStringLiteral("/bundle.json")).lastModified();
    QProcess again;
    again.setProcessEnvironment(env);
    again.setWorkingDirectory(home);
    again.setProcessChannelMode(QProcess::MergedChannels);
    // This run gets no output file, so its merged output stays readable through readAll().
    QStringList againArguments{started + QStringLiteral("/bin/lumenquill"), QStringLiteral("--desktop=sim")};
    if (::geteuid() == 0)
        againArguments = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                     QStringLiteral("--clear-groups"), QStringLiteral("--")}
                         + againArguments;
    again.start(::geteuid() == 0 ? QStringLiteral("setpriv") : againArguments.takeFirst(), againArguments);
    // The second start must end within 30 s and report the running copy.
    ASSERT_TRUE(again.waitForFinished(30000)) << "a second start ends at once";
    const QString againOutput = QString::fromUtf8(again.readAll());
    EXPECT_EQ(again.exitCode(), 0) << againOutput.toStdString();
    EXPECT_TRUE(againOutput.contains(QStringLiteral("already running"))) << againOutput.toStdString();
    EXPECT_EQ(QFileInfo(installed + QStringLiteral("/bundle.json")).lastModified(), installedAt);
    EXPECT_TRUE(QFileInfo(started + QStringLiteral("/bin/lumenquill")).isFile()) << "nothing was moved";
    // The only installed process is still the same successor.
    EXPECT_EQ(processesRunning(installedProgram), QList<qint64>{successor});

    // Clean-up: SIGTERM first, up to 20 s for the processes to end, then SIGKILL for any that
    // remain.
    for (const qint64 pid : processesRunning(installedProgram)) ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return processesRunning(installedProgram).isEmpty(); }, 20));
    for (const qint64 pid : processesRunning(installedProgram)) ::kill(pid_t(pid), SIGKILL);
}

} // namespace
} // namespace lq
