/*
 * Starts child programs in two ways, both with standard input set to the null device. launch
 * starts the program detached and returns its process id or Qt's error text without waiting. run
 * blocks with no time limit until the program exits, then returns its combined output together
 * with how it ended.
 */
#include "platform/linux/freedesktop/LinuxProcesses.h"

#include <QProcess>

namespace lq {

ProcessLaunch LinuxProcesses::launch(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A child that reads standard input gets end-of-file at once instead of sharing the caller's
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // pid is filled only on success; a failed start returns no pid and Qt's error text.
    if (!process.startDetached(&pid)) return {std::nullopt, process.errorString()};
    return {pid, {}};
}

ProcessRun LinuxProcesses::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // stderr is merged into stdout, so output interleaves both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // -1 means no timeout. A program that cannot start returns only errorDescription, with no
    // output or termination set.
    if (!process.waitForStarted(-1)) {
        ProcessRun result;
        result.errorDescription = process.errorString();
        return result;
    }
    // QProcess drains the pipe into its buffer while waiting, so a chatty program never blocks.
    process.waitForFinished(-1);

    ProcessRun result;
    result.output = process.readAll();
    // A crashed program reports no exit code, so exitCode keeps its default value.
    if (process.exitStatus() == QProcess::CrashExit) {
        result.termination = ProcessTermination::Crashed;
        result.errorDescription = process.errorString();
    } else {
        result.termination = ProcessTermination::Exited;
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace lq
