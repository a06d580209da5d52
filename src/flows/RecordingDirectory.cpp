#include "flows/RecordingDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {

std::optional<QString> RecordingDirectory::prepare(const QString& path)
{
    // A fresh account may have no cache folder yet: the parents are made as usual, the
    // recordings folder itself private.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray local = path.toLocal8Bit();
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // Opened without following a link, then checked and restricted through the descriptor, so
    // the folder checked is the folder changed.
    const int fd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    std::optional<QString> problem;
    if (::fstat(fd, &st) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (st.st_uid != ::getuid())
        problem = QStringLiteral("%1 belongs to another user").arg(path);
    else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (problem) return problem;

    const QDir dir(path);
    const QStringList leftovers = dir.entryList({kRecordingPrefix + QLatin1Char('*'), kChunkPrefix + QLatin1Char('*')},
                                                QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : leftovers) ::unlink(dir.filePath(name).toLocal8Bit().constData());
    return std::nullopt;
}

} // namespace lq
