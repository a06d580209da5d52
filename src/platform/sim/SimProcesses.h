#pragma once
// Programs on the simulated desktop: none are started. Launches and runs are recorded and refused,
// so a restart or an installer step on the simulated desktop never runs anything on the machine.

#include "platform/Processes.h"

#include <QStringList>

#include <vector>

namespace lq {

class SimProcesses final : public Processes {
public:
    ProcessLaunch launch(const QString& program, const QStringList& arguments) override
    {
        asked.push_back(QStringList{program} + arguments);
        return {std::nullopt, QStringLiteral("the simulated desktop starts no programs")};
    }
    ProcessRun run(const QString& program, const QStringList& arguments) override
    {
        asked.push_back(QStringList{program} + arguments);
        ProcessRun result;
        result.errorDescription = QStringLiteral("the simulated desktop runs no programs");
        return result;
    }

    /// Every program asked for, with its arguments.
    std::vector<QStringList> asked;
};

} // namespace lq
