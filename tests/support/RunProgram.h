#pragma once
// Runs a tool to its end for a test (packaging scripts, validators, archivers).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lq {

/// The tool's exit status, or -1 when it crashed or did not finish within a minute (then it is
/// killed); its output, stdout and stderr merged, goes to `output` when given.
inline int runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output) *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace lq
