#include "platform/InstallLocation.h"

#include <QDir>

namespace lq {

bool isInstalledLocation(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString prefixes[] = {
        QStringLiteral("/usr/"),
        QStringLiteral("/opt/"),
        QDir::homePath() + QStringLiteral("/.local/"),
        QStringLiteral("/Applications/"),
    };
    for (const QString& prefix : prefixes)
        if (clean.startsWith(prefix)) return true;
    return false;
}

bool isInstalledProgram(const std::optional<QString>& bundle)
{
    return !bundle || isInstalledLocation(*bundle);
}

} // namespace lq
