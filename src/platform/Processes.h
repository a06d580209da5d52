#pragma once
// Starting other programs. A program is started with an argument vector handed to it as is:
// never through a shell, so no argument is ever split, expanded or interpreted.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lq {

struct ProcessLaunch {
    /// The process id when the program started.
    std::optional<qint64> pid;
    /// Why it did not start (empty when it did).
    QString errorDescription;

    bool started() const { return pid.has_value(); }
};

enum class ProcessTermination {
    /// The program did not start; see errorDescription.
    NotStarted,
    /// It exited by itself; exitCode is its status.
    Exited,
    /// It was ended by a signal.
    Crashed,
};

struct ProcessRun {
    ProcessTermination termination = ProcessTermination::NotStarted;
    int exitCode = -1;
    /// Standard output and standard error, read through one pipe, in the order written.
    QByteArray output;
    QString errorDescription;

    bool started() const { return termination != ProcessTermination::NotStarted; }
};

class Processes {
public:
    Processes(const Processes&) = delete;
    Processes& operator=(const Processes&) = delete;
    virtual ~Processes() = default;

    /// Starts `program` with `arguments` and returns at once; the process is not waited for and
    /// outlives this one if it wants.
    virtual ProcessLaunch launch(const QString& program, const QStringList& arguments) = 0;

    /// Runs `program` with `arguments` to its end, its standard input closed, and returns its
    /// exit and everything it wrote. Blocks the calling thread until the program ends.
    virtual ProcessRun run(const QString& program, const QStringList& arguments) = 0;

    /// Whether a process with this id exists (a zombie not yet reaped counts as ended).
    virtual bool isRunning(qint64 pid) const;

protected:
    Processes() = default;
};

} // namespace lq
