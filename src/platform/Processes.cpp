#include "platform/Processes.h"

#include <QFile>

#include <cerrno>
#include <signal.h>

namespace lq {

bool Processes::isRunning(qint64 pid) const
{
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    // An ended child that was not reaped yet still answers the signal test.
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = status.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace lq
