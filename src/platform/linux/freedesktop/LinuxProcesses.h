#pragma once
// Processes on Linux through QProcess, which executes the program directly (execve) with the
// argument vector: no shell is involved. Callable from any thread.

#include "platform/Processes.h"

namespace lq {

class LinuxProcesses final : public Processes {
public:
    ProcessLaunch launch(const QString& program, const QStringList& arguments) override;
    ProcessRun run(const QString& program, const QStringList& arguments) override;
};

} // namespace lq
